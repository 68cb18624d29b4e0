#include "sip/serve.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/registry.h"
#include "platform/screen.h"
#include "public/yomibo_public.h"
#include "sip/dict_endpoints.h"
#include "sip/guarded_server.h"
#include "sip/runner.h"
#include "sip/text.h"
#include "sip/web/assets.h"
#include "tools/png/pngout.h"

using json = nlohmann::json;

// ---- Request bodies ----

namespace {

bool parseObject(const std::string& body, json* object, std::string* reason) {
    return parseRequestObject(body, object, reason);
}

// An integer field within [low, high].
bool intField(const json& object, const char* name, int low, int high, int* value,
              std::string* reason) {
    auto field = object.find(name);
    if (field == object.end()) {
        *reason = std::string("\"") + name + "\" is missing";
        return false;
    }
    if (!field->is_number_integer()) {
        *reason = std::string("\"") + name + "\" is not an integer";
        return false;
    }
    // Unsigned values are capped at INT64_MAX before the conversion: 18446744073709551615 would
    // otherwise turn into -1 and could pass a range that holds it. Either way the range check
    // below works on a signed 64-bit number.
    long long number =
        field->is_number_unsigned()
            ? static_cast<long long>(std::min<uint64_t>(field->get<uint64_t>(), INT64_MAX))
            : field->get<long long>();
    if (number < low || number > high) {
        *reason = std::string("\"") + name + "\" is outside " + std::to_string(low) + ".." +
                  std::to_string(high);
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

bool stringField(const json& object, const char* name, std::string* value, std::string* reason) {
    auto field = object.find(name);
    if (field == object.end()) {
        *reason = std::string("\"") + name + "\" is missing";
        return false;
    }
    if (!field->is_string()) {
        *reason = std::string("\"") + name + "\" is not a string";
        return false;
    }
    *value = field->get<std::string>();
    return true;
}

// Control characters of a request's text written as \xNN, so a reason stays one line.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        // Bytes from 0x80 up passed unchanged above, so UTF-8 text survives. A line feed becomes
        // the four characters \x0A, which with the final zero take 5 of the 8 bytes.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
    }
    return out;
}

}  // namespace

bool parsePenRequest(const std::string& body, PenRequest* pen, std::string* reason) {
    json object;
    if (!parseObject(body, &object, reason)) return false;
    // pen is filled field by field, so its values count only when the function returns true. The
    // last valid column is SCREEN_WIDTH - 1, as columns count from 0.
    if (!intField(object, "x", 0, SCREEN_WIDTH - 1, &pen->x, reason)) return false;
    if (!intField(object, "y", 0, SCREEN_HEIGHT - 1, &pen->y, reason)) return false;
    auto down = object.find("down");
    if (down == object.end() || !down->is_boolean()) {
        *reason = "\"down\" must be true or false";
        return false;
    }
    pen->down = down->get<bool>();
    return true;
}

// Translates the JSON command into what follows the word dialog in a script: command "learn" with
// value true becomes `learn on`. Session::script later hands the text to a ScriptRunner, so a name
// accepted here needs a row in the runner's DIALOG_VERBS too.
bool parseDialogRequest(const std::string& body, std::string* command, std::string* reason) {
    json object;
    std::string verb;
    if (!parseObject(body, &object, reason) || !stringField(object, "command", &verb, reason))
        return false;
    if (verb == "ok" || verb == "close") {
        *command = verb;
        return true;
    }
    // The runner splits the result at its first blank, the one added after dir, so a path with
    // blanks of its own arrives whole.
    if (verb == "dir") {
        std::string text;
        if (!stringField(object, "text", &text, reason)) return false;
        // The limit counts UTF-16 units, the form in which the dialog's field receives the text,
        // not the bytes of the request.
        if (utf8ToUtf16(text).size() > SERVE_DIR_LIMIT) {
            *reason = "\"text\" is longer than " + std::to_string(SERVE_DIR_LIMIT) + " characters";
            return false;
        }
        if (text.find_first_of("\r\n") != std::string::npos) {
            *reason = "\"text\" holds a line break";
            return false;
        }
        *command = "dir " + text;
        return true;
    }
    if (verb == "layout") {
        std::string value;
        if (!stringField(object, "value", &value, reason)) return false;
        if (value != "Kana" && value != "Roma") {
            *reason = "\"value\" must be \"Kana\" or \"Roma\"";
            return false;
        }
        *command = "layout " + value;
        return true;
    }
    // Both spellings of a switch end as on or off: true and "on" both give `learn on`. A missing
    // value is refused like one of a wrong type.
    if (verb == "learn" || verb == "predict") {
        auto value = object.find("value");
        bool on;
        if (value != object.end() && value->is_boolean()) {
            on = value->get<bool>();
        } else if (value != object.end() && value->is_string() &&
                   (*value == "on" || *value == "off")) {
            on = *value == "on";
        } else {
            *reason = "\"value\" must be true, false, \"on\" or \"off\"";
            return false;
        }
        *command = verb + (on ? " on" : " off");
        return true;
    }
    *reason = "unknown dialog command: " + oneLine(verb);
    return false;
}

bool parseClipRequest(const std::string& body, std::string* text, std::string* reason) {
    json object;
    if (!parseObject(body, &object, reason) || !stringField(object, "text", text, reason))
        return false;
    // Counts UTF-8 bytes, unlike the limit on the dir text.
    if (text->size() > SERVE_CLIP_LIMIT) {
        *reason = "\"text\" is longer than " + std::to_string(SERVE_CLIP_LIMIT) + " bytes";
        return false;
    }
    // The clipboard's text ends at its first zero unit: the rest would be lost unseen.
    if (text->find('\0') != std::string::npos) {
        *reason = "\"text\" holds U+0000";
        return false;
    }
    return true;
}

bool parseAppTypeRequest(const std::string& body, char16_t* character, std::string* reason) {
    json object;
    std::string text;
    if (!parseObject(body, &object, reason) || !stringField(object, "text", &text, reason))
        return false;
    if (text.size() != 1 || text[0] < 0x20 || text[0] > 0x7E) {
        *reason = "\"text\" must be one printable ASCII character";
        return false;
    }
    *character = static_cast<char16_t>(text[0]);
    return true;
}

// Gives the number written to the SoftKey setting, 1 for Kana and 2 for Roma. The options dialog's
// list rows for the same layouts are 0 and 1, so the two numberings must not be mixed.
bool parseKeyboardRequest(const std::string& body, int* softKey, std::string* reason) {
    json object;
    std::string layout;
    if (!parseObject(body, &object, reason) || !stringField(object, "layout", &layout, reason))
        return false;
    if (layout != "Kana" && layout != "Roma") {
        *reason = "\"layout\" must be \"Kana\" or \"Roma\"";
        return false;
    }
    *softKey = layout == "Kana" ? 1 : 2;
    return true;
}

bool parseFeaturesRequest(const std::string& body, std::vector<std::string>* regLines,
                          std::string* reason) {
    json object;
    if (!parseObject(body, &object, reason)) return false;
    for (const auto& [name, value] : object.items()) {
        bool known = false;
        for (const ServeFeature& feature : SERVE_FEATURES) known = known || name == feature.field;
        if (!known) {
            *reason = "unknown feature: " + oneLine(name);
            return false;
        }
        if (!value.is_boolean()) {
            *reason = "\"" + oneLine(name) + "\" must be true or false";
            return false;
        }
    }
    regLines->clear();
    for (const ServeFeature& feature : SERVE_FEATURES) {
        auto field = object.find(feature.field);
        if (field != object.end())
            regLines->push_back(std::string(feature.value) + " dword " +
                                (field->get<bool>() ? "1" : "0"));
    }
    if (regLines->empty()) {
        *reason = "no feature is named (";
        for (const ServeFeature& feature : SERVE_FEATURES)
            *reason += std::string(&feature == SERVE_FEATURES ? "" : ", ") + feature.field;
        *reason += ")";
        return false;
    }
    return true;
}

// The request needs no fields, yet its body must still parse as an object: {} passes, an empty
// body does not. Fields that are present are ignored.
bool bodilessRequest(const std::string& body, std::string* reason) {
    json object;
    return parseObject(body, &object, reason);
}

bool writeServedDeviceSettings(Handheld& handheld, const std::string& modulePath,
                               std::string* error) {
    std::ostringstream unused;
    ScriptRunner runner(handheld, {}, unused, modulePath);
    for (const char* value : SERVED_DEVICE_SETTINGS) {
        if (!runner.execute(ScriptCommand{0, "reg", value})) {
            *error = runner.errorText();
            return false;
        }
    }
    return true;
}

std::string serveAddress(const ServeOptions& options) {
    // An IPv6 address goes in brackets, or the port would read as part of it.
    bool ipv6 = options.bind.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + options.bind + "]" : options.bind) + ":" +
           std::to_string(options.port) + "/";
}

// ---- PNG ----

std::string encodeScreenPng(const uint32_t* pixels, int width, int height) {
    if (width > CE_MAX_SCREEN_SIDE || height > CE_MAX_SCREEN_SIDE) return {};
    std::string out;
    // Speed matters more than size for a picture sent after every tap.
    constexpr int FAST_COMPRESSION = 3;
    if (!encodePng(pixels, width, height, static_cast<size_t>(width), &out, FAST_COMPRESSION))
        return {};
    return out;
}

// ---- The server ----

namespace {

const char* const JSON_TYPE = "application/json; charset=utf-8";

// The type a signal handler can portably write; the loops on the user-interface thread read it
// between queue calls.
volatile std::sig_atomic_t stopSignal = 0;
void onStopSignal(int) {
    stopSignal = 1;
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The user-interface thread's side: runs the requests, and while the options
// dialog is up, the dialog's modal loop runs them through the pump.
class Session {
  public:
    Session(Handheld& device, std::string module)
        : handheld(device), modulePath(std::move(module)) {}

    UiQueue queue;

    void run() {
        // The pump goes in first, because the very first request may open the dialog. Waiting
        // answers go out at the top of each turn, after the previous request has returned
        // completely. On a stop signal the remaining ones are answered before the queue closes.
        ceSetDialogPump(&Session::pump, this);
        while (!stopSignal) {
            answerWaiting();
            queue.runOne(SERVE_POLL_INTERVAL);
        }
        // A dialog left by the pump has ended; its requests get their state.
        answerWaiting();
        ceSetDialogPump(nullptr, nullptr);
        queue.close();
    }

    // The request's answer is the state at the next point where the
    // user-interface thread waits for input: after the dialog's window is up,
    // or after the dialog has ended and the module has saved its settings.
    void answerWithState(const std::shared_ptr<UiCall>& call) { waitingForState.push_back(call); }

    void pen(const PenRequest& pen, const std::shared_ptr<UiCall>& call) {
        if (pen.down)
            handheld.penDown(pen.x, pen.y);
        else
            handheld.penUp(pen.x, pen.y);
        answerWithState(call);
    }

    void state(const std::shared_ptr<UiCall>& call) {
        call->answer(200, handheld.state(), JSON_TYPE);
    }

    // The keyboard's keys and the strip's candidates where they lie on the
    // screen: what a page needs to tap them from the computer's keyboard.
    void keys(const std::string& keyboard, const std::shared_ptr<UiCall>& call) {
        std::string answer;
        if (!handheld.keys(keyboard, &answer))
            return call->answer(400, "unknown keyboard: " + oneLine(keyboard) + "\n");
        call->answer(200, std::move(answer), JSON_TYPE);
    }

    void screen(const std::shared_ptr<UiCall>& call) {
        handheld.refresh();
        std::string png = encodeScreenPng(ceScreenPixels(), ceScreenWidth(), ceScreenHeight());
        if (png.empty())
            call->answer(500, "cannot encode the screen\n");
        else
            call->answer(200, std::move(png), "image/png");
    }

    void options(const std::shared_ptr<UiCall>& call) {
        if (!handheld.loaded()) return call->answer(400, "no input method is loaded\n");
        if (ceActiveDialog() != nullptr)
            return call->answer(400, "the options dialog is already open\n");
        // Added before the call, because handheld.options() returns only when the dialog ends: the
        // pump's first turn then answers this request with the dialog already open. Added
        // afterwards, the page would wait for a dialog that only a further request can close.
        answerWithState(call);
        handheld.options();
    }

    // The script's commands (dialog ..., clip ...), so that the page and a
    // script change the device in the same way.
    void script(const std::string& verb, const std::string& rest,
                const std::shared_ptr<UiCall>& call) {
        std::ostringstream unused;
        // Calls execute rather than run, which would replace the session's dialog pump and clear
        // it afterwards. Each request gets a fresh runner, since a runner keeps only its first
        // failure and would report that text again.
        ScriptRunner runner(handheld, {}, unused, modulePath);
        if (!runner.execute(ScriptCommand{0, verb, rest}))
            return call->answer(400, runner.errorText() + "\n");
        answerWithState(call);
    }

    // show and hide are accepted while the dialog is open. The remaining request, select, comes
    // after the dialog check because selectAgain unloads the module.
    void sip(const std::string& what, const std::shared_ptr<UiCall>& call) {
        if (!handheld.loaded()) return call->answer(400, "no input method is loaded\n");
        if (what == "show") {
            handheld.show();
        } else if (what == "hide") {
            handheld.hide();
        } else if (ceActiveDialog() != nullptr) {
            // The input method is inside UserOptionsDlg: no host switches it then.
            return call->answer(400, "the options dialog is open\n");
        } else if (!selectAgain()) {
            return call->answer(500, handheld.error + "\n");
        }
        answerWithState(call);
    }

    // A key of the handheld's own keyboard: the application takes its
    // character, the input panel sees nothing of it. A modal dialog would
    // have the key, so none is typed while the options dialog is up.
    void appType(char16_t character, const std::shared_ptr<UiCall>& call) {
        if (ceActiveDialog() != nullptr) return call->answer(400, "the options dialog is open\n");
        handheld.typeIntoApplication(character);
        answerWithState(call);
    }

    // The keyboard switch: the layout setting, then selecting again so that
    // the new panel shows that keyboard.
    void keyboard(int softKey, const std::shared_ptr<UiCall>& call) {
        if (!handheld.loaded()) return call->answer(400, "no input method is loaded\n");
        // Checked before the setting is written, so a request refused for an open dialog leaves
        // SoftKey as it was.
        if (ceActiveDialog() != nullptr) return call->answer(400, "the options dialog is open\n");
        std::ostringstream unused;
        ScriptRunner runner(handheld, {}, unused, modulePath);
        if (!runner.execute(ScriptCommand{0, "reg", "SoftKey dword " + std::to_string(softKey)}))
            return call->answer(500, runner.errorText() + "\n");
        if (!selectAgain()) return call->answer(500, handheld.error + "\n");
        answerWithState(call);
    }

    // The feature switches: each value written, then selecting again, as the
    // keyboard switch does, since the module reads them at its selection.
    void features(const std::vector<std::string>& regLines, const std::shared_ptr<UiCall>& call) {
        if (!handheld.loaded()) return call->answer(400, "no input method is loaded\n");
        if (ceActiveDialog() != nullptr) return call->answer(400, "the options dialog is open\n");
        std::ostringstream unused;
        ScriptRunner runner(handheld, {}, unused, modulePath);
        for (const std::string& line : regLines)
            if (!runner.execute(ScriptCommand{0, "reg", line}))
                return call->answer(500, runner.errorText() + "\n");
        if (!selectAgain()) return call->answer(500, handheld.error + "\n");
        answerWithState(call);
    }

    // The features as the registry holds them: a missing value is off, as the
    // module reads it.
    void featureValues(const std::shared_ptr<UiCall>& call) {
        json answer = json::object();
        HKEY key = nullptr;
        bool opened =
            RegOpenKeyExW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY, 0, 0, &key) == ERROR_SUCCESS;
        for (const ServeFeature& feature : SERVE_FEATURES) {
            // Four bytes whatever the type, a shorter value with zeros above it, as
            // loadSettings takes it.
            BYTE data[4] = {};
            DWORD size = sizeof data;
            std::basic_string<WCHAR> name = utf8ToUtf16(feature.value);
            bool read = opened && RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data,
                                                   &size) == ERROR_SUCCESS;
            answer[feature.field] = read && (data[0] | data[1] | data[2] | data[3]) != 0;
        }
        if (opened) RegCloseKey(key);
        call->answer(200, answer.dump(), JSON_TYPE);
    }

  private:
    // Selecting again, as a host does when the user switches input methods
    // away and back, and from a clean start: the module is loaded anew, so no
    // composition or candidates of before come back; the panel is made anew
    // from the settings. The device and the application's text stay.
    bool selectAgain() {
        // Deselecting comes before unloading, while the module is still there to be called. After
        // the load the order is the one used at program start: select, register, show. When the
        // load fails those steps are skipped, and callers take the reason from handheld.error.
        handheld.deselect();
        handheld.unload();
        if (!handheld.load(modulePath)) return false;
        handheld.select();
        handheld.registerCallback();
        handheld.show();
        return true;
    }

    void answerWaiting() {
        if (waitingForState.empty()) return;
        // The list is swapped out first, so a call added later waits for the next round; one state
        // text serves all calls of this round.
        std::vector<std::shared_ptr<UiCall>> calls;
        calls.swap(waitingForState);
        std::string now = handheld.state();
        for (const auto& call : calls) call->answer(200, now, JSON_TYPE);
    }

    // One turn of the dialog's modal loop. Waiting calls are answered first, once the work of the
    // last request is over. FALSE closes the dialog, so a stop signal leads out of
    // handheld.options() and back into run(). The flag is tested again after runOne, because the
    // signal may have come during it.
    static BOOL pump(HWND, void* context) {
        auto* session = static_cast<Session*>(context);
        session->answerWaiting();
        if (stopSignal) return FALSE;
        session->queue.runOne(SERVE_POLL_INTERVAL);
        return stopSignal ? FALSE : TRUE;
    }

    Handheld& handheld;
    std::string modulePath;
    std::vector<std::shared_ptr<UiCall>> waitingForState;
};

void reply(httplib::Response& response, const ServeReply& answer) {
    response.status = answer.status;
    // Keeps a browser from showing an old screen or state out of its cache.
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body, answer.type.c_str());
}

void badRequest(httplib::Response& response, const std::string& reason) {
    reply(response, {400, reason + "\n"});
}

void addRoutes(httplib::Server& server, Session& session) {
    auto& queue = session.queue;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        const WebAsset* page = findWebAsset("/index.html");
        response.set_content(reinterpret_cast<const char*>(page->data), page->size, page->type);
    });
    server.Get(R"(/([a-z0-9_.-]+\.(?:html|css|js)))", [](const httplib::Request& request,
                                                         httplib::Response& response) {
        const WebAsset* asset = findWebAsset("/" + request.matches[1].str());
        if (asset == nullptr) return badRequest(response, "no such file");
        response.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->type);
    });
    server.Get("/state", [&](const httplib::Request&, httplib::Response& response) {
        reply(response, queue.call([&session](const auto& call) { session.state(call); }));
    });
    server.Get("/keys", [&](const httplib::Request& request, httplib::Response& response) {
        std::string keyboard = request.get_param_value("keyboard");
        reply(response,
              queue.call([&session, keyboard](const auto& call) { session.keys(keyboard, call); }));
    });
    server.Get("/screen.png", [&](const httplib::Request&, httplib::Response& response) {
        reply(response, queue.call([&session](const auto& call) { session.screen(call); }));
    });
    server.Post("/pen", [&](const httplib::Request& request, httplib::Response& response) {
        PenRequest pen;
        std::string reason;
        if (!parsePenRequest(request.body, &pen, &reason)) return badRequest(response, reason);
        reply(response, queue.call([&session, pen](const auto& call) { session.pen(pen, call); }));
    });
    server.Post("/options", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reason;
        if (!bodilessRequest(request.body, &reason)) return badRequest(response, reason);
        reply(response, queue.call([&session](const auto& call) { session.options(call); }));
    });
    server.Post("/keyboard", [&](const httplib::Request& request, httplib::Response& response) {
        int softKey = 0;
        std::string reason;
        if (!parseKeyboardRequest(request.body, &softKey, &reason))
            return badRequest(response, reason);
        reply(response, queue.call([&session, softKey](const auto& call) {
            session.keyboard(softKey, call);
        }));
    });
    server.Post("/app/type", [&](const httplib::Request& request, httplib::Response& response) {
        char16_t character = 0;
        std::string reason;
        if (!parseAppTypeRequest(request.body, &character, &reason))
            return badRequest(response, reason);
        reply(response, queue.call([&session, character](const auto& call) {
            session.appType(character, call);
        }));
    });
    server.Get("/features", [&](const httplib::Request&, httplib::Response& response) {
        reply(response, queue.call([&session](const auto& call) { session.featureValues(call); }));
    });
    server.Post("/features", [&](const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> regLines;
        std::string reason;
        if (!parseFeaturesRequest(request.body, &regLines, &reason))
            return badRequest(response, reason);
        reply(response, queue.call([&session, regLines](const auto& call) {
            session.features(regLines, call);
        }));
    });
    server.Post("/dialog", [&](const httplib::Request& request, httplib::Response& response) {
        std::string command, reason;
        if (!parseDialogRequest(request.body, &command, &reason))
            return badRequest(response, reason);
        reply(response, queue.call([&session, command](const auto& call) {
            session.script("dialog", command, call);
        }));
    });
    // Read through a content reader: otherwise the library refuses a body
    // sent as a form (curl's default type) beyond 8 KiB, well below the limit.
    server.Post("/clip", [&](const httplib::Request&, httplib::Response& response,
                             const httplib::ContentReader& content) {
        std::string body;
        if (!content([&body](const char* data, size_t length) {
                body.append(data, length);
                return true;
            })) {
            if (response.status != 413) response.status = 400;
            return;  // the error handler gives the reason
        }
        std::string text, reason;
        if (!parseClipRequest(body, &text, &reason)) return badRequest(response, reason);
        reply(response, queue.call([&session, text](const auto& call) {
            session.script("clip", text, call);
        }));
    });
    for (const char* what : {"show", "hide", "select"}) {
        std::string name = what;
        server.Post(
            "/" + name, [&, name](const httplib::Request& request, httplib::Response& response) {
                std::string reason;
                if (!bodilessRequest(request.body, &reason)) return badRequest(response, reason);
                reply(response,
                      queue.call([&session, name](const auto& call) { session.sip(name, call); }));
            });
    }
}

}  // namespace

int serveHandheld(Handheld& handheld, const ServeOptions& options, const std::string& modulePath) {
    Session session(handheld, modulePath);
    // Slow or idle clients cannot hold the handler threads: see GuardedServer.
    ConnectionLimits limits;
    limits.connections = SERVE_CONNECTION_LIMIT;
    limits.bodyLimit = SERVE_BODY_LIMIT;
    GuardedServer server(limits);
    // Address reuse for a quick restart, but never port sharing: a port that
    // another server listens on must be refused.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The server's own refusals get a one-line reason too.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // A reply that already has a body, such as one from badRequest, keeps it; only empty
        // refusals are filled in.
        if (!response.body.empty()) return;
        const char* reason =
            response.status == 404   ? "no such page or request\n"
            : response.status == 413 ? "the body is too long\n"
            : response.status == 400
                ? "the request could not be read (a POST needs a body, {} will do)\n"
                : "the request failed\n";
        response.set_content(reason, "text/plain; charset=utf-8");
    });
    addRoutes(server, session);
    addDictionaryRoutes(server, session.queue);

    // Cleared so that a value left by an earlier call is not taken for the cause, and saved right
    // after the bind, before stream output can change it. If it is still zero, the message ends
    // without a reason.
    errno = 0;
    if (!server.bind_to_port(options.bind, options.port)) {
        int failure = errno;
        std::cerr << "yomibo-sip: cannot listen on " << options.bind << ":" << options.port;
        if (failure == EADDRINUSE)
            std::cerr << ": the port is in use\n";
        else if (failure != 0)
            std::cerr << ": " << std::strerror(failure) << '\n';
        else
            std::cerr << '\n';
        return 1;
    }
    catchStopSignals();
    std::thread listener([&server] { server.listenGuarded(); });
    std::cout << "yomibo-sip: the handheld is at " << serveAddress(options)
              << " (open it in a browser; Ctrl+C stops)" << std::endl;

    session.run();

    // run() has already closed the queue. The server must be stopped before the join, which waits
    // for listenGuarded to return; a thread still unjoined when destroyed would terminate the
    // program.
    server.stopGuarded();
    listener.join();
    std::cout << "yomibo-sip: stopped" << std::endl;
    return 0;
}
