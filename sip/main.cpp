// yomibo-sip: the emulated handheld with the input method.
//
//   yomibo-sip [--device DIR] [--manual] [--module FILE] [-e SCRIPT | SCRIPT-FILE]
//   yomibo-sip serve [--device DIR] [--port N] [--bind ADDR] [--module FILE]
//
// Exit status: 0 done, 1 bad command line or device (one held by another host
// among them), 2 script error, 3 module that does not load.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sip/device.h"
#include "sip/handheld.h"
#include "sip/runner.h"
#include "sip/serve.h"

namespace {

int run(int argc, char** argv) {
    CLI::App app{"The emulated handheld with the Yomibo input method"};
    std::string device, modulePath = YOMIBO_MODULE_PATH, inlineScript, scriptFile;
    bool manual = false;
    app.add_option("--device", device, "device root (file store and registry)");
    app.add_option("--module", modulePath, "the input method module to load");
    app.add_flag("--manual", manual, "do not select, register and show on start");
    auto* inlineOption = app.add_option("-e", inlineScript, "script text");
    app.add_option("script", scriptFile, "script file (- for standard input)")
        ->excludes(inlineOption);

    auto* serve = app.add_subcommand("serve", "serve the handheld as a web page");
    ServeOptions serveOptions;
    serve->add_option("--device", device, "device root (file store and registry)");
    serve->add_option("--module", modulePath, "the input method module to load");
    serve->add_option("--port", serveOptions.port, "port")->check(CLI::Range(1, 65535));
    serve->add_option("--bind", serveOptions.bind, "address to listen on");
    CLI11_PARSE(app, argc, argv);

    std::string deviceError;
    if (device.empty()) device = defaultDeviceRoot();
    if (!prepareDevice(device, &deviceError)) {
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

    std::string script = inlineScript;
    if (!scriptFile.empty()) {
        std::stringstream text;
        if (scriptFile == "-") {
            text << std::cin.rdbuf();
        } else {
            std::ifstream file(scriptFile);
            if (!file) {
                std::cerr << "yomibo-sip: cannot read " << scriptFile << '\n';
                return 1;
            }
            text << file.rdbuf();
        }
        script = text.str();
    }
    ScriptRunner runner(handheld, parseScript(script), std::cout, modulePath);
    if (!runner.run()) {
        std::cerr << "yomibo-sip: line " << runner.errorLine() << ": " << runner.errorText()
                  << '\n';
        return runner.errorStatus();
    }
    return 0;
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
