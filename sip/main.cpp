// yomibo-sip: the emulated handheld with the input method.
//
//   yomibo-sip [--device DIR] [--manual] [--module FILE] [-e SCRIPT | SCRIPT-FILE]
//   yomibo-sip serve [--device DIR] [--port N] [--bind ADDR] [--module FILE]
//
// Exit status: 0 done, 1 bad device (one held by another host among them),
// 2 script error, 3 module that does not load, 64 (EX_USAGE) bad command line.
#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sip/handheld.h"
#include "sip/runner.h"
#include "sip/serve.h"
#include "tools/dict/device_root.h"

namespace {

// The module installed beside the program (PREFIX/bin and PREFIX/lib/yomibo),
// else the one built with it.
std::string defaultModulePath() {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) {
        std::filesystem::path installed = self.parent_path() / YOMIBO_INSTALLED_MODULE;
        if (std::filesystem::exists(installed, failure)) return installed.lexically_normal();
    }
    return YOMIBO_MODULE_PATH;
}

// A port is digits only: "abc" or "80x" is named as no number, not as out of range.
const CLI::Validator portNumber(
    [](const std::string& text) {
        bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "the port " + text + " is not a number";
    },
    "", "port number");

int run(int argc, char** argv) {
    CLI::App app{"The emulated handheld with the Yomibo input method"};
    std::string device, modulePath = defaultModulePath(), inlineScript, scriptFile;
    bool manual = false;
    const std::string deviceHelp =
        "device root (file store and registry); default " + defaultDeviceRoot();
    app.add_option("--device", device, deviceHelp);
    app.add_option("--module", modulePath, "the input method module to load");
    app.add_flag("--manual", manual, "do not select, register and show on start");
    auto* inlineOption = app.add_option("-e", inlineScript, "script text");
    app.add_option("script", scriptFile, "script file (- for standard input)")
        ->excludes(inlineOption);

    auto* serve = app.add_subcommand("serve", "serve the handheld as a web page");
    ServeOptions serveOptions;
    serve->add_option("--device", device, deviceHelp);
    serve->add_option("--module", modulePath, "the input method module to load");
    serve->add_option("--port", serveOptions.port, "port")
        ->check(portNumber)
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    serve->add_option("--bind", serveOptions.bind, "address to listen on")->capture_default_str();
    // After the subcommand, which would inherit it.
    app.footer(
        "\nScript commands (one a line, or several separated by \"; \"; the details in "
        "sip/README.md):\n" +
        ScriptRunner::commandsHelp());
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, and the one status of every program for a bad command line.
        std::cerr << "yomibo-sip: " << e.what() << " (see --help)\n";
        return EX_USAGE;
    }

    std::string deviceError;
    if (device.empty()) device = defaultDeviceRoot();
    bool newDevice = false;
    if (!prepareDevice(device, &deviceError, &newDevice)) {
        std::cerr << "yomibo-sip: " << deviceError << '\n';
        return 1;
    }

    // Before anything reads or writes the device: a second host refuses at once.
    HostLock hostLock;
    if (!hostLock.acquire(device, &deviceError)) {
        std::cerr << "yomibo-sip: " << deviceError << '\n';
        return 1;
    }
    Handheld handheld;
    if (!handheld.start(device)) {
        std::cerr << "yomibo-sip: " << handheld.error << '\n';
        return 1;
    }
    // A device that serve makes starts on the romaji keyboard, which the
    // computer's keyboard types on; a script's new device gets no setting.
    if (newDevice && serve->parsed() &&
        !writeServedDeviceSettings(handheld, modulePath, &deviceError)) {
        std::cerr << "yomibo-sip: " << deviceError << '\n';
        return 1;
    }
    if (!handheld.load(modulePath)) {
        std::cerr << "yomibo-sip: " << handheld.error << '\n';
        return 3;
    }
    if (!manual || serve->parsed()) {
        handheld.select();
        handheld.registerCallback();
        handheld.show();
    }
    if (serve->parsed()) return serveHandheld(handheld, serveOptions, modulePath);

    std::string script;
    if (!readScript(inlineScript, scriptFile, &script)) {
        std::cerr << "yomibo-sip: cannot read " << scriptFile << '\n';
        return 1;
    }
    return runScript(handheld, script, modulePath, "yomibo-sip");
}

}  // namespace

// Anything thrown past the program's own error handling is one line too.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yomibo-sip: %s\n", e.what());
        return 1;
    }
}
