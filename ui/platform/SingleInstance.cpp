#include "ui/platform/SingleInstance.h"

#include "device/Helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qrb::ui {

namespace {

// An exclusive lock without waiting; errno tells a held lock (EWOULDBLOCK) from a failure.
int TryLock(int fd) {
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Why the opened file is no lock only this user can hold; empty when it is one: a regular file
// of the user's own with no permission for group or others.
std::string PrivateFileProblem(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != geteuid()) return "owned by another account (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("open to other accounts (mode ") + mode + ")";
    }
    return {};
}

} // namespace

TSingleInstance::TSingleInstance(std::string sharedFolder) : sharedFolder_(std::move(sharedFolder)) {}

TSingleInstance::~TSingleInstance() {
    Release();
}

std::string TSingleInstance::SharedFolder() {
    const char* folder = std::getenv("QRB_TEST_SHARED_FOLDER");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

std::string TSingleInstance::LockFilePath(const std::string& sharedFolder) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        std::string dir = runtimeDir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir + "/" + kInstanceMutexName + ".lock";
    }
    // /tmp is shared by every user: the user id keeps the instances of two users apart.
    return sharedFolder + "/" + kInstanceMutexName + "-" + std::to_string(getuid()) + ".lock";
}

void TSingleInstance::AddError(const std::string& text) {
    if (!error_.empty()) error_ += "; ";
    error_ += text;
}

TSingleInstance::TLock TSingleInstance::LockPath(const std::string& path, int& held) {
    // No link is followed, so a link planted in a shared folder cannot redirect the file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        AddError(path + ": " + std::strerror(errno));
        return TLock::Failed;
    }
    // Whoever may open the file may hold its lock: only a file no other account can open
    // is locked. A file another account made in a shared folder is left alone.
    const std::string refused = PrivateFileProblem(fd);
    if (!refused.empty()) {
        close(fd);
        AddError(path + ": " + refused + ", not used");
        return TLock::Failed;
    }
    if (TryLock(fd) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return TLock::Busy;
        AddError(path + ": " + std::strerror(err));
        return TLock::Failed;
    }
    held = fd;
    return TLock::Taken;
}

TSingleInstance::TLock TSingleInstance::LockFile() {
    path_ = LockFilePath(sharedFolder_);
    return LockPath(path_, fd_);
}

TSingleInstance::TLock TSingleInstance::LockSettings() {
    // The settings' own folder, as the window finds it; a missing one is created as the window
    // would, so that it is locked before the window reads anything from it. The folder itself
    // is not locked: anyone who may read it could hold that lock.
    std::string folder, error;
    if (!device::GetUserFolder(folder, error)) {
        AddError(error);
        return TLock::Failed;
    }
    settingsPath_ = folder + "/" + kInstanceMutexName + ".lock";
    return LockPath(settingsPath_, settingsFd_);
}

TSingleInstance::TState TSingleInstance::Acquire() {
    if (fd_ >= 0 && settingsFd_ >= 0) return TState::Acquired;
    Release();
    error_.clear();
    settingsPath_.clear();
    const TLock file = LockFile();
    // Refused at the lock file: nothing else is touched.
    if (file == TLock::Busy) return TState::AlreadyRunning;
    const TLock settings = LockSettings();
    if (settings == TLock::Busy) {
        Release();
        return TState::AlreadyRunning;
    }
    return file == TLock::Taken && settings == TLock::Taken ? TState::Acquired : TState::Failed;
}

void TSingleInstance::Release() {
    for (int* fd : {&fd_, &settingsFd_}) {
        if (*fd < 0) continue;
        flock(*fd, LOCK_UN);
        close(*fd);
        *fd = -1;
    }
}

} // namespace qrb::ui
