/*
 * Chooses a default host directory from the environment and makes sure a given root exists on
 * disk, laying out the dictionary folders only on the call that creates it.
 */
#include "sip/device.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string defaultDeviceRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset; otherwise the path would become /yomibo/device at
    // the top of the file system.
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
    if (!fs::is_directory(root, failure)) {
        *error = "the device root " + root + " is not a directory";
        return false;
    }
    if (isNew) {
        for (const char* folder : {"Dic/phrase", "Dic/word"}) {
            // create_directories also returns false when the folder is already there, so only a
            // set error code is a failure.
            if (!fs::create_directories(fs::path(root) / folder, failure) && failure) {
                *error = "cannot create " + root + "/" + folder + ": " + failure.message();
                return false;
            }
        }
    }
    return true;
}
