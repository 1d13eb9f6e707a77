// Test helper: patch streams built by hand from a list of instructions, for the cases a real patch
// writer never produces (moved copies chosen by the test, copies past the reference, odd framing).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "support/archive_builder.h"

namespace ksw::test {

struct HandInstruction {
  bool copy;
  uint64_t source;             // copies
  uint64_t length;             // copies
  std::vector<uint8_t> bytes;  // inserts
};

inline HandInstruction HandCopy(uint64_t source, uint64_t length) { return {true, source, length, {}}; }
inline HandInstruction HandInsert(std::vector<uint8_t> bytes) { return {false, 0, 0, std::move(bytes)}; }

// One channel as a single last block (four-byte size field), or 0x88 + channel when empty.
inline void AppendChannel(std::vector<uint8_t>& patch, uint8_t channel, const std::vector<uint8_t>& plain) {
  if (plain.empty()) {
    patch.push_back(uint8_t(0x88 + channel));
    return;
  }
  const std::vector<uint8_t> packed = RawDeflate(plain);
  patch.push_back(uint8_t(0xB8 + channel));
  for (int i = 0; i < 4; ++i) patch.push_back(uint8_t(packed.size() >> (8 * i)));
  patch.insert(patch.end(), packed.begin(), packed.end());
}

// Inserts as 0x7F with a four-byte length, copies in the 0x7B long form with eight-byte numbers.
inline std::vector<uint8_t> HandPatch(const std::vector<HandInstruction>& list) {
  std::vector<uint8_t> code, literals;
  auto put = [&code](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) code.push_back(uint8_t(v >> (8 * i)));
  };
  for (const HandInstruction& ins : list) {
    if (ins.copy) {
      code.push_back(0x7B);
      code.push_back(0x80 | (7 << 4) | 8);
      put(ins.length, 8);
      put(ins.source, 8);
    } else {
      code.push_back(0x7F);
      put(ins.bytes.size(), 4);
      literals.insert(literals.end(), ins.bytes.begin(), ins.bytes.end());
    }
  }
  std::vector<uint8_t> patch;
  AppendChannel(patch, 0, code);
  AppendChannel(patch, 1, literals);
  return patch;
}

}  // namespace ksw::test
