#include "sip/runner.h"

#include <cstring>
#include <map>

#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/registry.h"
#include "platform/wince.h"
#include "sip/text.h"

namespace {

const WCHAR* const SETTINGS_KEY = u"Software\\Hobrin\\Yomibo";
constexpr int IDC_BASEDIR = 1007;
constexpr int IDC_LEARN = 1013;
constexpr int IDC_LAYOUT = 1014;
constexpr int IDC_PREDICT = 1015;

// A decimal number, or a hexadecimal one after 0x; a leading zero never means octal.
bool parseInt(const std::string& text, long* value) {
    if (text.empty()) return false;
    size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    if (*end != 0 || errno != 0) return false;
    *value = parsed;
    return true;
}

bool parsePoint(const std::string& text, int* x, int* y) {
    auto [first, second] = splitWord(text);
    long a, b;
    if (!parseInt(first, &a) || !parseInt(second, &b)) return false;
    if (a < -32768 || a > 32767 || b < -32768 || b > 32767) return false;
    *x = static_cast<int>(a);
    *y = static_cast<int>(b);
    return true;
}

}  // namespace

ScriptRunner::ScriptRunner(Handheld& device, std::vector<ScriptCommand> script, std::ostream& output,
                           std::string module)
    : handheld(device), commands(std::move(script)), out(output), modulePath(std::move(module)) {}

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
    ceSetDialogPump(nullptr, nullptr);
    return failureStatus == 0;
}

// The dialog's modal loop: one command per call; no command left (or an
// error) closes the dialog.
int ScriptRunner::pumpDialog(HWND, void* context) {
    auto* runner = static_cast<ScriptRunner*>(context);
    if (runner->failureStatus != 0 || runner->next >= runner->commands.size()) return FALSE;
    runner->execute(runner->commands[runner->next++]);
    return runner->failureStatus == 0 ? TRUE : FALSE;
}

bool ScriptRunner::execute(const ScriptCommand& command) {
    const std::string& verb = command.verb;
    const std::string& rest = command.rest;
    auto needObject = [&](bool done) { return done ? true : fail(command, "no input method is loaded"); };

    if (verb == "tap") {
        if (rest.empty()) return fail(command, "tap needs a key label");
        std::string label;
        if (!utf8ToSjis(rest, &label)) return fail(command, "no such key: " + rest);
        if (!handheld.tapLabel(label)) return fail(command, "no key " + rest + " on the visible keyboard");
        return true;
    }
    if (verb == "type") {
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
    if (verb == "pick") {
        long n;
        if (!parseInt(rest, &n)) return fail(command, "pick needs a candidate number");
        if (!handheld.pick(static_cast<int>(n))) return fail(command, "no candidate " + rest + " in the strip");
        return true;
    }
    if (verb == "down" || verb == "up") {
        int x, y;
        if (!parsePoint(rest, &x, &y)) return fail(command, verb + " needs X and Y");
        if (verb == "down")
            handheld.penDown(x, y);
        else
            handheld.penUp(x, y);
        return true;
    }
    if (verb == "clip") return setClipboard(rest) ? true : fail(command, "cannot set the clipboard");
    if (verb == "reg") return registryCommand(command);
    if (verb == "load") {
        if (!handheld.load(modulePath)) return fail(command, handheld.error, 3);
        return true;
    }
    if (verb == "select") return needObject(handheld.select());
    if (verb == "deselect") return needObject(handheld.deselect());
    if (verb == "register") return needObject(handheld.registerCallback());
    if (verb == "show") return needObject(handheld.show());
    if (verb == "hide") return needObject(handheld.hide());
    if (verb == "options") {
        if (ceActiveDialog() != nullptr) return fail(command, "the options dialog is already open");
        return needObject(handheld.options());
    }
    if (verb == "dialog") return dialogCommand(command);
    if (verb == "unload") {
        // The module is inside UserOptionsDlg until the dialog ends: it cannot go now.
        if (ceActiveDialog() != nullptr) return fail(command, "the options dialog is open");
        handheld.unload();
        return true;
    }
    if (verb == "shot") {
        if (rest.empty()) return fail(command, "shot needs a file name");
        if (!handheld.shot(rest)) return fail(command, "cannot write " + rest);
        return true;
    }
    if (verb == "state") {
        out << handheld.state() << '\n';
        out.flush();
        return true;
    }
    return fail(command, "unknown command: " + verb);
}

bool ScriptRunner::dialogCommand(const ScriptCommand& command) {
    HWND dialog = ceActiveDialog();
    if (dialog == nullptr) return fail(command, "no dialog is open");
    auto [what, value] = splitWord(command.rest);
    // Copies: clang 14 cannot capture structured bindings.
    auto onOff = [&, what = what, value = value](int id) {
        if (value != "on" && value != "off") return fail(command, "dialog " + what + " needs on or off");
        SendDlgItemMessageW(dialog, id, BM_SETCHECK, value == "on" ? BST_CHECKED : BST_UNCHECKED, 0);
        return true;
    };
    if (what == "dir") {
        SetDlgItemTextW(dialog, IDC_BASEDIR, utf8ToUtf16(value).c_str());
    } else if (what == "layout") {
        if (value != "Kana" && value != "Roma") return fail(command, "dialog layout needs Kana or Roma");
        SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_SETCURSEL, value == "Kana" ? 0 : 1, 0);
    } else if (what == "learn") {
        return onOff(IDC_LEARN);
    } else if (what == "predict") {
        return onOff(IDC_PREDICT);
    } else if (what == "ok" && value.empty()) {
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else if (what == "close" && value.empty()) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
        return fail(command, "unknown dialog command: " + command.rest);
    }
    handheld.refresh();
    return true;
}

bool ScriptRunner::registryCommand(const ScriptCommand& command) {
    auto [name, tail] = splitWord(command.rest);
    auto [kind, value] = splitWord(tail);
    if (name.empty() || kind.empty()) return fail(command, "reg needs NAME dword N, NAME sz TEXT or NAME delete");
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, 0, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return fail(command, "cannot open the settings key");
    std::u16string valueName = utf8ToUtf16(name);
    LONG result = ERROR_SUCCESS;
    if (kind == "dword") {
        long number;
        if (!parseInt(value, &number) || number < INT32_MIN || number > UINT32_MAX) {
            RegCloseKey(key);
            return fail(command, "reg dword needs a number");
        }
        DWORD data = static_cast<DWORD>(number);
        result = RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof data);
    } else if (kind == "sz") {
        std::u16string text = utf8ToUtf16(value);
        result = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    } else if (kind == "delete" && value.empty()) {
        result = RegDeleteValueW(key, valueName.c_str());
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    } else {
        RegCloseKey(key);
        return fail(command, "reg needs dword, sz or delete");
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? true : fail(command, "cannot write the value " + name);
}

bool ScriptRunner::setClipboard(const std::string& text) {
    std::u16string units = utf8ToUtf16(text);
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HLOCAL memory = LocalAlloc(LMEM_FIXED, (units.size() + 1) * sizeof(char16_t));
    bool done = false;
    if (memory != nullptr) {
        std::memcpy(memory, units.c_str(), (units.size() + 1) * sizeof(char16_t));
        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!done) LocalFree(memory);
    }
    CloseClipboard();
    return done;
}
