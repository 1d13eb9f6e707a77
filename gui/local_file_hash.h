// Hashing a local file against its recorded size: CRC-32 (as zlib computes it), MD5, SHA-1 and SHA-256
// (the engine's digests), either with overlapped reads into two buffers, hashing one while the other fills,
// or with plain reads through the engine's file layer.
#pragma once
#include <cstdint>

#include "logic/base_folder_rules.h"

namespace kesgui {

// Both give kLocalFileEqual (0) when the file was read whole and its wanted checksums are in *out (with
// their has-flags set), kLocalFileMissing (1) when it cannot be opened, kLocalFileSizeDiffers (2) when its
// size is not expectedSize, kLocalFileReadFailed (3) when a read failed or the file ended early.
// out->size is the size found.
int HashLocalFileOverlapped(const wchar_t* path, std::uint64_t expectedSize, const DigestWants& wants,
                            FileChecksums* out);
int HashLocalFileBuffered(const wchar_t* path, std::uint64_t expectedSize, const DigestWants& wants,
                          FileChecksums* out);

}  // namespace kesgui
