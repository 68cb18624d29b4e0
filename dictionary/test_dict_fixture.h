// Test fixture: a fresh device root in a temporary directory holding \Dic with
// the phrase and word folders, small bucket files written before the
// dictionaries are opened, and the module state that search and learning read
// reset to its load-time values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/module_state.h"
#include "dictionary/dict_file.h"
#include "dictionary/dictionary_state_internal.h"
#include "dictionary/learning.h"
#include "platform/files.h"
#include "platform/test_device_root.h"

namespace yomibo {

// The dictionaries' state that tests set by hand, by its names in the record.
inline char* const learnedWord = writableDictionaryState().learnedWord;
inline size_t& bucketImageStep = writableDictionaryState().bucketImageStep;

class DictFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::make_unique<TempDeviceRoot>();
        ASSERT_TRUE(root_->ok());
        std::filesystem::create_directories(root_->host("Dic/phrase"));
        std::filesystem::create_directories(root_->host("Dic/word"));
        resetModuleState();  // settings too: \Dic, learning off, prediction on
    }

    void TearDown() override {
        closeDictionaries();
        root_.reset();
    }

    // Writes a bucket file; call before openAll.
    void writeBucket(const char* stem, int bucket, const std::string& bytes) {
        std::ofstream(bucketPath(stem, bucket), std::ios::binary) << bytes;
    }
    void openAll() { ASSERT_EQ(openDictionaries(), 0); }

    std::string bucketBytes(const char* stem, int bucket) const {
        std::ifstream in(bucketPath(stem, bucket), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every bucket file of a dictionary, concatenated with its number.
    std::string allBuckets(const char* stem) const {
        std::string all;
        for (int b = 0; b < DICT_BUCKETS; ++b)
            all += std::to_string(b) + ":" + bucketBytes(stem, b);
        return all;
    }

    std::string bucketPath(const char* stem, int bucket) const {
        char name[32];
        std::snprintf(name, sizeof name, "Dic/%s/%s%02X", stem, stem, bucket);
        return root_->host(name);
    }

    // Host path of a device file below the root ("Dic/model.dat").
    std::string hostPath(const char* relative) const { return root_->host(relative); }

  private:
    std::unique_ptr<TempDeviceRoot> root_;
};

}  // namespace yomibo
