// Stored names as paths: the test that a file's name in a version, joined to an extraction folder,
// stays inside that folder.
#pragma once

#include <cstdint>

namespace ksw {

// True when `name` (its `length` characters; a NUL among them counts against it) is a relative
// path that cannot leave the folder it is joined to: not empty, no leading separator, no ':' (drive
// letters, streams), no NUL, no leading '*' (the in-memory name space), and every component between
// '/' and '\' non-empty and not made only of dots and blanks ("", ".", "..", ".. " and the like, which
// Windows resolves to the folder itself or its parent).
bool IsSafeStoredName(const char16_t* name, uint32_t length);

}  // namespace ksw
