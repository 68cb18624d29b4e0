// yomibo-ibus: the input method as an IBus engine, on the handheld's device.
//
//   yomibo-ibus [--ibus] [--device DIR] [--module FILE]
//
// IBus starts it from the component file with --ibus; by hand, without it, the
// program registers its component with the running ibus-daemon itself.
// Exit status: 0 when IBus goes away or on SIGINT/SIGTERM, 1 a bad device (one
// held by another host among them) or no IBus, 3 a module that does not load,
// 64 (EX_USAGE) a bad command line.
#include <glib-unix.h>
#include <ibus.h>
#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include "sip/handheld.h"
#include "sip/ibus/engine_session.h"
#include "sip/ibus/ibus_engine.h"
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

std::string selfPath() {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? "yomibo-ibus" : self.string();
}

// The icon installed beside the program (PREFIX/share/yomibo), else the source's.
std::string iconPath() {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) {
        std::filesystem::path installed = self.parent_path() / "../share/yomibo/yomibo.svg";
        if (std::filesystem::exists(installed, failure)) return installed.lexically_normal();
    }
    return YOMIBO_SOURCE_ICON;
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

void busGone(IBusBus*, gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

int run(int argc, char** argv) {
    CLI::App app{"The Yomibo input method as an IBus engine"};
    std::string device, modulePath = defaultModulePath();
    bool startedByIbus = false;
    app.add_option("--device", device, "device root (file store and registry)");
    app.add_option("--module", modulePath, "the input method module to load");
    app.add_flag("--ibus", startedByIbus, "started by ibus-daemon from the component file");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "yomibo-ibus: " << e.what() << " (see --help)\n";
        return EX_USAGE;
    }

    std::string error;
    if (device.empty()) device = defaultDeviceRoot();
    bool newDevice = false;
    if (!prepareDevice(device, &error, &newDevice)) {
        std::cerr << "yomibo-ibus: " << error << '\n';
        return 1;
    }
    // Before anything reads or writes the device: a second host refuses at once.
    HostLock hostLock;
    if (!hostLock.acquire(device, &error)) {
        std::cerr << "yomibo-ibus: " << error << '\n';
        return 1;
    }
    Handheld handheld;
    if (!handheld.start(device)) {
        std::cerr << "yomibo-ibus: " << handheld.error << '\n';
        return 1;
    }
    // A device made here is set up as serve sets up its own: the romaji
    // keyboard, which the computer's keyboard types on, learning and the
    // features of today.
    if (newDevice && !writeServedDeviceSettings(handheld, modulePath, &error)) {
        std::cerr << "yomibo-ibus: " << error << '\n';
        return 1;
    }
    // The module must load before the engine is offered.
    if (!handheld.load(modulePath)) {
        std::cerr << "yomibo-ibus: " << handheld.error << '\n';
        return 3;
    }
    handheld.unload();
    EngineSession session(handheld, modulePath);

    ibus_init();
    IBusBus* bus = ibus_bus_new();
    if (!ibus_bus_is_connected(bus)) {
        std::cerr << "yomibo-ibus: cannot connect to ibus-daemon (is it running?)\n";
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(bus, "disconnected", G_CALLBACK(busGone), loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);

    IBusFactory* factory = ibus_factory_new(ibus_bus_get_connection(bus));
    ibus_factory_add_engine(factory, IBUS_ENGINE_NAME, yomiboEngineType(&session));
    if (startedByIbus) {
        ibus_bus_request_name(bus, IBUS_COMPONENT_NAME, 0);
    } else {
        IBusComponent* component = ibus_component_new(
            IBUS_COMPONENT_NAME, "Yomibo Japanese predictive input", PROJECT_VERSION, "", "Yomibo",
            "", (selfPath() + " --ibus").c_str(), "");
        ibus_component_add_engine(
            component, ibus_engine_desc_new(IBUS_ENGINE_NAME, "Yomibo", "Japanese predictive input",
                                            "ja", "", "Yomibo", iconPath().c_str(), "default"));
        ibus_bus_register_component(bus, component);
    }
    g_main_loop_run(loop);

    session.deselect();
    g_object_unref(factory);
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace

// Anything thrown past the program's own error handling is one line too.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yomibo-ibus: %s\n", e.what());
        return 1;
    }
}
