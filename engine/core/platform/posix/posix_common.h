// Shared pieces of the POSIX platform layer: native names, errno translation, the sharing registry
// that gives this process the protections of Windows share modes, and file-time conversion.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "core/platform/platform.h"

namespace ksw::plat::posix {

// UTF-8 form of an engine name with every '\' turned into '/'. Empty for nullptr.
std::string NativeName(const char16_t* name);
// Strict UTF-8 to UTF-16: false when s is not valid UTF-8 (such a name cannot be handed to the engine).
bool WideFromNative(const std::string& s, std::u16string* out);

// Sets the last error from an errno value (kept for the text) or from a code of our own.
void FailErrno(int e);
void FailErrnoFor(int e, const std::string& path);  // ENOENT becomes "path not found" when the folder is missing
void Fail(uint32_t code);
uint32_t TranslateErrno(int e);

FileId IdOf(const struct stat& st);
int Descriptor(File* file);  // the descriptor behind an open file

uint64_t FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(uint64_t fileTime);

// Times of the file named by (dirfd, path, flags as for statx); creation is the birth time when the
// file system records one, else the last-write time.
bool StatTimes(int dirfd, const char* path, int flags, uint64_t* creation, uint64_t* lastAccess,
               uint64_t* lastWrite);

// ---- sharing registry ----------------------------------------------------------------------------
// Every open file and every mapping of the process is registered under its identity. Checks and
// registration are done while holding the registry's lock, so a refused open changes nothing.
class ShareRegistry {
 public:
  // Registers an open with the given access and sharing; when truncate is set the file must also be
  // free of mappings and `truncateFd` is cut to zero length while the lock is held. Returns 0 or the
  // error code that refuses the open.
  static uint32_t Open(const FileId& id, uint32_t access, uint32_t share, bool truncate, int truncateFd);
  static void Close(const FileId& id, uint32_t access, uint32_t share);
  static void Map(const FileId& id);
  static void Unmap(const FileId& id);
  // 0 when the file may lose its name (delete, move, replace), else the refusing code.
  static uint32_t CheckRemove(const FileId& id);
  // 0 when the file's end may be moved (no mapping), else the refusing code.
  static uint32_t CheckSetEnd(const FileId& id);
};

}  // namespace ksw::plat::posix
