#include "platform/registry_codec.h"

#include <cstdio>

#include "platform/registry.h"

namespace registry_file {

namespace {
constexpr char REG_HEADER[] = "yomibo-registry 1";
}  // namespace

const Hive HIVES[3] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
};

// Names compare as on the device: ASCII letters without case, everything else exactly.
Name fold(const Name& name) {
    Name folded = name;
    for (char16_t& u : folded)
        if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - u'a' + u'A');
    return folded;
}

void addHives(Tree& tree) {
    for (const Hive& hive : HIVES) tree.try_emplace(fold(hive.name), Key{hive.name, {}});
}

// Adds the key below an existing one (its folded and shown paths), with every
// missing key between them.
void addKey(Tree& tree, Name folded, Name shown, const std::vector<Name>& components) {
    for (const Name& component : components) {
        folded += u'\\' + fold(component);
        auto found = tree.find(folded);
        if (found != tree.end()) {
            shown = found->second.path;
        } else {
            shown += u'\\' + component;
            tree.emplace(folded, Key{shown, {}});
        }
    }
}

// ---- the file ---------------------------------------------------------------------------

// Escapes what the format reserves: printable ASCII stands as it is, everything
// else and % " [ ] \ as %XXXX (the UTF-16 unit in hex).
void appendEscaped(std::string& out, const Name& name) {
    for (char16_t u : name) {
        if (u >= 0x20 && u < 0x7F && u != u'%' && u != u'"' && u != u'[' && u != u']' &&
            u != u'\\') {
            out += static_cast<char>(u);
        } else {
            char escape[6];
            snprintf(escape, sizeof escape, "%%%04X", static_cast<unsigned>(u));
            out += escape;
        }
    }
}

std::string serialize(const Tree& tree) {
    static const char HEX[] = "0123456789abcdef";
    std::string text = std::string(REG_HEADER) + "\n";
    for (const auto& [folded, key] : tree) {
        text += '[';
        size_t start = 0;
        while (true) {  // components escaped one by one, joined by a plain backslash
            size_t end = key.path.find(u'\\', start);
            appendEscaped(text, key.path.substr(start, end - start));
            if (end == Name::npos) break;
            text += '\\';
            start = end + 1;
        }
        text += "]\n";
        for (const auto& [valueFolded, value] : key.values) {
            text += '"';
            appendEscaped(text, value.name);
            text += "\"=" + std::to_string(value.type) + ":";
            for (BYTE b : value.data) {
                text += HEX[b >> 4];
                text += HEX[b & 15];
            }
            text += '\n';
        }
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& text, Name& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 4 >= text.size()) return false;
            unsigned unit = 0;
            for (size_t k = 1; k <= 4; ++k) {
                int d = hexDigit(text[i + k]);
                if (d < 0) return false;
                unit = unit * 16 + static_cast<unsigned>(d);
            }
            out += static_cast<char16_t>(unit);
            i += 4;
        } else if (c >= 0x20 && c < 0x7F && c != '"' && c != '[' && c != ']' && c != '\\') {
            out += static_cast<char16_t>(c);
        } else {
            return false;
        }
    }
    return out.size() <= REG_MAX_NAME_UNITS;
}

// Reads the text of a registry file into tree; false when it is damaged.
bool parse(const std::string& text, Tree& tree) {
    size_t start = 0;
    bool first = true;
    Name current;  // folded path of the key the value lines belong to; empty before the first
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != REG_HEADER) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return false;
            std::vector<Name> components;
            std::string inner = line.substr(1, line.size() - 2);
            size_t from = 0;
            while (true) {
                size_t to = inner.find('\\', from);
                Name component;
                if (!unescape(inner.substr(from, to - from), component) || component.empty() ||
                    component.find(u'\\') != Name::npos)  // key names hold no backslash
                    return false;
                components.push_back(component);
                if (to == std::string::npos) break;
                from = to + 1;
            }
            current = fold(components[0]);
            if (tree.count(current) == 0) return false;  // not a hive
            addKey(tree, current, tree.at(current).path,
                   {components.begin() + 1, components.end()});
            for (size_t i = 1; i < components.size(); ++i) current += u'\\' + fold(components[i]);
            continue;
        }
        if (line.front() != '"' || current.empty()) return false;
        size_t close = line.find('"', 1);
        size_t colon = close == std::string::npos ? close : line.find(':', close);
        if (close == std::string::npos || colon == std::string::npos ||
            line.compare(close, 2, "\"=") != 0)
            return false;
        Value value;
        if (!unescape(line.substr(1, close - 1), value.name)) return false;
        std::string type = line.substr(close + 2, colon - close - 2);
        if (type.empty() || type.size() > 10) return false;
        uint64_t number = 0;
        for (char c : type) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        if (number > 0xFFFFFFFFu) return false;
        value.type = static_cast<DWORD>(number);
        std::string hex = line.substr(colon + 1);
        if (hex.size() % 2 != 0 || hex.size() / 2 > REG_MAX_DATA_BYTES) return false;
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0) return false;
            value.data.push_back(static_cast<BYTE>(high * 16 + low));
        }
        tree[current].values[fold(value.name)] = std::move(value);
    }
    return !first;
}

}  // namespace registry_file
