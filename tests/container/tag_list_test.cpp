// Tag lists and the tag-list set: in-memory behaviour and the packed forms, byte for byte.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"

using ksw::LoadU32;
using ksw::TagListPtr;
using Bytes = std::vector<uint8_t>;

namespace {

// Serializes the list, copies the output buffer, then frees it with ZtkFree. A failed call is
// reported by EXPECT_EQ, and whatever was returned is copied anyway.
Bytes Pack(const TagList* list, int compress) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(SerializeTagList(list, &p, &n, compress), 1);
  Bytes out(p, p + n);
  ZtkFree(p);
  return out;
}

Bytes PackSet(const TagBlockFloat* set) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(SerializeTagBlockFloat(set, &p, &n), 1);
  Bytes out(p, p + n);
  ZtkFree(p);
  return out;
}

// Returns a marker string for a missing tag, so absence never compares equal to a stored empty
// value.
std::string Value(const TagList* list, uint32_t tag) {
  const void* d = nullptr;
  uint32_t n = 0;
  if (!GetTag(list, tag, &d, &n)) return "<absent>";
  return std::string(static_cast<const char*>(d), n);
}

// One plain entry: a 4-byte tag, a 4-byte value length, then the value, giving an 8-byte head.
Bytes Entry(uint32_t tag, const std::string& v) {
  Bytes b(8 + v.size());
  ksw::StoreU32(b.data(), tag);
  ksw::StoreU32(b.data() + 4, uint32_t(v.size()));
  if (!v.empty()) std::memcpy(b.data() + 8, v.data(), v.size());
  return b;
}

// A packed stored list around the given plain bytes, with a correct CRC.
Bytes StoredList(const Bytes& plain) {
  // The 16-byte head keeps method 0 (stored) in its zeroed first word, P (the packed length) at 4,
  // the plain length at 8 and the CRC-32 of the plain bytes at 12.
  Bytes b(16);
  ksw::StoreU32(b.data() + 4, uint32_t(plain.size()));
  ksw::StoreU32(b.data() + 8, uint32_t(plain.size()));
  ksw::StoreU32(b.data() + 12, plain.empty() ? 0 : uint32_t(crc32(0, plain.data(), uInt(plain.size()))));
  b.insert(b.end(), plain.begin(), plain.end());
  return b;
}

}  // namespace

TEST(TagList, SetGetDeleteKeepOneEntryPerTagInSetOrder) {
  TagListPtr list(CreateTagList());
  ASSERT_TRUE(list);
  EXPECT_EQ(SetTag(list.get(), 8, "AAAA", 4), 1);
  EXPECT_EQ(SetTag(list.get(), 2, "name", 4), 1);
  EXPECT_EQ(SetTag(list.get(), 8, "BBBBBB", 6), 1);  // replaces: one entry, at the end, later value
  EXPECT_EQ(ksw::TagCount(list.get()), 2u);
  EXPECT_EQ(Value(list.get(), 8), "BBBBBB");
  Bytes expected = Entry(2, "name");
  Bytes e8 = Entry(8, "BBBBBB");
  expected.insert(expected.end(), e8.begin(), e8.end());
  // The raw buffer shows set order rather than tag order: the replaced tag 8 now follows tag 2.
  EXPECT_EQ(Bytes(list->buffer, list->buffer + list->used), expected);
  // Index in ascending tag order.
  EXPECT_EQ(GetTagAtIndex(list.get(), 0), 2u);
  EXPECT_EQ(GetTagAtIndex(list.get(), 1), 8u);
  // An index past the last entry returns 0, as does a null list.
  EXPECT_EQ(GetTagAtIndex(list.get(), 2), 0u);
  EXPECT_EQ(GetTagAtIndex(nullptr, 0), 0u);

  EXPECT_EQ(DeleteTag(list.get(), 2), 1);
  EXPECT_EQ(DeleteTag(list.get(), 2), 0);
  EXPECT_EQ(Value(list.get(), 8), "BBBBBB");  // offsets moved down with the buffer
  uint32_t offset = 99, pos = 99;
  EXPECT_EQ(FindTag(list.get(), 8, &offset, &pos), 1);
  // Deleting tag 2 removed its 12 bytes (8 head plus 4 value), so tag 8's entry starts at 0, and
  // 14 bytes (8 plus 6) remain.
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(list->used, 14u);
}

TEST(TagList, ManyTagsAndValuesTakenFromTheListItself) {
  TagListPtr list(CreateTagList());
  // Tags are set in descending order as distinct multiples of 7919. Value lengths are t % 37, so
  // every multiple of 37 stores an empty value.
  for (uint32_t t = 1000; t > 0; --t) {
    std::string v(t % 37, char('a' + t % 26));
    ASSERT_EQ(SetTag(list.get(), t * 7919u, v.data(), uint32_t(v.size())), 1);
  }
  for (uint32_t t = 1; t <= 1000; ++t) EXPECT_EQ(Value(list.get(), t * 7919u), std::string(t % 37, char('a' + t % 26)));
  // The index is in ascending tag order even though the entries were set in descending order.
  for (uint32_t i = 1; i < 1000; ++i) EXPECT_LT(GetTagAtIndex(list.get(), i - 1), GetTagAtIndex(list.get(), i));
  // A value that points into the list's own buffer survives the buffer moving.
  const void* d;
  uint32_t n;
  // Tag 36*7919 holds a 36-byte value, and d points into the list's own buffer.
  ASSERT_EQ(GetTag(list.get(), 36 * 7919u, &d, &n), 1);
  for (uint32_t i = 0; i < 50; ++i) {
    // Each SetTag may grow and move the buffer while it copies from d, so d is fetched again after
    // every call.
    ASSERT_EQ(SetTag(list.get(), 5u + i, d, n), 1);
    ASSERT_EQ(GetTag(list.get(), 36 * 7919u, &d, &n), 1);
  }
  // Tag 54 is the last one set (5 + 49).
  EXPECT_EQ(Value(list.get(), 54), std::string(36, char('a' + 36 % 26)));
  ASSERT_EQ(GetTag(list.get(), 54, &d, &n), 1);
  ASSERT_EQ(SetTag(list.get(), 54, d, n), 1);  // re-setting a tag from its own value
  EXPECT_EQ(Value(list.get(), 54), std::string(36, char('a' + 36 % 26)));
}

TEST(TagList, PackedFormsAreExact) {
  // Empty list: 16 zero bytes with and without compression, and for a null list.
  TagListPtr empty(CreateTagList());
  EXPECT_EQ(Pack(empty.get(), 0), Bytes(16, 0));
  EXPECT_EQ(Pack(empty.get(), 1), Bytes(16, 0));
  EXPECT_EQ(Pack(nullptr, 1), Bytes(16, 0));

  // A small list whose deflated form is not shorter stays stored, also with compress.
  TagListPtr one(CreateTagList());
  ASSERT_EQ(SetTag(one.get(), 2050, "x", 1), 1);
  // The one entry is 9 bytes, and deflating does not shrink it, so method 0 is used in both calls.
  EXPECT_EQ(Pack(one.get(), 0), StoredList(Entry(2050, "x")));
  EXPECT_EQ(Pack(one.get(), 1), StoredList(Entry(2050, "x")));

  // Compressible list: method 2, P < plain, and it parses back to the same entries.
  TagListPtr big(CreateTagList());
  std::string text(4000, 'k');
  ASSERT_EQ(SetTag(big.get(), 6, text.data(), 4000), 1);
  ASSERT_EQ(SetTag(big.get(), 2, "n", 1), 1);
  Bytes packed = Pack(big.get(), 1);
  // Method word 2 marks a deflated list. P at 4 is the deflated length after the 16-byte head.
  EXPECT_EQ(LoadU32(packed.data()), 2u);
  EXPECT_EQ(LoadU32(packed.data() + 4) + 16, packed.size());
  EXPECT_EQ(LoadU32(packed.data() + 8), big->used);
  // The CRC covers the plain entries, not the deflated bytes.
  EXPECT_EQ(LoadU32(packed.data() + 12), uint32_t(crc32(0, big->buffer, big->used)));
  uint32_t consumed = 0;
  TagListPtr back(ParseTagList(packed.data(), &consumed, uint32_t(packed.size())));
  ASSERT_TRUE(back);
  // The parser consumes exactly the head plus P bytes.
  EXPECT_EQ(consumed, packed.size());
  EXPECT_EQ(Value(back.get(), 6), text);
  EXPECT_EQ(Bytes(back->buffer, back->buffer + back->used), Bytes(big->buffer, big->buffer + big->used));

  // Incompressible data stays stored even with compress.
  TagListPtr noise(CreateTagList());
  std::string rnd;
  uint32_t x = 12345;
  // Bytes from a linear congruential generator, keeping the high bits, give data that deflate
  // cannot shrink.
  for (int i = 0; i < 300; ++i) rnd.push_back(char((x = x * 1103515245 + 12345) >> 23));
  ASSERT_EQ(SetTag(noise.get(), 9, rnd.data(), uint32_t(rnd.size())), 1);
  EXPECT_EQ(LoadU32(Pack(noise.get(), 1).data()), 0u);
}

TEST(TagList, ParseRefusesDamagedLists) {
  Bytes good = StoredList(Entry(2, "abc"));
  uint32_t consumed = 0;
  TagListPtr ok(ParseTagList(good.data(), &consumed, uint32_t(good.size())));
  ASSERT_TRUE(ok);
  EXPECT_EQ(Value(ok.get(), 2), "abc");

  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t available;
  };
  std::vector<Case> cases;
  cases.push_back({"fewer than 16 bytes", Bytes(good.begin(), good.begin() + 15), 15});
  // One byte is missing from the 16 + P bytes the head announces.
  cases.push_back({"P beyond the bytes present", good, uint32_t(good.size() - 1)});
  Bytes badMethod = good;
  badMethod[0] = 1;
  cases.push_back({"unknown method", badMethod, uint32_t(good.size())});
  Bytes badCrc = good;
  // One CRC bit is flipped while the plain bytes are unchanged.
  badCrc[12] ^= 1;
  cases.push_back({"CRC mismatch", badCrc, uint32_t(good.size())});
  Bytes plainTooLong = good;
  // The "abc" entry is 11 bytes, so P is 11, and a plain length of 12 exceeds it.
  ksw::StoreU32(plainTooLong.data() + 8, 12);
  cases.push_back({"stored plain length above P", plainTooLong, uint32_t(good.size())});
  // An entry whose length runs past the end of the list.
  Bytes overrun = Entry(2, "abc");
  // The entry announces 4 value bytes, but only 3 remain in the list. The 27 available bytes are
  // 16 for the head plus 11.
  ksw::StoreU32(overrun.data() + 4, 4);
  cases.push_back({"entry overrunning its list", StoredList(overrun), 27});
  Bytes partial = Entry(2, "abc");
  partial.push_back(7);  // a stray byte too short for an entry head
  // The list holds 12 plain bytes, 11 for the entry plus 1 stray byte, so 28 bytes are available.
  cases.push_back({"partial entry head", StoredList(partial), 28});
  Bytes inflateShort(16);
  ksw::StoreU32(inflateShort.data(), 2);
  ksw::StoreU32(inflateShort.data() + 4, 2);
  ksw::StoreU32(inflateShort.data() + 8, 5);
  // The bytes 03 00 form a raw deflate stream with one final, empty fixed block, so it inflates to
  // nothing.
  inflateShort.push_back(0x03);
  inflateShort.push_back(0x00);  // a raw deflate stream of 0 bytes, announced as 5
  cases.push_back({"inflate shorter than announced", inflateShort, 18});
  Bytes bomb = inflateShort;
  // A plain length of almost 4 GiB from a 2-byte stream must be refused.
  ksw::StoreU32(bomb.data() + 8, 0xFFFFFFF0u);
  cases.push_back({"implausible plain length", bomb, 18});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseTagList(c.bytes.data(), &consumed, c.available), nullptr);
  }
  EXPECT_EQ(ParseTagList(nullptr, &consumed, 100), nullptr);
}

TEST(TagList, CopyUserTagsStopsAtTheUserRange) {
  TagListPtr src(CreateTagList()), dst(CreateTagList());
  for (uint32_t t : {2u, 2050u, 2300u, 2559u, 2560u, 3000u}) ASSERT_EQ(SetTag(src.get(), t, &t, 4), 1);
  // Only 2050, 2300 and 2559 are copied. Tag 2 is skipped, and 2560 and 3000 are not reached.
  EXPECT_EQ(CopyUserTags(src.get(), dst.get()), 1);
  ASSERT_EQ(ksw::TagCount(dst.get()), 3u);
  EXPECT_EQ(GetTagAtIndex(dst.get(), 0), 2050u);
  EXPECT_EQ(GetTagAtIndex(dst.get(), 1), 2300u);
  EXPECT_EQ(GetTagAtIndex(dst.get(), 2), 2559u);

  TagListPtr none(CreateTagList()), out(CreateTagList());
  // The return value is 0 when the walk runs off the end of the source, and 1 when it stops at a
  // tag above the range.
  EXPECT_EQ(CopyUserTags(none.get(), out.get()), 0);  // empty source
  uint32_t v = 1;
  ASSERT_EQ(SetTag(none.get(), 3, &v, 4), 1);
  EXPECT_EQ(CopyUserTags(none.get(), out.get()), 0);  // end reached, nothing copied
  ASSERT_EQ(SetTag(none.get(), 4000, &v, 4), 1);
  EXPECT_EQ(CopyUserTags(none.get(), out.get()), 1);  // stopped at 4000
  // Tags 3 and 4000 both lie outside the range, so nothing was copied despite the result 1.
  EXPECT_EQ(ksw::TagCount(out.get()), 0u);
}

TEST(TagBlockFloat, SortedEntriesAndDirectoryTags) {
  TagBlockFloat* set = CreateTagBlockFloat();
  ASSERT_NE(set, nullptr);
  // With the last argument 0, the lookup does not create the missing list and returns null.
  EXPECT_EQ(FindTagBlockFloatEntry(set, 1, 0xFFFFFFFF, 0), nullptr);
  // Judging by the checks below, this adds the container-wide list (id 0xFFFFFFFF) holding tag
  // 0x80000001 with the 4-byte value 1.
  ASSERT_EQ(MarkOldCommentStorage(set), 1);
  // The directories are given out of order, and the entries still end up sorted by id, then subid.
  for (uint32_t d : {5u, 0u, 3u, 20u, 1u}) ASSERT_EQ(SetDirectoryTag(set, d, 2050, u"v", 4), 1);
  // With the last argument 1, the lookup creates list (3, 7).
  ASSERT_NE(FindTagBlockFloatEntry(set, 3, 7, 1), nullptr);
  // The 7 lists are five directories, (3, 7) and the container-wide list.
  ASSERT_EQ(set->count, 7u);
  for (uint32_t i = 1; i < set->count; ++i) {
    const auto& a = set->entries[i - 1];
    const auto& b = set->entries[i];
    EXPECT_TRUE(a.id < b.id || (a.id == b.id && a.subid < b.subid)) << i;
  }
  // The container-wide list sorts last.
  EXPECT_EQ(set->entries[6].id, 0xFFFFFFFFu);
  const void* d = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(GetTagBlockFloat(set, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000001u, &d, &n), 1);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(LoadU32(d), 1u);
  // Pointing d at a local shows whether a failed lookup writes the outputs.
  d = &n;
  EXPECT_EQ(GetTagBlockFloat(set, 9, 0xFFFFFFFF, 2050, &d, &n), 0);
  EXPECT_EQ(d, &n);  // outputs left alone for an absent list

  TagBlockFloat* other = CreateTagBlockFloat();
  ASSERT_EQ(SetDirectoryTag(set, 3, 2300, "u", 1), 1);
  ASSERT_EQ(SetDirectoryTag(set, 3, 2, "not copied", 10), 1);
  EXPECT_EQ(CopyDirectoryUserTags(set, 3, other, 0), 1);
  // Directory 3 has tags 2050 (from the loop above) and 2300; tag 2 is outside the user range.
  EXPECT_EQ(ksw::TagCount(ksw::TagSetList(other, 0, 0xFFFFFFFF, false)), 2u);
  EXPECT_EQ(CopyDirectoryUserTags(set, 77, other, 1), 1);  // no list for 77
  EXPECT_EQ(FreeTagBlockFloat(other), 1);
  EXPECT_EQ(FreeTagBlockFloat(set), 1);
}

TEST(TagBlockFloat, PackedSetIsDeflatedAndParsesBack) {
  TagBlockFloat* set = CreateTagBlockFloat();
  // All lists empty: a head and a deflated empty body.
  ASSERT_NE(FindTagBlockFloatEntry(set, 4, 0xFFFFFFFF, 1), nullptr);
  Bytes emptyPacked = PackSet(set);
  ASSERT_GE(emptyPacked.size(), 16u);
  // Even an empty body is deflated; its plain length and CRC are 0.
  EXPECT_EQ(LoadU32(emptyPacked.data()), 2u);
  EXPECT_EQ(LoadU32(emptyPacked.data() + 8), 0u);
  EXPECT_EQ(LoadU32(emptyPacked.data() + 12), 0u);
  EXPECT_EQ(LoadU32(emptyPacked.data() + 4) + 16, emptyPacked.size());

  // 24 bytes are 11 UTF-16 units plus the terminator; below, 16 bytes are "comment" plus its
  // terminator.
  ASSERT_EQ(SetDirectoryTag(set, 1, 2050, u"version one", 24), 1);
  ASSERT_EQ(SetDirectoryTag(set, 0, 2051, u"comment", 16), 1);
  ASSERT_EQ(MarkOldCommentStorage(set), 1);
  Bytes packed = PackSet(set);
  EXPECT_EQ(LoadU32(packed.data()), 2u);
  // The plain body: {id, subid, stored list} per non-empty list, in key order.
  Bytes body(LoadU32(packed.data() + 8));
  uLongf bodyLen = uLongf(body.size());
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = packed.data() + 16;
  z.avail_in = uInt(packed.size() - 16);
  z.next_out = body.data();
  z.avail_out = uInt(bodyLen);
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_EQ(LoadU32(packed.data() + 12), uint32_t(crc32(0, body.data(), uInt(body.size()))));
  // Directory 0, the smallest key, comes first, followed by the method word of its stored list.
  EXPECT_EQ(LoadU32(body.data()), 0u);
  EXPECT_EQ(LoadU32(body.data() + 4), 0xFFFFFFFFu);
  EXPECT_EQ(LoadU32(body.data() + 8), 0u);  // list stored

  TagBlockFloat* back = ParseTagBlockFloat(packed.data(), uint32_t(packed.size()));
  ASSERT_NE(back, nullptr);
  // The 3 lists are directory 0, directory 1 and the container-wide list.
  EXPECT_EQ(back->count, 3u);  // the empty list of version 4 is left out
  const void* d;
  uint32_t n;
  ASSERT_EQ(GetTagBlockFloat(back, 1, 0xFFFFFFFF, 2050, &d, &n), 1);
  // n / 2 - 1 counts the UTF-16 units without the terminator.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(d), n / 2 - 1), u"version one");
  // Parsing and packing again reproduce the same bytes.
  EXPECT_EQ(PackSet(back), packed);
  FreeTagBlockFloat(back);

  // Damaged sets: short, cut, unknown method, a damaged inner list.
  EXPECT_EQ(ParseTagBlockFloat(packed.data(), 15), nullptr);
  EXPECT_EQ(ParseTagBlockFloat(packed.data(), uint32_t(packed.size() - 1)), nullptr);
  Bytes m = packed;
  m[0] = 3;
  EXPECT_EQ(ParseTagBlockFloat(m.data(), uint32_t(m.size())), nullptr);
  // A hand-built set with method 0: the zeroed head, key (0, 0) and one inner list. P and the
  // plain length both count the 8 key bytes plus the inner list.
  Bytes storedBody(16);
  Bytes inner = StoredList(Entry(2050, "abc"));
  inner[12] ^= 0xFF;  // inner CRC broken
  Bytes key(8, 0);
  storedBody.insert(storedBody.end(), key.begin(), key.end());
  storedBody.insert(storedBody.end(), inner.begin(), inner.end());
  ksw::StoreU32(storedBody.data() + 4, uint32_t(storedBody.size() - 16));
  ksw::StoreU32(storedBody.data() + 8, uint32_t(storedBody.size() - 16));
  // A damaged inner list rejects the whole set.
  EXPECT_EQ(ParseTagBlockFloat(storedBody.data(), uint32_t(storedBody.size())), nullptr);
  inner[12] ^= 0xFF;
  // The repaired inner list goes back at offset 24, after the 16-byte head and the 8-byte key.
  std::copy(inner.begin(), inner.end(), storedBody.begin() + 24);
  TagBlockFloat* storedSet = ParseTagBlockFloat(storedBody.data(), uint32_t(storedBody.size()));
  ASSERT_NE(storedSet, nullptr);  // method 0 is read as it stands
  EXPECT_EQ(storedSet->count, 1u);
  FreeTagBlockFloat(storedSet);
  FreeTagBlockFloat(set);
}
