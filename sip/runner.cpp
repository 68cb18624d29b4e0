/*
 * Executes a parsed script against the handheld, one command at a time, and stops at the first
 * failure. The VERBS table maps each command word to a member function, and smaller tables do the
 * same for the object calls and the options dialog. Two loops take commands from the same position
 * in the script: run, and pumpDialog while a modal dialog is open. Handlers report errors through
 * fail, which keeps the line, text and exit status that runScript prints and returns.
 */
#include "sip/runner.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>

#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/registry.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/text.h"

namespace {

// A decimal number, or a hexadecimal one after 0x; a leading zero never means octal.
// 64 bits wide on every host (a Win32 long has 32), so every DWORD fits.
bool parseInt(const std::string& text, long long* value) {
    if (text.empty()) return false;
    // A sign is skipped only to look for the prefix; strtoll reads it again. So "-0x10" gives -16
    // and "010" gives 10.
    size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // Everything must be consumed: "12a" stops at the a, "0x" stops at the x, and a lone "-"
    // converts nothing. All three are refused.
    if (*end != 0 || errno != 0) return false;
    *value = parsed;
    return true;
}

// Both coordinates must fit a signed 16-bit number, so "10 40000" is refused. The outputs are
// written only when both are valid.
bool parsePoint(const std::string& text, int* x, int* y) {
    auto [first, second] = splitWord(text);
    long long a, b;
    if (!parseInt(first, &a) || !parseInt(second, &b)) return false;
    if (a < -32768 || a > 32767 || b < -32768 || b > 32767) return false;
    *x = static_cast<int>(a);
    *y = static_cast<int>(b);
    return true;
}

const char* const NO_OBJECT = "no input method is loaded";

struct ObjectCall {
    const char* verb;
    bool (Handheld::*run)();
};
// Each verb here also needs a row in VERBS that leads to objectCommand, since execute looks only
// there.
constexpr ObjectCall OBJECT_CALLS[] = {
    {"select", &Handheld::select},
    {"deselect", &Handheld::deselect},
    {"register", &Handheld::registerCallback},
    {"show", &Handheld::show},
    {"hide", &Handheld::hide},
};

// The options dialog's commands: dialog WHAT VALUE.
struct DialogVerb {
    const char* name;
    bool takesValue;  // without: the bare word only
    bool refreshes;   // the handheld's screen is brought up to date afterwards
    // Acts on the dialog; empty when done, else why the value is refused.
    std::string (*apply)(HWND dialog, const std::string& what, const std::string& value);
};

// Any text is accepted, an empty one too. It only fills the field.
std::string setDirectory(HWND dialog, const std::string&, const std::string& value) {
    SetDlgItemTextW(dialog, yomibo::IDC_BASEDIR, utf8ToUtf16(value).c_str());
    return {};
}

std::string setLayout(HWND dialog, const std::string&, const std::string& value) {
    if (value != "Kana" && value != "Roma") return "dialog layout needs Kana or Roma";
    // The index depends on the order of the dialog's list: Kana is entry 0 and Roma entry 1.
    SendDlgItemMessageW(dialog, yomibo::IDC_LAYOUT, CB_SETCURSEL, value == "Kana" ? 0 : 1, 0);
    return {};
}

// The control is a template parameter, so each instance has the plain signature that the apply
// pointer in DialogVerb needs.
template <int ID>
std::string setCheck(HWND dialog, const std::string& what, const std::string& value) {
    if (value != "on" && value != "off") return "dialog " + what + " needs on or off";
    SendDlgItemMessageW(dialog, ID, BM_SETCHECK, value == "on" ? BST_CHECKED : BST_UNCHECKED, 0);
    return {};
}

// Sends what a press of the button would send. SendMessageW returns only after the dialog has
// handled it, so the refresh that follows sees the result.
template <WPARAM COMMAND>
std::string sendCommand(HWND dialog, const std::string&, const std::string&) {
    SendMessageW(dialog, WM_COMMAND, COMMAND, 0);
    return {};
}

const DialogVerb DIALOG_VERBS[] = {
    {"dir", true, true, setDirectory},
    {"layout", true, true, setLayout},
    {"learn", true, false, setCheck<yomibo::IDC_LEARN>},
    {"predict", true, false, setCheck<yomibo::IDC_PREDICT>},
    {"ok", false, true, sendCommand<IDOK>},
    {"close", false, true, sendCommand<IDCANCEL>},
};

}  // namespace

ScriptRunner::ScriptRunner(Handheld& device, std::vector<ScriptCommand> script,
                           std::ostream& output, std::string module)
    : handheld(device), commands(std::move(script)), out(output), modulePath(std::move(module)) {}

// Only the first failure is kept, so an error from a command run inside a dialog is not replaced
// by one from the options command around it. The status must not be 0, because 0 stands for no
// failure. It returns false so that handlers can return its result directly.
bool ScriptRunner::fail(const ScriptCommand& command, const std::string& reason, int status) {
    if (failureStatus == 0) {
        failedLine = command.line;
        failure = reason;
        failureStatus = status;
    }
    return false;
}

bool ScriptRunner::run() {
    ceSetDialogPump(&ScriptRunner::pumpDialog, this);
    while (next < commands.size() && failureStatus == 0) execute(commands[next++]);
    // The pump holds a pointer to this runner, which may be gone once the script has ended.
    ceSetDialogPump(nullptr, nullptr);
    return failureStatus == 0;
}

// The dialog's modal loop: one command per call; no command left (or an
// error) closes the dialog.
int ScriptRunner::pumpDialog(HWND, void* context) {
    auto* runner = static_cast<ScriptRunner*>(context);
    // FALSE ends the modal loop, so a script that never closes its dialog still finishes.
    if (runner->failureStatus != 0 || runner->next >= runner->commands.size()) return FALSE;
    runner->execute(runner->commands[runner->next++]);
    return runner->failureStatus == 0 ? TRUE : FALSE;
}

// The verbs of a script, each with its usage line for --help and the member that runs it.
const ScriptRunner::Verb ScriptRunner::VERBS[] = {
    {"tap", "tap LABEL", "pen down and up on the visible key with that label (SPC: space)",
     &ScriptRunner::tapCommand},
    {"type", "type TEXT", "a tap for each character (a space taps SPC)",
     &ScriptRunner::typeCommand},
    {"pick", "pick N", "pen down and up on the strip's N-th candidate", &ScriptRunner::pickCommand},
    {"down", "down X Y", "pen down at a screen point", &ScriptRunner::penCommand},
    {"up", "up X Y", "pen up at a screen point", &ScriptRunner::penCommand},
    {"clip", "clip TEXT", "puts TEXT on the device clipboard", &ScriptRunner::clipCommand},
    {"reg", "reg NAME KIND [VALUE]", "a settings value: NAME dword N, NAME sz TEXT, NAME delete",
     &ScriptRunner::registryCommand},
    {"load", "load", "loads the module and creates the object again", &ScriptRunner::loadCommand},
    {"select", "select", "the host's Select", &ScriptRunner::objectCommand},
    {"deselect", "deselect", "the host's Deselect", &ScriptRunner::objectCommand},
    {"register", "register", "the host's RegisterCallback", &ScriptRunner::objectCommand},
    {"show", "show", "the host's Showing", &ScriptRunner::objectCommand},
    {"hide", "hide", "the host's Hiding", &ScriptRunner::objectCommand},
    {"options", "options", "the options dialog (UserOptionsDlg)", &ScriptRunner::optionsCommand},
    {"dialog", "dialog COMMAND",
     "the open options dialog: dir TEXT, layout Kana|Roma, learn|predict on|off, ok, close",
     &ScriptRunner::dialogCommand},
    {"unload", "unload", "releases everything and frees the module", &ScriptRunner::unloadCommand},
    {"shot", "shot FILE.png", "the whole screen as PNG", &ScriptRunner::shotCommand},
    {"state", "state", "one line of JSON: keyboard, strip, composition, app, calls, beeps",
     &ScriptRunner::stateCommand},
};

// Pads each usage to the longest one plus two spaces. The longest is "reg NAME KIND [VALUE]" with
// 21 characters, so "load" gets 19 spaces and the summaries line up.
std::string ScriptRunner::commandsHelp() {
    size_t width = 0;
    for (const Verb& verb : VERBS) width = std::max(width, std::strlen(verb.usage));
    std::string text;
    for (const Verb& verb : VERBS) {
        std::string usage = verb.usage;
        text += "  " + usage + std::string(width + 2 - usage.size(), ' ') + verb.summary + "\n";
    }
    return text;
}

// Words must match exactly, including case. Both callers ignore the result and look at
// failureStatus, so a handler has to go through fail for an error to stop the script.
bool ScriptRunner::execute(const ScriptCommand& command) {
    for (const Verb& verb : VERBS)
        if (command.verb == verb.name) return (this->*verb.run)(command);
    return fail(command, "unknown command: " + command.verb);
}

bool ScriptRunner::tapCommand(const ScriptCommand& command) {
    const std::string& rest = command.rest;
    if (rest.empty()) return fail(command, "tap needs a key label");
    std::string label;
    // Key labels are looked up in Shift-JIS while scripts are UTF-8. A character without a
    // Shift-JIS form cannot be on a key.
    if (!utf8ToSjis(rest, &label)) return fail(command, "no such key: " + rest);
    if (!handheld.tapLabel(label))
        return fail(command, "no key " + rest + " on the visible keyboard");
    return true;
}

// Taps are made as the text is read, so when a character fails, those before it have already been
// typed.
bool ScriptRunner::typeCommand(const ScriptCommand& command) {
    const std::string& rest = command.rest;
    if (rest.empty()) return fail(command, "type needs a text");
    for (const std::string& character : utf8Characters(rest)) {
        std::string label;
        if (character == " ")
            label = "SPC";
        else if (!utf8ToSjis(character, &label))
            return fail(command, "no such key: " + character);
        if (!handheld.tapLabel(label))
            return fail(command, "no key " + character + " on the visible keyboard");
    }
    return true;
}

bool ScriptRunner::pickCommand(const ScriptCommand& command) {
    long long n;
    if (!parseInt(command.rest, &n)) return fail(command, "pick needs a candidate number");
    if (!handheld.pick(static_cast<int>(n)))
        return fail(command, "no candidate " + command.rest + " in the strip");
    return true;
}

// down X Y, up X Y.
bool ScriptRunner::penCommand(const ScriptCommand& command) {
    // Down and up are separate commands, so a script can do something between them, such as take a
    // shot while the pen is held.
    int x, y;
    if (!parsePoint(command.rest, &x, &y)) return fail(command, command.verb + " needs X and Y");
    // VERBS sends only down and up here, so anything else is up.
    if (command.verb == "down")
        handheld.penDown(x, y);
    else
        handheld.penUp(x, y);
    return true;
}

bool ScriptRunner::clipCommand(const ScriptCommand& command) {
    return setClipboard(command.rest) ? true : fail(command, "cannot set the clipboard");
}

bool ScriptRunner::loadCommand(const ScriptCommand& command) {
    // Status 3 is the program's exit status for a module that does not load.
    if (!handheld.load(modulePath)) return fail(command, handheld.error, 3);
    return true;
}

// The calls on the module's input method object.
bool ScriptRunner::objectCommand(const ScriptCommand& command) {
    for (const ObjectCall& call : OBJECT_CALLS)
        if (command.verb == call.verb)
            return (handheld.*call.run)() ? true : fail(command, NO_OBJECT);
    // Reached only when a verb in VERBS leads here but has no row in OBJECT_CALLS.
    return fail(command, "unknown command: " + command.verb);
}

bool ScriptRunner::optionsCommand(const ScriptCommand& command) {
    // This command can run while a dialog is open, because the pump executes the script's next
    // commands from inside the first options call.
    if (ceActiveDialog() != nullptr) return fail(command, "the options dialog is already open");
    return handheld.options() ? true : fail(command, NO_OBJECT);
}

bool ScriptRunner::unloadCommand(const ScriptCommand& command) {
    // The module is inside UserOptionsDlg until the dialog ends: it cannot go now.
    if (ceActiveDialog() != nullptr) return fail(command, "the options dialog is open");
    handheld.unload();
    return true;
}

bool ScriptRunner::shotCommand(const ScriptCommand& command) {
    if (command.rest.empty()) return fail(command, "shot needs a file name");
    if (!handheld.shot(command.rest)) return fail(command, "cannot write " + command.rest);
    return true;
}

bool ScriptRunner::stateCommand(const ScriptCommand&) {
    out << handheld.state() << '\n';
    // Flushed so that a program reading the output through a pipe gets each state as soon as it is
    // written.
    out.flush();
    return true;
}

bool ScriptRunner::dialogCommand(const ScriptCommand& command) {
    HWND dialog = ceActiveDialog();
    if (dialog == nullptr) return fail(command, "no dialog is open");
    auto [what, value] = splitWord(command.rest);
    for (const DialogVerb& verb : DIALOG_VERBS) {
        // A verb that takes no value matches only as a bare word, so "dialog ok now" ends as an
        // unknown command. A missing value for the others is passed on, and apply decides whether
        // to refuse it.
        if (what != verb.name || (!verb.takesValue && !value.empty())) continue;
        std::string refused = verb.apply(dialog, what, value);
        if (!refused.empty()) return fail(command, refused);
        if (verb.refreshes) handheld.refresh();
        return true;
    }
    return fail(command, "unknown dialog command: " + command.rest);
}

bool ScriptRunner::registryCommand(const ScriptCommand& command) {
    auto [name, tail] = splitWord(command.rest);
    auto [kind, value] = splitWord(tail);
    if (name.empty() || kind.empty())
        return fail(command, "reg needs NAME dword N, NAME sz TEXT or NAME delete");
    HKEY key = nullptr;
    DWORD disposition = 0;
    // This opens the key or creates it, so a device without any settings yet can be written to.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, yomibo::SETTINGS_KEY, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return fail(command, "cannot open the settings key");
    std::basic_string<WCHAR> valueName = utf8ToUtf16(name);
    LONG result = ERROR_SUCCESS;
    if (kind == "dword") {
        long long number;
        // The range covers both signed and unsigned readings of 32 bits: -1 and 4294967295 both
        // store 0xFFFFFFFF, while 4294967296 is refused.
        if (!parseInt(value, &number) || number < INT32_MIN || number > UINT32_MAX) {
            RegCloseKey(key);
            return fail(command, "reg dword needs a number");
        }
        DWORD data = static_cast<DWORD>(number);
        result = RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else if (kind == "sz") {
        std::basic_string<WCHAR> text = utf8ToUtf16(value);
        // The size is in bytes and includes the terminating zero: "ab" is 3 units, which makes 6
        // bytes with 16-bit characters.
        result = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    } else if (kind == "delete" && value.empty()) {
        result = RegDeleteValueW(key, valueName.c_str());
        // Deleting a value that is not there counts as done, so a script can clear a setting
        // without knowing whether it was set.
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    } else {
        RegCloseKey(key);
        return fail(command, "reg needs dword, sz or delete");
    }
    // Every way out after the key has been opened closes it; the early returns above do so
    // themselves.
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? true : fail(command, "cannot write the value " + name);
}

bool ScriptRunner::setClipboard(const std::string& text) {
    std::basic_string<WCHAR> units = utf8ToUtf16(text);
    if (!OpenClipboard(nullptr)) return false;
    // The old contents must be cleared before new data is set.
    EmptyClipboard();
    // One unit more than the text, for the terminating zero that CF_UNICODETEXT data needs.
    HLOCAL memory = LocalAlloc(LMEM_FIXED, (units.size() + 1) * sizeof(WCHAR));
    bool done = false;
    if (memory != nullptr) {
        std::memcpy(memory, units.c_str(), (units.size() + 1) * sizeof(WCHAR));
        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        // Once SetClipboardData succeeds the clipboard owns the memory. It is freed here only when
        // the clipboard did not take it.
        if (!done) LocalFree(memory);
    }
    CloseClipboard();
    return done;
}

// Returns 0 when the whole script ran, otherwise the failed command's status, which the caller
// uses as its exit status. State lines go to standard output and the error to standard error, so
// the two can be separated.
int runScript(Handheld& handheld, const std::string& script, const std::string& modulePath,
              const char* program) {
    ScriptRunner runner(handheld, parseScript(script), std::cout, modulePath);
    if (runner.run()) return 0;
    std::cerr << program << ": line " << runner.errorLine() << ": " << runner.errorText() << '\n';
    return runner.errorStatus();
}
