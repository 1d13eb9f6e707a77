// Codec self-tests: compress a file with any compress ratio, decompress any engine stream, and check
// that a buffer survives compression and decompression with a codec, whole and in 64 KiB blocks.
// The path "stdin" as input means standard input and "stdout" as output standard output (binary).
// Each returns 1 for success and 0 for failure.
#pragma once

#include <cstdint>

// methodByte: put the engine's method byte in front where the codec takes one; strip: leave out a
// method byte that was written, so the output is the codec's own stream.
int DoCompressRaw(const char* inputPath, const char* outputPath, int compressratio, int methodByte, int strip);
int DoUncompressRaw(const char* inputPath, const char* outputPath);
// Reads the file and runs UncompressBufferTest `count` times.
int DoUncompressRawTest(const char* path, int count);
// An archive ("ZTK" first) is applied as a patch held in memory, anything else decoded.
int UncompressBufferTest(const uint8_t* bytes, uint64_t size);
int ApplyBufferAsPatchTest(const uint8_t* bytes, uint64_t size);
int DoTestCompressThenUncompressMemory(const char* path, int count, const int* compressratios);
int DoTestCompressThenUncompressMemory(const char* path, int compressratio);
int TestCompressRatioWhole(const uint8_t* bytes, uint64_t size, int compressratio);
int TestCompressRatioByBlock(const uint8_t* bytes, uint64_t size, int compressratio);
