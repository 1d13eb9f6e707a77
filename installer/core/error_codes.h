// Error numbers the installer reports; the same values as the Windows error codes, so that the
// installation page shows the system's text for them.
#pragma once
#include <cstdint>

namespace packlaunch {

enum : uint32_t {
  kErrorInvalidData = 13,        // sizes or data of an entry do not match its headers
  kErrorCrc = 23,                // the CRC-32 of an entry differs
  kErrorNotSupported = 50,       // method, encryption or a data descriptor the installer does not read
  kErrorInvalidParameter = 87,   // not a readable ZIP archive
  kErrorInvalidName = 123,       // an entry name that could leave the target folder or name a device
  kErrorFilenameTooLong = 206,   // the joined path does not fit
  kErrorCancelled = 1223,        // the progress callback stopped the unpacking
};

}  // namespace packlaunch
