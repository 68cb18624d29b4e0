// yomibo-sip-win32: the handheld on Win32, run under Wine, with the input
// method module ComYomibo.dll and the same script language as yomibo-sip.
//
//   yomibo-sip-win32 --device DRIVE [--manual] [--module FILE] [-e SCRIPT | SCRIPT-FILE]
//
// DRIVE is the root of a drive that holds the device's file store (Y:\ when
// Wine's dosdevices/y: links the device folder): the module's paths are rooted
// (\Dic\word\...). The device's registry file, DRIVE\registry.dat (the Linux
// layer's format), is read into the settings key at start and written back at
// the end, so both handhelds can run on copies of one device.
//
// One host per device: DRIVE\host.lock is held, without write sharing, while
// the program runs; a second host on the device refuses with the holder's pid.
//
// Exit status: 0 done, 1 bad device (one held by another host among them), 2
// script error, 3 a module that does not load, 64 (EX_USAGE, as on Linux) a bad
// command line.
#include <fcntl.h>
#include <io.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wince.h"
#include "sip/handheld.h"
#include "sip/runner.h"
#include "sip/text.h"

namespace {

// The only key of the device registry that the input method and the host use.
const WCHAR* const SETTINGS_KEY = L"Software\\Hobrin\\Yomibo";
const char* const SETTINGS_SECTION = "[HKEY_CURRENT_USER\\Software\\Hobrin\\Yomibo]";
const char* const REGISTRY_HEADER = "yomibo-registry 1";

struct Value {
    std::basic_string<WCHAR> name;
    DWORD type;
    std::vector<BYTE> data;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names: printable ASCII as it is; % " [ ] \ and everything else as %XXXX.
std::string escapeName(const std::basic_string<WCHAR>& name) {
    std::string out;
    for (WCHAR u : name) {
        if (u >= 0x20 && u < 0x7F && u != L'%' && u != L'"' && u != L'[' && u != L']' &&
            u != L'\\') {
            out += static_cast<char>(u);
        } else {
            char escape[6];
            std::snprintf(escape, sizeof escape, "%%%04X", static_cast<unsigned>(u));
            out += escape;
        }
    }
    return out;
}

bool unescapeName(const std::string& text, std::basic_string<WCHAR>* name) {
    name->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *name += static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
            continue;
        }
        if (i + 4 >= text.size()) return false;
        unsigned unit = 0;
        for (size_t k = i + 1; k <= i + 4; ++k) {
            int digit = hexDigit(text[k]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        *name += static_cast<WCHAR>(unit);
        i += 4;
    }
    return true;
}

std::basic_string<WCHAR> folded(const std::basic_string<WCHAR>& name) {
    std::basic_string<WCHAR> out = name;
    for (WCHAR& u : out)
        if (u >= L'a' && u <= L'z') u = static_cast<WCHAR>(u - L'a' + L'A');
    return out;
}

// The settings key's values from registry.dat; false when the file is damaged.
bool readRegistryFile(const std::basic_string<WCHAR>& path, std::vector<Value>* values) {
    std::ifstream file(path.c_str());
    if (!file) return true;  // a new device: an empty registry
    std::string line;
    bool inSettings = false;
    while (std::getline(file, line)) {
        if (line == REGISTRY_HEADER) continue;
        if (!line.empty() && line[0] == '[') {
            inSettings = line == SETTINGS_SECTION;
            continue;
        }
        if (!inSettings) continue;
        size_t close = line.find("\"=");
        size_t colon = line.find(':', close == std::string::npos ? 0 : close);
        if (line.size() < 2 || line[0] != '"' || close == std::string::npos ||
            colon == std::string::npos)
            return false;
        Value value;
        if (!unescapeName(line.substr(1, close - 1), &value.name)) return false;
        std::string type = line.substr(close + 2, colon - close - 2);
        char* end = nullptr;
        unsigned long number = std::strtoul(type.c_str(), &end, 10);
        if (type.empty() || *end != 0 || number > 0xFFFFFFFFul) return false;
        value.type = static_cast<DWORD>(number);
        std::string hexBytes = line.substr(colon + 1);
        if (hexBytes.size() % 2 != 0) return false;
        for (size_t i = 0; i < hexBytes.size(); i += 2) {
            int high = hexDigit(hexBytes[i]), low = hexDigit(hexBytes[i + 1]);
            if (high < 0 || low < 0) return false;
            value.data.push_back(static_cast<BYTE>(high * 16 + low));
        }
        values->push_back(value);
    }
    return true;
}

// Starts the settings key from the device's file: whatever an earlier run left
// in the system's registry goes first.
bool importRegistry(const std::basic_string<WCHAR>& path, std::string* error) {
    std::vector<Value> values;
    if (!readRegistryFile(path, &values)) {
        *error = "the device's registry.dat is damaged";
        return false;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, SETTINGS_KEY);
    if (values.empty()) return true;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        *error = "cannot create the settings key";
        return false;
    }
    bool done = true;
    for (const Value& value : values)
        done = done && RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                                      static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!done) *error = "cannot write the settings key";
    return done;
}

// Writes the device's registry.dat as the Linux layer does: the hives, and the
// settings key with its parents when it exists, its values in name order. A
// device that had no file and got no key stays without one, as there. The new
// file is complete and flushed before it replaces the old one.
bool exportRegistry(const std::basic_string<WCHAR>& path) {
    HKEY probe = nullptr;
    bool hasKey =
        RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ, &probe) == ERROR_SUCCESS;
    if (hasKey) RegCloseKey(probe);
    if (!hasKey && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    std::string text =
        std::string(REGISTRY_HEADER) + "\n[HKEY_CLASSES_ROOT]\n[HKEY_CURRENT_USER]\n";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        text += "[HKEY_CURRENT_USER\\Software]\n[HKEY_CURRENT_USER\\Software\\Hobrin]\n";
        text += std::string(SETTINGS_SECTION) + "\n";
        std::map<std::basic_string<WCHAR>, Value> values;
        for (DWORD index = 0;; ++index) {
            WCHAR name[256];
            DWORD nameUnits = 256, type = 0, size = 0;
            if (RegEnumValueW(key, index, name, &nameUnits, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS)
                break;
            Value value{std::basic_string<WCHAR>(name, nameUnits), type, std::vector<BYTE>(size)};
            DWORD units = 256;
            if (RegEnumValueW(key, index, name, &units, nullptr, &type, value.data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            value.data.resize(size);
            values[folded(value.name)] = value;
        }
        RegCloseKey(key);
        static const char HEX[] = "0123456789abcdef";
        for (const auto& [name, value] : values) {
            text += "\"" + escapeName(value.name) + "\"=" + std::to_string(value.type) + ":";
            for (BYTE b : value.data) {
                text += HEX[b >> 4];
                text += HEX[b & 15];
            }
            text += '\n';
        }
    }
    text += "[HKEY_LOCAL_MACHINE]\n";
    std::basic_string<WCHAR> fresh = path + L".new";
    HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool done = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    done = done && MoveFileExW(fresh.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) DeleteFileW(fresh.c_str());
    return done;
}

// One host per device: the file DRIVE\host.lock held open, shared for reading
// only, for as long as this host runs, naming its process id. A second host's
// open meets the sharing conflict and refuses; it changes nothing in the device.
HANDLE lockDevice(const std::basic_string<WCHAR>& root, const std::string& device,
                  std::string* error) {
    const std::basic_string<WCHAR> path = root + L"host.lock";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_SHARING_VIOLATION) {
            *error = "cannot open " + device + "host.lock";
            return INVALID_HANDLE_VALUE;
        }
        std::string pid;
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reader != INVALID_HANDLE_VALUE) {
            char text[32];
            DWORD got = 0;
            if (ReadFile(reader, text, sizeof text - 1, &got, nullptr)) pid.assign(text, got);
            CloseHandle(reader);
            pid = pid.substr(0, pid.find_first_not_of("0123456789"));
        }
        *error = "the device " + device + " is in use by another host, pid " +
                 (pid.empty() ? std::string("unknown") : pid);
        return INVALID_HANDLE_VALUE;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(file) ||
        !WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr) ||
        written != pid.size()) {
        CloseHandle(file);
        *error = "cannot write " + device + "host.lock";
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

int wmain(int argc, wchar_t** wideArguments) {
    // Arguments as UTF-8, as the script language takes them; output bytes unchanged.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf16ToUtf8(wideArguments[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    CLI::App app{"The handheld on Win32 with the Yomibo input method"};
    std::string device, modulePath = "ComYomibo.dll", inlineScript, scriptFile;
    bool manual = false;
    app.add_option("--device", device, "the drive root holding the device (Y:\\)")->required();
    app.add_option("--module", modulePath, "the input method module to load");
    app.add_flag("--manual", manual, "do not select, register and show on start");
    auto* inlineOption = app.add_option("-e", inlineScript, "script text");
    app.add_option("script", scriptFile, "script file (- for standard input)")
        ->excludes(inlineOption);
    try {
        app.parse(argc, argv.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The status yomibo-sip gives; Windows has no sysexits.h.
        constexpr int USAGE_ERROR = 64;
        std::fprintf(stderr, "yomibo-sip-win32: %s (see --help)\n", e.what());
        return USAGE_ERROR;
    }

    std::basic_string<WCHAR> root = utf8ToUtf16(device);
    if (root.empty() || root.back() != L'\\') root += L'\\';
    std::basic_string<WCHAR> registryFile = root + L"registry.dat";
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::cerr << "yomibo-sip-win32: cannot use the device root " << device << '\n';
        return 1;
    }
    // Held to the end of the program, the registry's export included.
    std::string lockError;
    HANDLE hostLock = lockDevice(root, utf16ToUtf8(root), &lockError);
    if (hostLock == INVALID_HANDLE_VALUE) {
        std::cerr << "yomibo-sip-win32: " << lockError << '\n';
        return 1;
    }
    std::string registryError;
    if (!importRegistry(registryFile, &registryError)) {
        std::cerr << "yomibo-sip-win32: "
                  << (registryError.empty() ? "cannot use the device root " + device
                                            : registryError)
                  << '\n';
        return 1;
    }

    std::string script = inlineScript;
    if (!scriptFile.empty()) {
        std::stringstream text;
        if (scriptFile == "-") {
            text << std::cin.rdbuf();
        } else {
            std::ifstream file(utf8ToUtf16(scriptFile).c_str());
            if (!file) {
                std::cerr << "yomibo-sip-win32: cannot read " << scriptFile << '\n';
                return 1;
            }
            text << file.rdbuf();
        }
        script = text.str();
    }

    int status = 0;
    {
        Handheld handheld;
        if (!handheld.start(utf16ToUtf8(root))) {
            std::cerr << "yomibo-sip-win32: " << handheld.error << '\n';
            return 1;
        }
        if (!handheld.load(modulePath)) {
            std::cerr << "yomibo-sip-win32: " << handheld.error << '\n';
            return 3;
        }
        if (!manual) {
            handheld.select();
            handheld.registerCallback();
            handheld.show();
        }
        ScriptRunner runner(handheld, parseScript(script), std::cout, modulePath);
        if (!runner.run()) {
            std::cerr << "yomibo-sip-win32: line " << runner.errorLine() << ": "
                      << runner.errorText() << '\n';
            status = runner.errorStatus();
        }
    }
    if (!exportRegistry(registryFile)) {
        std::cerr << "yomibo-sip-win32: cannot write the device's registry.dat\n";
        if (status == 0) status = 1;
    }
    CloseHandle(hostLock);
    return status;
}
