#pragma once
// Root reads and writes any file, so what a missing permission does cannot show in a test run as
// root (as CI runs). RerunAsNobody runs the current test once more in a child process of the
// test program as the user nobody, with a home, runtime, configuration and scratch folder of its
// own, and checks that it passed there (its output comes before this test's end).
//
//     if (qrb::test::RerunAsNobody()) return; // as root: it ran as nobody
//
// Returns false when this process is not root (also in that child): the test runs here.
//
// TOtherAccountLock plays another account on the machine that holds a lock.

#include "tests/support/ExecArgs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qrb::test {

// The user nobody's ids (65534 where the system does not name one).
struct TNobody {
    uid_t Uid = 65534;
    gid_t Gid = 65534;
};
inline TNobody Nobody() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? TNobody{nobody->pw_uid, nobody->pw_gid} : TNobody{};
}

// In a child after fork (system calls only): becomes the account, with no other groups.
inline bool BecomeAccount(const TNobody& account) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(account.Gid, account.Gid, account.Gid) == 0 &&
           ::setresuid(account.Uid, account.Uid, account.Uid) == 0;
}

inline bool RerunAsNobody() {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) return false;
    const TNobody nobody = Nobody();

    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test program: " << std::strerror(errno);
        return true;
    }
    std::string folder = "/tmp/qrb-nobody-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder for nobody: " << std::strerror(errno);
        return true;
    }
    for (const char* sub : {"home", "run", "config", "scratch"})
        fs::create_directory(fs::path(folder) / sub);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        (void)::chown(entry.path().c_str(), nobody.Uid, nobody.Gid);
    (void)::chown(folder.c_str(), nobody.Uid, nobody.Gid);
    ::chmod((folder + "/run").c_str(), 0700);

    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const TExecArgs exec(
        {self, std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
        {{"HOME", folder + "/home"},
         {"XDG_RUNTIME_DIR", folder + "/run"},
         {"XDG_CONFIG_HOME", folder + "/config"},
         {"QRB_TEST_BINARY_DIR", folder + "/scratch"},
         {"TMPDIR", folder + "/scratch"}});

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls between fork and exec: the test program may run threads.
        if (BecomeAccount(nobody)) ::execve(exec.Argv()[0], exec.Argv(), exec.Envp());
        ::_exit(127);
    }
    int status = 0;
    const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    std::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test run as nobody failed (status " << status << "; 127: it could not start)";
    return true;
}

// Another account holding a lock: a child of the test program that drops to the user nobody,
// opens path (a file or a folder; with create set it makes the file, of that account, with
// mode), takes an exclusive flock on it and keeps it until this object ends. Needs root.
class TOtherAccountLock {
public:
    TOtherAccountLock(const std::string& path, bool create = false, mode_t mode = 0600) {
        const TNobody nobody = Nobody();
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls between fork and exit: the test program may run threads.
            ::close(ready[0]);
            ::close(hold[1]);
            int result = 0;
            if (!BecomeAccount(nobody)) {
                result = errno;
            } else {
                const int fd = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode)
                                      : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
                if (fd < 0 || (create && ::fchmod(fd, mode) != 0) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    result = errno;
            }
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &result, sizeof result);
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(hold[0], &byte, 1); // until released
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        release_ = hold[1];
        if (pid_ < 0 || ::read(ready[0], &error_, sizeof error_) != sizeof error_)
            error_ = pid_ < 0 ? errno : EIO;
        ::close(ready[0]);
    }
    ~TOtherAccountLock() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    TOtherAccountLock(const TOtherAccountLock&) = delete;
    TOtherAccountLock& operator=(const TOtherAccountLock&) = delete;

    // The other account's user id.
    static uid_t Uid() { return Nobody().Uid; }
    bool Held() const { return pid_ > 0 && error_ == 0; }
    // Why the lock is not held.
    std::string Error() const { return std::strerror(error_); }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int error_ = 0;
};

} // namespace qrb::test
