// End-to-end: yomibo-sip scripts in fresh device roots, read back through
// the `state` lines, the exit status and the device's files.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "public/yomibo_public.h"

using namespace yomibo;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What one run of the program left behind: its exit status, or -1 when it did not exit normally,
// one JSON object for each line of its output in order, and its whole error output.
struct SipRun {
    int status;
    std::vector<json> states;
    std::string errors;
};

// Each test gets its own temporary directory. Runs within a test share one device, so settings and
// dictionary files written by the first are there for the second.
class SipScript : public ::testing::Test {
  protected:
    // mkdtemp writes the name it chose over the X's, which is why pattern is an array and not a
    // pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-sip-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        device = root / "device";
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the script to its end in a process of its own. Without --manual the module is already
    // selected when the script starts; with it the script does select, register and show itself,
    // and so can write settings first.
    SipRun run(const std::string& script, const std::string& flags = "") {
        fs::path scriptFile = root / "script.txt";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the program opens it.
        std::ofstream(scriptFile) << script;
        fs::path errorFile = root / "stderr.txt";
        // The shell splits this line at spaces, so neither the paths nor the flags may contain one
        // except to separate arguments. Errors go to a file because popen hands back only the
        // standard output.
        std::string command = std::string(YOMIBO_SIP_PATH) + " --device " + device.string() + " " +
                              flags + " " + scriptFile.string() + " 2>" + errorFile.string();
        SipRun result;
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        std::array<char, 4096> chunk;
        while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
        // Reached only after the output has been read to its end, so the program is never left
        // blocked on a full pipe. The result is a wait status and has to be unpacked.
        int raw = pclose(pipe);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            result.states.push_back(json::parse(line));
        std::ifstream errors(errorFile);
        result.errors.assign(std::istreambuf_iterator<char>(errors), {});
        return result;
    }

    // Binary, so that \r\n and Shift-JIS bytes are compared as they are stored. A file that cannot
    // be opened reads as "".
    std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root, device;
};

// Shift-JIS of the readings and words the scenarios use.
const std::string KA_I_SHI_YA =
    "\x82\xa9\x82\xa2\x82\xb5\x82\xe2";  // かいしや, normalised かいしゃ
const std::string KAISHA_KATAKANA = "\x83\x4a\x83\x43\x83\x56\x83\x83";  // カイシャ

TEST_F(SipScript, TypingRomajiShowsTheReadingAndItsCandidates) {
    SipRun r = run("reg SoftKey dword 2\nselect\nregister\nshow\ntype kaisha\nstate\n", "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 1u);
    const json& s = r.states[0];
    EXPECT_EQ(s["keyboard"], "roma");
    EXPECT_EQ(s["composition"]["visible"], true);
    EXPECT_EQ(s["composition"]["reading"], "かいしゃ");
    EXPECT_EQ(s["composition"]["text"], "かいしゃ");
    ASSERT_TRUE(s["strip"]["visible"]);
    ASSERT_GE(s["strip"]["items"].size(), 2u);
    EXPECT_EQ(s["strip"]["items"].front(), "かいしゃ");
    EXPECT_EQ(s["strip"]["items"].back(), "カイシャ");
    // Typing alone sends no text to the host; the one call recorded is SetImInfo.
    EXPECT_EQ(s["calls"], json::array({"SetImInfo"}));
}

// The strip covers the romaji keyboard's top row; its - and = come again in
// the bottom row, which is where tap puts the pen.
TEST_F(SipScript, TapReachesTheKeyThatTheStripLeavesUncovered) {
    // The hyphen lengthens the vowel, and the = tapped afterwards joins the same composition as a
    // full-width sign.
    SipRun r = run("reg SoftKey dword 2\nselect; register; show\ntype ka-\nstate\ntap =\nstate\n",
                   "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states[0]["composition"]["reading"], "かー");
    EXPECT_EQ(r.states[1]["composition"]["reading"], "かー＝");
}

// Follows one word from the strip to the application. The calls in a state line are those made
// since the line before it, so each step can be checked on its own.
TEST_F(SipScript, CommitThenReturnDeliversOneString) {
    SipRun r =
        run("reg SoftKey dword 2\nselect; register; show\ntype kaisha\nstate\npick 1\nstate\ntap "
            "RET\nstate\n"
            "tap RET\nstate\n",
            "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 4u);
    // pick counts from 1, while the strip's items are indexed from 0 here: pick 1 takes items[0],
    // the reading itself. The word is then held in the composition, shown with a trailing
    // underscore, and no reading is left.
    EXPECT_EQ(r.states[1]["composition"]["text"], "かいしゃ_");
    EXPECT_EQ(r.states[1]["composition"]["reading"], "");
    EXPECT_EQ(r.states[1]["calls"], json::array());  // a candidate tap never calls the host
    // The first RET hands over the held word in a single call. With nothing left to confirm, the
    // second one is passed on as a key press, character 13, which the application shows as a line
    // break.
    EXPECT_EQ(r.states[2]["calls"], json::array({"SendString(かいしゃ)"}));
    EXPECT_EQ(r.states[2]["app"], "かいしゃ");
    EXPECT_EQ(r.states[3]["calls"], json::array({"SendCharEvents(13,0x80,1,[0x80],[13])"}));
    EXPECT_EQ(r.states[3]["app"], "かいしゃ\n");
}

// Only serve gives the devices it makes the romaji keyboard: a script's new
// device keeps the module's default, with no setting written.
TEST_F(SipScript, AScriptsNewDeviceGetsNoSetting) {
    SipRun r = run("state\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 1u);
    EXPECT_EQ(r.states[0]["keyboard"], "kana");
    EXPECT_EQ(readFile(device / "registry.dat").find("SoftKey"), std::string::npos);
}

// Taking the selection back leaves the composition window showing what RET
// confirms: the katakana view, not the hiragana reading.
TEST_F(SipScript, TheConvertedViewStaysWhenTheSelectionIsTakenBack) {
    // KAT turns the reading into katakana, RGT selects the next candidate and LFT goes back. The
    // four states follow each of these steps and the final RET.
    SipRun r = run(
        "reg SoftKey dword 2\nselect; register; show\ntype kaki; tap KAT; state\ntap RGT; state\n"
        "tap LFT; state\ntap RET; state\n",
        "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 4u);
    EXPECT_EQ(r.states[0]["composition"]["text"], "カキ");
    EXPECT_EQ(r.states[1]["strip"]["selected"], 1);
    // While a candidate is selected the composition shows that candidate, here the hiragana.
    EXPECT_EQ(r.states[1]["composition"]["text"], "かき");
    EXPECT_EQ(r.states[2]["strip"]["selected"], 0);
    EXPECT_EQ(r.states[2]["composition"]["text"], "カキ");
    EXPECT_EQ(r.states[2]["composition"]["reading"], "カキ");
    // RET confirms the katakana, the same text the window showed just before it.
    EXPECT_EQ(r.states[3]["composition"]["text"], "カキ_");
}

// SaveDic turns learning on, and pick 2 takes the second item, the katakana word.
TEST_F(SipScript, LearningWritesTheChosenWordIntoItsBucket) {
    SipRun r =
        run("reg SoftKey dword 2\nreg SaveDic dword 1\nselect; register; show\ntype kaisha\npick "
            "2\nstate\n",
            "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    // A learned line is the reading, a space, the word and \r\n, in Shift-JIS. The reading is
    // stored normalised, with the small ゃ written as や, so the lookup for かいしゃ has to normalise in
    // the same way to find it.
    EXPECT_EQ(readFile(device / "Dic" / "word" / "word09"),
              KA_I_SHI_YA + " " + KAISHA_KATAKANA + "\r\n");

    // The next session offers the learned word first after the reading.
    SipRun again = run("type kaisha\nstate\n");
    // This run writes no settings: the romaji keyboard and the learned word both come from the
    // device the first run left.
    ASSERT_EQ(again.status, 0) << again.errors;
    ASSERT_GE(again.states[0]["strip"]["items"].size(), 2u);
    EXPECT_EQ(again.states[0]["strip"]["items"][1], "カイシャ");
}

// A device with TypedFirst offers the words read as typed first (今日 for kyou
// before 業, which reads ぎょう, and 器用, which reads きよう) and one without
// it the file order; a word learned there keeps its true reading.
TEST_F(SipScript, TypedFirstOffersTheWordsReadAsTypedFirst) {
    ASSERT_EQ(run("reg SoftKey dword 2\nreg SaveDic dword 1\n").status, 0);
    const std::string kiyou = "\x82\xab\x82\xe6\x82\xa4";  // きよう
    const std::string kyouLine = kiyou + " \x8d\xa1\x93\xfa \x82\xab\x82\xe5\x82\xa4\r\n";
    const std::string gyouLine = kiyou + " \x8b\xc6 \x82\xac\x82\xe5\x82\xa4\r\n";
    const std::string kiyouLine = kiyou + " \x8a\xed\x97\x70 =\r\n";
    const fs::path bucket = device / "Dic" / "word" / "word0B";
    fs::create_directories(bucket.parent_path());
    std::ofstream(bucket, std::ios::binary) << gyouLine << kiyouLine << kyouLine;
    const std::string typing =
        "select; register; show\ntype kiyou\nstate\ntap CAN\ntype kyou\nstate\n";
    SipRun off = run(typing, "--manual");
    ASSERT_EQ(off.status, 0) << off.errors;
    ASSERT_EQ(off.states.size(), 2u);
    EXPECT_EQ(off.states[1]["strip"]["items"],
              json::array({"きょう", "業", "器用", "今日", "キョウ"}));
    SipRun on = run("reg TypedFirst dword 1\n" + typing + "pick 2\n", "--manual");
    ASSERT_EQ(on.status, 0) << on.errors;
    ASSERT_EQ(on.states.size(), 2u);
    EXPECT_EQ(on.states[0]["strip"]["items"],
              json::array({"きよう", "器用", "業", "今日", "キヨウ"}));
    EXPECT_EQ(on.states[1]["strip"]["items"],
              json::array({"きょう", "今日", "業", "器用", "キョウ"}));
    EXPECT_EQ(readFile(bucket), kyouLine + gyouLine + kiyouLine);
}

// NarrowPending 1: after a commit a lone letter keeps the next words it can
// begin; while composing, the letters after the kana keep the words whose
// next kana they begin. Without the setting the strip is as before.
TEST_F(SipScript, PendingLettersNarrowTheStripWhenAskedTo) {
    fs::create_directories(device / "Dic" / "word");
    fs::create_directories(device / "Dic" / "phrase");
    const std::string KAISHA = KAISHA_KATAKANA;
    // Phrase lines after カイシャ (bucket of カ): ハ は, ガ か, ヒト ひと, ノ の, ヘ へ.
    std::ofstream(device / "Dic" / "phrase" / "phrase0A", std::ios::binary)
        << KAISHA + " \x83\x6E \x82\xCD\r\n" + KAISHA + " \x83\x4B \x82\xA9\r\n" + KAISHA +
               " \x83\x71\x83\x67 \x82\xD0\x82\xC6\r\n" + KAISHA + " \x83\x6D \x82\xCC\r\n" +
               KAISHA + " \x83\x77 \x82\xD6\r\n";
    // Word lines of ふ: ふら プラ, ふあん フアン, ふり フリ, ふ フ, ふりよ フリョ.
    std::ofstream(device / "Dic" / "word" / "word03", std::ios::binary)
        << "\x82\xD3\x82\xE7 \x83\x76\x83\x89\r\n"
           "\x82\xD3\x82\xA0\x82\xF1 \x83\x74\x83\x41\x83\x93\r\n"
           "\x82\xD3\x82\xE8 \x83\x74\x83\x8A\r\n"
           "\x82\xD3 \x83\x74\r\n"
           "\x82\xD3\x82\xE8\x82\xE6 \x83\x74\x83\x8A\x83\x87\r\n";
    const std::string script =
        "select; register; show\ntype kaisha; pick 2; state\ntype h; state\ntype a; state\n"
        "tap CAN; type pur; state\ntype i; state\n";
    SipRun r = run("reg SoftKey dword 2\nreg NarrowPending dword 1\n" + script, "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 5u);
    EXPECT_EQ(r.states[0]["strip"]["items"], json::array({"ハ", "ガ", "ヒト", "ノ", "ヘ"}));
    EXPECT_EQ(r.states[1]["strip"]["items"], json::array({"ハ", "ヒト", "ヘ"}));
    EXPECT_EQ(r.states[2]["strip"]["items"], json::array({"は", "ハ"}));
    EXPECT_EQ(r.states[3]["strip"]["items"], json::array({"ぷr", "プラ", "フリ", "フリョ", "プr"}));
    EXPECT_EQ(r.states[4]["strip"]["items"], json::array({"ぷり", "フリ", "フリョ", "プリ"}));

    SipRun plain = run("reg NarrowPending dword 0\n" + script, "--manual");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_EQ(plain.states.size(), 5u);
    EXPECT_EQ(plain.states[1]["strip"]["items"], plain.states[0]["strip"]["items"]);
    EXPECT_EQ(plain.states[3]["strip"]["items"],
              json::array({"ぷ", "プラ", "フアン", "フリ", "フ", "フリョ", "プ"}));
}

// With the kana keyboard up, the options dialog switches the layout to romaji:
// the keyboard stays, and its kana keys must still type whole kana.
TEST_F(SipScript, KanaKeysAfterSwitchingToRomajiTypeKanaAndLearnWellFormedLines) {
    // The escapes are the UTF-8 bytes of か and つ, so these taps name the kana keys themselves. The
    // layout setting already says romaji at that point, while the keyboard shown is still the kana
    // one.
    SipRun r =
        run("reg SoftKey dword 1; reg SaveDic dword 1; select; register; show\n"
            "options; dialog layout Roma; dialog ok\n"
            "tap \xe3\x81\x8b; tap \xe3\x81\xa4; state; pick 2; state\n",
            "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states[0]["keyboard"], "kana");
    EXPECT_EQ(r.states[0]["composition"]["reading"], "かつ");
    // No key was refused with a beep.
    EXPECT_EQ(r.states[0]["beeps"], json::array());
    ASSERT_GE(r.states[0]["strip"]["items"].size(), 2u);
    EXPECT_EQ(r.states[0]["strip"]["items"][0], "かつ");
    // Every file in both folders is checked, so a broken line is found whichever bucket it was
    // written to.
    for (const char* folder : {"word", "phrase"}) {
        for (const auto& entry : fs::directory_iterator(device / "Dic" / folder)) {
            SCOPED_TRACE(entry.path().string());
            std::string bytes = readFile(entry.path());
            // An assertion, because the walk below relies on it: with \r\n at the very end, each
            // search finds a line end and the last step lands exactly on the size.
            ASSERT_TRUE(bytes.empty() || bytes.ends_with("\r\n"));
            for (size_t start = 0; start < bytes.size();) {
                size_t end = bytes.find("\r\n", start);
                ASSERT_NE(end, std::string::npos);
                std::string line = bytes.substr(start, end - start);
                EXPECT_TRUE(isWellFormedSjis(line.c_str())) << testing::PrintToString(line);
                // The split is at \r\n pairs, so a single \r or \n left inside a line would be
                // found here.
                EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
                start = end + 2;
            }
        }
    }
}

// The screen as yomibo-sip draws it: the panel's frame is black all round,
// where the keyboards (as wide as the panel) overhang its client area too.
TEST_F(SipScript, ThePanelsFrameIsBlackBesideTheKeyboard) {
    // 1 is the kana keyboard and 2 the romaji one.
    for (const char* softKey : {"1", "2"}) {
        SCOPED_TRACE(softKey);
        fs::path shot = root / "screen.png";
        SipRun r =
            run(std::string("reg SoftKey dword ") + softKey + "\nshot " + shot.string() + "\n");
        ASSERT_EQ(r.status, 0) << r.errors;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(image.width, 240u);
        ASSERT_EQ(image.height, 320u);
        // The bottom 80 rows of the screen, looked at in their first and last columns.
        for (int y = 240; y < 320; ++y) {
            for (int x : {0, 239}) {
                // Three bytes to a pixel and 240 pixels to a row: (239, 240) starts at byte (240 *
                // 240 + 239) * 3 = 173517.
                const unsigned char* p = &pixels[(y * 240 + x) * 3];
                // The channels cannot be negative, so the sum is 0 only when all three are.
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << "(" << x << ", " << y << ")";
            }
        }
        // Removed so that the second keyboard cannot be judged by the first one's picture.
        fs::remove(shot);
    }
}

// The registry values of the settings key, read in this process.
std::vector<std::u16string> settingsValueNames(const fs::path& device) {
    std::vector<std::u16string> names;
    // Points this process's registry calls at the files of the test's device, so it has to come
    // before the key is opened.
    ceSetDeviceRoot(device.c_str());
    HKEY key = nullptr;
    // A key that does not exist gives an empty list, the same as a key without values.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        // In and out: the room in name on the way in, the length of the name found on the way out.
        // It has to be set again for each value, or a short name would shrink the room for the
        // next.
        DWORD length = 64;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    // Ends the use of this device's root, as the directory is removed after the test.
    ceSetDeviceRoot(nullptr);
    return names;
}

// Two fields are changed before the dialog is closed without ok. The first state shows what the
// dialog offers when no setting is stored.
TEST_F(SipScript, OptionsDialogCancelledChangesNothing) {
    SipRun r = run("options\nstate\ndialog layout Roma\ndialog learn on\ndialog close\nstate\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 2u);
    const json& dialog = r.states[0]["dialog"];
    EXPECT_EQ(dialog["title"], "HOBRIN Yomibo Options");
    EXPECT_EQ(dialog["dir"], "\\Dic");
    EXPECT_EQ(dialog["layout"], "Kana");
    EXPECT_EQ(dialog["learn"], false);
    EXPECT_EQ(dialog["predict"], true);
    EXPECT_TRUE(r.states[1]["dialog"].is_null());
    // Not even the defaults are written when the dialog is cancelled.
    EXPECT_TRUE(settingsValueNames(device).empty());
}

// Only two fields are changed, yet ok writes all five values, including those left at their
// defaults.
TEST_F(SipScript, OptionsDialogConfirmedSavesExactlyTheFiveValues) {
    SipRun r =
        run("options\ndialog layout Roma\ndialog learn on\ndialog "
            "ok\nstate\ndeselect\nselect\nstate\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    std::vector<std::u16string> names = settingsValueNames(device);
    // Sorted so that the check does not depend on the order in which the registry lists them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"BaseDir", u"Predict", u"SaveDic", u"SelColor",
                                                  u"SoftKey"}));
    // The new layout shows at the next selection.
    EXPECT_EQ(r.states[0]["keyboard"], "kana");
    EXPECT_EQ(r.states[1]["keyboard"], "roma");
}

// A plain file stands where the word folder is needed, so the folder can be neither opened nor
// created.
TEST_F(SipScript, SelectFailsWhenTheDictionaryFolderCannotHoldFiles) {
    fs::create_directories(device / "Dic" / "phrase");
    std::ofstream(device / "Dic" / "word") << "not a folder";
    SipRun r = run("state\n");
    // A selection that fails is not a script error: the run still ends with 0, and only the state
    // line tells.
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.states[0]["selected"], false);
    EXPECT_EQ(r.states[0]["keyboard"], "none");
}

TEST_F(SipScript, ErrorsGiveTheLineAndStatus) {
    SipRun unknown = run("state\nfly away\n");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.errors.find("line 2"), std::string::npos) << unknown.errors;

    SipRun missingKey = run("tap NOSUCHKEY\n");
    EXPECT_EQ(missingKey.status, 2);
    SipRun badNumber = run("pick x\n");
    EXPECT_EQ(badNumber.status, 2);

    SipRun noModule = run("state\n", "--module /nonexistent/libComYomibo.so");
    EXPECT_EQ(noModule.status, 3);
    // One line break in the error output means the failure is told in exactly one line.
    EXPECT_EQ(std::count(noModule.errors.begin(), noModule.errors.end(), '\n'), 1)
        << noModule.errors;
}

// A DWORD value of the settings key, read in this process; -1 when missing.
long long settingsNumber(const fs::path& device, const char16_t* name) {
    ceSetDeviceRoot(device.c_str());
    HKEY key = nullptr;
    // Wider than a DWORD, so that -1 cannot be mistaken for a stored value, which lies in
    // 0..4294967295.
    long long number = -1;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        // size is in and out too, in bytes: it tells the call how much room value has.
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS)
            number = value;
        RegCloseKey(key);
    }
    ceSetDeviceRoot(nullptr);
    return number;
}

// 010 must give 10 and not 8, and 09, which is no octal number at all, must give 9. Only the
// prefix 0x changes the base: 0x00FF00 is 65280.
TEST_F(SipScript, NumbersAreDecimalOrHexNeverOctal) {
    SipRun r = run("reg SaveDic dword 010\nreg SelColor dword 0x00FF00\nreg Predict dword 09\n",
                   "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(settingsNumber(device, u"SaveDic"), 10);
    EXPECT_EQ(settingsNumber(device, u"SelColor"), 0xFF00);
    EXPECT_EQ(settingsNumber(device, u"Predict"), 9);
}

TEST_F(SipScript, UnloadWhileTheOptionsDialogRunsIsRefused) {
    // The module's UserOptionsDlg is still running under the dialog.
    SipRun r = run("options\nunload\nstate\n");
    // The refusal counts as a script error at the line of the unload.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("line 2"), std::string::npos) << r.errors;
}

// The ka of the first load is never confirmed. Had any of it survived the unload, the reading
// after ki would be かき.
TEST_F(SipScript, UnloadAndLoadAgainInOneProcess) {
    SipRun r =
        run("reg SoftKey dword 2\nselect; register; show\ntype "
            "ka\nunload\nload\nselect\nregister\nshow\n"
            "type ki\nstate\nunload\nload\nselect\nstate\n",
            "--manual");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.states.size(), 2u);
    EXPECT_EQ(r.states[0]["keyboard"], "roma");
    EXPECT_EQ(r.states[0]["composition"]["reading"], "き");  // a new load starts from nothing
    // The keyboard comes from the registry, which outlasts the module, so the script need not set
    // it again.
    EXPECT_EQ(r.states[1]["keyboard"], "roma");
}

// A directory chosen while the module is selected acts at the next selection:
// until then lookups and learning stay in the directory whose files are open.
// \Dic and \Other each hold their own words for き; the commit of 木 moves it
// to the front in \Dic, and \Other is never written.
TEST_F(SipScript, TheDictionaryDirectoryActsAtTheNextSelection) {
    // Shift-JIS for き, 木, 黄 and 気.
    const std::string KI = "\x82\xab", TREE = "\x96\xd8", YELLOW = "\x89\xa9", SPIRIT = "\x8b\x43";
    struct Case {
        const char* name;
        const char* change;
    };
    // Both ways put \Other into the settings while the module has \Dic open: by the dialog's ok,
    // and by writing the registry and then cancelling the dialog. Neither may switch the directory
    // at once.
    const Case cases[] = {
        {"dialog confirmed", "options; dialog dir \\Other; dialog ok"},
        {"dialog cancelled after a registry edit", "reg BaseDir sz \\Other; options; dialog close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves \Other as the stored directory and \Dic reordered, so the second
        // has to start on an empty device.
        fs::remove_all(device);
        for (const char* dir : {"Dic", "Other"}) {
            fs::create_directories(device / dir / "phrase");
            fs::create_directories(device / dir / "word");
        }
        // 黄 stands before 木, so picking 木 has to change the order of the lines, and the move can
        // be seen in the file.
        std::ofstream(device / "Dic" / "word" / "word0B", std::ios::binary)
            << KI + " " + YELLOW + "\r\n" + KI + " " + TREE + "\r\n";
        std::ofstream(device / "Other" / "word" / "word0B", std::ios::binary)
            << KI + " " + SPIRIT + "\r\n";
        // The change comes after the selection and before any typing. Then き is looked up and 木
        // committed, and only after that is the module deselected and selected again.
        SipRun r = run(std::string("reg SoftKey dword 2; reg SaveDic dword 1; select; register; "
                                   "show\n") +
                           c.change +
                           "\ntype ki; state; pick 3; state\n"
                           "deselect; select; register; show; type ki; state\n",
                       "--manual");
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_EQ(r.states.size(), 3u);
        // The reading comes first, then the dictionary's words in the order of the file, then the
        // katakana. pick 3 is therefore 木.
        EXPECT_EQ(r.states[0]["strip"]["items"],
                  json::array({"き", "黄", "木", "キ"}));  // \Dic's words
        EXPECT_EQ(r.states[1]["composition"]["text"], "木_");
        EXPECT_EQ(readFile(device / "Dic" / "word" / "word0B"),
                  KI + " " + TREE + "\r\n" + KI + " " + YELLOW + "\r\n");
        EXPECT_EQ(readFile(device / "Other" / "word" / "word0B"), KI + " " + SPIRIT + "\r\n");
        // After the new selection the words come from \Other: 気 is there, and neither word of \Dic
        // is.
        EXPECT_EQ(r.states[2]["strip"]["items"], json::array({"き", "気", "キ"}));
    }
}

// A dictionary directory named with a trailing backslash (\Dic\, a directory the
// options dialog accepts) is the directory itself: the selection opens its files,
// lookups find its words and learning writes there (before, every bucket's path
// held a doubled backslash, which the platform refuses, and no panel came up).
TEST_F(SipScript, ADictionaryDirectoryWithATrailingBackslashIsThatDirectory) {
    const std::string KI = "\x82\xab", TREE = "\x96\xd8", YELLOW = "\x89\xa9";
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        {"through the dialog", "options; dialog dir \\Dic\\; dialog ok"},
        {"through the registry", "reg BaseDir sz \\Dic\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(device);
        fs::create_directories(device / "Dic" / "phrase");
        fs::create_directories(device / "Dic" / "word");
        std::ofstream(device / "Dic" / "word" / "word0B", std::ios::binary)
            << KI + " " + YELLOW + "\r\n" + KI + " " + TREE + "\r\n";
        SipRun r = run(std::string("reg SoftKey dword 2; reg SaveDic dword 1\n") + c.change +
                           "\nselect; register; show; type ki; state; pick 3; state\n",
                       "--manual");
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_EQ(r.states.size(), 2u);
        EXPECT_EQ(r.states[0]["selected"], true);
        EXPECT_EQ(r.states[0]["strip"]["items"], json::array({"き", "黄", "木", "キ"}));
        EXPECT_EQ(r.states[1]["composition"]["text"], "木_");
        EXPECT_EQ(readFile(device / "Dic" / "word" / "word0B"),
                  KI + " " + TREE + "\r\n" + KI + " " + YELLOW + "\r\n");
    }
}

}  // namespace
