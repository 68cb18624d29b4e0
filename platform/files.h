// File services of the device's file store.
//
// Device paths are backslash paths rooted at "\" ("\Dic\word\word0A"). The
// store is one host directory, the device root: the device path
// \Dic\word\word0A is the host file ROOT/Dic/word/word0A. A path with a ".."
// component, a drive letter or any other way out of the root is refused
// (INVALID_HANDLE_VALUE, or INVALID_FILE_ATTRIBUTES), never resolved outside.
#pragma once

#include "platform/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

extern "C" {
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security);
BOOL DeleteFileW(LPCWSTR fileName);

// Host side (emulator, tools, tests): the host directory that is the device root.
// Returns FALSE when the directory does not exist.
BOOL ceSetDeviceRoot(const char* hostDirectory);
const char* ceGetDeviceRoot();
// The host path of a device path, or FALSE when the path would leave the root.
BOOL ceDevicePathToHost(LPCWSTR devicePath, char* hostPath, size_t hostPathSize);

// Fault injection for tests: the nth following ReadFile or WriteFile (1 = the
// next one) fails, or, with partialBytes >= 0, transfers only that many bytes
// and reports success. ceClearFileFaults cancels pending faults.
enum CeFileOp { CE_FAULT_READ = 1, CE_FAULT_WRITE = 2 };
void ceInjectFileFault(int op, int nth, int partialBytes);
void ceClearFileFaults();
}
