/*
 * Round-trips a binary patch in memory. The MakeDif writer builds a patch from an old buffer to a
 * new one in a growing buffer, the ApplyDif reader rebuilds the target against the same old
 * buffer, and the result is compared with the new bytes. FeedWriter and FlushWriter drive the
 * writer through a window callback that supplies fresh output room before each call.
 * MemoryPatchApply drives the reader for both apply paths. The entry points differ only in how
 * they get the new bytes: mapped whole, read into a vector, or streamed from a file that is read
 * twice, once to build and once to check each window of output. A failing step prints a short
 * number so a run's output shows where it stopped.
 */
#include "selftest/patch_roundtrip.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/memory.h"
#include "core/io/low_level_file.h"
#include "core/patch/patch_reader.h"
#include "core/patch/patch_stream.h"
#include "core/platform/platform.h"
#include "selftest/archive_tests.h"
#include "selftest/self_test_support.h"

using ksw::selftest::AppliedPatch;
using ksw::selftest::BuiltPatch;
using ksw::selftest::GrowingBuffer;
using ksw::selftest::Progress;
using ksw::selftest::Stopwatch;
using ksw::selftest::WholeFile;
using ksw::selftest::WidenName;

namespace {

constexpr uint32_t kFeedPiece = 128 * 1024;  // target bytes per writer call
constexpr uint32_t kOutWindow = 32 * 1024;   // patch bytes per writer call
constexpr uint32_t kApplyPiece = 128 * 1024;  // patch bytes per reader call

// Only nonzero statuses are printed, so callers pass every status through it unconditionally.
void PrintError(const char* step, long value) {
  if (value != 0) std::printf("%s:err = %ld\n", step, value);
}

void PrintAdlerLine(uint32_t adler, uint64_t patchSize, uint32_t ms) {
  std::printf("zephtrk test adler=%x, size=%" PRIu64 ", time = %u sec (%u msec)\n", adler, patchSize, ms / 1000, ms);
}

// Gives the patch writer all of ctx's input, each call with the room `window` gives (false when it has
// none), adding the patch bytes written to *size. false when the writer failed or made no progress.
template <class Window>
bool FeedWriter(MakeDifContext& ctx, Window window, uint64_t* size) {
  // The writer may take only part of the input per call, so it is called until avail_in reaches 0.
  while (ctx.avail_in > 0) {
    if (!window()) return false;
    const uint32_t before = ctx.avail_in;
    const uint64_t outBefore = ctx.total_out;
    const int err = DoMakeDifWork(&ctx);
    *size += ctx.total_out - outBefore;
    if (err != 0) {
      PrintError("2", err);
      return false;
    }
    // If a call with room left takes no input and writes nothing, the loop would spin forever, so
    // that case ends the feed.
    if (ctx.avail_in == before && ctx.total_out == outBefore && ctx.avail_out > 0) {
      std::printf("\nthe patch writer made no progress\n");
      return false;
    }
  }
  return true;
}

// Ends the writer's stream in the same way; false when `window` failed or the stream did not end.
template <class Window>
bool FlushWriter(MakeDifContext& ctx, Window window, uint64_t* size) {
  int flushed = 0;
  // FlushMakeDif returns 0 while it still has bytes to write and 1 when the stream has ended. Any
  // other value is an error and is printed as step 3.
  do {
    if (!window()) return false;
    const uint64_t outBefore = ctx.total_out;
    flushed = FlushMakeDif(&ctx);
    *size += ctx.total_out - outBefore;
  } while (flushed == 0);
  if (flushed != 1) {
    PrintError("3", flushed);
    return false;
  }
  return true;
}

// A file opened for reading through the platform layer, closed on every path.
struct OpenFile {
  // Holds the file handle so every early return in ReadWholeFile closes it.
  ksw::plat::File* file = nullptr;
  ~OpenFile() {
    if (file) ksw::plat::FileClose(file);
  }
};

// Applying a patch held in memory against one reference, its bytes offered kApplyPiece at a time; a failing
// step prints its number ("11" start, "12" a work call, "12b" the patch did not end, "13" the close).
class MemoryPatchApply {
 public:
  enum class Step { kMore, kDone, kStalled, kFailed };  // kStalled: no input taken and no output given

  MemoryPatchApply(const DifReference* reference, const uint8_t* patch, uint64_t patchSize)
      : patch_(patch), patchSize_(patchSize) {
    // The context is zeroed before init, and the single reference is attached after
    // ApplyDifInitEx.
    std::memset(&ctx, 0, sizeof ctx);
    const int err = ApplyDifInitEx(&ctx, 1);
    PrintError("11", err);
    // When init fails, Started() is false and the callers return before any Work call.
    started_ = err == 0;
    ctx.reference_count = 1;
    ctx.references = reference;
  }
  bool Started() const { return started_; }
  bool AllOffered() const { return offered_ == patchSize_; }
  bool Failed() const { return failed_; }
  bool Done() const { return result_ == 1; }

  // One call of the reader, with the next piece of the patch offered when it has taken the last one.
  Step Work() {
    // A new piece is offered only after the reader has taken all of the last one, so no patch byte
    // is skipped. A 300 KiB patch is offered as pieces of 128, 128 and 44 KiB.
    if (ctx.avail_in == 0 && offered_ < patchSize_) {
      const uint32_t piece = uint32_t(std::min<uint64_t>(kApplyPiece, patchSize_ - offered_));
      ctx.next_in = patch_ + offered_;
      ctx.avail_in = piece;
      offered_ += piece;
    }
    const uint32_t inBefore = ctx.avail_in;
    const uint64_t outBefore = ctx.total_out;
    result_ = DoApplyDifWork(&ctx);
    // DoApplyDifWork returns 0 for more to do and 1 for end of patch. Any other value is an error
    // and sticks in failed_.
    if (result_ != 0 && result_ != 1) {
      PrintError("12", result_);
      failed_ = true;
      return Step::kFailed;
    }
    if (result_ == 1) return Step::kDone;
    return ctx.avail_in == inBefore && ctx.total_out == outBefore ? Step::kStalled : Step::kMore;
  }

  // Closes the reader (its Adler-32 into *adler) and reports a patch not read whole; true when the patch
  // ended and every step went through.
  bool Finish(uint32_t* adler) {
    // A reader that still wanted input when the loop stopped is reported as 12b with -1.
    if (!failed_ && result_ != 1) PrintError("12b", result_ == 0 ? -1 : result_);
    const int err = CloseApplyDif(&ctx, adler);
    PrintError("13", err);
    // Unless every patch byte was consumed, a patch that ended early or left trailing bytes is
    // reported here.
    if (ctx.total_in != patchSize_)
      std::printf("\nERROR NUMBER READ IN APPLY  out=%" PRIu64 ", in=%" PRIu64 "\n\n", patchSize_, ctx.total_in);
    return !failed_ && result_ == 1 && err == 0;
  }

  // ctx is public because callers set next_out and avail_out themselves.
  ApplyDifContext ctx;

 private:
  const uint8_t* patch_;
  uint64_t patchSize_;
  // offered_ counts patch bytes handed to the reader. AllOffered compares it with patchSize_.
  uint64_t offered_ = 0;
  int result_ = 0;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace

namespace ksw::selftest {

CompressionParam RoundTripParam(int32_t blocksize) {
  CompressionParam p;
  // Every field not assigned below keeps all-ones bytes.
  std::memset(&p, 0xFF, sizeof p);
  p.size = 64;
  p.compressratio = 9;
  p.blocksize = blocksize;
  // A quarter of physical memory in KiB, capped at INT32_MAX. For example, 16 GiB gives 4194304
  // KiB.
  const uint64_t kb = plat::PhysicalMemoryBytes() / 1024 / 4;
  p.hashmemorykb = kb > INT32_MAX ? INT32_MAX : int32_t(kb);
  p.sizestreamkb = 16;
  return p;
}

// For newSize 1048576 and step 32768, the reserve is 4096 + 32768 + 4096 + 1048576 + 256 = 1089792
// bytes. A sum that overflows falls back to 1 GiB.
uint64_t PatchReserve(uint64_t newSize, uint32_t step) {
  // Literal bytes cost at most a little more than themselves: the new size, a 1/256 share for the
  // framing and instructions, and a growth step.
  uint64_t total = 0;
  if (__builtin_add_overflow(newSize / 256 + step + 4096, newSize, &total)) return uint64_t(1) << 30;
  if (__builtin_add_overflow(total, uint64_t(256), &total)) return uint64_t(1) << 30;
  return total;
}

BuiltPatch BuildPatchInMemory(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                              int32_t blocksize, GrowingBuffer& out) {
  BuiltPatch built;
  Stopwatch clock;
  const CompressionParam param = RoundTripParam(blocksize);
  // The old bytes are the writer's only reference.
  DifReference ref{oldBytes, oldSize};
  MakeDifContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.reference_count = 1;
  ctx.references = &ref;
  int err = MakeDifInit(&ctx, &param);
  PrintError("1", err);
  if (err != 0) return built;
  std::printf("\n00 %%");
  std::fflush(stdout);

  bool failed = false;
  // Room for the next window; a buffer that cannot grow ends the build.
  auto window = [&]() -> bool {
    if (!out.Ensure(built.size + kOutWindow)) {
      std::printf("\ncannot grow the patch buffer past %" PRIu64 " bytes\n", out.capacity());
      failed = true;
      return false;
    }
    ctx.next_out = out.data() + built.size;
    ctx.avail_out = kOutWindow;
    return true;
  };
  // The writer reads each piece from this copy rather than from newBytes.
  std::vector<uint8_t> work(kFeedPiece);
  Progress progress;
  uint64_t fed = 0;
  while (!failed && fed < newSize) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(kFeedPiece, newSize - fed));
    std::memcpy(work.data(), newBytes + fed, piece);
    ctx.next_in = work.data();
    ctx.avail_in = piece;
    if (!FeedWriter(ctx, window, &built.size)) failed = true;
    // fed advances only by the bytes the writer took. After a failure, avail_in may still hold
    // part of the piece.
    fed += piece - ctx.avail_in;
    progress.Show(fed, newSize);
  }
  std::printf("\r    \r");
  // The flush runs only after a clean feed. The close runs on every path after a successful init
  // and fills in the Adler-32 and the identical count.
  if (!failed && !FlushWriter(ctx, window, &built.size)) failed = true;
  MakeDifStats stats{};
  err = CloseMakeDifWithStats(&ctx, &built.adler, &built.identical, &stats);
  PrintError("4", err);
  built.milliseconds = clock.Milliseconds();
  built.ok = !failed && err == 0;
  return built;
}

AppliedPatch ApplyPatchInMemory(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* patch, uint64_t patchSize,
                                uint8_t* out, uint64_t capacity) {
  AppliedPatch applied;
  DifReference ref{oldBytes, oldSize};
  MemoryPatchApply apply(&ref, patch, patchSize);
  if (!apply.Started()) return applied;
  ApplyDifContext& ctx = apply.ctx;
  ctx.next_out = out;
  // avail_out is 32 bits wide, so a capacity above UINT32_MAX is handed over in windows, with the
  // rest held in outLeft.
  ctx.avail_out = uint32_t(std::min<uint64_t>(capacity, UINT32_MAX));
  uint64_t outLeft = capacity - ctx.avail_out;
  for (;;) {
    // Once a window is full, the next share of the remaining capacity is offered.
    if (ctx.avail_out == 0 && outLeft) {
      ctx.avail_out = uint32_t(std::min<uint64_t>(outLeft, UINT32_MAX));
      outLeft -= ctx.avail_out;
    }
    const MemoryPatchApply::Step step = apply.Work();
    if (step == MemoryPatchApply::Step::kFailed || step == MemoryPatchApply::Step::kDone) break;
    // No progress with input and room offered: the patch ends early or the target outgrows its room.
    if (step == MemoryPatchApply::Step::kStalled && (apply.AllOffered() || ctx.avail_out == 0)) break;
  }
  applied.ok = apply.Finish(&applied.adler);
  // produced counts all output, including output made before a failure.
  applied.produced = ctx.total_out;
  return applied;
}

int ReportRebuilt(const uint8_t* rebuilt, const AppliedPatch& applied, const uint8_t* newBytes, uint64_t newSize,
                  uint64_t patchSize, uint64_t oldSize) {
  // A match needs both the exact size and the same bytes. memcmp is not called for an empty
  // target.
  const bool same = applied.produced == newSize && (newSize == 0 || std::memcmp(rebuilt, newBytes, newSize) == 0);
  const long icmp = same ? 0 : 1;
  std::printf("size in,out = %" PRIu64 ",%" PRIu64 ", size cpr,old = %" PRIu64 ",%" PRIu64 "\n", newSize,
              applied.produced, patchSize, oldSize);
  std::printf("res cmp=%ld, adler=%x\n", icmp, applied.adler);
  if (same && applied.ok) {
    std::printf("ok, patch is GOOD, the patch size is %" PRIu64 " (%" PRIu64 " KB)\n", patchSize, patchSize / 1024);
    return 1;
  }
  std::printf("none, patch is BAD, icmp=%ld, total_in=%" PRIu64 ", total_out=%" PRIu64 "\n", icmp, patchSize,
              applied.produced);
  return 0;
}

}  // namespace ksw::selftest

int TestPatchBuffers(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                     int32_t blocksize) {
  std::printf("size org=%" PRIu64 ",new=%" PRIu64 ", compres param=%d\n", oldSize, newSize, blocksize);
  // Reserved as PatchReserve estimates, and grown kOutWindow bytes at a time if the patch outgrows
  // it.
  GrowingBuffer patch(true, ksw::selftest::PatchReserve(newSize, kOutWindow), kOutWindow);
  const BuiltPatch built = ksw::selftest::BuildPatchInMemory(oldBytes, oldSize, newBytes, newSize, blocksize, patch);
  std::printf("identical = %u\n", built.identical);
  PrintAdlerLine(built.adler, built.size, built.milliseconds);
  std::printf("\n\n");
  if (!built.ok) {
    std::printf("none, patch is BAD, the patch could not be built\n");
    return 0;
  }
  // The 257 spare bytes let a patch that writes too much show up as produced > newSize in
  // ReportRebuilt instead of being cut off at exactly newSize.
  const uint64_t capacity = newSize + 257;
  GrowingBuffer target(false, 0, 4096);
  if (!target.Ensure(capacity)) {
    std::printf("not enough memory for %" PRIu64 " bytes\n", capacity);
    return 0;
  }
  const AppliedPatch applied =
      ksw::selftest::ApplyPatchInMemory(oldBytes, oldSize, patch.data(), built.size, target.data(), capacity);
  return ksw::selftest::ReportRebuilt(target.data(), applied, newBytes, newSize, built.size, oldSize);
}

int DoTestPatchFile(const char* oldPath, const char* newPath, int32_t blocksize) {
  WholeFile oldFile, newFile;
  // Both files are mapped whole. A mapping failure returns 0 without printing.
  if (!oldFile.Open(WidenName(oldPath).c_str()) || !newFile.Open(WidenName(newPath).c_str())) return 0;
  return TestPatchBuffers(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), blocksize);
}

namespace {

// The whole file read into `out` with sequential reads; false when its size or a read does not match.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  uint32_t low = 0, high = 0;
  if (!FindFileSize(path, &low, &high)) return false;
  const uint64_t size = (uint64_t(high) << 32) | low;
  // The cap keeps size inside size_t for assign. On a 32-bit build, files of 2 GiB or more are
  // refused.
  if (size > (uint64_t(SIZE_MAX) >> 1)) return false;
  OpenFile f;
  f.file = ksw::plat::FileOpen(WidenName(path).c_str(), ksw::plat::kAccessRead, ksw::plat::kShareRead,
                               ksw::plat::kOpenExisting, ksw::plat::kOpenSequential);
  if (!f.file) return false;
  out->assign(size_t(size), 0);
  uint64_t have = 0;
  while (have < size) {
    // Reads go in pieces of at most 16 MiB. Any short read fails the whole read.
    const uint32_t want = uint32_t(std::min<uint64_t>(size - have, 1u << 24));
    uint32_t got = 0;
    if (!ksw::plat::FileRead(f.file, out->data() + have, want, &got) || got != want) return false;
    have += got;
  }
  return true;
}

}  // namespace

int DoTestPatchFileRead(const char* oldPath, const char* newPath, int32_t blocksize) {
  std::vector<uint8_t> oldBytes, newBytes;
  if (!ReadWholeFile(oldPath, &oldBytes) || !ReadWholeFile(newPath, &newBytes)) return 0;
  return TestPatchBuffers(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), blocksize);
}

int FindFileSize(const char* path, uint32_t* low, uint32_t* high) {
  *low = *high = 0;
  ksw::plat::FindData data;
  ksw::plat::Search* search = ksw::plat::SearchFirst(WidenName(path).c_str(), &data);
  if (!search) return 0;
  ksw::plat::SearchClose(search);
  *low = uint32_t(data.size);
  *high = uint32_t(data.size >> 32);
  return 1;
}

int DoTestIdentical(int count, char** sizes) {
  for (int i = 0; i < count; ++i) {
    const char* arg = sizes[i];
    // An argument such as "*4096" means size 4096, computed 10000 times before the printed call.
    const bool timed = arg[0] == '*';
    const uint64_t size = std::strtoull(timed ? arg + 1 : arg, nullptr, 10);
    uint8_t buffer[256];
    if (timed) {
      for (int n = 0; n < 10000; ++n) MakeDifStFileIdentical(buffer, sizeof buffer, size);
    }
    std::printf("identical size %8" PRIu64 ": ", size);
    // The encoding is written into the 256-byte buffer, and its length is returned and printed as
    // hex bytes.
    const uint32_t length = MakeDifStFileIdentical(buffer, sizeof buffer, size);
    std::printf("%3u bytes : ", length);
    for (uint32_t b = 0; b < length; ++b) std::printf("%02x ", buffer[b]);
    std::printf("\n");
  }
  // Always returns 0, whatever the sizes.
  return 0;
}

int TestReadFixedSizes(const char* path1, const char* path2, uint64_t size1, uint64_t size2) {
  std::vector<uint8_t> a, b;
  // Both files must read completely and match the sizes given.
  const bool ok = ReadWholeFile(path1, &a) && ReadWholeFile(path2, &b) && a.size() == size1 && b.size() == size2;
  std::printf("read %s: %s\n", ok ? "ok" : "failed", ok ? "sizes match" : "sizes differ or a file is missing");
  return ok ? 1 : 0;
}

namespace {

constexpr uint32_t kStreamPiece = 256 * 1024;  // new-file bytes per read, and applied bytes per window
constexpr uint32_t kSector = 512;

// When unbuffered, reads are rounded up to whole 512-byte sectors, so 1000 becomes 1024. Otherwise
// n is unchanged.
uint32_t RoundUp(uint32_t n, bool unbuffered) { return unbuffered ? (n + kSector - 1) / kSector * kSector : n; }

}  // namespace

int TestPatchStreamNew(const uint8_t* oldBytes, uint64_t oldSize, ksw::plat::File* newFile, uint64_t newSize,
                       int32_t blocksize, int unbuffered, int virtualMemory) {
  // First half: new-file pieces; second half: applied output. Page-aligned for unbuffered reads.
  GrowingBuffer work(true, 2 * kStreamPiece, 2 * kStreamPiece);
  if (!work.Ensure(2 * kStreamPiece)) {
    std::printf("not enough memory for the work buffer\n");
    return 0;
  }
  uint8_t* const piece = work.data();
  uint8_t* const applied = work.data() + kStreamPiece;
  std::printf("size org=%" PRIu64 ", new=%" PRIu64 ", compres param=%d\n", oldSize, newSize, blocksize);
  Stopwatch clock;

  // The patch buffer grows 32 KiB at a time with virtualMemory and 128 KiB at a time otherwise.
  const uint32_t step = virtualMemory ? 32 * 1024 : 128 * 1024;
  GrowingBuffer patch(virtualMemory != 0, ksw::selftest::PatchReserve(newSize, step), step, virtualMemory ? 0xF6 : 0);
  const CompressionParam param = ksw::selftest::RoundTripParam(blocksize);
  DifReference ref{oldBytes, oldSize};
  MakeDifContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.reference_count = 1;
  ctx.references = &ref;
  int err = MakeDifInit(&ctx, &param);
  PrintError("1", err);
  if (err != 0) return 0;
  std::printf("\n00 %%");
  std::fflush(stdout);
  bool failed = false;
  uint64_t patchSize = 0;
  // The feed asks for `step` bytes of room per call, and the flush asks for kOutWindow.
  auto window = [&](uint32_t room) -> bool {
    if (!patch.Ensure(patchSize + room)) {
      std::printf("\ncannot grow the patch buffer past %" PRIu64 " bytes\n", patch.capacity());
      failed = true;
      return false;
    }
    ctx.next_out = patch.data() + patchSize;
    ctx.avail_out = room;
    return true;
  };
  Progress progress;
  uint64_t fed = 0;
  while (!failed && fed < newSize) {
    const uint32_t want = uint32_t(std::min<uint64_t>(kStreamPiece, newSize - fed));
    uint32_t got = 0;
    // kStreamPiece is a multiple of 512, so the rounded request never runs past the first half
    // into `applied`. Extra bytes read past `want` are ignored because avail_in is set to want.
    if (!ksw::plat::FileRead(newFile, piece, RoundUp(want, unbuffered), &got) || got < want) {
      std::printf("\nerror read, code=%u %u-%u\n", ksw::plat::LastErrorCode(), got, want);
      failed = true;
      break;
    }
    ctx.next_in = piece;
    ctx.avail_in = want;
    if (!FeedWriter(ctx, [&] { return window(step); }, &patchSize)) failed = true;
    // FeedWriter either consumed the whole piece or failed, so fed advances by want.
    fed += want;
    progress.Show(fed, newSize);
  }
  std::printf("\r    \r");
  if (!failed && !FlushWriter(ctx, [&] { return window(kOutWindow); }, &patchSize)) failed = true;
  std::printf("-> Size of patch : %" PRIu64 "\n", patchSize);
  uint32_t adler = 0, identical = 0;
  MakeDifStats stats{};
  err = CloseMakeDifWithStats(&ctx, &adler, &identical, &stats);
  PrintError("4", err);
  PrintAdlerLine(adler, patchSize, clock.Milliseconds());
  std::printf("\n\n");
  // The Adler-32 of the patch bytes, seeded with 1, is printed for comparison between runs.
  std::printf("Adler of PATCH =%x\n", ksw::patch::Adler32(1, patch.data(), size_t(patchSize)));
  if (failed || err != 0) {
    std::printf("\n--> BAD <-- : none, patch is BAD, the patch could not be built\n");
    return 0;
  }

  // Apply it again, comparing each window of output with the new file read afresh.
  uint64_t position = 0;
  // The new file is rewound so the check reads it again from the start. position is not used.
  if (!ksw::plat::FileSeek(newFile, 0, ksw::plat::kSeekBegin, &position)) {
    std::printf("error read, code=%u %u-%u\n", ksw::plat::LastErrorCode(), 0u, 0u);
    return 0;
  }
  // The apply pass uses the same old-buffer reference as the build.
  MemoryPatchApply apply(&ref, patch.data(), patchSize);
  if (!apply.Started()) return 0;
  ApplyDifContext& actx = apply.ctx;
  uint64_t compared = 0;
  int64_t firstDifference = -1;
  bool readFailed = false;
  for (;;) {
    // Each window reuses the second half of the work buffer.
    actx.next_out = applied;
    actx.avail_out = kStreamPiece;
    const uint64_t outBefore = actx.total_out;
    // Fill this window; a stall is a patch that ends early.
    while (actx.avail_out > 0 && apply.Work() == MemoryPatchApply::Step::kMore) {
    }
    // A window is short only when the reader stopped with room left (done, stalled or failed), so
    // mid-file windows are full and only the last read is rounded.
    const uint32_t count = uint32_t(actx.total_out - outBefore);
    if (count > 0) {
      const uint32_t request = RoundUp(count, unbuffered);
      if (request != count) std::printf("dif : %u,%u, avail=%u\n", request, count, kStreamPiece - count);
      uint32_t got = 0;
      if (!ksw::plat::FileRead(newFile, piece, request, &got)) {
        std::printf("error read, code=%u %u-%u\n", ksw::plat::LastErrorCode(), got, request);
        readFailed = true;
      } else if (got < count) {
        std::printf("error read; code=%u %u,%u  -- %u\n", ksw::plat::LastErrorCode(), got, count, request);
        readFailed = true;
      }
      // EqualPrefix gives the length of the matching prefix. Only the first differing offset over
      // the whole file is recorded.
      const uint32_t same = readFailed ? 0 : uint32_t(ksw::patch::EqualPrefix(piece, applied, count));
      if (firstDifference < 0 && same < count) firstDifference = int64_t(compared + same);
      // compared advances only by bytes actually read and checked within this window.
      compared += std::min(count, got);
      if (readFailed) break;
    }
    // Stops once the reader failed, ended, or produced nothing in a window.
    if (apply.Failed() || apply.Done() || count == 0) break;
  }
  uint32_t applyAdler = 0;
  const bool applyOk = apply.Finish(&applyAdler);
  if (actx.total_out != compared)
    std::printf("\nERROR NUMBER READ IN APPLY (bis)  out=%" PRIu64 ", in=%" PRIu64 "\n\n", actx.total_out, compared);
  const uint32_t icmp = firstDifference < 0 ? 0 : 1;
  std::printf("size in,out = %" PRIu64 ",%" PRIu64 ", size cpr,old = %" PRIu64 ",%" PRIu64 "\n", newSize,
              uint64_t(actx.total_out), patchSize, oldSize);
  std::printf("res cmp=%ld, adler=%x\n", long(icmp), applyAdler);
  // Success needs a clean apply, every read complete, no difference, and output and compared
  // counts both equal to newSize.
  if (applyOk && !readFailed && icmp == 0 && actx.total_out == newSize && compared == newSize) {
    std::printf("ok, patch is GOOD, the patch size is %" PRIu64 " (%" PRIu64 " KB)\n", patchSize, patchSize / 1024);
    return 1;
  }
  std::printf("\n--> BAD <-- : none, patch is BAD, icmp=%u, total_in=%" PRIu64 ", total_out=%" PRIu64 "\n", icmp,
              patchSize, uint64_t(actx.total_out));
  return 0;
}

int DoTestPatchFileNoMapNew(const char* oldPath, const char* newPath, int32_t blocksize, int unbuffered,
                            int virtualMemory) {
  // An unbuffered open adds the no-buffering flag, which is why reads are rounded to sectors in
  // TestPatchStreamNew.
  uint32_t flags = ksw::plat::kOpenSequential;
  if (unbuffered) flags |= ksw::plat::kOpenNoBuffering;
  OpenFile newFile;
  newFile.file = ksw::plat::FileOpen(WidenName(newPath).c_str(), ksw::plat::kAccessRead, ksw::plat::kShareRead,
                                     ksw::plat::kOpenExisting, flags);
  if (!newFile.file) return 0;
  uint64_t newSize = 0;
  // The new file's size comes from the open handle. The old file is mapped whole, while the new
  // file is only streamed.
  if (!ksw::plat::FileGetSize(newFile.file, &newSize)) return 0;
  WholeFile oldFile;
  if (!oldFile.Open(WidenName(oldPath).c_str())) {
    std::printf("unable to map %s in memory (error %u)\n", oldPath, oldFile.error());
    return 0;
  }
  return TestPatchStreamNew(oldFile.data(), oldFile.size(), newFile.file, newSize, blocksize, unbuffered,
                            virtualMemory);
}

int TestPatchFixedPairs(int pathCount, char** paths) {
  // good starts at 1 only when TestDateConversion returns 0.
  int good = TestDateConversion() == 0 ? 1 : 0;
  // Paths are taken in old/new pairs. A trailing unpaired path is ignored.
  for (int k = 0; k + 1 < pathCount; k += 2) {
    std::printf("\n==== %s -> %s ====\n", paths[k], paths[k + 1]);
    // Every block size from -1 to 9 is tried, 11 runs per pair. A failure clears good, but the
    // runs go on.
    for (int32_t value = -1; value <= 9; ++value) {
      if (!DoTestPatchFile(paths[k], paths[k + 1], value)) good = 0;
    }
  }
  return good;
}
