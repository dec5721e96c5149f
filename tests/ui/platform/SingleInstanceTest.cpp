#include "ui/platform/SingleInstance.h"

#include "tests/support/Unprivileged.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using qrb::ui::TSingleInstance;

namespace {

using qrb::test::TEnvScope;

std::string RuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir != nullptr ? dir : "";
}

// The test's own folder in place of /tmp: shared by every account, sticky, emptied.
std::filesystem::path SharedFolder() {
    const std::filesystem::path shared = std::filesystem::path(RuntimeDir()).parent_path() / "shared";
    std::filesystem::remove_all(shared);
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
}

std::filesystem::path SettingsLock() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "QRB GmbH" / "QRB Ondrix Software.lock";
}

TEST(SingleInstance, LockFileLivesInTheRuntimeFolderElseInTmpWithTheUserId) {
    {
        TEnvScope env("XDG_RUNTIME_DIR", "/run/user/1234/");
        EXPECT_EQ(TSingleInstance::LockFilePath(), "/run/user/1234/QRB Ondrix Software.lock");
    }
    {
        TEnvScope env("XDG_RUNTIME_DIR", "relative/dir");
        EXPECT_EQ(TSingleInstance::LockFilePath(),
                  "/tmp/QRB Ondrix Software-" + std::to_string(getuid()) + ".lock");
    }
    {
        TEnvScope env("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(TSingleInstance::LockFilePath(),
                  "/tmp/QRB Ondrix Software-" + std::to_string(getuid()) + ".lock");
        EXPECT_EQ(TSingleInstance::LockFilePath("/shared"),
                  "/shared/QRB Ondrix Software-" + std::to_string(getuid()) + ".lock");
    }
}

TEST(SingleInstance, SecondGuardIsRefusedWhileTheFirstHoldsTheLockAndTakesItAfterwards) {
    ASSERT_FALSE(RuntimeDir().empty());
    TSingleInstance first;
    ASSERT_EQ(first.Acquire(), TSingleInstance::TState::Acquired) << first.Error();
    EXPECT_EQ(first.Path(), RuntimeDir() + "/QRB Ondrix Software.lock");
    {
        TSingleInstance second;
        EXPECT_EQ(second.Acquire(), TSingleInstance::TState::AlreadyRunning);
        EXPECT_FALSE(second.Held());
    }
    first.Release();
    TSingleInstance third;
    EXPECT_EQ(third.Acquire(), TSingleInstance::TState::Acquired);
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The settings' folder holds a lock file too: a guard with another runtime folder, an empty one
// (the shared folder then) or one that names a missing folder is refused while the first one
// holds it; without a runtime lock file the settings' lock still keeps a second guard out, and
// the failure is told.
TEST(SingleInstance, SettingsFolderIsLockedWhateverTheRuntimeFolder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(config != nullptr && !RuntimeDir().empty());
    const std::filesystem::path folder = std::filesystem::path(config) / "QRB GmbH";
    const std::filesystem::path other = std::filesystem::path(RuntimeDir()) / "other";
    const std::filesystem::path missing = std::filesystem::path(RuntimeDir()) / "missing" / "run";
    const std::filesystem::path shared = SharedFolder();
    std::filesystem::remove_all(other);
    std::filesystem::remove_all(missing.parent_path());
    std::filesystem::create_directories(other);

    TSingleInstance first;
    ASSERT_EQ(first.Acquire(), TSingleInstance::TState::Acquired) << first.Error();
    EXPECT_TRUE(first.SettingsHeld());
    EXPECT_EQ(first.SettingsPath(), SettingsLock().string());
    struct stat st {};
    ASSERT_EQ(::lstat(first.SettingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<std::string> settingsFiles = Names(folder);
    for (const std::filesystem::path& runtime : {other, std::filesystem::path(), missing}) {
        SCOPED_TRACE(runtime);
        TEnvScope env("XDG_RUNTIME_DIR", runtime.c_str());
        TSingleInstance second(shared.string());
        EXPECT_EQ(second.Acquire(), TSingleInstance::TState::AlreadyRunning);
        EXPECT_FALSE(second.Held());
        EXPECT_FALSE(second.SettingsHeld());
    }
    // The refused guards made their lock file and nothing else.
    EXPECT_EQ(Names(other), std::vector<std::string>{"QRB Ondrix Software.lock"});
    EXPECT_EQ(Names(shared),
              std::vector<std::string>{"QRB Ondrix Software-" + std::to_string(getuid()) + ".lock"});
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    EXPECT_EQ(Names(folder), settingsFiles);
    first.Release();

    TEnvScope env("XDG_RUNTIME_DIR", missing.c_str());
    TSingleInstance alone;
    EXPECT_EQ(alone.Acquire(), TSingleInstance::TState::Failed);
    EXPECT_FALSE(alone.Held());
    EXPECT_TRUE(alone.SettingsHeld());
    EXPECT_NE(alone.Error().find(missing.string()), std::string::npos) << alone.Error();
    TSingleInstance next;
    EXPECT_EQ(next.Acquire(), TSingleInstance::TState::AlreadyRunning);
    std::filesystem::remove_all(other);
    std::filesystem::remove_all(shared);
}

bool ProtectedRegular() {
    std::ifstream sysctl("/proc/sys/fs/protected_regular");
    int level = 0;
    return sysctl >> level && level != 0;
}

// Another account on the machine holds a lock where the guard looks: on the settings' folder
// itself, or on a file under the runtime lock's name in the shared folder (one it made, or the
// user's own that others may open). The user's program starts all the same, and a second start
// of the user is still refused.
TEST(SingleInstance, AnotherAccountsLockDoesNotKeepTheUserFromStarting) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account needs root";
    const std::filesystem::path shared = SharedFolder();
    const std::filesystem::path sharedLock =
        shared / ("QRB Ondrix Software-" + std::to_string(getuid()) + ".lock");
    const std::filesystem::path folder = SettingsLock().parent_path();
    std::filesystem::create_directories(folder);
    struct TCase {
        const char* Name;
        std::filesystem::path Locked;
        bool Create;  // the other account makes the file
        mode_t Mode;  // of the file, made by the other account or by the user
        bool Runtime; // the runtime lock lies in the shared folder
        const char* Told;
    };
    const TCase cases[] = {
        {"the settings folder", folder, false, 0, false, nullptr},
        {"its file in the shared folder, 0666", sharedLock, true, 0666, true, "owned by another account"},
        {"its file in the shared folder, 0644", sharedLock, true, 0644, true, "owned by another account"},
        {"its file in the shared folder, 0600", sharedLock, true, 0600, true, "owned by another account"},
        {"the user's file in the shared folder, 0666", sharedLock, false, 0666, true,
         "open to other accounts (mode 0666)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(sharedLock);
        if (!c.Create && c.Mode != 0) {
            std::ofstream(sharedLock.string()).flush();
            ::chmod(sharedLock.c_str(), c.Mode);
        }
        qrb::test::TOtherAccountLock other(c.Locked.string(), c.Create, c.Mode);
        ASSERT_TRUE(other.Held()) << other.Error();
        std::optional<TEnvScope> env;
        if (c.Runtime) env.emplace("XDG_RUNTIME_DIR", nullptr);

        TSingleInstance first(shared.string());
        const TSingleInstance::TState state = first.Acquire();
        EXPECT_TRUE(first.SettingsHeld()) << first.Error();
        if (c.Told == nullptr) {
            EXPECT_EQ(state, TSingleInstance::TState::Acquired) << first.Error();
        } else {
            // The file is not used, and the log is told why.
            EXPECT_EQ(state, TSingleInstance::TState::Failed);
            EXPECT_FALSE(first.Held());
            std::string told = c.Told;
            if (c.Create) told += " (uid " + std::to_string(qrb::test::TOtherAccountLock::Uid()) + ")";
            // With fs.protected_regular on, the kernel refuses to open another's file here.
            if (c.Create && ProtectedRegular())
                EXPECT_EQ(first.Error().rfind(sharedLock.string() + ": ", 0), 0u) << first.Error();
            else
                EXPECT_EQ(first.Error(), sharedLock.string() + ": " + told + ", not used");
        }
        TSingleInstance second(shared.string());
        EXPECT_EQ(second.Acquire(), TSingleInstance::TState::AlreadyRunning);
    }
    std::filesystem::remove_all(shared);
}

TEST(SingleInstance, LinkPlantedAtTheLockPathIsNotFollowed) {
    const std::filesystem::path dir = std::filesystem::path(RuntimeDir()) / "linked";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path target = dir / "target";
    std::filesystem::create_symlink(target, dir / "QRB Ondrix Software.lock");
    TEnvScope env("XDG_RUNTIME_DIR", dir.c_str());
    TSingleInstance guard;
    EXPECT_EQ(guard.Acquire(), TSingleInstance::TState::Failed);
    EXPECT_FALSE(guard.Error().empty());
    EXPECT_FALSE(std::filesystem::exists(target));
    std::filesystem::remove_all(dir);
}

// Only a regular file is taken as the lock, even one of the user's own that no one else may open.
TEST(SingleInstance, AFifoAtTheLockPathIsNotUsed) {
    const std::filesystem::path dir = std::filesystem::path(RuntimeDir()) / "fifo";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path lock = dir / "QRB Ondrix Software.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    TEnvScope env("XDG_RUNTIME_DIR", dir.c_str());
    TSingleInstance guard;
    EXPECT_EQ(guard.Acquire(), TSingleInstance::TState::Failed);
    EXPECT_FALSE(guard.Held());
    EXPECT_TRUE(guard.SettingsHeld());
    EXPECT_EQ(guard.Error(), lock.string() + ": not a regular file, not used");
    std::filesystem::remove_all(dir);
}

} // namespace
