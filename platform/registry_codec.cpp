#include "platform/registry_codec.h"

#include <algorithm>
#include <iterator>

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

size_t unitsBelowHive(const Name& path) {
    const size_t separator = path.find(u'\\');
    return separator == Name::npos ? 0 : path.size() - separator - 1;
}

// Adds the key below an existing one (its folded and shown paths), with every
// missing key between them. A key's parents all exist, so the keys of the path
// that exist are a prefix of it: found by halving, a few lookups of the path
// rather than one for every component, and the missing ones are put each just
// after its parent.
void addKey(Tree& tree, Name folded, Name shown, const std::vector<Name>& components) {
    std::vector<size_t> ends;  // the folded path's length after each component
    ends.reserve(components.size());
    for (const Name& component : components) {
        folded += u'\\';
        folded += fold(component);
        ends.push_back(folded.size());
    }
    size_t existing = 0, most = components.size();  // how many of them exist: from, to
    while (existing < most) {
        const size_t middle = (existing + most + 1) / 2;
        if (tree.count(folded.substr(0, ends[middle - 1])) != 0)
            existing = middle;
        else
            most = middle - 1;
    }
    if (existing == components.size()) return;
    if (existing > 0) shown = tree.at(folded.substr(0, ends[existing - 1])).path;
    auto hint = tree.end();
    for (size_t i = existing; i < components.size(); ++i) {
        shown += u'\\';
        shown += components[i];
        hint = std::next(tree.emplace_hint(hint, folded.substr(0, ends[i]), Key{shown, {}}));
    }
}

// ---- the file ---------------------------------------------------------------------------

// Escapes what the format reserves: printable ASCII stands as it is, everything
// else and % " [ ] \ as %XXXX (the UTF-16 unit in hex); a key's path keeps its
// backslashes, which stand between its names (a name holds none).
void appendEscaped(std::string& out, const Name& name, bool path = false) {
    static const char HEX[] = "0123456789ABCDEF";
    for (char16_t u : name) {
        if (u >= 0x20 && u < 0x7F && u != u'%' && u != u'"' && u != u'[' && u != u']' &&
            (u != u'\\' || path)) {
            out += static_cast<char>(u);
        } else {
            const char escape[5] = {'%', HEX[(u >> 12) & 15], HEX[(u >> 8) & 15],
                                    HEX[(u >> 4) & 15], HEX[u & 15]};
            out.append(escape, sizeof escape);
        }
    }
}

std::string serialize(const Tree& tree) {
    static const char HEX[] = "0123456789abcdef";
    std::string text = std::string(REG_HEADER) + "\n";
    for (const auto& [folded, key] : tree) {
        text += '[';
        appendEscaped(text, key.path, true);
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

// Appends the units that text[begin, end) stands for to out; false when they are
// no name of the file.
bool appendUnescaped(const std::string& text, size_t begin, size_t end, Name& out) {
    const size_t start = out.size();
    for (size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 4 >= end) return false;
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
    return out.size() - start <= REG_MAX_NAME_UNITS;
}

// Reads the text of a registry file into tree; false when it is damaged.
bool parse(const std::string& text, Tree& tree) {
    size_t start = 0;
    bool first = true;
    Key* current = nullptr;      // the key the value lines belong to; none before the first
    auto previous = tree.end();  // the key of the last key line
    std::string line;            // one for every line, its room kept
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        line.assign(text, start, end - start);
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
            // The path as written, its components unescaped one by one (a key name holds
            // no backslash) and joined by one.
            const size_t close = line.size() - 1;
            Name shown;
            std::vector<size_t> starts;  // of each component in shown
            size_t from = 1;
            while (true) {
                size_t to = std::min(line.find('\\', from), close);
                starts.push_back(shown.size());
                if (!appendUnescaped(line, from, to, shown) || shown.size() == starts.back() ||
                    shown.find(u'\\', starts.back()) != Name::npos)
                    return false;
                if (to == close) break;
                shown += u'\\';
                from = to + 1;
            }
            const size_t levels = starts.size();
            if (levels > 1 && shown.size() - starts[1] > REG_MAX_PATH_UNITS) return false;
            Name folded = fold(shown);
            const size_t parentUnits = levels > 1 ? starts.back() - 1 : 0;
            // The order the file is written in: each key's parent is the key of the line
            // before, and the key goes right after it, put there without a search.
            if (previous != tree.end() && levels > 1 && previous->first.size() == parentUnits &&
                folded.compare(0, parentUnits, previous->first) == 0) {
                auto after = std::next(previous);
                if (after == tree.end() || folded < after->first) {
                    Name path = previous->second.path;
                    path.append(shown, parentUnits, Name::npos);
                    previous = tree.emplace_hint(after, std::move(folded), Key{path, {}});
                    current = &previous->second;
                    continue;
                }
            }
            auto hive = tree.find(folded.substr(0, levels > 1 ? starts[1] - 1 : shown.size()));
            if (hive == tree.end()) return false;  // not a hive
            std::vector<Name> components;
            for (size_t i = 1; i < levels; ++i)
                components.push_back(shown.substr(
                    starts[i], (i + 1 < levels ? starts[i + 1] - 1 : shown.size()) - starts[i]));
            addKey(tree, hive->first, hive->second.path, components);
            previous = tree.find(folded);
            current = &previous->second;
            continue;
        }
        if (line.front() != '"' || current == nullptr) return false;
        size_t close = line.find('"', 1);
        size_t colon = close == std::string::npos ? close : line.find(':', close);
        if (close == std::string::npos || colon == std::string::npos ||
            line.compare(close, 2, "\"=") != 0)
            return false;
        Value value;
        if (!appendUnescaped(line, 1, close, value.name)) return false;
        std::string type = line.substr(close + 2, colon - close - 2);
        if (type.empty() || type.size() > 10) return false;
        uint64_t number = 0;
        for (char c : type) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        if (number > 0xFFFFFFFFu) return false;
        value.type = static_cast<DWORD>(number);
        const size_t digits = line.size() - colon - 1;
        if (digits % 2 != 0 || digits / 2 > REG_MAX_DATA_BYTES) return false;
        value.data.reserve(digits / 2);
        for (size_t i = colon + 1; i < line.size(); i += 2) {
            int high = hexDigit(line[i]), low = hexDigit(line[i + 1]);
            if (high < 0 || low < 0) return false;
            value.data.push_back(static_cast<BYTE>(high * 16 + low));
        }
        Name folded = fold(value.name);
        current->values[std::move(folded)] = std::move(value);
    }
    return !first;
}

}  // namespace registry_file
