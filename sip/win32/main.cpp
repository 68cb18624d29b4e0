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
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry_codec.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld.h"
#include "sip/runner.h"
#include "sip/text.h"

namespace {

// The only key of the device registry that the input method and the host use
// (SETTINGS_KEY), and its components below the root.
const char16_t* const SETTINGS_PARENT = u"HKEY_CURRENT_USER";
const std::vector<registry_file::Name> SETTINGS_PATH = [] {
    std::vector<registry_file::Name> components(1);
    for (const WCHAR* c = yomibo::SETTINGS_KEY; *c != 0; ++c) {
        if (*c == '\\')
            components.emplace_back();
        else
            components.back() += static_cast<char16_t>(*c);
    }
    return components;
}();

registry_file::Name nameOf(const std::basic_string<WCHAR>& name) {
    return {name.begin(), name.end()};
}

// The settings key's folded path in a registry file's tree.
registry_file::Name settingsPath() {
    registry_file::Name path = registry_file::fold(SETTINGS_PARENT);
    for (const registry_file::Name& component : SETTINGS_PATH)
        path += u'\\' + registry_file::fold(component);
    return path;
}

// The device's registry.dat as the Linux layer reads it, a write of it cut off
// mended first as there; false when damaged.
bool readRegistryFile(const std::basic_string<WCHAR>& path, registry_file::Tree* tree) {
    registry_file::addHives(*tree);
    ceRecoverReplacement(path.c_str(), CE_RECOVER_DROP_LONE_NEW);
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return true;  // a new device: an empty registry
    std::stringstream text;
    text << file.rdbuf();
    return registry_file::parse(text.str(), *tree);
}

// Starts the settings key from the device's file: whatever an earlier run left
// in the system's registry goes first. The file's tree is kept for the export.
bool importRegistry(const std::basic_string<WCHAR>& path, registry_file::Tree* tree,
                    std::string* error) {
    if (!readRegistryFile(path, tree)) {
        *error = "the device's registry.dat is damaged";
        return false;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY);
    auto settings = tree->find(settingsPath());
    if (settings == tree->end() || settings->second.values.empty()) return true;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        *error = "cannot create the settings key";
        return false;
    }
    bool done = true;
    for (const auto& [folded, value] : settings->second.values) {
        std::basic_string<WCHAR> name(value.name.begin(), value.name.end());
        done = done && RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(),
                                      static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (!done) *error = "cannot write the settings key";
    return done;
}

// Writes the device's registry.dat as the Linux layer does: the file's tree
// with the settings key as the system's registry now holds it. A device that
// had no file and got no key stays without one, as there. The file is replaced
// as there too, atomically and durably (platform/files_replace.h).
bool exportRegistry(const std::basic_string<WCHAR>& path, registry_file::Tree tree) {
    HKEY key = nullptr;
    bool hasKey =
        RegOpenKeyExW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (!hasKey && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (hasKey) {
        const registry_file::Name parent = registry_file::fold(SETTINGS_PARENT);
        registry_file::addKey(tree, parent, tree.at(parent).path, SETTINGS_PATH);
        auto& values = tree.at(settingsPath()).values;
        values.clear();
        for (DWORD index = 0;; ++index) {
            WCHAR name[256];
            DWORD nameUnits = 256, type = 0, size = 0;
            if (RegEnumValueW(key, index, name, &nameUnits, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS)
                break;
            registry_file::Value value{nameOf(std::basic_string<WCHAR>(name, nameUnits)), type,
                                       std::vector<BYTE>(size)};
            DWORD units = 256;
            if (RegEnumValueW(key, index, name, &units, nullptr, &type, value.data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            value.data.resize(size);
            values[registry_file::fold(value.name)] = value;
        }
        RegCloseKey(key);
    }
    const std::string text = registry_file::serialize(tree);
    WCHAR fresh[MAX_PATH];
    return ceReplacementPath(path.c_str(), fresh) &&
           ceWriteReplacement(fresh, text.data(), text.size()) &&
           ceReplaceFile(path.c_str(), fresh, nullptr);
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
    registry_file::Tree registryTree;
    if (!importRegistry(registryFile, &registryTree, &registryError)) {
        std::cerr << "yomibo-sip-win32: "
                  << (registryError.empty() ? "cannot use the device root " + device
                                            : registryError)
                  << '\n';
        return 1;
    }

    std::string script;
    if (!readScript(inlineScript, scriptFile, &script)) {
        std::cerr << "yomibo-sip-win32: cannot read " << scriptFile << '\n';
        return 1;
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
        status = runScript(handheld, script, modulePath, "yomibo-sip-win32");
    }
    if (!exportRegistry(registryFile, registryTree)) {
        std::cerr << "yomibo-sip-win32: cannot write the device's registry.dat\n";
        if (status == 0) status = 1;
    }
    CloseHandle(hostLock);
    return status;
}
