// Versions in memory: operation encoding, segments and their indexes, seeking and reading runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/patch/ramdif.h"
#include "patch/patch_test_util.h"
#include "support/test_support.h"

namespace {

using ksw::test::Bytes;
using ksw::RamDifPtr;

// The RamDifPtr wrapper frees the RamDif when the test ends. The announced value is stored as
// announcedSize, as checked further down.
RamDifPtr NewRamDif(uint64_t announced = 0) {
  RamDif* r = CreateRamDif(announced);
  EXPECT_NE(r, nullptr);
  return RamDifPtr(r);
}

// Returns the encoded bytes written so far into one segment, which is the used prefix of its
// buffer.
Bytes SegmentBytes(const RamDif* r, uint32_t segment = 0) {
  const RamDifSegment& s = r->segments[segment];
  return Bytes(s.bytes, s.bytes + s.used);
}

// Expands a finalised RamDif against `reference` by reading runs with the given limits.
Bytes Expand(RamDif* r, const Bytes& reference, uint64_t maxCopy, uint32_t maxLiteral) {
  Bytes out;
  uint64_t position = 0;
  // Each run is either literal bytes stored in the RamDif or a copy of reference[source, source +
  // length). Return code 1 marks the run that reaches the total, and 0 means more runs follow.
  for (;;) {
    uint32_t literal;
    uint64_t length, source;
    const uint8_t* bytes;
    const int rc = ReadRamDifRun(r, position, maxCopy, maxLiteral, &literal, &length, &source, &bytes);
    EXPECT_GE(rc, 0);
    if (rc < 0) break;
    if (literal) {
      EXPECT_LE(length, maxLiteral);
      out.insert(out.end(), bytes, bytes + length);
    } else {
      EXPECT_LE(length, maxCopy);
      EXPECT_LE(source + length, reference.size());
      out.insert(out.end(), reference.begin() + source, reference.begin() + source + length);
    }
    position += length;
    // The last run is appended before breaking, so a run that ends exactly at the total is not
    // lost. An empty RamDif returns 1 with length 0 on the first call.
    if (rc == 1) break;
    // A run that is not the last must advance the position, or this loop would never end.
    EXPECT_GT(length, 0u);
  }
  return out;
}

}  // namespace

TEST(RamDifEncoding, OperationsAreEncodedByteForByte) {
  struct Case {
    const char* what;
    bool literal;
    uint64_t source, length;
    Bytes header;  // the operation's bytes before any literal bytes
  };
  // Each header is the exact encoding expected. For a literal, the data follows the header in the
  // segment; a copy carries no data.
  const Case cases[] = {
      {"literal 1", true, 0, 1, {0x00}},
      {"literal 63", true, 0, 63, {0xF8}},
      {"literal 64", true, 0, 64, {0x02, 0x40}},
      {"literal 300", true, 0, 300, {0x06, 0x2C, 0x01}},
      {"copy 1 from 0", false, 0, 1, {0x01, 0x01, 0x00}},
      {"copy 70000 from 2^36", false, uint64_t(1) << 36, 70000, {0x45, 0x70, 0x11, 0x01, 0, 0, 0, 0, 0x10}},
      {"copy 256 from 2^64-257", false, ~uint64_t(0) - 256, 256,
       {0x73, 0x00, 0x01, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RamDifPtr r = NewRamDif();
    // Only literals use these bytes; for copies only the length matters.
    const Bytes data = ksw::test::RandomBytes(c.length, 5);
    ASSERT_EQ(c.literal ? AppendRamDifLiteral(r.get(), data.data(), uint32_t(c.length))
                        : AppendRamDifCopy(r.get(), c.source, c.length),
              0);
    Bytes expected = c.header;
    if (c.literal) expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(SegmentBytes(r.get()), expected);
    // A single operation makes the total equal to its length and counts as one operation.
    EXPECT_EQ(r->total, c.length);
    EXPECT_EQ(r->segments[0].opCount, 1u);
  }
}

TEST(RamDifEncoding, CountersSplitSameAndOtherPositionCopies) {
  RamDifPtr r = NewRamDif();
  const Bytes lit(10, 'x');
  ASSERT_EQ(AppendRamDifCopy(r.get(), 0, 100), 0);        // same position
  ASSERT_EQ(AppendRamDifLiteral(r.get(), lit.data(), 10), 0);
  ASSERT_EQ(AppendRamDifCopy(r.get(), 110, 5), 0);        // same position again
  ASSERT_EQ(AppendRamDifCopy(r.get(), 0, 7), 0);          // moved
  ASSERT_EQ(AppendRamDifLiteral(r.get(), nullptr, 0), 0);  // nothing
  EXPECT_EQ(r->literalBytes, 10u);
  // Same position: 100 from the first copy plus 5 from the copy of 110. That copy starts at output
  // position 110 (100 copied plus 10 literal bytes), so it counts as same position too.
  EXPECT_EQ(r->samePosBytes, 105u);
  // The copy from 0 starts at output position 115, so its 7 bytes count as moved.
  EXPECT_EQ(r->otherPosBytes, 7u);
  EXPECT_EQ(r->total, 122u);
  // The empty literal adds no operation, which leaves four.
  EXPECT_EQ(r->segments[0].opCount, 4u);
}

TEST(RamDifSegments, CopyAcrossBoundaryIsTwoOperationsReadAsOneRun) {
  const uint64_t span = ksw::kRamDifSegmentSpan;
  RamDifPtr r = NewRamDif();
  const Bytes lit(span - 100, 'a');
  ASSERT_EQ(AppendRamDifLiteral(r.get(), lit.data(), uint32_t(lit.size())), 0);
  ASSERT_EQ(AppendRamDifCopy(r.get(), 5000, 300), 0);  // 100 bytes end segment 0, 200 begin segment 1
  ASSERT_EQ(r->segmentCount, 2u);
  // Segment 0 covers exactly one span: span - 100 literal bytes plus the first 100 copied bytes.
  EXPECT_EQ(r->segments[0].covered, span);
  // Segment 0 holds the literal and the first part of the split copy.
  EXPECT_EQ(r->segments[0].opCount, 2u);
  EXPECT_EQ(r->segments[1].covered, 200u);
  EXPECT_EQ(SegmentBytes(r.get(), 1), (Bytes{0x11, 200, 0xEC, 0x13}));  // copy 200 from 5100
  EXPECT_EQ(r->otherPosBytes, 300u);

  // Appends still work before finalising. This adds a one-byte copy from 1 at output position span
  // + 200.
  EXPECT_EQ(AppendRamDifCopy(r.get(), 1, 1), 0);
  ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
  EXPECT_EQ(AppendRamDifCopy(r.get(), 1, 1), -101);  // finalised: read-only

  uint32_t literal;
  uint64_t length, source;
  const uint8_t* bytes;
  // Reading from the copy's start joins both halves across the segment boundary, because the
  // second half continues the first half's source. The unlimited maxCopy means nothing cuts the
  // run.
  EXPECT_EQ(ReadRamDifRun(r.get(), span - 100, ~uint64_t(0), 16384, &literal, &length, &source, &bytes), 0);
  EXPECT_EQ(literal, 0u);
  EXPECT_EQ(source, 5000u);
  EXPECT_EQ(length, 300u);  // one run across the boundary; the next copy does not continue it
  // Starting 50 bytes into the copy shifts the source to 5000 + 50 = 5050 and leaves 300 - 50 =
  // 250 bytes. That fits under the 1000 limit.
  EXPECT_EQ(ReadRamDifRun(r.get(), span - 50, 1000, 16384, &literal, &length, &source, &bytes), 0);
  EXPECT_EQ(source, 5050u);
  EXPECT_EQ(length, 250u);
  // Return code 1: this one-byte run ends at the total, span + 201.
  EXPECT_EQ(ReadRamDifRun(r.get(), span + 200, 1000, 16384, &literal, &length, &source, &bytes), 1);
  EXPECT_EQ(source, 1u);
  EXPECT_EQ(length, 1u);
  // A literal run is cut at maxLiteral.
  EXPECT_EQ(ReadRamDifRun(r.get(), 10, 1, 7, &literal, &length, &source, &bytes), 0);
  EXPECT_EQ(literal, 1u);
  EXPECT_EQ(length, 7u);
  // For a literal run, bytes points into the stored literal data, here the 'a' filler.
  EXPECT_EQ(bytes[0], 'a');
}

TEST(RamDifSegments, SeeksToTheTotalAndPastIt) {
  RamDifPtr r = NewRamDif();
  const Bytes lit(100, 'q');
  ASSERT_EQ(AppendRamDifLiteral(r.get(), lit.data(), 100), 0);
  // Seeking is refused while the RamDif is still writable.
  EXPECT_EQ(SeekRamDif(r.get(), 0), -101);  // still writable
  uint32_t literal;
  uint64_t length, source;
  const uint8_t* bytes;
  EXPECT_EQ(ReadRamDifRun(r.get(), 0, 10, 10, &literal, &length, &source, &bytes), -101);
  ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
  EXPECT_EQ(SeekRamDif(r.get(), 50), 0);
  // Seeking exactly to the total reports the end with 1. One byte further is an error.
  EXPECT_EQ(SeekRamDif(r.get(), 100), 1);
  EXPECT_EQ(SeekRamDif(r.get(), 101), -101);
  EXPECT_EQ(ReadRamDifRun(r.get(), 100, 10, 10, &literal, &length, &source, &bytes), 1);
  // A read at the total returns an empty final run.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadRamDifRun(r.get(), 101, 10, 10, &literal, &length, &source, &bytes), -101);
  EXPECT_EQ(ReadRamDifRun(r.get(), 3, 10, 0, &literal, &length, &source, &bytes), -101);  // no room

  // An empty RamDif, and one whose last segment is exactly full, end where they should.
  RamDifPtr empty = NewRamDif();
  ASSERT_EQ(ksw::FinaliseRamDif(empty.get()), 0);
  EXPECT_EQ(SeekRamDif(empty.get(), 0), 1);
  EXPECT_EQ(SeekRamDif(empty.get(), 1), -101);
  RamDifPtr full = NewRamDif();
  // A copy of exactly two spans from source 0 is same position all through. It fills two segments
  // without opening an empty third one.
  ASSERT_EQ(AppendRamDifCopy(full.get(), 0, 2 * uint64_t(ksw::kRamDifSegmentSpan)), 0);
  ASSERT_EQ(ksw::FinaliseRamDif(full.get()), 0);
  EXPECT_EQ(full->segmentCount, 2u);
  EXPECT_EQ(SeekRamDif(full.get(), 2 * uint64_t(ksw::kRamDifSegmentSpan)), 1);
  // One byte before the end is still inside the data, so the seek gives 0.
  EXPECT_EQ(SeekRamDif(full.get(), 2 * uint64_t(ksw::kRamDifSegmentSpan) - 1), 0);
  EXPECT_EQ(full->samePosBytes, 2 * uint64_t(ksw::kRamDifSegmentSpan));
}

TEST(RamDifSegments, IndexRoomFollowsTheOperationCount) {
  struct Case {
    uint32_t ops, entries, half;
  };
  // Each case gives the operation count, the expected index entries and indexHalf. Below 8
  // operations there is no index. 8 and 15 both give three entries with half 2, 16 gives seven
  // with half 4, and 1000 gives 255 with half 128.
  for (const Case c : {Case{3, 0, 0}, Case{7, 0, 0}, Case{8, 3, 2}, Case{15, 3, 2}, Case{16, 7, 4}, Case{1000, 255, 128}}) {
    SCOPED_TRACE(c.ops);
    RamDifPtr r = NewRamDif();
    // The sources never continue each other, since (i*7)%250 + 3 never equals ((i+1)*7)%250. So
    // every append stays its own three-byte operation.
    for (uint32_t i = 0; i < c.ops; ++i) ASSERT_EQ(AppendRamDifCopy(r.get(), (i * 7) % 250, 3), 0);
    ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
    const RamDifSegment& s = r->segments[0];
    EXPECT_EQ(s.indexCount, c.entries);
    EXPECT_EQ(s.indexHalf, c.half);
    for (uint32_t i = 0; i < s.indexCount; ++i) {
      // Index entries fall on operation boundaries, so every indexed position is a multiple of
      // three.
      EXPECT_EQ(s.indexPositions[i] % 3, 0u);
      EXPECT_EQ(s.indexOffsets[i], s.indexPositions[i]);  // three bytes describe three bytes
    }
  }
}

// A random mix of literals and copies over several segments read back at random positions and with
// random limits gives exactly the bytes that were described.
TEST(RamDifSegments, RandomOperationsReadBackExactly) {
  std::mt19937 rng(77);
  const Bytes reference = ksw::test::RandomBytes(1 << 20, 1);
  RamDifPtr r = NewRamDif(123);
  Bytes expected;
  // Appending stops only after more than three spans, so the data reaches a fourth segment.
  while (expected.size() < 3 * size_t(ksw::kRamDifSegmentSpan) + 12345) {
    const uint32_t kind = rng() % 4;
    // Kind 0 is a literal. Kinds 1 to 3 are copies, and kind 3 makes long copies of up to 200000
    // bytes that cross segment boundaries.
    const uint32_t n = kind == 3 ? 1 + rng() % 200000 : 1 + rng() % 300;
    if (kind == 0) {
      const Bytes lit = ksw::test::RandomBytes(n, rng());
      ASSERT_EQ(AppendRamDifLiteral(r.get(), lit.data(), n), 0);
      expected.insert(expected.end(), lit.begin(), lit.end());
    } else {
      // The source is chosen so that at least the first piece fits in the reference. Later pieces
      // are checked in the loop condition.
      const uint64_t source = rng() % (reference.size() - n);
      // Several copies in a row whose sources continue.
      const uint32_t pieces = 1 + rng() % 3;
      // Pieces whose sources continue one another exercise the reader's joining of adjacent copy
      // operations into one run.
      for (uint32_t p = 0; p < pieces && source + uint64_t(p + 1) * n <= reference.size(); ++p) {
        ASSERT_EQ(AppendRamDifCopy(r.get(), source + uint64_t(p) * n, n), 0);
        expected.insert(expected.end(), reference.begin() + source + p * n, reference.begin() + source + (p + 1) * n);
      }
    }
  }
  ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
  EXPECT_EQ(r->total, expected.size());
  // The announced size is kept as given; it is not compared with the total.
  EXPECT_EQ(r->announcedSize, 123u);
  // Every byte is counted in exactly one of the three counters.
  EXPECT_EQ(r->literalBytes + r->samePosBytes + r->otherPosBytes, r->total);

  EXPECT_EQ(Expand(r.get(), reference, ~uint64_t(0), 16384), expected);
  // Limits of 1 literal byte and 1000 copy bytes force very many short runs, which tests the
  // cutting at every boundary.
  EXPECT_EQ(Expand(r.get(), reference, 1000, 1), expected);

  for (int i = 0; i < 3000; ++i) {
    // The position may equal the size, which must give return code 1 with length 0.
    const uint64_t position = rng() % (expected.size() + 1);
    const uint64_t maxCopy = 1 + rng() % 100000;
    const uint32_t maxLiteral = 1 + rng() % 5000;
    uint32_t literal;
    uint64_t length, source;
    const uint8_t* bytes;
    const int rc = ReadRamDifRun(r.get(), position, maxCopy, maxLiteral, &literal, &length, &source, &bytes);
    ASSERT_GE(rc, 0);
    // Return code 1 appears exactly when the run reaches the end.
    ASSERT_EQ(rc == 1, position + length == expected.size());
    ASSERT_LE(position + length, expected.size());
    if (position < expected.size()) {
      ASSERT_GT(length, 0u);
    }
    const uint8_t* want = expected.data() + position;
    // Literal runs are compared from the RamDif's bytes, copy runs from the reference at source.
    const uint8_t* got = literal ? bytes : reference.data() + source;
    ASSERT_EQ(0, std::memcmp(want, got, length)) << "position " << position;
  }
}

TEST(RamDifLifetime, ReferenceCountDelaysTheFree) {
  RamDif* r = CreateRamDif(10);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->referenceCount, 1u);
  EXPECT_EQ(r->writable, 1u);
  // The default segment span is 1048576 bytes.
  EXPECT_EQ(r->segmentSpan, 1048576u);
  r->referenceCount = 2;
  FreeRamDif(r);  // only the count falls
  EXPECT_EQ(r->referenceCount, 1u);
  // With one reference left the RamDif is still fully usable.
  EXPECT_EQ(AppendRamDifCopy(r, 0, 5), 0);
  FreeRamDif(r);  // the last reference frees (the sanitizer build checks that nothing leaks)
  // Passing null is accepted.
  FreeRamDif(nullptr);
}

TEST(RamDifLifetime, OverflowingAppendsAreRefused) {
  RamDifPtr r = NewRamDif();
  // A copy whose end would pass 2^64 is refused.
  EXPECT_EQ(AppendRamDifCopy(r.get(), ~uint64_t(0) - 5, 10), -101);
  // Null data with a non-zero length is refused, and the total stays unchanged.
  EXPECT_EQ(AppendRamDifLiteral(r.get(), nullptr, 3), -101);
  EXPECT_EQ(r->total, 0u);
  EXPECT_EQ(AppendRamDifCopy(nullptr, 0, 1), -101);
}

TEST(RamDifSegments, LongCopyFillsManySegmentsAndReadsAsOneRun) {
  const uint64_t span = ksw::kRamDifSegmentSpan;
  RamDifPtr r = NewRamDif();
  // The copy writes output position 0 from source 7, so all of it counts as moved. It is 600 full
  // spans plus 5 bytes.
  ASSERT_EQ(AppendRamDifCopy(r.get(), 7, 600 * span + 5), 0);
  ASSERT_EQ(ksw::FinaliseRamDif(r.get()), 0);
  // That makes 600 full segments plus one more holding the last 5 bytes.
  EXPECT_EQ(r->segmentCount, 601u);
  EXPECT_EQ(r->otherPosBytes, 600 * span + 5);
  uint32_t literal;
  uint64_t length, source;
  const uint8_t* bytes;
  // From position 3 the source is 7 + 3 = 10 and the length is 600 * span + 5 - 3. The whole
  // remainder is one run, so the return code is 1.
  EXPECT_EQ(ReadRamDifRun(r.get(), 3, ~uint64_t(0), 1, &literal, &length, &source, &bytes), 1);
  EXPECT_EQ(source, 10u);
  EXPECT_EQ(length, 600 * span + 2);
  // The source runs 7 ahead of the position: 500 * span + 8. maxCopy cuts the run at 2 * span,
  // before the end, so the return code is 0.
  EXPECT_EQ(ReadRamDifRun(r.get(), 500 * span + 1, 2 * span, 1, &literal, &length, &source, &bytes), 0);
  EXPECT_EQ(source, 500 * span + 8);
  EXPECT_EQ(length, 2 * span);
}
