// LZHAM's symbol models: the adaptive bit model's steps, the Huffman models' code construction, length
// limiting, update schedule and resets, against the worked examples of the format.
#include "core/codec/lzham_symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ksw::lzham {
namespace {

// Copies the model's per-symbol code lengths into a vector for comparison.
std::vector<int> Lengths(const HuffmanModel& m) { return {m.length, m.length + m.symbols}; }
// Copies the model's per-symbol counts into a vector for comparison.
std::vector<int> Counts(const HuffmanModel& m) { return {m.freq, m.freq + m.symbols}; }
// Writes the code as `length` bits, most significant first, e.g. code 2 of length 3 as "010".
std::string Code(const HuffmanModel& m, uint32_t s) {
  std::string bits;
  for (int i = m.length[s] - 1; i >= 0; --i) bits += char('0' + ((m.code[s] >> i) & 1));
  return bits;
}
void CountAll(HuffmanModel& m, const std::vector<int>& symbols) {
  for (int s : symbols) m.Count(uint32_t(s));
}
std::vector<int> Repeat(int symbol, int times) { return std::vector<int>(size_t(times), symbol); }
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The value rises on a 0 and falls on a 1, each step smaller as it moves away from the start; 200
// equal bits bring it to 2017 or 31.
TEST(LzhamBitModel, StepsAndEnds) {
  BitModel p = kBitModelInit;
  const int bits[] = {0, 0, 0, 1, 0, 1, 1, 1, 1, 0};
  const int after[] = {1056, 1087, 1117, 1083, 1113, 1079, 1046, 1014, 983, 1016};
  for (int i = 0; i < 10; ++i) {
    UpdateBitModel(p, uint32_t(bits[i]));
    EXPECT_EQ(p, after[i]) << "bit " << i;
  }
  BitModel zeros = kBitModelInit, ones = kBitModelInit;
  for (int i = 0; i < 200; ++i) {
    UpdateBitModel(zeros, 0);
    UpdateBitModel(ones, 1);
  }
  EXPECT_EQ(zeros, 2017);
  EXPECT_EQ(ones, 31);
}

TEST(LzhamHuffmanModel, InitialCodesOfTheStreamsAlphabets) {
  HuffmanModel m;
  // Width 22 gives the main alphabet 346 symbols; its initial codes are not all 9 bits wide and
  // not in symbol order.
  m.Init(MainSymbols(22), kDefaultUpdateRate, true);
  ASSERT_EQ(m.symbols, 346);
  EXPECT_EQ(Code(m, 0), "101001100");
  EXPECT_EQ(Code(m, 42), "101110110");
  m.Init(kRepLenSymbols, kDefaultUpdateRate, true);
  EXPECT_EQ(Code(m, 2), "00000000");
  EXPECT_EQ(Code(m, 8), "00000110");
  // Symbol 0 of the rep-length alphabet starts 1 bit longer than symbol 2.
  EXPECT_EQ(m.length[0], 9);
  m.Init(kLiteralSymbols, kDefaultUpdateRate, true);
  // The literal alphabet's initial code of each byte is the byte itself in 8 bits.
  EXPECT_EQ(Code(m, 0x61), "01100001");
}

TEST(LzhamHuffmanModel, RebuildsAndRateResetOfTheWorkedExample) {
  HuffmanModel m;
  m.Init(16, kDefaultUpdateRate, true);
  // The first rebuild comes after 16 counts, one per symbol.
  EXPECT_EQ(m.maxCycle, 1920);
  EXPECT_EQ(m.countdown, 16);
  for (uint32_t s = 0; s < 16; ++s) EXPECT_EQ(m.length[s], 4);

  CountAll(m, Join({Repeat(0, 8), Repeat(1, 4), {2, 3, 4, 5}}));
  // Counts start at 1 per symbol, so symbol 0, seen 8 times, stands at 9.
  EXPECT_EQ(Counts(m), (std::vector<int>{9, 5, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Lengths(m), (std::vector<int>{2, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4}));
  EXPECT_EQ(Code(m, 1), "010");
  EXPECT_EQ(Code(m, 6), "11000");
  EXPECT_EQ(Code(m, 14), "1010");
  // The interval doubled: the next rebuild comes after 32 counts, exactly as many as the next
  // batch holds (12+6+3+2+5+1+3).
  EXPECT_EQ(m.cycle, 32);

  CountAll(m, Join({Repeat(0, 12), Repeat(1, 6), Repeat(2, 3), Repeat(3, 2), Repeat(7, 5), {9}, Repeat(15, 3)}));
  EXPECT_EQ(Lengths(m), (std::vector<int>{2, 2, 4, 4, 6, 5, 6, 3, 6, 5, 6, 6, 6, 6, 6, 4}));
  EXPECT_EQ(Code(m, 4), "111000");
  EXPECT_EQ(Code(m, 15), "1100");
  EXPECT_EQ(m.cycle, 64);

  CountAll(m, Repeat(0, 5));
  // Five counts into the 64-count interval leave 59.
  EXPECT_EQ(m.countdown, 59);
  m.ResetUpdateRate();
  EXPECT_EQ(Counts(m), (std::vector<int>{13, 6, 3, 2, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 2}));
  // The reset brings the countdown to 8, so the 8 counts below trigger the next rebuild.
  EXPECT_EQ(m.countdown, 8);
  EXPECT_EQ(m.length[4], 6);  // the code stays until the next rebuild
  CountAll(m, Repeat(1, 8));
  EXPECT_EQ(Counts(m), (std::vector<int>{13, 14, 3, 2, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(Lengths(m), (std::vector<int>{2, 2, 4, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5}));
  EXPECT_EQ(m.cycle, 16);
}

// Unlimited Huffman codes over 21 Fibonacci weights would reach 20 bits; capped at 16, the eight
// rarest share the longest length.
TEST(LzhamHuffmanModel, LengthsLimitedToSixteenBits) {
  const uint16_t fib[21] = {1,   1,   2,   3,   5,   8,    13,   21,   34,   55,  89,
                            144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946};
  uint8_t lengths[21];
  BuildCodeLengths(fib, 21, lengths);
  EXPECT_EQ(std::vector<int>(lengths, lengths + 21),
            (std::vector<int>{16, 16, 16, 16, 16, 16, 16, 16, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// Rate 20: intervals 16, 192, 2304, 27648, then 32767; counts halved once their sum reaches 32768.
TEST(LzhamHuffmanModel, IntervalGrowthAndHalving) {
  HuffmanModel m;
  m.Init(16, UpdateRate{2048, 384}, true);
  // Rate {2048, 384} caps the interval at 32767 counts.
  EXPECT_EQ(m.maxCycle, 32767);
  struct Row {
    int after, cycle, total;
    std::vector<int> first4;
  };
  // Each row holds the state after `after` counts; the first total, 32, is the 16 starting counts
  // plus 16 counted.
  const Row rows[] = {{16, 192, 32, {11, 5, 3, 1}},
                      {208, 2304, 224, {135, 53, 23, 1}},
                      {2512, 27648, 2528, {1616, 629, 270, 1}},
                      {30160, 32767, 30176, {19390, 7541, 3232, 1}},
                      {62927, 32767, 31479, {20227, 7867, 3372, 1}}};
  int n = 0;
  for (const Row& row : rows) {
    while (n < row.after) {
      // Multiples of 4 go to symbol 1, other multiples of 7 to symbol 2, the rest to 0; symbol 3
      // is never counted and stays at 1.
      m.Count(n % 4 == 0 ? 1 : n % 7 == 0 ? 2 : 0);
      ++n;
    }
    EXPECT_EQ(m.cycle, row.cycle) << "after " << row.after;
    int total = 0;
    for (int c : Counts(m)) total += c;
    EXPECT_EQ(total, row.total) << "after " << row.after;
    EXPECT_EQ(std::vector<int>(m.freq, m.freq + 4), row.first4) << "after " << row.after;
  }
}

// Every 16-bit pattern decodes to the symbol whose code it starts with, short and long codes alike.
TEST(LzhamHuffmanModel, DecodeTablesMatchTheCodes) {
  HuffmanModel m;
  m.Init(21, kDefaultUpdateRate, true);
  const uint16_t fib[21] = {1,   1,   2,   3,   5,   8,    13,   21,   34,   55,  89,
                            144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946};
  // Set one below the Fibonacci weights so that the one count of symbol 0 below makes them equal,
  // giving the 16-bit codes of the length-limit test.
  for (int s = 0; s < 21; ++s) m.freq[s] = fib[s] - 1;
  // With the countdown at 1 the next count rebuilds the codes.
  m.countdown = 1;
  m.Count(0);  // the rebuild, with symbol 0 counted once more
  ASSERT_EQ(m.length[0], 16);
  for (uint32_t s = 0; s < 21; ++s) {
    const uint32_t len = m.length[s];
    // Left-aligns the code in 16 bits; the tails of all zeros and all ones give the lowest and
    // highest patterns starting with it.
    const uint32_t left = uint32_t(m.code[s]) << (16 - len);
    for (uint32_t tail : {0u, (1u << (16 - len)) - 1}) {
      uint32_t got = 0;
      // Decode returns the symbol and stores the code's length in `got`.
      EXPECT_EQ(m.Decode(left | tail, &got), s);
      EXPECT_EQ(got, len);
    }
  }
}

}  // namespace
}  // namespace ksw::lzham
