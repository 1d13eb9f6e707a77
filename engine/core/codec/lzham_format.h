// The LZHAM stream's constants: its zlib-style header, block types, the LZ layer's states, lengths,
// distance slots and the sizes of its models. Shared by our LZHAM decoder and encoder.
#pragma once

#include <cstdint>

namespace ksw::lzham {

// Dictionary sizes: 2^15 .. 2^29 bytes.
constexpr int kMinWindowBits = 15;
constexpr int kMaxWindowBits = 29;

// The 2-byte header of streams written with positive window bits (CM 14, CINFO = window bits - 15).
constexpr uint32_t kHeaderMethod = 14;
constexpr uint32_t kHeaderDictFlag = 0x20;  // FDICT: preset dictionary (never written, refused)

// Block types, the 2-bit field every block starts with.
enum BlockType : uint32_t { kBlockSync = 0, kBlockCompressed = 1, kBlockRaw = 2, kBlockEof = 3 };
// Flush types of sync and compressed blocks: 1 resets the Huffman models' update rates, 2 resets
// every model; 0 and 3 change nothing.
enum FlushType : uint32_t { kFlushNone = 0, kFlushTable = 1, kFlushFull = 2, kFlushSync = 3 };
constexpr uint32_t kSyncMarker = 0x0000FFFF;  // the 32 bits after a sync block's alignment
constexpr uint32_t kMaxRawBlock = uint32_t(1) << 24;
constexpr uint8_t kEofBlockByte = 0xC0;

// LZ states: 0..6 after a literal (or at a block's start), 7..11 after a match.
constexpr int kStates = 12;
constexpr int kFirstMatchState = 7;
inline constexpr uint8_t kNextAfterLiteral[kStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
inline constexpr int NextAfterFullMatch(int s) { return s < kFirstMatchState ? 7 : 10; }
inline constexpr int NextAfterShortRep(int s) { return s < kFirstMatchState ? 9 : 11; }
inline constexpr int NextAfterRep(int s) { return s < kFirstMatchState ? 8 : 11; }

// Lengths. Full matches code 2..8 in the main symbol, 9..257 with the large-length model; rep
// matches 2..257 with the rep-length model; both escape to a "huge" length of up to 71169.
constexpr uint32_t kMinMatchLen = 2;
constexpr uint32_t kMaxMatchLen = 257;          // the longest without the huge escape
constexpr uint32_t kMaxHugeMatchLen = 65536;    // the longest our encoder writes
constexpr uint32_t kMaxDecodedMatchLen = 71169; // the longest the huge escape can code
constexpr uint32_t kMainLenCodes = 8;           // length codes of a main symbol; code 7 = "9 or more"
constexpr uint32_t kLargeLenSymbols = 250;      // large length 9 + e, e = 0..248; 249 = huge
constexpr uint32_t kRepLenSymbols = 257;        // rep length 2 + s, s = 0..255; 256 = huge
constexpr uint32_t kLiteralSymbols = 256;
constexpr uint32_t kDistLsbSymbols = 16;
constexpr uint32_t kDistLsbBits = 4;
// Main symbols 0 and 1: end of block and partial state reset; 2 + 8 * (slot - 1) + length code above.
constexpr uint32_t kMainEndOfBlock = 0;
constexpr uint32_t kMainPartialReset = 1;
constexpr uint32_t kMainFirstMatch = 2;
// The huge escape: a prefix of up to three 1 bits picks the width of the value that follows.
inline constexpr uint32_t kHugeBits[4] = {8, 10, 12, 16};
inline constexpr uint32_t kHugeBase[4] = {258, 514, 1538, 5634};

// Distance slots: distance = base + extra value. The slots a dictionary of 2^w bytes uses end at the
// slot whose last distance is 2^w - 1.
constexpr int kMaxSlots = 66;
struct SlotTables {
  uint32_t base[kMaxSlots];
  uint8_t extra[kMaxSlots];
};
inline constexpr SlotTables kSlots = [] {
  SlotTables t{};
  uint32_t base = 0;
  for (int s = 0; s < kMaxSlots; ++s) {
    t.extra[s] = uint8_t(s < 4 ? 0 : s < 52 ? (s - 2) / 2 : 25);
    t.base[s] = base;
    base += uint32_t(1) << t.extra[s];
  }
  return t;
}();
inline constexpr int kSlotCount[kMaxWindowBits + 1] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                       0,  0,  0,  0,  30, 32, 34, 36, 38, 40, 42,
                                                       44, 46, 48, 50, 52, 54, 58, 66};
// Slots (slot 0 included, never coded) of a dictionary of 2^windowBits bytes.
inline constexpr int SlotCount(int windowBits) { return kSlotCount[windowBits]; }
inline constexpr uint32_t MainSymbols(int windowBits) {
  return kMainFirstMatch + kMainLenCodes * uint32_t(SlotCount(windowBits) - 1);
}
constexpr uint32_t kMaxMainSymbols = 2 + kMainLenCodes * (kMaxSlots - 1);  // 522

// The slot of a distance >= 1: the largest slot whose base is not above it.
inline int SlotOfDistance(uint32_t dist) {
  if (dist < 4) return int(dist);
  if (dist < (uint32_t(1) << 26)) {
    // Slots 4..51 come in pairs of equal width: slot 2t starts at 2^t, slot 2t + 1 at 3 * 2^(t-1).
    const int top = 31 - __builtin_clz(dist);  // 2..25
    return 2 * top + int((dist >> (top - 1)) & 1);
  }
  return 52 + int((dist - (uint32_t(1) << 26)) >> 25);  // slots of 2^25 distances each
}

// Table update rates: how quickly the Huffman models rebuild their codes. Every stream of this
// system uses the default, rate 8 (64 / 64), as the zlib-compatible interface does.
struct UpdateRate {
  uint16_t maxInterval;
  uint16_t slowRate;
};
constexpr UpdateRate kDefaultUpdateRate{64, 64};

// Block size of the encoder: min(512 KiB, dictionary / 8).
inline constexpr uint32_t BlockSize(int windowBits) {
  return windowBits - 3 >= 19 ? uint32_t(1) << 19 : uint32_t(1) << (windowBits - 3);
}

// The header's FLEVEL for a zlib level (the field is informative; decoders do not read it).
inline constexpr uint32_t HeaderLevelField(int level) {
  return level <= 1 ? 0 : level <= 3 ? 1 : level <= 7 ? 2 : 3;
}

}  // namespace ksw::lzham
