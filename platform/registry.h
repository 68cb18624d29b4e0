// The registry of the device. Keys and values persist in one file of the
// device root, written atomically and durably once per save: the changes made since
// the last write go to the file together when a key is closed or flushed
// (RegCloseKey, RegFlushKey), or not at all; a missing file is an empty registry, a
// damaged one is set aside, reported once on stderr and treated as empty.
//
// Names: key and value names compare without case for ASCII letters, as on the
// device, and keep the spelling they were created with. Sub-key paths use
// backslashes (no leading or doubled one); a null or empty value name is the
// key's default value. Access rights, classes, options and security are accepted
// and not enforced.
//
// The file, ROOT/registry.dat, is text: the line "yomibo-registry 1", then for
// each key a line "[HKEY_CURRENT_USER\Software\Hobrin]" followed by its values,
// one a line: "Name"=type:hex-bytes (type in decimal, data in hex, e.g.
// "SoftKey"=4:01000000). In names, printable ASCII stands as it is; % " [ ] \ and
// every other UTF-16 unit are written %XXXX. A write puts registry.dat.new, flushed,
// in place of registry.dat (moved aside to registry.dat.old, deleted once the folder
// is flushed); reading the registry first finishes or undoes a write cut off
// (registry.dat.new and .old never stay). If the write fails, the changes since the
// last write are taken back and the close or flush returns ERROR_CANTWRITE. A
// damaged file is renamed registry.dat.damaged.
#pragma once

#include "platform/registry_codec.h"
#include "platform/types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Limits (registry_codec.h): the longest key or value name (REG_MAX_NAME_UNITS), and
// sub-key path (REG_MAX_PATH_UNITS), in UTF-16 units (longer ones are refused with
// ERROR_INVALID_PARAMETER, as on the device); a key's whole path below its hive is
// bounded by REG_MAX_PATH_UNITS as well, however it is reached (RegCreateKeyExW below
// an open key refuses a longer one with ERROR_INVALID_PARAMETER, and a file holding
// one is damaged), so that every key's line in the file, and the cost of reading and
// writing it, stays small; the largest value (REG_MAX_DATA_BYTES: the settings need a
// few hundred bytes, and the file stays small).

struct SECURITY_ATTRIBUTES;

extern "C" {
// Opens an existing key (ERROR_FILE_NOT_FOUND when missing); a null or empty sub-key
// opens the key itself. Keys of a handle lost by a reload fail with ERROR_KEY_DELETED.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
// Opens the key, creating it and its missing parents; *disposition tells which.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                     DWORD access, SECURITY_ATTRIBUTES* security, HKEY* result,
                     LPDWORD disposition);
// Reports the stored type and size; copies the data only when *dataSize holds it, else
// ERROR_MORE_DATA with the size needed in *dataSize. With null data: the size alone.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
// The index-th value of the key (in name order), ERROR_NO_MORE_ITEMS past the last;
// *nameUnits: room with the terminator on entry, the name's length on return
// (ERROR_MORE_DATA when the name does not fit). Data as for RegQueryValueExW.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameUnits, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Stores the bytes as given (a REG_SZ keeps exactly the terminator it is given).
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Writes the changes made since the last write (of any key) to the file; see above.
LONG RegFlushKey(HKEY key);
// Closes an opened key (the predefined keys need no closing) and writes the changes
// as RegFlushKey does.
LONG RegCloseKey(HKEY key);

// Host side (tests): forget the registry in memory; the next call reads the file of the
// device root again. Setting the device root does the same.
void ceRegistryReload();
}
