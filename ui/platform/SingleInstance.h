#pragma once
// The single-instance guard: an exclusive flock on a lock file named after the mutex
// "QRB Ondrix Software", in $XDG_RUNTIME_DIR or else in /tmp with the user id in its name, and
// one on a lock file of the same name inside the user data folder the settings live in
// ("QRB GmbH"), so that two instances never share settings whatever their runtime folders. Each
// lock is taken only on a regular file of the user's own that no other account may open, so no
// other account can hold it. The kernel drops both locks when the process dies, so a killed
// instance never blocks a start.

#include <string>

namespace qrb::ui {

inline constexpr const char* kInstanceMutexName = "QRB Ondrix Software";

class TSingleInstance {
public:
    // Failed: a lock could not be taken for another reason than a running instance (Error
    // says which and why); the program starts all the same.
    enum class TState { Acquired, AlreadyRunning, Failed };

    // sharedFolder: where the runtime lock file lies without $XDG_RUNTIME_DIR.
    explicit TSingleInstance(std::string sharedFolder = SharedFolder());
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Opens (creates) the runtime lock file and tries to lock it without waiting; then, unless
    // an instance holds that lock, the lock file in the user data folder (both created when
    // missing). A refused start creates no other file than the runtime lock file.
    TState Acquire();
    // Drops the locks and closes the files (the lock files stay).
    void Release();

    bool Held() const { return fd_ >= 0; }
    bool SettingsHeld() const { return settingsFd_ >= 0; }
    const std::string& Path() const { return path_; }
    // The lock file in the user data folder (empty when the folder is not known).
    const std::string& SettingsPath() const { return settingsPath_; }
    // The failures of the last Acquire, one per lock, separated by "; ".
    const std::string& Error() const { return error_; }

    // The runtime lock file's path for the current environment.
    static std::string LockFilePath(const std::string& sharedFolder = SharedFolder());
    // "/tmp"; a test that runs the program names its own folder in QRB_TEST_SHARED_FOLDER.
    static std::string SharedFolder();

private:
    enum class TLock { Taken, Busy, Failed };
    // Opens (creates) path and takes its lock; held gets the descriptor when taken.
    TLock LockPath(const std::string& path, int& held);
    TLock LockFile();
    TLock LockSettings();
    void AddError(const std::string& text);

    std::string sharedFolder_;
    int fd_ = -1;
    int settingsFd_ = -1;
    std::string path_;
    std::string settingsPath_;
    std::string error_;
};

} // namespace qrb::ui
