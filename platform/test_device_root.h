// For tests: a fresh device root in a new temporary host directory, set as the
// device root for the object's lifetime and removed with everything in it after.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/files.h"

class TempDeviceRoot {
  public:
    TempDeviceRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "yomibo-root-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            ceSetDeviceRoot(path_.c_str());
        }
    }
    ~TempDeviceRoot() {
        ceSetDeviceRoot(nullptr);
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    bool ok() const { return !path_.empty(); }
    // The host directory, and the host path of a file below it ("Dic/word/word0A").
    const std::string& path() const { return path_; }
    std::string host(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};
