// File services of the device's file store.
//
// Device paths are backslash paths rooted at "\" ("\Dic\word\word0A"). The
// store is one host directory, the device root: the device path
// \Dic\word\word0A is the host file ROOT/Dic/word/word0A. A path with a ".."
// component, a drive letter or any other way out of the root is refused
// (INVALID_HANDLE_VALUE, or INVALID_FILE_ATTRIBUTES), never resolved outside.
//
// Path rules: at most MAX_PATH units with the terminator; components are
// separated by one backslash, a single trailing backslash is allowed for
// directories; a component may not be empty, end in "." or " ", or hold a
// control character or any of < > : " / | ? *. Names are UTF-16 on the device
// and UTF-8 on the host, compared as the host does (case-sensitive). Symbolic
// links inside the root are never followed: a path through one is refused.
// Sharing is enforced as far as "shared or not": a file open without sharing
// (share mode 0) cannot be opened again, and a file open at all cannot be
// opened without sharing; either open fails with ERROR_SHARING_VIOLATION, in
// this process or another (a host advisory lock on the file, flock). Which
// accesses a share mode grants is not told apart. Handles are objects of this
// layer; an unknown or closed handle fails with ERROR_INVALID_HANDLE.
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
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

// 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

extern "C" {
// Dispositions CREATE_NEW .. TRUNCATE_EXISTING; OPEN_ALWAYS and CREATE_ALWAYS set
// ERROR_ALREADY_EXISTS (with success) when the file existed. Directories are refused,
// except with FILE_FLAG_BACKUP_SEMANTICS and OPEN_EXISTING: a folder handle ("\" is
// the root), good only for FlushFileBuffers and CloseHandle.
// A sharing conflict (above) fails before anything is truncated.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to toRead bytes at the file pointer; at the end of the file TRUE with 0.
// No overlapped I/O: a non-null overlapped is refused.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped);
// New position, low 32 bits (high ones in *distanceHigh when given). A position before 0
// fails with ERROR_NEGATIVE_SEEK and leaves the pointer where it was.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Closes a file handle of this layer.
BOOL CloseHandle(HANDLE object);
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL or FILE_ATTRIBUTE_READONLY; the root "\"
// is a directory; INVALID_FILE_ATTRIBUTES when missing or refused.
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security);
// Attributes, times and size of a file or directory, found by its path (so a file
// replaced under an open handle is seen as the new one). On the host the times
// keep the file system's full resolution, 100 ns. Only GetFileExInfoStandard.
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID information);
// Durability, as a power cut sees it: a file's data is durable once the file has been
// flushed; a create, delete or move once its folder has been flushed (FlushFileBuffers on
// a folder handle); the changes to one name become durable in the order they were made.
//
// Deletes a file (not a directory); durable once the folder is flushed.
BOOL DeleteFileW(LPCWSTR fileName);
// A file handle: writes the file's data through to the storage (not its name). A
// folder handle: makes the creates, deletes and moves in that folder durable.
BOOL FlushFileBuffers(HANDLE file);
// Renames a file; as on the device, an existing target is not replaced (the call
// fails with ERROR_ALREADY_EXISTS). Durable once the folder (both, across folders) is flushed.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);

// Folder change notifications, the device's way to learn of changes that another
// program (or this one) makes in a folder of the root, instead of looking at each file.
// FindFirstChangeNotificationW watches one folder (not its subfolders: watchSubtree
// FALSE) for the changes notifyFilter names; the handle is a waitable object that
// WaitForSingleObject finds signalled (WAIT_OBJECT_0) once such a change was made, and
// that stays so until FindNextChangeNotification re-arms it (a change made after the
// signal, before the re-arm, signals again at once; a caller re-arms first, then looks
// at the files, and so misses nothing). A folder that
// goes away, or a device root set anew, leaves it signalled for good. The device in
// memory has none (ERROR_NOT_SUPPORTED): look at the files instead. Closed by
// FindCloseChangeNotification.
#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u
#define FILE_NOTIFY_CHANGE_ALL 0x0000011Fu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu
HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter);
BOOL FindNextChangeNotification(HANDLE changeHandle);
BOOL FindCloseChangeNotification(HANDLE changeHandle);
// Waits up to milliseconds (INFINITE: without end; 0: only looks) for the object
// to be signalled: WAIT_OBJECT_0 or WAIT_TIMEOUT; WAIT_FAILED for a handle that is
// not a change notification (ERROR_INVALID_HANDLE).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Suspends the calling thread for at least the given milliseconds (a writer waiting
// for a file that another one holds without sharing).
void Sleep(DWORD milliseconds);
// Milliseconds since some fixed start, wrapping after about 49.7 days: a wait
// measures its time by it (a difference of two readings), since a loaded
// machine sleeps longer than asked.
DWORD GetTickCount();

// Host side (emulator, tools, tests): the host directory that is the device root.
// Returns FALSE when the directory does not exist; a null directory clears the root
// (then every device path is refused with ERROR_PATH_NOT_FOUND). Open handles stay valid.
BOOL ceSetDeviceRoot(const char* hostDirectory);
// The canonical host directory of the root, "" when none; valid until the next set.
const char* ceGetDeviceRoot();
// For tests and fuzzing: an empty device held in memory instead of a host directory,
// until the next ceSetDeviceRoot. Every call above behaves as on a host root (paths,
// dispositions, errors, injected faults), without the host's files: ceGetDeviceRoot
// gives "" and ceDevicePathToHost fails (the registry keeps its file there too, in
// memory). Open handles of the former root stay valid.
BOOL ceSetMemoryDevice();
// Counts the ceSetDeviceRoot and ceSetMemoryDevice calls, so that state kept in the root (the
// registry) knows when to read it again.
unsigned ceDeviceRootGeneration();
// The host path of a device path, or FALSE when the path would leave the root (or does
// not fit hostPathSize bytes with its terminator: ERROR_INSUFFICIENT_BUFFER).
BOOL ceDevicePathToHost(LPCWSTR devicePath, char* hostPath, size_t hostPathSize);

// The kinds of file call, as the layer's hooks and the test library's fault
// injection (platform/test_hooks.h) name them.
enum CeFileOp {
    CE_FAULT_READ = 1,
    CE_FAULT_WRITE = 2,
    CE_FAULT_FLUSH = 4,
    CE_FAULT_DELETE = 8,
    CE_FAULT_MOVE = 16,
};
}
