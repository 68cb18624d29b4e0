// Shared by the fuzz targets: a failed check that aborts with its reason (so
// libFuzzer keeps the input), a reader that takes an input apart, and a device
// for the targets that go through files: in memory, or a root in a temporary
// directory.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/test_device_root.h"

// Reported through the sanitizer's report stream, which stays open when the
// runs close the target's own stdout and stderr (-close_fd_mask=3).
#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            char fuzzReason_[256];                                                          \
            std::snprintf(fuzzReason_, sizeof fuzzReason_, "fuzz check failed: %s (%s:%d)", \
                          #condition, __FILE__, __LINE__);                                  \
            __sanitizer_report_error_summary(fuzzReason_);                                  \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return pos_ >= size_; }
    // The next byte; 0 once the input is used up.
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to n bytes, as text.
    std::string bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    // A text of at most `limit` bytes whose length the next byte gives.
    std::string text(size_t limit) { return bytes(byte() % (limit + 1)); }
    std::string rest() { return bytes(size_ - pos_); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A device root holding \Dic\phrase and \Dic\word, made once per process.
inline TempDeviceRoot& fuzzDevice() {
    static TempDeviceRoot* root = [] {
        auto* made = new TempDeviceRoot();
        if (!made->ok()) std::abort();
        std::filesystem::create_directories(made->host("Dic/phrase"));
        std::filesystem::create_directories(made->host("Dic/word"));
        return made;
    }();
    return *root;
}

inline void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The device in memory for the targets whose every input rewrites files: the same
// calls as on a host root without the host's files. Holds \Dic\phrase and \Dic\word.
inline void useMemoryDevice() {
    static bool made = [] {
        return ceSetMemoryDevice() && CreateDirectoryW(u"\\Dic", nullptr) &&
               CreateDirectoryW(u"\\Dic\\phrase", nullptr) &&
               CreateDirectoryW(u"\\Dic\\word", nullptr);
    }();
    if (!made) std::abort();
}

// A device path from its ASCII spelling ("\\Dic\\word\\word0A").
inline std::u16string devicePath(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline void writeDeviceFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(devicePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) std::abort();
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    if (!CloseHandle(file) || !ok) std::abort();
}

// The file's size without reading it; 0 when it is missing.
inline uint64_t deviceFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(devicePath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The file's bytes; "" when it is missing.
inline std::string readDeviceFile(const std::string& path) {
    HANDLE file = CreateFileW(devicePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}
