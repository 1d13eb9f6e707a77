/*
 * Runs the in-memory version self-tests on byte buffers. A patch from the patch writer is fed in
 * 128-byte pieces into a RamDif, the RamDif is expanded against the reference into a heap buffer,
 * and the result is compared with the target. The three-file test chains two such conversions, the
 * second reading through the first RamDif, so that the composed RamDif rebuilds file 3 straight
 * from file 1. It then re-encodes that RamDif as a patch and applies it with the ordinary patch
 * reader. Each step prints its error lines, sizes and timings, and each failure prints a BAD
 * verdict and returns 0.
 */
#include "selftest/ramdif_tests.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_to_ramdif.h"
#include "core/patch/ramdif_expander.h"
#include "selftest/patch_roundtrip.h"
#include "selftest/self_test_support.h"

using ksw::selftest::AppliedPatch;
using ksw::selftest::BuiltPatch;
using ksw::selftest::GrowingBuffer;
using ksw::selftest::Progress;
using ksw::selftest::Stopwatch;
using ksw::selftest::WholeFile;
using ksw::selftest::WidenName;
using ksw::RamDifPtr;

namespace {

// Growth step of every patch buffer here, and the output window handed to the re-encoder on each
// call; PatchReserve also sizes the reservations with it.
constexpr uint32_t kPatchWindow = 32 * 1024;
constexpr uint32_t kStagePiece = 128;          // patch bytes per stage call: every resumption point
// Largest output window per expander call; the last window shrinks to whatever room is left in the
// target buffer.
constexpr uint32_t kExpandWindow = 128 * 1024;

// Prints only a nonzero value, so callers can pass a result unconditionally, as ExpandRamDif does
// with its open and close results.
void PrintError(const char* step, long value) {
  if (value != 0) std::printf("%s:err = %ld\n", step, value);
}

// The patch as a RamDif of `announcedSize` bytes, read through `source` when one is given; null on failure.
RamDif* PatchToRamDif(const uint8_t* patch, uint64_t patchSize, uint64_t announcedSize, RamDif* source) {
  PatchStageInput input;
  // Zeroed before opening so that every pointer and counter starts empty; the loop below relies on
  // avail_in starting at 0 to hand over the first piece.
  std::memset(&input, 0, sizeof input);
  // A non-null source makes the new RamDif read through it (the 23 conversion passes RamDif 12);
  // nullptr reads the reference directly.
  int r = OpenPatchToRamDif(&input, announcedSize, nullptr, source);
  if (r != 0) {
    PrintError("12", r);
    return nullptr;
  }
  Progress progress;
  uint64_t offered = 0;
  r = 0;
  // Pumps until the stage returns nonzero: 0 asks for more, a negative value is printed as an
  // error, a positive one is not. A new piece is offered only once the last one is consumed, and
  // once all patchSize bytes are consumed the loop breaks with r still 0. Example: a 300-byte
  // patch goes in as 128, 128 and 44 bytes.
  while (r == 0) {
    if (input.avail_in == 0) {
      if (offered == patchSize) break;
      const uint32_t n = uint32_t(std::min<uint64_t>(kStagePiece, patchSize - offered));
      input.next_in = patch + offered;
      input.avail_in = n;
      offered += n;
    }
    r = PumpPatchStage(&input);
    progress.Show(offered, patchSize);
  }
  if (r < 0) PrintError("12", r);
  // Erases the percentage that Progress left on the line.
  std::printf("\r    \r");
  RamDif* ramdif = nullptr;
  // The close runs even after a stage error; the caller treats a null RamDif as failure, while a
  // short total_in below only prints a warning.
  const int closed = ClosePatchToRamDif(&input, &ramdif, nullptr);
  if (closed != 0) PrintError("12", closed);
  if (input.total_in != patchSize) std::printf("size error\n");
  return ramdif;
}

// Expands `ramdif` against the reference into out[0, capacity).
AppliedPatch ExpandRamDif(RamDif* ramdif, const uint8_t* refBytes, uint64_t refSize, uint8_t* out,
                          uint64_t capacity, uint64_t expected) {
  // ok starts at 0, so the early return after a failed open reports failure with nothing produced.
  AppliedPatch expanded;
  DifReference ref{refBytes, refSize};
  ApplyDifContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.checksum = 1;
  ctx.reference_count = 1;
  // The expander gets exactly one reference, refBytes and refSize, through the context.
  ctx.references = &ref;
  int r = OpenRamDifBufferExpander(ramdif, &ctx);
  PrintError("11", r);
  if (r != 0) return expanded;
  Progress progress;
  r = 0;
  // Each call writes at out + total_out into the room left, at most 128 KiB; 1 ends the expansion,
  // 0 asks for more room, anything else stops. Example: capacity 300000 gives windows of 131072,
  // 131072 and 37856 bytes. A full buffer while the expander still returns 0 ends the loop with r
  // = 0.
  while (r == 0) {
    const uint64_t room = capacity - ctx.total_out;
    if (room == 0) break;
    ctx.next_out = out + ctx.total_out;
    ctx.avail_out = uint32_t(std::min<uint64_t>(kExpandWindow, room));
    r = ExpandRamDifToBuffer(&ctx);
    progress.Show(ctx.total_out, expected);
  }
  std::printf("\r    \r");
  // An r of 0 here means the buffer filled before the expander finished; it is printed as -1
  // because PrintError skips 0.
  if (r != 1) PrintError("12b", r == 0 ? -1 : r);
  const int closed = CloseRamDifExpander(&ctx, &expanded.adler);
  PrintError("13", closed);
  expanded.produced = ctx.total_out;
  // Success needs a finished expansion and a clean close; produced is set either way so callers
  // can print it.
  expanded.ok = r == 1 && closed == 0;
  return expanded;
}

bool SameBytes(const uint8_t* a, uint64_t aSize, const uint8_t* b, uint64_t bSize) {
  // Empty buffers compare equal without calling memcmp, which would otherwise be handed possibly
  // null pointers.
  return aSize == bSize && (aSize == 0 || std::memcmp(a, b, size_t(aSize)) == 0);
}

double Sec(uint32_t ms) { return ms / 1000.0; }

}  // namespace

int TestPatchRamDif(const uint8_t* oldBytes, uint64_t oldSize, const uint8_t* newBytes, uint64_t newSize,
                    int32_t blocksize) {
  std::printf("TestPatchRamDif: size org=%" PRIu64 ",new=%" PRIu64 ", compres param=%d\n", oldSize, newSize,
              blocksize);
  // Page-mode buffer reserved for the largest patch of newSize and grown in 32 KiB steps by the
  // builder.
  GrowingBuffer patch(true, ksw::selftest::PatchReserve(newSize, kPatchWindow), kPatchWindow);
  const BuiltPatch built = ksw::selftest::BuildPatchInMemory(oldBytes, oldSize, newBytes, newSize, blocksize, patch);
  std::printf("identical = %u\n", built.identical);
  if (!built.ok) {
    std::printf("none, patch is BAD, the patch could not be built\n");
    return 0;
  }
  std::printf("convert to RamDif\n");
  std::printf("\n00 %%");
  Stopwatch clock;
  const RamDifPtr ramdif(PatchToRamDif(patch.data(), built.size, newSize, nullptr));
  const uint32_t ms = clock.Milliseconds();
  std::printf("zephtrk test adler=%x, size=%" PRIu64 ", time = %u sec (%u msec)\n", built.adler, built.size, ms / 1000,
              ms);
  std::printf("\n\n");
  if (!ramdif.get()) return 0;
  // The extra room past newSize lets an expansion that overshoots the target show up as a larger
  // produced size instead of stopping exactly at newSize.
  const uint64_t capacity = newSize + 257;
  // Heap mode with no reservation, grown in 4 KiB steps and zero-filled.
  GrowingBuffer target(false, 0, 4096);
  if (!target.Ensure(capacity)) return 0;
  // The expected size only scales the progress percentage.
  const AppliedPatch expanded = ExpandRamDif(ramdif.get(), oldBytes, oldSize, target.data(), capacity, newSize);
  return ksw::selftest::ReportRebuilt(target.data(), expanded, newBytes, newSize, built.size, oldSize);
}

int DoTestPatchFileRamDif(const char* oldPath, const char* newPath, int32_t blocksize) {
  WholeFile oldFile, newFile;
  if (!oldFile.Open(WidenName(oldPath).c_str()) || !newFile.Open(WidenName(newPath).c_str())) return 0;
  return TestPatchRamDif(oldFile.data(), oldFile.size(), newFile.data(), newFile.size(), blocksize);
}

int TestPatchRamDif3(const uint8_t* bytes1, uint64_t size1, const uint8_t* bytes2, uint64_t size2,
                     const uint8_t* bytes3, uint64_t size3, int32_t blocksize) {
  Stopwatch clock;
  std::printf("TestPatchRamDif: size org=%" PRIu64 ",new=%" PRIu64 ", compres param=%d\n", size1, size2, blocksize);
  // 4096 bytes more than the two-file test reserves, in the same 32 KiB steps.
  GrowingBuffer patch12(true, ksw::selftest::PatchReserve(size2, kPatchWindow) + 4096, kPatchWindow);
  const BuiltPatch built12 = ksw::selftest::BuildPatchInMemory(bytes1, size1, bytes2, size2, blocksize, patch12);
  std::printf("Patch12 : identical = %u, size of patch=%" PRIu64 "\n", built12.identical, built12.size);
  std::printf("time for MakeDisk12 : %u msec (%f sec)\n", built12.milliseconds, Sec(built12.milliseconds));
  if (!built12.ok) {
    std::printf("none, patch is BAD, patch 12 could not be built\n");
    return 0;
  }
  std::printf("TestPatchRamDif: size org=%" PRIu64 ",new=%" PRIu64 ", compres param=%d\n\n", size2, size3, blocksize);
  GrowingBuffer patch23(true, ksw::selftest::PatchReserve(size3, kPatchWindow) + 4096, kPatchWindow);
  const BuiltPatch built23 = ksw::selftest::BuildPatchInMemory(bytes2, size2, bytes3, size3, blocksize, patch23);
  std::printf("Patch23 : identical = %u,size of patch=%" PRIu64 "\n", built23.identical, built23.size);
  std::printf("time for MakeDisk23 : %u msec (%f sec)\n", built23.milliseconds, Sec(built23.milliseconds));
  if (!built23.ok) {
    std::printf("none, patch is BAD, patch 23 could not be built\n");
    return 0;
  }

  std::printf("convert to RamDif 12\n");
  clock.Restart();
  RamDifPtr ramdif12, ramdif123;
  ramdif12.reset(PatchToRamDif(patch12.data(), built12.size, size2, nullptr));
  std::printf("time for Convert12 : %u msec (%f sec)\n", clock.Milliseconds(), Sec(clock.Milliseconds()));
  if (!ramdif12.get()) {
    std::printf("none, patch is BAD, patch 12 gives no RamDif\n");
    return 0;
  }
  std::printf("convert 23 to RamDif 123\n");
  clock.Restart();
  // Patch 23 is read through RamDif 12, so RamDif 123 describes file 3 in terms of file 1; both
  // RamDifs are kept until after the re-encoding below.
  ramdif123.reset(PatchToRamDif(patch23.data(), built23.size, size3, ramdif12.get()));
  std::printf("time for Convert23 : %u msec (%f sec)\n", clock.Milliseconds(), Sec(clock.Milliseconds()));
  std::printf("\n\n");
  if (!ramdif123.get()) {
    std::printf("none, patch is BAD, patch 23 gives no RamDif\n");
    return 0;
  }

  clock.Restart();
  const uint64_t capacity = size3 + 257;
  GrowingBuffer target(false, 0, 4096);
  if (!target.Ensure(capacity)) return 0;
  // Expanded against file 1 alone, the reference the composed RamDif was built on.
  const AppliedPatch expanded = ExpandRamDif(ramdif123.get(), bytes1, size1, target.data(), capacity, size3);
  // Only the common prefix is compared; a size mismatch alone already clears same. Example:
  // produced 1000 against size3 1002 compares 1000 bytes and fails even if they all match.
  const uint64_t common = std::min(expanded.produced, size3);
  bool same = expanded.produced == size3;
  uint32_t listed = 0;
  // Lists at most 100 differing offsets under a heading printed before the first; a size mismatch
  // clears same before the loop, so no heading appears then.
  for (uint64_t i = 0; i < common; ++i) {
    if (target.data()[i] == bytes3[i]) continue;
    if (same) std::printf("\n\n->Dif pos  list\n");
    same = false;
    std::printf("%07" PRIu64 " ", i);
    if (++listed >= 100) break;
  }
  if (listed) std::printf("\n");
  const long icmp = same ? 0 : 1;
  std::printf("size out=%" PRIu64 "\n", expanded.produced);
  std::printf("res cmp=%ld, adler=%x\n", icmp, expanded.adler);
  // The composed result's verdict is carried into the final verdict of the re-encoded patch.
  const bool composedGood = same && expanded.ok;
  if (composedGood) {
    std::printf("ok, patch is GOOD\n");
  } else {
    std::printf("none, patch is BAD, icmp=%ld, filesize3=%" PRIu64 ", total_out=%" PRIu64 "\n", icmp, size3,
                expanded.produced);
  }
  std::printf("time for Apply RamDif 123: %u msec (%f sec)\n", clock.Milliseconds(), Sec(clock.Milliseconds()));

  // RamDif 123 written as a patch of file 3 against file 1.
  std::printf("BuildPatch13: compres param=%d\n", blocksize);
  clock.Restart();
  GrowingBuffer patch13(true, ksw::selftest::PatchReserve(size3, kPatchWindow) + 4096, kPatchWindow);
  MakeDifContext writer;
  std::memset(&writer, 0, sizeof writer);
  // Re-encodes RamDif 123 as a patch of file 3 (size3 bytes) against file 1, with the test's block
  // size.
  int r = OpenRamDifPatchWriter(&writer, size3, ramdif123.get(), blocksize, 16);
  PrintError("1", r);
  bool written = r == 0;
  uint64_t size13 = 0;
  uint32_t idle = 0;  // calls in a row that produced nothing
  // Each round keeps 32 KiB of room after the bytes written so far and adds what total_out grew
  // by. 1 ends the loop as finished, any other nonzero result is error 2, and more than 1000 calls
  // in a row without output is error 3.
  while (written) {
    // In page mode this fails once the reservation is used up.
    if (!patch13.Ensure(size13 + kPatchWindow)) {
      std::printf("cannot grow the patch buffer past %" PRIu64 " bytes\n", patch13.capacity());
      written = false;
      break;
    }
    writer.next_out = patch13.data() + size13;
    writer.avail_out = kPatchWindow;
    const uint64_t before = writer.total_out;
    r = PumpPatchReencoder(&writer);
    size13 += writer.total_out - before;
    if (r == 1) break;
    if (r != 0) {
      PrintError("2", r);
      written = false;
    } else if (writer.total_out != before) {
      idle = 0;
    } else if (++idle > 1000) {
      PrintError("3", -1);  // the writer makes no progress
      written = false;
    }
  }
  // The close runs only without a writer error: r is still 0 after a growth or no-progress stop,
  // and 1 after a finished write.
  if (r == 0 || r == 1) {
    const int closed = CloseRamDifPatchWriter(&writer, nullptr);
    PrintError("4", closed);
    written = written && closed == 0;
  }
  std::printf("size of stream patch 13 = %" PRIu64 "\n", size13);
  std::printf("time build stream dif 13 : %u msec (%f sec)\n", clock.Milliseconds(), Sec(clock.Milliseconds()));
  // Both RamDifs are released here; the apply below needs only file 1 and patch 13.
  ramdif123.reset();
  ramdif12.reset();
  std::printf("\n\n");
  if (!written) {
    std::printf("none, patch is BAD, patch 13 could not be built\n");
    return 0;
  }

  std::printf("try apply stream dif 13\n");
  // A separate target buffer, so the composed result above cannot mask a failed apply.
  GrowingBuffer target13(false, 0, 4096);
  if (!target13.Ensure(capacity)) return 0;
  const AppliedPatch applied =
      ksw::selftest::ApplyPatchInMemory(bytes1, size1, patch13.data(), size13, target13.data(), capacity);
  // Checks the produced size against size3 and the bytes in one test.
  const bool same13 = SameBytes(target13.data(), applied.produced, bytes3, size3);
  const long icmp13 = same13 ? 0 : 1;
  std::printf("size in,out = %" PRIu64 ",%" PRIu64 ", size cpr,old = %" PRIu64 ",%" PRIu64 "\n", size3,
              applied.produced, size13, size1);
  std::printf("res cmp=%ld, adler=%x\n", icmp13, applied.adler);
  // GOOD needs patch 13 to rebuild file 3 and the composed RamDif to have been good as well.
  if (same13 && applied.ok && composedGood) {
    std::printf("ok, patch is GOOD, the patch size is %" PRIu64 " (%" PRIu64 " KB)\n", size13, size13 / 1024);
    return 1;
  }
  std::printf("none, patch is BAD, icmp=%ld, total_in=%" PRIu64 ", total_out=%" PRIu64 "\n", icmp13, size13,
              applied.produced);
  return 0;
}

int DoTestPatchFileRamDif3(const char* path1, const char* path2, const char* path3, int32_t blocksize) {
  WholeFile f1, f2, f3;
  // The mappings last until the test returns, because the WholeFile objects live in this frame.
  if (!f1.Open(WidenName(path1).c_str()) || !f2.Open(WidenName(path2).c_str()) || !f3.Open(WidenName(path3).c_str()))
    return 0;
  return TestPatchRamDif3(f1.data(), f1.size(), f2.data(), f2.size(), f3.data(), f3.size(), blocksize);
}
