// A key's round trip through IBus: a private D-Bus session and ibus-daemon
// (sip/ibus/ibus_harness.h) with yomibo-ibus and, where Debian's ibus-mozc is
// installed, Mozc's engine beside it; an input context types bench/words.txt
// into each in turn. One key's time runs from the context's key event until
// the daemon's answer and every signal the key brought (preedit, lookup table,
// commit) have arrived. Each word is typed, then cleared with Escape
// (untimed). A first round, right after the engine has started, is the cold
// one (every dictionary bucket's first use), counted apart.
//
//   yomibo_bench_ibus --device DIR --work DIR [--rounds N] [--json FILE]
//
// DIR is a device with the dictionary to use (bench/ibus_roundtrip.sh
// imports ipadic); it is given the settings a served device gets.
#include <sys/wait.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sip/ibus/ibus_harness.h"
#include "sip/serve.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const WORDS[] = {
#include "bench/words.inc"
};

const char* const MOZC_COMPONENT = "/usr/share/ibus/component/mozc.xml";

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

double timedPress(TestContext& app, guint keyval) {
    double ms = 0;
    app.press(keyval, 0, &ms);
    return ms;
}

// Escape until nothing is composed (Mozc closes its suggestions first).
void clear(TestContext& app) {
    for (int i = 0; i < 4 && !app.preedit.empty(); ++i) app.press(IBUS_KEY_Escape);
}

struct Figures {
    std::vector<double> keys, floor;
    std::vector<double> cold;  // the first round, right after the engine started
    int signals = 0;
    std::string sample;  // what the first word showed
};

bool typeWords(IBusBus* bus, const std::string& engine, int rounds, Figures* out) {
    TestContext app(bus);
    if (!app.useEngine(engine, 30s)) return false;
    // The engine is up once a key is answered with a preedit.
    if (!app.waitUntil([&] { return app.press('a') || !app.preedit.empty(); }, 30s)) return false;
    clear(app);
    for (int round = 0; round <= rounds; ++round) {
        for (const char* word : WORDS) {
            int before = app.signals;
            for (const char* c = word; *c != 0; ++c) {
                double ms = timedPress(app, static_cast<guint>(*c));
                (round > 0 ? out->keys : out->cold).push_back(ms);
            }
            if (round > 0) out->signals += app.signals - before;
            if (out->sample.empty()) {
                out->sample = app.preedit + " [";
                for (size_t i = 0; i < app.table.size() && i < 5; ++i)
                    out->sample += (i ? " " : "") + app.table[i];
                out->sample += "]";
            }
            clear(app);
            // The floor: a key the engine hands back at once.
            if (round > 0) out->floor.push_back(timedPress(app, IBUS_KEY_Escape));
        }
    }
    return true;
}

void prepareDevice(const fs::path& device) {
    std::string script;
    for (const char* setting : SERVED_DEVICE_SETTINGS)
        script += std::string("reg ") + setting + "; ";
    std::string command = std::string(YOMIBO_SIP_PATH) + " --device '" + device.string() +
                          "' --manual -e '" + script + "state' >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot set up " + device.string());
}

int run(int argc, char** argv) {
    CLI::App app{"A key's round trip through IBus: yomibo-ibus beside Mozc's engine"};
    std::string device, work, jsonPath;
    int rounds = 5;
    app.add_option("--device", device, "device with the dictionary")->required();
    app.add_option("--work", work, "a folder for the daemons and their homes")->required();
    app.add_option("--rounds", rounds, "timed rounds of the fifty words")->capture_default_str();
    app.add_option("--json", jsonPath, "write every sample here");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "yomibo_bench_ibus: " << e.what() << " (see --help)\n";
        return 64;
    }
    try {
        prepareDevice(device);
        fs::path components = fs::path(work) / "components";
        fs::remove_all(components);
        copyComponent(YOMIBO_IBUS_COMPONENT, components,
                      std::string(YOMIBO_IBUS_PATH) + " --ibus --device " + device);
        bool mozc = fs::exists(MOZC_COMPONENT);
        if (mozc) {
            // Its candidates in IBus's lookup table, as an application
            // shows them, not in its own window (there is no X here).
            std::ifstream in(MOZC_COMPONENT);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const std::string exec = "ibus-engine-mozc --ibus";
            if (size_t at = text.find(exec); at != std::string::npos)
                text.insert(at + exec.size(), " --use_mozc_renderer=false");
            std::ofstream(components / "mozc.xml") << text;
            // Mozc starts in its direct mode unless told otherwise.
            fs::path config = fs::path(work) / "ibus" / "home" / ".config" / "mozc";
            fs::create_directories(config);
            std::ofstream(config / "ibus_config.textproto")
                << "engines {\n  name : \"mozc-jp\"\n  longname : \"Mozc\"\n  layout : "
                   "\"default\"\n  layout_variant : \"\"\n  layout_option : \"\"\n  rank : 80\n}\n"
                   "active_on_launch: True\n";
        }
        PrivateIbus ibus;
        std::string error;
        if (!ibus.start(fs::path(work) / "ibus", components, &error)) {
            std::cerr << "yomibo_bench_ibus: " << error << '\n';
            return 1;
        }
        std::vector<std::pair<std::string, Figures>> engines = {{"yomibo", {}}};
        if (mozc) engines.push_back({"mozc-jp", {}});
        for (auto& [name, figures] : engines) {
            if (!typeWords(ibus.bus(), name, rounds, &figures)) {
                std::cerr << "yomibo_bench_ibus: the engine " << name << " did not answer\n";
                return 1;
            }
        }
        std::printf("%-8s %6s %8s %8s %8s %8s %8s %9s %9s %9s  %s\n", "engine", "keys", "p50 ms",
                    "p90 ms", "p99 ms", "max ms", "floor", "signals", "cold p50", "cold max",
                    "first word shows");
        nlohmann::json samples;
        for (auto& [name, f] : engines) {
            std::printf("%-8s %6zu %8.3f %8.3f %8.3f %8.3f %8.3f %9.2f %9.3f %9.3f  %s\n",
                        name.c_str(), f.keys.size(), percentile(f.keys, 0.5),
                        percentile(f.keys, 0.9), percentile(f.keys, 0.99), percentile(f.keys, 1.0),
                        percentile(f.floor, 0.5),
                        static_cast<double>(f.signals) / static_cast<double>(f.keys.size()),
                        percentile(f.cold, 0.5), percentile(f.cold, 1.0), f.sample.c_str());
            samples[name] = {{"keys_ms", f.keys}, {"floor_ms", f.floor}, {"cold_ms", f.cold}};
        }
        if (!mozc)
            std::printf("(ibus-mozc is not installed: no peer engine; bash bench/setup.sh)\n");
        if (!jsonPath.empty()) std::ofstream(jsonPath) << samples.dump() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "yomibo_bench_ibus: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yomibo_bench_ibus: %s\n", e.what());
        return 1;
    }
}
