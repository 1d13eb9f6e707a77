// Patch stages and sinks: patches turned into RamDifs, composed through earlier versions, re-encoded,
// written from a RamDif, and expanded into buffers or in place.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/patch/patch_reencoder.h"
#include "core/patch/patch_stage.h"
#include "core/patch/patch_to_ramdif.h"
#include "core/patch/ramdif_expander.h"
#include "patch/patch_test_util.h"
#include "patch/stage_patch_builder.h"
#include "support/test_support.h"

namespace {

using ksw::test::Bytes;
using ksw::test::HandCopy;
using ksw::test::HandInsert;
using ksw::test::HandPatch;

using ksw::RamDifPtr;

// Outcome of ToRamDif: the last pump result, the close result, the RamDif (empty when close
// fails), the three counters from close, and the bytes taken from the input. The tests below treat
// the counters as literal, same-position and moved bytes.
struct Converted {
  int pump = 0;   // last pump result
  int close = 0;  // ClosePatchToRamDif result
  RamDifPtr ramdif;
  uint64_t counts[3] = {};
  uint64_t consumed = 0;
};

// Turns (the first `cut` bytes of) a patch into a RamDif, offered in pieces of `piece` bytes, the way
// extraction does: push each piece until it is used up, then close.
Converted ToRamDif(const Bytes& patch, const Bytes* reference, RamDif* source, size_t piece = 128,
                   size_t cut = SIZE_MAX) {
  Converted c;
  // A cut shorter than the patch simulates truncation. The size announced at open is the cut size,
  // not the full patch size.
  const size_t size = std::min(cut, patch.size());
  // With a reference in memory, copy bounds can be checked and moved copies become literals.
  // Without one, the open gets a null reference.
  DifReference ref{reference ? reference->data() : nullptr, reference ? reference->size() : 0};
  PatchStageInput in{};
  EXPECT_EQ(OpenPatchToRamDif(&in, size, reference ? &ref : nullptr, source), 0);
  // Feeding stops at the first non-zero pump result, so after an error the rest of the patch stays
  // unread.
  for (size_t fed = 0; fed < size && c.pump == 0;) {
    in.next_in = patch.data() + fed;
    in.avail_in = uint32_t(std::min(piece, size - fed));
    fed += in.avail_in;
    while (in.avail_in > 0 && c.pump == 0) c.pump = PumpPatchStage(&in);
  }
  if (c.pump == 0) c.pump = PumpPatchStage(&in);  // one call without input, as after the last piece
  c.consumed = in.total_in;
  RamDif* out = nullptr;
  // The tests below expect out to stay null when close fails, so c.ramdif is then empty.
  c.close = ClosePatchToRamDif(&in, &out, c.counts);
  c.ramdif.reset(out);
  return c;
}

struct Expanded {
  int result = 0;
  Bytes bytes;
  uint32_t adler = 0;
};

// Expands against one reference, gathering each window's output until the result is non-zero. The
// final result is kept for the caller.
Expanded ExpandToBuffer(RamDif* r, const Bytes& reference, uint32_t window = 1 << 17) {
  Expanded e;
  DifReference ref{reference.data(), reference.size()};
  ApplyDifContext out{};
  out.reference_count = 1;
  out.references = &ref;
  // 1 is the Adler-32 start value. The tests compare the result with adler32_z(1, ...) of the
  // target.
  out.checksum = 1;
  EXPECT_EQ(OpenRamDifBufferExpander(r, &out), 0);
  Bytes buf(window);
  do {
    out.next_out = buf.data();
    out.avail_out = window;
    e.result = ExpandRamDifToBuffer(&out);
    // Only the filled part of the window, window - avail_out bytes, is kept.
    e.bytes.insert(e.bytes.end(), buf.begin(), buf.begin() + (window - out.avail_out));
  } while (e.result == 0);
  // Close hands back the running checksum.
  EXPECT_EQ(CloseRamDifExpander(&out, &e.adler), 0);
  return e;
}

// Expands in place inside `buffer` (the reference, already sized to the target) in windows.
int ExpandInPlace(RamDif* r, Bytes& buffer, uint32_t window, bool* wroteAny) {
  // The in-place expander gets no reference: copies are read from the buffer being rewritten.
  ApplyDifContext out{};
  EXPECT_EQ(OpenRamDifInPlaceExpander(r, &out), 0);
  int rc;
  *wroteAny = false;
  do {
    // next_out follows total_out, so each call resumes where the last one stopped. The last window
    // shrinks to the bytes that remain.
    out.next_out = buffer.data() + out.total_out;
    out.avail_out = uint32_t(std::min<uint64_t>(window, buffer.size() - out.total_out));
    uint32_t wrote = 0;
    rc = ExpandRamDifInPlace(&out, &wrote);
    *wroteAny = *wroteAny || wrote;
  } while (rc == 0);
  EXPECT_EQ(CloseRamDifExpander(&out, nullptr), 0);
  return rc;
}

struct Reencoded {
  int result = 0;
  int close = 0;
  Bytes patch;
  uint64_t counts[3] = {};
};

// Runs an opened re-encoder to its end, feeding `input` in pieces and draining small windows.
Reencoded RunReencoder(MakeDifContext& w, int openResult, const Bytes& input, size_t piece = 1000,
                       uint32_t window = 777) {
  Reencoded r;
  // An open failure is returned as the result without pumping.
  if ((r.result = openResult) != 0) return r;
  size_t fed = 0;
  Bytes out(window);
  // The guard bounds the loop, so a re-encoder that never finishes fails the test instead of
  // hanging it.
  for (int guard = 0; guard < 10000000; ++guard) {
    // A new piece is offered only once the previous one is used up.
    if (w.avail_in == 0 && fed < input.size()) {
      w.next_in = input.data() + fed;
      w.avail_in = uint32_t(std::min(piece, input.size() - fed));
      fed += w.avail_in;
    }
    w.next_out = out.data();
    w.avail_out = window;
    r.result = PumpPatchReencoder(&w);
    r.patch.insert(r.patch.end(), out.begin(), out.begin() + (window - w.avail_out));
    if (r.result != 0) break;
  }
  // This one close is used for both the re-encoder and the RamDif writer, and fills the three
  // counters.
  r.close = CloseRamDifPatchWriter(&w, r.counts);
  return r;
}

// Three versions of a text with edits, moves and a shrink, so the patches have inserts and copies
// from the same and from other positions.
struct Versions {
  Bytes v0, v1, v2;
};

// v1 and v2 each apply twenty random overwrites, duplications or deletions to the previous
// version. v2 then also loses its last tenth.
Versions MakeVersions(size_t size, uint32_t seed) {
  Versions v;
  v.v0 = ksw::test::TextBytes(size, seed);
  std::mt19937 rng(seed);
  auto edit = [&rng](Bytes b) {
    for (int i = 0; i < 20; ++i) {
      const size_t at = rng() % b.size();
      // n is clipped so the overwrite or deletion stays inside b.
      const size_t n = std::min<size_t>(1 + rng() % 300, b.size() - at);
      switch (rng() % 3) {
        case 0:  // overwrite
          for (size_t k = 0; k < n; ++k) b[at + k] = uint8_t(rng());
          break;
        case 1: {  // insert a copy of another stretch
          // from is chosen so the duplicated stretch lies wholly inside b.
          const size_t from = rng() % (b.size() - n);
          Bytes piece(b.begin() + from, b.begin() + from + n);
          b.insert(b.begin() + at, piece.begin(), piece.end());
          break;
        }
        default:  // delete
          b.erase(b.begin() + at, b.begin() + at + n);
      }
    }
    return b;
  };
  v.v1 = edit(v.v0);
  v.v2 = edit(v.v1);
  v.v2.resize(v.v2.size() - v.v2.size() / 10);
  return v;
}

// Makes a patch with the test patch writer at the given ratio.
Bytes Patch(const Bytes& from, const Bytes& to, int ratio = 9) {
  const CompressionParam param = ksw::test::patch::Param(ratio);
  auto made = ksw::test::patch::MakePatch(from, to, &param);
  EXPECT_EQ(made.result, 0);
  return made.patch;
}

// The 64-byte buffer is shrunk to the length that MakeDifStFileIdentical reports.
Bytes IdenticalPatch(uint64_t size) {
  Bytes p(64);
  p.resize(MakeDifStFileIdentical(p.data(), uint32_t(p.size()), size));
  return p;
}

}  // namespace

TEST(PatchToRamDif, PatchExpandsBackToItsTarget) {
  const Versions v = MakeVersions(300000, 3);
  const Bytes p01 = Patch(v.v0, v.v1);
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory);
    // Without a reference, moved copies stay copies in the RamDif.
    Converted c = ToRamDif(p01, inMemory ? &v.v0 : nullptr, nullptr);
    ASSERT_EQ(c.close, 0);
    ASSERT_TRUE(c.ramdif);
    EXPECT_EQ(c.pump, 0);  // the RamDif sink never reports the end: the caller closes
    EXPECT_EQ(c.consumed, p01.size());
    EXPECT_EQ(c.ramdif->total, v.v1.size());
    EXPECT_EQ(c.counts[0] + c.counts[1] + c.counts[2], v.v1.size());
    EXPECT_EQ(c.counts[0], c.ramdif->literalBytes);
    if (inMemory) EXPECT_EQ(c.counts[2], 0u);  // moved copies became literals
    const Expanded e = ExpandToBuffer(c.ramdif.get(), v.v0, 1000);
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.bytes, v.v1);
    // The checksum from the expander equals Adler-32 over the target bytes.
    EXPECT_EQ(e.adler, adler32_z(1, v.v1.data(), v.v1.size()));
  }
}

TEST(PatchToRamDif, ComposedPatchesGiveTheLastVersionFromTheFirst) {
  const Versions v = MakeVersions(400000, 11);
  const Bytes p01 = Patch(v.v0, v.v1), p12 = Patch(v.v1, v.v2);
  // r01 maps v0 to v1. Giving it as the source makes the copies of p12 resolve through it into
  // copies of v0.
  Converted r01 = ToRamDif(p01, nullptr, nullptr);
  ASSERT_EQ(r01.close, 0);
  Converted r012 = ToRamDif(p12, nullptr, r01.ramdif.get());
  ASSERT_EQ(r012.close, 0);
  EXPECT_EQ(r012.ramdif->total, v.v2.size());
  // The composed RamDif is expanded against v0, not v1.
  EXPECT_EQ(ExpandToBuffer(r012.ramdif.get(), v.v0).bytes, v.v2);

  // The same, with the first version in memory: only same-position copies and literals remain, and
  // the result expands in place inside a copy of v0.
  Converted r012m = ToRamDif(p12, &v.v0, r01.ramdif.get());
  ASSERT_EQ(r012m.close, 0);
  // With v0 in memory, every moved copy became a literal.
  EXPECT_EQ(r012m.ramdif->otherPosBytes, 0u);
  Bytes buffer = v.v0;
  // In-place expansion needs the buffer sized to the target; its head still holds v0.
  buffer.resize(v.v2.size());
  bool wrote;
  EXPECT_EQ(ExpandInPlace(r012m.ramdif.get(), buffer, 4096, &wrote), 1);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(buffer, v.v2);
}

TEST(PatchToRamDif, IdenticalVersionsGiveOneSamePositionCopy) {
  const Bytes v0 = ksw::test::TextBytes(50000, 2);
  // Tries both the dedicated identical-file patch and an ordinary patch from v0 to itself.
  for (const Bytes& patch : {IdenticalPatch(v0.size()), Patch(v0, v0)}) {
    Converted c = ToRamDif(patch, &v0, nullptr);
    ASSERT_EQ(c.close, 0);
    // Only the short identical-file patch is held to a single operation.
    if (patch.size() < 20) EXPECT_EQ(c.ramdif->segments[0].opCount, 1u);  // the identical-file patch
    EXPECT_EQ(c.counts[0], 0u);
    // All bytes count as same-position copies.
    EXPECT_EQ(c.counts[1], v0.size());
    EXPECT_EQ(c.counts[2], 0u);
    uint32_t literal;
    uint64_t length, source;
    const uint8_t* bytes;
    EXPECT_EQ(ReadRamDifRun(c.ramdif.get(), 0, ~uint64_t(0), 16384, &literal, &length, &source, &bytes), 1);
    EXPECT_EQ(literal, 0u);
    EXPECT_EQ(source, 0u);
    EXPECT_EQ(length, v0.size());
    Bytes buffer = v0;
    bool wrote;
    EXPECT_EQ(ExpandInPlace(c.ramdif.get(), buffer, 1 << 17, &wrote), 1);
    EXPECT_FALSE(wrote);  // nothing to write back
  }
  // A zero-size identical patch gives an empty RamDif whose expansion ends at once.
  Converted empty = ToRamDif(IdenticalPatch(0), nullptr, nullptr);
  ASSERT_EQ(empty.close, 0);
  EXPECT_EQ(empty.ramdif->total, 0u);
  EXPECT_EQ(ExpandToBuffer(empty.ramdif.get(), v0).result, 1);
}

TEST(PatchToRamDif, MovedCopiesBecomeLiteralsOverAReferenceInMemory) {
  const Bytes v0 = ksw::test::RandomBytes(1000, 4);
  // The output positions run 0, 100, 150 and 153. The first and last copies are same position (100
  // + 10 = 110), the copy from 500 is moved (50), and the insert adds 3 literal bytes.
  const Bytes patch = HandPatch({HandCopy(0, 100), HandCopy(500, 50), HandInsert({1, 2, 3}), HandCopy(153, 10)});
  Bytes want(v0.begin(), v0.begin() + 100);
  want.insert(want.end(), v0.begin() + 500, v0.begin() + 550);
  want.insert(want.end(), {1, 2, 3});
  want.insert(want.end(), v0.begin() + 153, v0.begin() + 163);

  Converted plain = ToRamDif(patch, nullptr, nullptr);
  ASSERT_EQ(plain.close, 0);
  EXPECT_EQ(plain.counts[0], 3u);
  EXPECT_EQ(plain.counts[1], 110u);
  EXPECT_EQ(plain.counts[2], 50u);
  Bytes buffer = v0;
  buffer.resize(want.size());
  bool wrote;
  // The in-place expander refuses a moved copy.
  EXPECT_EQ(ExpandInPlace(plain.ramdif.get(), buffer, 64, &wrote), -101);  // a copy from elsewhere

  Converted mem = ToRamDif(patch, &v0, nullptr);
  ASSERT_EQ(mem.close, 0);
  // With v0 in memory, the 50 moved bytes became literals: 3 + 50 = 53.
  EXPECT_EQ(mem.counts[0], 53u);
  EXPECT_EQ(mem.counts[1], 110u);
  EXPECT_EQ(mem.counts[2], 0u);
  buffer = v0;
  buffer.resize(want.size());
  // Now only same-position copies and literals remain, so in-place expansion succeeds.
  EXPECT_EQ(ExpandInPlace(mem.ramdif.get(), buffer, 64, &wrote), 1);
  EXPECT_EQ(buffer, want);
}

TEST(PatchToRamDif, CopiesOutsideTheirReferenceAreDamage) {
  const Bytes v0 = ksw::test::RandomBytes(1000, 4);
  // r01 is a 600-byte version used as the source version in the last two cases.
  Converted r01 = ToRamDif(HandPatch({HandCopy(0, 600)}), nullptr, nullptr);
  ASSERT_EQ(r01.close, 0);
  struct Case {
    const char* what;
    Bytes patch;
    bool inMemory;
    bool throughSource;
  };
  // Each case ends one byte or more past its bound: 990 + 11 and 995 + 6 reach 1001 against 1000
  // bytes. The far copy overflows, and 590 + 11 and 600 + 1 reach 601 against 600.
  const Case cases[] = {
      {"past the reference in memory", HandPatch({HandCopy(990, 11)}), true, false},
      {"same position past the reference", HandPatch({HandInsert(Bytes(995, 7)), HandCopy(995, 6)}), true, false},
      {"far past the reference", HandPatch({HandCopy(~uint64_t(0) - 3, 3)}), true, false},
      {"past the source version", HandPatch({HandCopy(590, 11)}), false, true},
      {"at the source version's end", HandPatch({HandCopy(600, 1)}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Converted out = ToRamDif(c.patch, c.inMemory ? &v0 : nullptr, c.throughSource ? r01.ramdif.get() : nullptr);
    // Damage surfaces from the pump and from close, and no RamDif is handed out.
    EXPECT_EQ(out.pump, -101);
    EXPECT_EQ(out.close, -101);
    EXPECT_FALSE(out.ramdif);
  }
  // A RamDif whose copies pass the reference it is expanded against.
  Converted far = ToRamDif(HandPatch({HandCopy(900, 200)}), nullptr, nullptr);
  ASSERT_EQ(far.close, 0);
  EXPECT_EQ(ExpandToBuffer(far.ramdif.get(), v0).result, -101);
}

// Any patch fed in 128-byte pieces and cut at any piece boundary gives no RamDif.
TEST(PatchToRamDif, TruncatedPatchesNeverYieldARamDif) {
  const Versions v = MakeVersions(60000, 5);
  // The patches cover two compression ratios, identical-file patches of full and zero size, and a
  // hand-built patch.
  const Bytes patches[] = {Patch(v.v0, v.v1), Patch(v.v0, v.v1, 1), IdenticalPatch(v.v0.size()), IdenticalPatch(0),
                           HandPatch({HandInsert(ksw::test::RandomBytes(3000, 1)), HandCopy(5, 5)})};
  for (const Bytes& patch : patches) {
    SCOPED_TRACE(patch.size());
    // Every cut on a 128-byte boundary, including 0, must fail at close.
    for (size_t cut = 0; cut < patch.size(); cut += 128) {
      Converted c = ToRamDif(patch, &v.v0, nullptr, 128, cut);
      EXPECT_EQ(c.close, -101) << "cut at " << cut;
      EXPECT_FALSE(c.ramdif);
    }
    // Two more cuts that fall off the 128-byte boundaries are checked.
    for (size_t cut : {patch.size() - 1, patch.size() / 2 + 1}) {
      if (cut == 0 || cut >= patch.size()) continue;
      EXPECT_EQ(ToRamDif(patch, &v.v0, nullptr, 128, cut).close, -101) << "cut at " << cut;
    }
    // The whole patch succeeds, so the failures above come from the cuts alone.
    EXPECT_EQ(ToRamDif(patch, &v.v0, nullptr, 128).close, 0);
    Bytes longer = patch;
    longer.push_back(0x88);  // a byte behind the end belongs to no block
    EXPECT_EQ(ToRamDif(longer, &v.v0, nullptr, 128).close, -101);
  }
}

namespace {

// A sink that records what it is given and pauses on every other question.
struct RecordingSink {
  Bytes out;  // expanded against `reference`
  const Bytes* reference;
  // Counts calls to End so it can alternate its answers.
  int asked = 0;
  // When non-zero, Literal returns this code instead of recording.
  int failLiteralWith = 0;
  static int Literal(void* o, const uint8_t* b, uint32_t n) {
    auto* s = static_cast<RecordingSink*>(o);
    if (s->failLiteralWith) return s->failLiteralWith;
    s->out.insert(s->out.end(), b, b + n);
    return 0;
  }
  static int Copy(void* o, uint64_t source, uint64_t n) {
    auto* s = static_cast<RecordingSink*>(o);
    // Copies are expanded against reference at their source.
    s->out.insert(s->out.end(), s->reference->begin() + source, s->reference->begin() + source + n);
    return 0;
  }
  static int End(void* o, uint32_t flag) {
    auto* s = static_cast<RecordingSink*>(o);
    return ++s->asked % 2 == 0 ? 1 : 0;  // pause or "not finished" every other time
  }
};

}  // namespace

TEST(PatchStage, PausesResumeWhereTheyStoppedAndSinkFailuresEndThePump) {
  const Versions v = MakeVersions(100000, 9);
  const Bytes p01 = Patch(v.v0, v.v1), p12 = Patch(v.v1, v.v2);
  Converted r01 = ToRamDif(p01, nullptr, nullptr);
  ASSERT_EQ(r01.close, 0);

  RecordingSink rec{{}, &v.v0};
  const PatchSink sink{&rec, RecordingSink::Literal, RecordingSink::Copy, RecordingSink::End, 100};
  PatchStageInput in{};
  // The stage is opened with this sink and r01 as the source version, so the copies the sink sees
  // refer to v0, the recorder's reference.
  ASSERT_EQ(OpenPatchStage(&in, &sink, 0, nullptr, r01.ramdif.get()), 0);
  in.next_in = p12.data();
  in.avail_in = uint32_t(p12.size());
  int rc = 0, calls = 0;
  while ((rc = PumpPatchStage(&in)) == 0) ASSERT_LT(++calls, 10000000);
  // The pump stops on 1 once the patch is done.
  EXPECT_EQ(rc, 1);
  // The alternating End answers made the pump return many times before the end.
  EXPECT_GT(calls, 10);
  uint64_t counts[3];
  EXPECT_EQ(ClosePatchStage(in.stage, counts), 0);
  // The recorded output equals v2.
  EXPECT_EQ(rec.out, v.v2);
  EXPECT_EQ(counts[0] + counts[1] + counts[2], v.v2.size());

  // This sink fails its first literal with -7.
  RecordingSink failing{{}, &v.v1, 0, -7};
  const PatchSink failSink{&failing, RecordingSink::Literal, RecordingSink::Copy, RecordingSink::End, 100};
  PatchStageInput in2{};
  ASSERT_EQ(OpenPatchStage(&in2, &failSink, 0, nullptr, nullptr), 0);
  in2.next_in = p12.data();
  in2.avail_in = uint32_t(p12.size());
  while ((rc = PumpPatchStage(&in2)) == 0) {
  }
  // The sink's own failure code ends the pump and is passed up unchanged.
  EXPECT_EQ(rc, -7);
  // The stage must still be closed after a failure.
  ClosePatchStage(in2.stage, nullptr);
}

TEST(PatchReencoder, ReencodedPatchesApplyWithThePatchReader) {
  const Versions v = MakeVersions(300000, 21);
  const Bytes p01 = Patch(v.v0, v.v1), p12 = Patch(v.v1, v.v2);
  Converted r01 = ToRamDif(p01, nullptr, nullptr);
  ASSERT_EQ(r01.close, 0);

  for (int ratio : {1, 9, 21, 175, 235}) {
    SCOPED_TRACE(ratio);
    // Same reference, other compression.
    MakeDifContext w{};
    // No source version, so the re-encoded patch still maps v1 to v2.
    Reencoded same = RunReencoder(w, OpenPatchReencoder(&w, p12.size(), nullptr, ratio, 4), p12);
    ASSERT_EQ(same.result, 1);
    EXPECT_EQ(same.close, 0);
    // The whole input patch was consumed.
    EXPECT_EQ(w.total_in, p12.size());
    auto applied = ksw::test::patch::ApplyPatch(v.v1, same.patch);
    EXPECT_EQ(applied.result, 1);
    EXPECT_EQ(applied.target, v.v2);

    // Through the version in memory: a patch from v0 straight to v2.
    MakeDifContext w2{};
    // Through r01 the output becomes a patch from v0 straight to v2.
    Reencoded composed = RunReencoder(w2, OpenPatchReencoder(&w2, p12.size(), r01.ramdif.get(), ratio, 16), p12);
    ASSERT_EQ(composed.result, 1);
    applied = ksw::test::patch::ApplyPatch(v.v0, composed.patch);
    EXPECT_EQ(applied.result, 1);
    EXPECT_EQ(applied.target, v.v2);
  }

  // A re-encoder fed a truncated patch fails instead of waiting for ever.
  MakeDifContext w{};
  const Bytes cut(p12.begin(), p12.begin() + p12.size() / 2);
  // Half a patch is fed with an announced size of 0.
  Reencoded truncated = RunReencoder(w, OpenPatchReencoder(&w, 0, nullptr, 9, 16), cut);
  EXPECT_EQ(truncated.result, -101);
  EXPECT_EQ(truncated.close, -101);
}

TEST(PatchReencoder, RamDifPatchWriterWritesTheVersionAgainstItsReference) {
  const Versions v = MakeVersions(300000, 31);
  Converted r01 = ToRamDif(Patch(v.v0, v.v1), nullptr, nullptr);
  Converted r012 = ToRamDif(Patch(v.v1, v.v2), nullptr, r01.ramdif.get());
  ASSERT_EQ(r012.close, 0);
  MakeDifContext w{};
  // The writer takes no input: everything comes from the RamDif, drained in 32768-byte windows.
  Reencoded p02 = RunReencoder(w, OpenRamDifPatchWriter(&w, v.v2.size(), r012.ramdif.get(), 9, 16), {}, 0, 32768);
  ASSERT_EQ(p02.result, 1);
  EXPECT_EQ(p02.close, 0);
  // The counters add up to the target size.
  EXPECT_EQ(p02.counts[0] + p02.counts[1] + p02.counts[2], v.v2.size());
  auto applied = ksw::test::patch::ApplyPatch(v.v0, p02.patch);
  EXPECT_EQ(applied.result, 1);
  EXPECT_EQ(applied.target, v.v2);

  // One literal run of 10 bytes: the only instruction is an insert of 10.
  RamDifPtr ten(CreateRamDif(10));
  const Bytes lit = ksw::test::RandomBytes(10, 8);
  ASSERT_EQ(AppendRamDifLiteral(ten.get(), lit.data(), 10), 0);
  ASSERT_EQ(ksw::FinaliseRamDif(ten.get()), 0);
  MakeDifContext w2{};
  Reencoded p = RunReencoder(w2, OpenRamDifPatchWriter(&w2, 10, ten.get(), 9, 16), {});
  ASSERT_EQ(p.result, 1);
  const auto channels = ksw::test::patch::SplitChannels(p.patch);
  ASSERT_TRUE(channels.ok);
  // The code channel holds a single byte and the literal channel the ten bytes.
  EXPECT_EQ(channels.ch[0], Bytes{0x0A});
  EXPECT_EQ(channels.ch[1], lit);

  // Asking for more than the version holds copies past its end: damaged.
  MakeDifContext w3{};
  // Asking for 11 bytes from a 10-byte version is refused as damage.
  Reencoded over = RunReencoder(w3, OpenRamDifPatchWriter(&w3, 11, ten.get(), 9, 16), {});
  EXPECT_EQ(over.result, -101);
}

TEST(PatchReencoder, ChannelCodecsThatCannotStartFailTheOpen) {
  RamDifPtr r(CreateRamDif(0));
  ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
  for (int ratio : {30, 250}) {  // gaps in the ratio table: below xz, between two LZHAM ranges
    SCOPED_TRACE(ratio);
    MakeDifContext w{};
    EXPECT_EQ(OpenPatchReencoder(&w, 0, nullptr, ratio, 16), -101);
    // A failed open leaves no state behind.
    EXPECT_EQ(w.state, nullptr);
    EXPECT_EQ(OpenRamDifPatchWriter(&w, 0, r.get(), ratio, 16), -101);
    EXPECT_EQ(w.state, nullptr);
  }
  MakeDifContext w{};
  EXPECT_EQ(OpenRamDifPatchWriter(&w, 0, nullptr, 9, 16), -101);  // no version to write
  RamDifPtr writable(CreateRamDif(0));
  EXPECT_EQ(OpenRamDifPatchWriter(&w, 0, writable.get(), 9, 16), -101);  // not finalised
}

// Chains of several patches composed one on top of the other, with small literal buffers and odd
// windows, always rebuild the last version from the first, also as one re-encoded patch.
TEST(PatchToRamDif, LongChainsComposeForManySeeds) {
  for (uint32_t seed = 40; seed < 52; ++seed) {
    SCOPED_TRACE(seed);
    // The first version's length depends on the seed, so each seed gives different sizes.
    std::vector<Bytes> versions{ksw::test::TextBytes(20000 + seed * 977, seed)};
    for (int i = 0; i < 4; ++i) {
      const Bytes fresh = ksw::test::RandomBytes(200, seed * 10 + i);
      Bytes b = versions.back();
      std::mt19937 rng(seed * 100 + i);
      for (int k = 0; k < 30; ++k) {
        const size_t at = rng() % b.size();
        if (rng() % 2) {
          // Inserts up to 199 bytes taken from fresh.
          b.insert(b.begin() + at, fresh.begin(), fresh.begin() + (rng() % 200));
        } else {
          // Deletes up to 199 bytes, clipped at the end of b.
          b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + rng() % 200));
        }
      }
      versions.push_back(b);
    }
    // The first patch is fed in pieces of 1 to 7 bytes.
    Converted chain = ToRamDif(Patch(versions[0], versions[1]), nullptr, nullptr, 1 + seed % 7);
    ASSERT_EQ(chain.close, 0);
    for (size_t i = 2; i < versions.size(); ++i) {
      // The ratio alternates between 1 and 9. Each patch is composed on the chain, so the chain
      // always maps versions[0] to versions[i].
      Converted next = ToRamDif(Patch(versions[i - 1], versions[i], i % 2 ? 9 : 1), nullptr, chain.ramdif.get(), 128);
      ASSERT_EQ(next.close, 0) << i;
      // The previous RamDif is released here, so the composed one is expanded after its source
      // version is gone.
      chain = std::move(next);
      // The expansion window of 1 + seed bytes gives small, odd sizes.
      ASSERT_EQ(ExpandToBuffer(chain.ramdif.get(), versions[0], 1 + seed).bytes, versions[i]) << i;
    }
    MakeDifContext w{};
    Reencoded whole =
        RunReencoder(w, OpenRamDifPatchWriter(&w, versions.back().size(), chain.ramdif.get(), 9, 1), {}, 0, 100);
    ASSERT_EQ(whole.result, 1);
    EXPECT_EQ(ksw::test::patch::ApplyPatch(versions[0], whole.patch).target, versions.back());
  }
}
