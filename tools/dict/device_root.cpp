/*
 * Finds, creates and claims the host directory that stands for the device. prepareDevice makes a
 * missing root together with its dictionary folders and leaves the contents of an existing one
 * alone. HostLock::acquire opens its lock file inside the root, so the directory has to exist by
 * then. Ownership rests on the flock; the pid in the file only serves the message given to a
 * second host.
 */
#include "tools/dict/device_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

std::string defaultDeviceRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset, otherwise the path would start at the file
    // system's root.
    if (data != nullptr && *data != 0) return std::string(data) + "/yomibo/device";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/yomibo/device";
}

bool prepareDevice(const std::string& root, std::string* error, bool* created) {
    std::error_code failure;
    bool isNew = !fs::exists(root, failure);
    if (created != nullptr) *created = isNew;
    if (isNew && !fs::create_directories(root, failure)) {
        *error = "cannot create the device root " + root + ": " + failure.message();
        return false;
    }
    // Reached for old and new roots alike; an existing plain file passes the exists test above and
    // is caught here.
    if (!fs::is_directory(root, failure)) {
        *error = "the device root " + root + " is not a directory";
        return false;
    }
    if (isNew) {
        for (const char* folder : {"Dic/phrase", "Dic/word"}) {
            // create_directories also returns false when the folder is already there, so only a
            // set error code counts as failure.
            if (!fs::create_directories(fs::path(root) / folder, failure) && failure) {
                *error = "cannot create " + root + "/" + folder + ": " + failure.message();
                return false;
            }
        }
    }
    return true;
}

namespace {

// The pid a holder wrote into the lock file; empty when none (yet).
std::string holderPid(int fd) {
    char text[32];
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return std::string();
    std::string pid(text, static_cast<size_t>(got));
    size_t digits = pid.find_first_not_of("0123456789");
    // Keeps the leading digits: "4242" plus a newline gives "4242". With nothing but digits the
    // position is npos and the whole text stays.
    return pid.substr(0, digits);
}

}  // namespace

HostLock::~HostLock() {
    if (fd_ >= 0) close(fd_);
}

bool HostLock::acquire(const std::string& root, std::string* error) {
    const std::string path = (fs::path(root) / HOST_LOCK_FILE).string();
    // Opened without truncating: a second host must leave the holder's pid as it is.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            *error = "cannot lock " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        // A holder that has only just taken the lock may not have written its pid yet.
        std::string pid = holderPid(fd);
        for (int wait = 0; pid.empty() && wait < 10; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pid = holderPid(fd);
        }
        *error = "the device " + root + " is in use by another host, pid " +
                 (pid.empty() ? std::string("unknown") : pid);
        close(fd);
        return false;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptied first, since writing "99" and its newline over a longer "12345" would leave the tail
    // "45" behind.
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // Stored only once lock and pid are both in place; the open descriptor keeps the lock until
    // the destructor closes it.
    fd_ = fd;
    return true;
}
