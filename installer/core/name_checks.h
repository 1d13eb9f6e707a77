// Checks of names that become paths under a folder: ZIP entry names, program-group names, and the
// endings of programs and other active content that side archives may not bring in.
#pragma once
#include <string>
#include <string_view>

namespace packlaunch {

// One path component that Windows keeps exactly as written, inside its folder: not empty, no ':' (streams,
// drives), no control or wildcard characters, not made of dots and spaces only ("." "..", "...", ".. "),
// no trailing dot or space (Windows drops them, so the name on disk would differ), no device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension).
bool IsSafeComponent(std::string_view component);

struct CheckedEntryName {
  std::string relative;  // the name with backslashes, without the trailing one of a folder entry
  bool folder = false;   // the entry names a folder (its name ended with a separator)
};

// A ZIP entry name as a path relative to the target folder: '/' becomes '\'; refused (false) when it is
// absolute, has a drive or a stream, holds a NUL, or any component is not safe.
bool CheckEntryName(std::string_view raw, CheckedEntryName* out);

// A typed program-group name: one or more safe components separated by single backslashes, no drive,
// no leading or trailing backslash.
bool IsValidProgramGroupName(std::string_view name);

// A name ending (any case) in the extension of a program or of another kind of file that Windows runs or
// opens as code: programs and drivers (.exe .dll .sys .com .scr .cpl ...), installer packages (.msi ...),
// scripts (.bat .cmd .js .vbs .wsf .ps1 ...), and files the shell opens as active content or as a pointer
// to a program (.chm .hta .url .lnk .scf .reg .msc .jar ...). Side archives may not install these.
bool IsProgramFileName(std::string_view name);

}  // namespace packlaunch
