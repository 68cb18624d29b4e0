// Pieces shared by the host tests: a callback that counts SetImInfo, and the
// dictionary files the process holds open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "panel/panel_test_support.h"
#include "platform/files.h"
#include "platform/sip.h"

namespace yomibo {

// A host callback that keeps what SetImInfo was given and ignores the rest.
class InfoCallback : public panel_test::SilentCallback {
  public:
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO* info) override {
        ++infoCount;
        lastInfo = *info;
        return S_OK;
    }

    int infoCount = 0;
    IMINFO lastInfo{};
};

// Files under the device root's folder Dic/`stem` that the process holds open
// (read from /proc/self/fd, not from the module's own handles).
inline int openDictionaryFilesIn(const char* stem) {
    std::string prefix = std::string(ceGetDeviceRoot()) + "/Dic/" + stem + "/";
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (dirent* entry = readdir(fds)) {
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, length).rfind(prefix, 0) == 0) ++count;
    }
    closedir(fds);
    return count;
}

inline int openDictionaryFiles() {
    return openDictionaryFilesIn("phrase") + openDictionaryFilesIn("word");
}

}  // namespace yomibo
