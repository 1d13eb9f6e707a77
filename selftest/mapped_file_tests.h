// Stress tests of whole-file mappings: random ranges of a file (disk or in-memory) read, or read and
// changed, through one mapping while an Adler-32 runs over them.
#pragma once

#include <cstdint>

// 1000 passes over random ranges; prints the size and the checksum. 0 when the file cannot be mapped or
// is shorter than 2 bytes (no range to draw). *adler (may be null) receives the checksum.
int TestRandomReadMapped(const char* path, uint32_t* adler = nullptr);
// Copies the file to workPath, maps the copy writable cut to nine tenths of its size and runs the same
// passes, changing a random range in every third one; the copy keeps the changes.
int TestRandomWriteMapped(const char* path, const char* workPath, uint32_t* adler = nullptr);
