#include "selftest/codec_tests.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/codec/codec_stream.h"
#include "core/codec/encoder_memory.h"
#include "core/container/file_records.h"
#include "core/platform/process.h"
#include "interfaces/patch_apply.h"
#include "selftest/self_test_support.h"

using ksw::selftest::GrowingBuffer;
using ksw::selftest::Stopwatch;

namespace {

constexpr uint32_t kRawPiece = 64 * 1024;        // compressing: bytes per read and per write
constexpr uint32_t kDecodePiece = 8 * 1024 * 1024;  // decompressing: bytes per read and per window
constexpr uint32_t kBlock = 64 * 1024;           // block test: input and output room per call

// Why an encoder of the ratio could not start or failed, as far as the codec knows (ASCII text).
std::string FailureDetail(int compressratio, bool starting) {
  const std::u16string detail = ksw::codec::EncoderFailureDetail(compressratio, 1, starting);
  return std::string(detail.begin(), detail.end());
}

// A file of the C library, or standard input/output by the names "stdin" and "stdout".
class StdioFile {
 public:
  bool Open(const char* name, bool output) {
    if (std::strcmp(name, output ? "stdout" : "stdin") == 0) {
      file_ = ksw::plat::CRuntimeBinaryStandardStream(output);
      standard_ = true;
    } else {
      file_ = ksw::plat::CRuntimeFileOpen(name, output ? "wb" : "rb");
    }
    return file_ != nullptr;
  }
  // False when the write was short, or the output could not be completed when closing.
  bool Write(const uint8_t* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, file_) == n; }
  size_t Read(uint8_t* p, size_t n) { return std::fread(p, 1, n, file_); }
  bool Failed() const { return std::ferror(file_) != 0; }
  bool Close() {
    if (!file_) return true;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (!standard_) ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  ~StdioFile() { Close(); }

 private:
  std::FILE* file_ = nullptr;
  bool standard_ = false;
};

struct EncoderOwner {
  CodecStream s{};
  bool open = false;
  ~EncoderOwner() { End(); }
  // Frees the encoder at once (its totals stay): a test that decodes back then has the memory of its
  // tables for the decoder, which the strongest ratios need in a 32-bit process.
  void End() {
    if (open) CodecStreamEncodeEnd(&s);
    open = false;
  }
};

struct DecoderOwner {
  CodecStream s{};
  bool open = false;
  ~DecoderOwner() {
    if (open) CodecStreamDecodeEnd(&s);
  }
};

// Fatal results of a codec step: every negative one except "no progress possible".
bool Fatal(int r) { return r < 0 && r != kCodecBufError; }

// Where DoUncompressRaw sends its output and UncompressBufferTest discards it.
using Sink = bool (*)(void* object, const uint8_t* p, size_t n);

// Decodes `next` (a source of pieces) with an auto-detecting stream into a window of kDecodePiece
// bytes handed to `sink`. Messages go to `messages`. 1 when the stream reached its end.
template <class NextPiece>
int DecodeAll(NextPiece next, uint8_t* window, Sink sink, void* object, std::FILE* messages) {
  DecoderOwner dec;
  if (CodecStreamInitAutoDecode(&dec.s) != 0) {
    std::fprintf(messages, "cannot init compress\n");
    return 0;
  }
  dec.open = true;
  bool ended = false, failed = false;
  // One decode call into the window, its output to the sink: the codec's result, `failed` on an error.
  auto step = [&](int flush, size_t* produced) {
    dec.s.next_out = window;
    dec.s.avail_out = kDecodePiece;
    const int r = CodecStreamDecode(&dec.s, flush);
    *produced = kDecodePiece - dec.s.avail_out;
    if (Fatal(r)) {
      std::fprintf(messages, "ERROR\n");
      failed = true;
    } else if (!sink(object, window, *produced)) {
      failed = true;
    } else if (r == kCodecStreamEnd) {
      ended = true;
    }
    return r;
  };
  while (!ended) {
    const uint8_t* in = nullptr;
    size_t n = 0;
    if (!next(&in, &n)) return 0;  // a read failed; the reader said so
    if (n == 0) break;
    dec.s.next_in = in;
    dec.s.avail_in = uint32_t(n);
    while (!ended) {
      const uint32_t before = dec.s.avail_in;
      size_t produced = 0;
      const int r = step(kCodecSyncFlush, &produced);
      if (failed) return 0;
      if (dec.s.avail_in == 0 && dec.s.avail_out != 0) break;
      if (produced == 0 && (r == kCodecBufError || dec.s.avail_in == before)) break;  // no progress
    }
  }
  // Whatever the codec still holds.
  while (!ended) {
    dec.s.next_in = nullptr;
    dec.s.avail_in = 0;
    size_t produced = 0;
    step(kCodecFinish, &produced);
    if (failed) return 0;
    if (produced == 0) break;
  }
  if (!ended) {
    std::fprintf(messages, "Error:\n");
    return 0;
  }
  return 1;
}

bool WriteToFile(void* object, const uint8_t* p, size_t n) {
  if (static_cast<StdioFile*>(object)->Write(p, n)) return true;
  std::fprintf(stderr, "error writing file\n");
  return false;
}

bool Discard(void*, const uint8_t*, size_t) { return true; }

// The input and the output file of a raw coder; false (said on standard error) when one cannot be opened.
bool OpenBoth(StdioFile& in, const char* inputPath, StdioFile& out, const char* outputPath) {
  if (!in.Open(inputPath, false)) {
    std::fprintf(stderr, "cannot open %s\n", inputPath);
    return false;
  }
  if (!out.Open(outputPath, true)) {
    std::fprintf(stderr, "cannot open %s\n", outputPath);
    return false;
  }
  return true;
}

// Room for the compressed form of `size` bytes, and for the decoded copy: a little more than the size.
uint64_t Capacity(uint64_t size) { return (size + size / 8 + 8191) / 4096 * 4096; }

// The whole file, or a message on standard output.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  StdioFile f;
  if (!f.Open(path, false)) {
    std::printf("cannot open %s\n", path);
    return false;
  }
  out->clear();
  uint8_t piece[kRawPiece];
  for (;;) {
    const size_t got = f.Read(piece, sizeof piece);
    out->insert(out->end(), piece, piece + got);
    if (got < sizeof piece) break;
  }
  if (f.Failed()) {
    std::printf("cannot read file %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int DoCompressRaw(const char* inputPath, const char* outputPath, int compressratio, int methodByte, int strip) {
  EncoderOwner enc;
  if (CodecStreamInitByRatio(&enc.s, compressratio, methodByte ? 1 : 0) != 0) {
    std::fprintf(stderr, "cannot init compress%s\n", FailureDetail(compressratio, true).c_str());
    return 0;
  }
  enc.open = true;
  StdioFile in, out;
  if (!OpenBoth(in, inputPath, out, outputPath)) return 0;
  std::unique_ptr<uint8_t[]> inBuf(new uint8_t[kRawPiece]), outBuf(new uint8_t[kRawPiece]);
  // Only a method byte that the stream wrote is left out: a codec's own first byte stays.
  bool stripPending = strip != 0;
  // One encode call into outBuf, its output written: false (said on standard error) on an error.
  auto step = [&](int flush, int* r) -> bool {
    enc.s.next_out = outBuf.get();
    enc.s.avail_out = kRawPiece;
    *r = CodecStreamEncode(&enc.s, flush);
    if (Fatal(*r)) {
      std::fprintf(stderr, "error in compress (%d)%s\n", *r, FailureDetail(compressratio, false).c_str());
      return false;
    }
    const uint8_t* p = outBuf.get();
    size_t n = kRawPiece - enc.s.avail_out;
    if (stripPending && enc.s.total_out > 0) {
      stripPending = false;
      if (enc.s.markerCount == 1 && n > 0) {
        ++p;
        --n;
      }
    }
    if (out.Write(p, n)) return true;
    std::fprintf(stderr, "error writing file\n");
    return false;
  };
  for (;;) {
    const size_t got = in.Read(inBuf.get(), kRawPiece);
    if (got == 0) break;
    enc.s.next_in = inBuf.get();
    enc.s.avail_in = uint32_t(got);
    do {
      int r = 0;
      if (!step(kCodecNoFlush, &r)) return 0;
      if (r == kCodecBufError && enc.s.avail_in > 0 && enc.s.avail_out != 0) {
        std::fprintf(stderr, "error in compress (%d)\n", r);  // the codec takes no more input
        return 0;
      }
    } while (enc.s.avail_in > 0 || enc.s.avail_out == 0);
    if (got < kRawPiece) break;
  }
  if (in.Failed()) {
    std::fprintf(stderr, "cannot read %s\n", inputPath);
    return 0;
  }
  for (;;) {
    enc.s.next_in = nullptr;
    enc.s.avail_in = 0;
    int r = 0;
    if (!step(kCodecFinish, &r)) return 0;
    if (r == kCodecStreamEnd || enc.s.avail_out == kRawPiece) break;
  }
  if (!out.Close()) {
    std::fprintf(stderr, "error writing file\n");
    return 0;
  }
  return 1;
}

int DoUncompressRaw(const char* inputPath, const char* outputPath) {
  StdioFile in, out;
  if (!OpenBoth(in, inputPath, out, outputPath)) return 0;
  GrowingBuffer block(true, 2 * uint64_t(kDecodePiece), kDecodePiece);
  if (!block.Ensure(2 * uint64_t(kDecodePiece))) {
    std::fprintf(stderr, "not enough memory\n");
    return 0;
  }
  uint8_t* const inHalf = block.data();
  bool readFailed = false;
  auto next = [&](const uint8_t** p, size_t* n) -> bool {
    *p = inHalf;
    *n = in.Read(inHalf, kDecodePiece);
    if (*n == 0 && in.Failed()) {
      std::fprintf(stderr, "cannot read %s\n", inputPath);
      readFailed = true;
      return false;
    }
    return true;
  };
  const int r = DecodeAll(next, block.data() + kDecodePiece, WriteToFile, &out, stderr);
  if (!r || readFailed) return 0;
  if (!out.Close()) {
    std::fprintf(stderr, "error writing file\n");
    return 0;
  }
  return 1;
}

int UncompressBufferTest(const uint8_t* bytes, uint64_t size) {
  if (size > 4 && std::memcmp(bytes, "ZTK", 3) == 0) return ApplyBufferAsPatchTest(bytes, size);
  GrowingBuffer block(true, 2 * uint64_t(kDecodePiece), kDecodePiece);
  if (!block.Ensure(2 * uint64_t(kDecodePiece))) return 0;
  uint64_t offered = 0;
  auto next = [&](const uint8_t** p, size_t* n) -> bool {
    *n = size_t(std::min<uint64_t>(kDecodePiece, size - offered));
    std::memcpy(block.data(), bytes + offered, *n);
    *p = block.data();
    offered += *n;
    return true;
  };
  return DecodeAll(next, block.data() + kDecodePiece, Discard, nullptr, stdout);
}

int DoUncompressRawTest(const char* path, int count) {
  GrowingBuffer work(true, 2 * uint64_t(kDecodePiece), kDecodePiece);
  if (!work.Ensure(2 * uint64_t(kDecodePiece))) return 0;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  int r = 0;
  for (int i = 0; i < count || i == 0; ++i) {
    r = UncompressBufferTest(bytes.data(), bytes.size());
    if (!r) break;
  }
  return r;
}

namespace {

struct Coded {
  int ok = 0;
  uint64_t compressed = 0;
  uint32_t crc = 0;
  double compressSec = 0, uncompressSec = 0;
  int compressCalls = 0, uncompressCalls = 0;
};

// Decodes compressed[0, n) in one window of `room` bytes at `out`; 1 at the end of the stream.
int DecodeWhole(const uint8_t* compressed, uint64_t n, uint8_t* out, uint64_t room, uint64_t size, int* calls,
                uint64_t* produced) {
  DecoderOwner dec;
  if (CodecStreamInitAutoDecode(&dec.s) != 0) return 0;
  dec.open = true;
  dec.s.next_in = compressed;
  dec.s.avail_in = uint32_t(n);
  dec.s.next_out = out;
  dec.s.avail_out = uint32_t(room);
  int r = 0;
  for (;;) {
    const uint32_t inBefore = dec.s.avail_in, outBefore = dec.s.avail_out;
    r = CodecStreamDecode(&dec.s, kCodecFinish);
    ++*calls;
    if (r != 0) break;
    if (dec.s.total_out == size && dec.s.avail_in == 0) {
      r = 1;  // a decoder that leaves the end to the caller's count
      break;
    }
    if (dec.s.avail_in == inBefore && dec.s.avail_out == outBefore) break;  // no progress: the data ends early
  }
  *produced = dec.s.total_out;
  return r;
}

// Decodes what a test compressed and compares it with the original: prints what failed and returns
// false, else gives the decoder's call count and its time.
bool DecodesBack(const uint8_t* compressed, uint64_t n, uint8_t* decoded, uint64_t capacity, const uint8_t* bytes,
                 uint64_t size, int* dcalls, double* uncompressSec) {
  uint64_t produced = 0;
  Stopwatch clock;
  const int r = DecodeWhole(compressed, n, decoded, capacity, size, dcalls, &produced);
  *uncompressSec = clock.Seconds();
  if (r != 1) {
    const char* reason = CodecStreamErrorText();
    std::printf("error in uncompress%s%s\n", reason && *reason ? ": " : "", reason ? reason : "");
    return false;
  }
  if (produced != size || (size && std::memcmp(decoded, bytes, size_t(size)) != 0)) {
    std::printf("error in compare\n");
    return false;
  }
  return true;
}

// The room of a compress test: the compressed bytes, then the decoded ones, Capacity(size) bytes each.
struct TestRoom {
  GrowingBuffer block{false, 0, 4096};
  uint64_t capacity = 0;
  uint8_t* compressed = nullptr;
  uint8_t* decoded = nullptr;

  // Prints why and gives false when the room cannot be had.
  bool Take(uint64_t size) {
    capacity = Capacity(size);
    if (capacity > UINT32_MAX) {
      std::printf("file too large for this test\n");
      return false;
    }
    if (!block.Ensure(2 * capacity)) {
      std::printf("not enough memory\n");
      return false;
    }
    compressed = block.data();
    decoded = block.data() + capacity;
    return true;
  }
};

// After the encoder's result `r` (and why it failed, `failure`) and its `n` bytes: checks both, decodes
// back and prints the sizes; false (with what failed printed) unless the bytes came back.
bool CheckCompressed(int r, const std::string& failure, const TestRoom& room, uint64_t n, const uint8_t* bytes,
                     uint64_t size, int compressratio, int* dcalls, double* uncompressSec) {
  if (r != 1) {
    std::printf("error in compress%s\n", failure.c_str());
    return false;
  }
  if (!DecodesBack(room.compressed, n, room.decoded, room.capacity, bytes, size, dcalls, uncompressSec)) return false;
  std::printf("size uncompressed = %" PRIu64 ", compressed=%" PRIu64 " for param=%d, ", size, n, compressratio);
  return true;
}

}  // namespace

int TestCompressRatioWhole(const uint8_t* bytes, uint64_t size, int compressratio) {
  TestRoom room;
  if (!room.Take(size)) return 0;
  uint8_t* const compressed = room.compressed;
  const uint64_t capacity = room.capacity;
  EncoderOwner enc;
  int r = CodecStreamInitByRatio(&enc.s, compressratio, 0);
  int calls = 0;
  Stopwatch clock;
  if (r == 0) {
    enc.open = true;
    enc.s.next_in = bytes;
    enc.s.avail_in = uint32_t(size);
    enc.s.next_out = compressed;
    enc.s.avail_out = uint32_t(capacity);
    for (;;) {
      const uint32_t inBefore = enc.s.avail_in, outBefore = enc.s.avail_out;
      r = CodecStreamEncode(&enc.s, kCodecFinish);
      ++calls;
      if (r != 0) break;
      if (enc.s.avail_in == inBefore && enc.s.avail_out == outBefore) break;  // no room left
    }
  }
  const double compressSec = clock.Seconds();
  const uint64_t n = enc.s.total_out;
  const std::string failure = r == 1 ? std::string() : FailureDetail(compressratio, false);
  enc.End();
  const uint32_t crc = ZtkCrc32(0, compressed, uint32_t(n));
  std::printf("-- ratio %i : ret compress %d size=%u, crc32=%08x--\n", compressratio, r, uint32_t(n), crc);
  int dcalls = 0;
  double uncompressSec = 0;
  if (!CheckCompressed(r, failure, room, n, bytes, size, compressratio, &dcalls, &uncompressSec)) return 0;
  std::printf("time compress=%.3f sec, uncompress=%.3f sec (%d,%d)\n", compressSec, uncompressSec, calls, dcalls);
  return 1;
}

int TestCompressRatioByBlock(const uint8_t* bytes, uint64_t size, int compressratio) {
  TestRoom room;
  if (!room.Take(size)) return 0;
  uint8_t* const compressed = room.compressed;
  const uint64_t capacity = room.capacity;
  EncoderOwner enc;
  int r = CodecStreamInitByRatio(&enc.s, compressratio, 0);
  Stopwatch clock;
  if (r == 0) {
    enc.open = true;
    uint64_t fed = 0;
    bool failed = false, ended = false;
    while (!failed && !ended) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(kBlock, size - fed));
      const bool last = fed + piece == size;
      enc.s.next_in = bytes + fed;
      enc.s.avail_in = piece;
      fed += piece;
      // This block, and after the last one the end of the stream.
      for (;;) {
        const uint64_t room = capacity - enc.s.total_out;
        enc.s.next_out = compressed + enc.s.total_out;
        enc.s.avail_out = uint32_t(std::min<uint64_t>(kBlock, room));
        const uint32_t inBefore = enc.s.avail_in, outBefore = enc.s.avail_out;
        r = CodecStreamEncode(&enc.s, last ? kCodecFinish : kCodecNoFlush);
        if (r == kCodecStreamEnd) {
          ended = true;
          break;
        }
        if (Fatal(r)) {
          failed = true;
          break;
        }
        if (!last && enc.s.avail_in == 0 && enc.s.avail_out > 0) break;  // on to the next block
        if (enc.s.avail_in == inBefore && enc.s.avail_out == outBefore) {
          if (r == 0) r = kCodecBufError;  // no room left
          failed = true;
          break;
        }
      }
    }
  }
  const double compressSec = clock.Seconds();
  const uint64_t n = enc.s.total_out;
  const std::string failure = r == 1 ? std::string() : FailureDetail(compressratio, false);
  enc.End();
  const uint32_t crc = ZtkCrc32(0, compressed, uint32_t(n));
  std::printf("-- compressratio %i : ret compress by block %d size=%u, crc32=%08x--\n", compressratio, r, uint32_t(n),
              crc);
  int dcalls = 0;
  double uncompressSec = 0;
  if (!CheckCompressed(r, failure, room, n, bytes, size, compressratio, &dcalls, &uncompressSec)) return 0;
  std::printf("time compress=%.3f sec, uncompress=%.3f sec (%d)\n", compressSec, uncompressSec, dcalls);
  return 1;
}

int DoTestCompressThenUncompressMemory(const char* path, int count, const int* compressratios) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  for (int i = 0; i < count; ++i) {
    if (i) std::printf("\n");
    const int ratio = compressratios[i];
    if (!TestCompressRatioWhole(bytes.data(), bytes.size(), ratio) ||
        !TestCompressRatioByBlock(bytes.data(), bytes.size(), ratio)) {
      std::printf("Error compress ratio %d !!\n", ratio);
      return 0;
    }
  }
  return 1;
}

int DoTestCompressThenUncompressMemory(const char* path, int compressratio) {
  return DoTestCompressThenUncompressMemory(path, 1, &compressratio);
}

int ApplyBufferAsPatchTest(const uint8_t* bytes, uint64_t size) {
  int moment = 0, number = 0;
  char text[256] = {};
  return ApplyMultiFilePatchMemoryEx3("", 1, bytes, size, "*dest/", 1, &moment, &number, text, int(sizeof text), 0,
                                      0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, nullptr, 0, 0) == 1
             ? 1
             : 0;
}
