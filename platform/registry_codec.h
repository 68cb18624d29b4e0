// The registry file's format, for every face: the text of ROOT/registry.dat
// (platform/registry.h describes it) and the tree of keys it holds. The Linux
// layer's registry keeps its keys in this tree; the Win32 handheld reads and
// writes a device's file with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

// The longest key or value name in UTF-16 units, the longest path of a key below
// its hive (its names and the backslashes between them), and the largest value
// (platform/registry.h).
#define REG_MAX_NAME_UNITS 255
#define REG_MAX_PATH_UNITS 512
#define REG_MAX_DATA_BYTES 65536

namespace registry_file {

using Name = std::u16string;

struct Value {
    Name name;  // as first written
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    Name path;                     // full path as created: "HKEY_CURRENT_USER\Software"
    std::map<Name, Value> values;  // by folded name
};

// Keys by folded full path; a parent always exists before its children.
using Tree = std::map<Name, Key>;

struct Hive {
    HKEY key;
    const char16_t* name;
};
// The three hives, each a key of every tree.
extern const Hive HIVES[3];

// Names compare as on the device: ASCII letters without case, everything else exactly.
Name fold(const Name& name);
void addHives(Tree& tree);
// The units of a key's path below its hive (0 for a hive), which REG_MAX_PATH_UNITS
// bounds.
size_t unitsBelowHive(const Name& path);
// Adds the key below an existing one (its folded and shown paths), with every
// missing key between them.
void addKey(Tree& tree, Name folded, Name shown, const std::vector<Name>& components);

std::string serialize(const Tree& tree);
// Reads the text of a registry file into tree; false when it is damaged (a key
// whose path below its hive is longer than REG_MAX_PATH_UNITS among the damage).
bool parse(const std::string& text, Tree& tree);

}  // namespace registry_file
