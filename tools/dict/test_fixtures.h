// For the tool's tests: whole host files read and written as bytes, and the
// words of the fixtures in Shift-JIS.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "composition/test_kana.h"

namespace test_fixtures {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the folders on the way.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using yomibo::test_kana::codes;

// 会社, 回社, 貝殻, 貝, 害, 学校, 海, 柿, 牡蠣, 愛, 右
inline const std::string KAISHA = codes("89EF 8ED0");
inline const std::string KAISHA2 = codes("89F1 8ED0");
inline const std::string KAIGARA = codes("8A4C 8A6B");
inline const std::string KAI = codes("8A4C");
inline const std::string GAI = codes("8A51");
inline const std::string GAKKOU = codes("8A77 8D5A");
inline const std::string UMI = codes("8A43");
inline const std::string KAKI = codes("8A60");
inline const std::string KAKI_OYSTER = codes("89B2 E579");
inline const std::string AI = codes("88A4");
inline const std::string MIGI = codes("8945");

}  // namespace test_fixtures
