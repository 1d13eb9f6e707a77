// The platform layer: the only code that talks to the operating system.
// One interface, two implementations (posix/ and win32/). Everything above uses only these calls.
// Strings are UTF-16 (char16_t); "ANSI" means the system's narrow code page (UTF-8 on POSIX).
//
// Conventions of the whole interface:
// - File names may use '/' or '\' as separators (both are separators on every system); the engine passes
//   Windows-style names.
// - A call that fails returns false / nullptr / 0 and sets the calling thread's last error code
//   (LastErrorCode). A call that succeeds leaves the last error as it was unless stated otherwise.
// - Error codes use the Win32 numbering on every system (POSIX translates errno), so that the engine
//   compares and stores the same numbers everywhere. ErrorText gives the system's text for a code.
// - File times count 100-nanosecond ticks since 1601-01-01 00:00 UTC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksw::plat {

// ---- locks: a recursive lock, the engine's critical section -------------------------------------
struct Lock;
Lock* LockCreate();            // nullptr when out of memory
void LockDestroy(Lock* lock);  // nullptr ignored
void LockEnter(Lock* lock);
void LockLeave(Lock* lock);

// ---- system information -------------------------------------------------------------------------
uint64_t PhysicalMemoryBytes();
// The bytes of address space this process may use (a 32-bit program: 2 to 4 GiB; a limit set on the
// process counts).
uint64_t AddressSpaceBytes();
uint32_t ProcessorCount();
bool WideApiSupported();  // false only on systems without the wide file functions
// Milliseconds since the system started, from a clock that never goes back; wraps after 2^32 ms.
uint32_t TickCount();

// ---- reserved address space ---------------------------------------------------------------------
// A range of address space taken without memory behind it, whose pages are committed as they are
// needed (VirtualAlloc with MEM_RESERVE, then MEM_COMMIT). nullptr when no range of that size is free.
void* MemoryReserve(size_t bytes);
// Makes [address, address + bytes) of a reserved range readable and writable; its pages read as zeros
// until written. The range is widened to whole pages. false when no memory can be had.
bool MemoryCommit(void* address, size_t bytes);
// Releases a whole reservation (base and size as MemoryReserve gave and took them); nullptr ignored.
void MemoryRelease(void* base, size_t bytes);
// Asks that committed memory read at random places (large tables) be backed by large pages where the
// system offers them, which spares most of the address-translation misses; false when it does not.
bool MemoryPreferLargePages(void* address, size_t bytes);
// A decimal number from the process's environment; false when the variable is unset or not a number.
bool EnvironmentNumber(const char* name, uint64_t* value);

// ---- threads ------------------------------------------------------------------------------------
// A thread of the system's own kind, which may call the engine and the system (on Windows one made by
// CreateThread). Every thread started is joined by its starter.
struct Thread;
Thread* ThreadStart(void (*body)(void*), void* arg);  // nullptr when it cannot start
void ThreadJoin(Thread* thread);                      // waits for its end and releases it

// ---- code pages and comparison ------------------------------------------------------------------
// Convert between UTF-16 and the ANSI code page. Return the number of units written including the
// terminator, 0 on failure (output too small or not convertible). Input is NUL-terminated.
size_t AnsiToWide(const char* in, char16_t* out, size_t outChars);
size_t WideToAnsi(const char16_t* in, char* out, size_t outBytes);
// True when the ANSI code page is UTF-8 (always on POSIX; on Windows when the system is set so).
bool AnsiCodePageIsUtf8();
// Locale-aware compares of the system (lstrcmpW / lstrcmpiW semantics): <0, 0, >0.
int CompareWide(const char16_t* a, const char16_t* b, bool ignoreCase);
int CompareAnsi(const char* a, const char* b, bool ignoreCase);

// ---- console ------------------------------------------------------------------------------------
void ConsoleWriteWide(const char16_t* text);  // standard output, in the console's encoding
int ConsoleReadKey();                         // one key without echo; -1 at end of input or error
bool ConsoleOutputIsTerminal();               // standard output is a console, not a file or a pipe

// ---- errors -------------------------------------------------------------------------------------
enum : uint32_t {
  kErrNone = 0,
  kErrInvalidFunction = 1,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteProtect = 19,
  kErrSharingViolation = 32,
  kErrHandleEof = 38,
  kErrNotSupported = 50,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrCallNotImplemented = 120,
  kErrInvalidName = 123,
  kErrNegativeSeek = 131,
  kErrDirNotEmpty = 145,
  kErrBusy = 170,
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
  kErrFileTooLarge = 223,
  kErrDirectory = 267,  // a folder was named where a file is needed, or the reverse
  kErrIoDevice = 1117,
  kErrUserMappedFile = 1224,
};
uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);
// The system's text for a code, without a trailing line break, into out (terminated). Returns its
// length in characters; 0 when the system has no text for the code or out is too small.
size_t ErrorText(uint32_t code, char16_t* out, size_t outChars);

// ---- open files ---------------------------------------------------------------------------------
// Access, sharing and disposition follow the Windows model. Sharing is enforced among the opens and
// mappings of this process on every system: an open that Windows would refuse with a sharing
// violation fails with kErrSharingViolation (POSIX emulates this with an in-process registry of
// open files keyed by their identity). In particular:
// - opening for read (write) fails while another open of the file does not share read (write);
// - an open that does not share read (write) fails while the file is open for read (write);
// - deleting, moving or replacing a file fails while it is open without kShareDelete;
// - creating over (kCreateAlways, kTruncateExisting) or setting the end of a file that is mapped fails
//   with kErrUserMappedFile, and no byte of it is changed.
// Folders cannot be opened as files (kErrAccessDenied).
struct File;
enum : uint32_t { kAccessRead = 1, kAccessWrite = 2 };
enum : uint32_t { kShareRead = 1, kShareWrite = 2, kShareDelete = 4 };
enum : uint32_t { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5 };
// kOpenNoBuffering: reads bypass the system's file cache where the file system allows it (each read
// then asks for a multiple of 512 bytes into a page-aligned buffer); elsewhere the file is read
// through the cache as usual. Only for files opened to read.
enum : uint32_t { kOpenTemporary = 1, kOpenRandomAccess = 2, kOpenSequential = 4, kOpenNoBuffering = 8 };
enum : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// nullptr on failure. kCreateAlways and kOpenAlways on an existing file succeed with the last error
// set to kErrAlreadyExists, as on Windows. Files created get the user's default permissions, except
// that kOpenTemporary files are private to the user.
File* FileOpen(const char16_t* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags);
// Read/write up to n bytes at the current position; *done receives the count. A read that returns true
// with *done < n has met the end of the file.
bool FileRead(File* file, void* buffer, uint32_t n, uint32_t* done);
bool FileWrite(File* file, const void* buffer, uint32_t n, uint32_t* done);
// Moves the position (a position past the end is allowed; a negative one fails with kErrNegativeSeek).
bool FileSeek(File* file, int64_t distance, uint32_t origin, uint64_t* newPosition);
bool FileGetSize(File* file, uint64_t* size);
bool FileSetEnd(File* file);  // the file ends at the current position (needs write access)
bool FileFlush(File* file);   // writes the file's data and metadata through to the device
// Writes the entry of `name` in its folder (its creation, deletion or renaming) through to the device,
// so that the change survives a crash. On Windows the file system journals such changes itself: true.
bool FolderFlush(const char16_t* name);
// Takes an exclusive lock on the whole file that every process taking the same lock honours; it is held
// until the file is closed or the process ends (also when it is killed). Does not wait: false with
// kErrSharingViolation while another open of the file holds the lock, in this or another process.
// Both builds lock the same single byte (kFileLockOffset, far past any data): Wine turns a Windows
// program's byte-range lock into a POSIX record lock of those bytes, so a native program and a Windows
// program under Wine meet each other's locks.
bool FileLockExclusive(File* file);
constexpr uint64_t kFileLockOffset = 0x7FFFFFFFFFFFFFFEull;
bool FileClose(File* file);   // always releases the file; false when the system reported a failure
// Times of an open file (nullptr: not wanted / not changed). Where the system keeps no creation
// time, the last-write time stands for it, and setting it has no effect.
bool FileGetTimes(File* file, uint64_t* creation, uint64_t* lastAccess, uint64_t* lastWrite);
bool FileSetTimes(File* file, const uint64_t* creation, const uint64_t* lastAccess, const uint64_t* lastWrite);

// Identity of a file: equal identities name the same file (hard links, links, other spellings).
struct FileId {
  uint64_t volume;
  uint64_t index;
};
bool FileIdentity(File* file, FileId* id);
// The open file is a device, a pipe or a socket (whose bytes are no file's contents and may never end).
bool FileIsDevice(File* file);
bool NameIdentity(const char16_t* name, FileId* id);  // follows links like an open does
bool SameFile(const char16_t* a, const char16_t* b);   // both exist and are one file

// Test hook, for tests of full disks: after `bytes` more bytes have been written by FileWrite in this
// process, every FileWrite writes nothing more and fails with kErrDiskFull (a write that crosses the
// limit writes the bytes below it). UINT64_MAX, the default, turns the limit off. Returns what was left
// of the limit before (UINT64_MAX when none was set), so a test can also count the bytes written.
uint64_t SetWriteLimitForTest(uint64_t bytes);
// Test hook, for tests of a full address space (a 32-bit process): MapFile makes no view larger than
// `bytes` and reports kErrNotEnoughMemory as when no address space is left for it. UINT64_MAX, the
// default, turns the limit off. Returns the limit before.
uint64_t SetMapLimitForTest(uint64_t bytes);

// ---- whole-file mapping -------------------------------------------------------------------------
// Maps the first `size` bytes (size > 0, at most the file's size) of an open file, read-only or
// read-write (the file must be open with that access). Returns the mapping and its data in *view.
// When the mapping exists but no address space is left for the view, the mapping is returned with
// *view = nullptr and the last error kErrNotEnoughMemory. nullptr on any other failure. The mapping
// stays valid after the file is closed and counts as a use of the file until MapClose.
struct Mapping;
Mapping* MapFile(File* file, bool writable, uint64_t size, void** view);
bool MapFlush(Mapping* mapping);  // writes the view's changes to the file
bool MapClose(Mapping* mapping);  // unmaps and releases; always releases

// ---- names, folders, copies ---------------------------------------------------------------------
// The separator this system writes in its own paths: '\\' on Windows, '/' on POSIX. (Both are taken
// everywhere; a path shown to the user uses this one throughout.)
char16_t SystemSeparator();
// GetFullPathName semantics: the absolute, normalised form of a name ("." and ".." resolved by text).
// Returns its length without the terminator when it fits in outChars, else the size needed including
// the terminator (nothing written); 0 on failure.
size_t FullPathName(const char16_t* name, char16_t* out, size_t outChars);
// The form in which this system's file systems tell file names apart: two names of one form lead to
// one file. The full path (FullPathName, which on Windows also drops a last component's trailing dots
// and blanks), on Windows upper-cased with the file systems' own case mapping (not a language's), so
// that names differing only in letter case have one form there; POSIX file systems compare names as
// they are. Returns what FullPathName returns (the length, or the size needed; 0 on failure).
size_t FileNameForm(const char16_t* name, char16_t* out, size_t outChars);
// The system's folder for temporary files, ending with a separator (GetTempPath semantics: returns
// the length, or the size needed including the terminator when out is too small; 0 on failure).
size_t TempFolder(char16_t* out, size_t outChars);
// GetTempFileName semantics: folder + separator + the first three characters of prefix + the unique
// number in hexadecimal + ".TMP". With unique 0 a free number is chosen and the file is created empty,
// exclusively and private to the user; otherwise the name is only formatted. Returns the number used,
// 0 on failure (also when the name does not fit in outChars).
uint32_t TempFileName(const char16_t* folder, const char16_t* prefix, uint32_t unique, char16_t* out,
                      size_t outChars);

enum : uint32_t {
  kAttrReadOnly = 0x1,
  kAttrHidden = 0x2,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrDevice = 0x40,  // neither a file nor a folder: a device, a pipe or a socket, whose bytes are no contents
  kAttrNormal = 0x80,
  kAttrInvalid = 0xFFFFFFFF,
};
uint32_t FileAttributes(const char16_t* name);  // kAttrInvalid (and the last error) when missing

// Folder search (FindFirstFile semantics): the folder part of the pattern is taken as it is, its last
// component may hold the wildcards '*' and '?' with the Windows rules ("*.*" matches every name, "*."
// names without a dot, '?' before a dot or at the end also matches nothing); a pattern with wildcards
// matches without regard to case, one without names exactly one entry. "." and ".." are entries like
// any other. Names longer than 259 characters are skipped.
struct FindData {
  uint32_t attributes;
  uint64_t size;  // 0 for folders
  uint64_t creationTime;
  uint64_t lastAccessTime;
  uint64_t lastWriteTime;
  char16_t name[260];
};
struct Search;
Search* SearchFirst(const char16_t* pattern, FindData* data);  // nullptr: kErrFileNotFound when nothing matches
bool SearchNext(Search* search, FindData* data);               // false at the end (kErrNoMoreFiles)
void SearchClose(Search* search);                              // nullptr ignored

// Why a name found in a folder (made by another system or program) cannot be given back to this layer
// to reach that entry: kNameCharacter, a character this system's names cannot hold (the first one in
// *character; on POSIX the backslash, which this layer takes as a separator); kNameDevice, a name that
// opens a device instead of the entry (Windows: CON, NUL, COM1, ...); kNameTrailing, a dot or a blank
// at its end, which the system drops when the name is opened (Windows). kNameUsable otherwise.
enum EntryNameFault : uint32_t { kNameUsable = 0, kNameCharacter, kNameDevice, kNameTrailing };
EntryNameFault CheckEntryName(const char16_t* name, char16_t* character);
// Whether an entry a search found (its path, and its attributes from FindData) is a device, a pipe or
// a socket: POSIX tells it by kAttrDevice; Windows asks the entry itself (a Unix FIFO or device seen
// through Wine lists as a plain file). false when it cannot be told: reading it then says why.
bool EntryIsDevice(const char16_t* path, uint32_t attributes);

// Copies a file with its contents, last-write time and permissions (CopyFile semantics); with
// failIfExists an existing target is left alone (kErrFileExists). Copying a file onto itself fails.
bool FileCopy(const char16_t* source, const char16_t* target, bool failIfExists);
// Renames a file or folder, replacing an existing target file; across devices a file is copied (with
// its date) and the source deleted afterwards (MoveFileEx with copy allowed and replace existing).
bool FileMove(const char16_t* source, const char16_t* target);
// Renames a file over a target file in one step, written through to the device: the target names the
// old file or the new one at every moment, also across a crash. Never copies: kErrNotSameDevice when
// the two names lie on different devices (MoveFileEx with replace existing and write through).
bool FileReplace(const char16_t* source, const char16_t* target);
bool FileDelete(const char16_t* name);       // files only
// Whether the entry itself (not what it leads to) is a symbolic link, a junction or another reparse
// point. False when it is missing or is an ordinary file or folder.
bool IsLinkEntry(const char16_t* name);
// Removes a link entry itself (a link to a file or to a folder, a junction), never what it leads to.
// Fails (kErrAccessDenied) for an entry that is no link.
bool LinkRemove(const char16_t* name);
// Gives `target` the permission bits of `model`, or, when model is null or missing, those of a new
// file under the user's defaults (a private temporary file becomes an ordinary one). Where files take
// their permissions from their folder (Windows), there is nothing to do.
bool FileTakePermissions(const char16_t* target, const char16_t* model);
bool DirectoryCreate(const char16_t* name);  // kErrAlreadyExists when it exists
bool DirectoryRemove(const char16_t* name);  // empty folders only

// ---- times --------------------------------------------------------------------------------------
struct CivilTime {  // a calendar date and time (SYSTEMTIME layout)
  uint16_t year;
  uint16_t month;      // 1-12
  uint16_t dayOfWeek;  // 0 = Sunday; ignored by CivilToFileTime
  uint16_t day;        // 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
bool FileTimeToCivil(uint64_t fileTime, CivilTime* civil);         // no zone conversion
bool CivilToFileTime(const CivilTime& civil, uint64_t* fileTime);  // false for fields out of range
// The current time-zone bias in minutes (UTC = local time + bias), including the daylight-saving
// bias when daylight saving is in force now.
int32_t CurrentTimeZoneBias();
uint64_t CurrentFileTime();

}  // namespace ksw::plat
