#include "compression_choice.h"

namespace kesgui {
namespace {
constexpr int kTopLevel = 9;  // the slider's ten positions stand for the levels 9 (left) to 0 (right)
// Deflate through the patch writer knows two levels only (ratios up to 10: zlib's default level; 11 to 19:
// level 9), and a first version at a ratio up to 20 is always written at the default level. Ratio 160 is
// deflate at level 0 (stored blocks) for both.
constexpr int kDeflateStrongest = 19;
constexpr int kDeflateStored = 160;
constexpr int kDeflateStrongPositions = 5;  // positions 0-4: level 9 for patches

// The position a level of a method whose level 0 is a gap (it saves level 1) shows at.
int PositionOfGappedLevel(int level) { return level <= 1 ? kTopLevel : kTopLevel - level; }
}  // namespace

int RatioFromChoice(CompressionChoice choice) {
  const int p = choice.position < 0 ? 0 : choice.position > kTopLevel ? kTopLevel : choice.position;
  const int level = kTopLevel - p;
  switch (choice.method) {
    case CompressionMethod::Xz: return UsableRatio(40 + level);
    case CompressionMethod::Lz4: return UsableRatio(110 + level);
    case CompressionMethod::Lzham: return UsableRatio(250 + level);
    case CompressionMethod::Zstd: return UsableRatio(level == kTopLevel ? 190 : 170 + 2 * level);
    case CompressionMethod::Deflate: break;
  }
  if (p == kTopLevel) return kDeflateStored;
  return p < kDeflateStrongPositions ? kDeflateStrongest - p : level;
}

int UsableRatio(int ratio) {
  switch (ratio) {
    case 40: case 110: case 170: case 250: return ratio + 1;
    default: return ratio;
  }
}

CompressionChoice ChoiceFromRatio(int r) {
  if (r >= 31 && r <= 69) return {CompressionMethod::Xz, PositionOfGappedLevel(r % 10)};
  if (r >= 71 && r <= 129) return {CompressionMethod::Lz4, PositionOfGappedLevel(r % 10)};
  if (r >= 170 && r <= 222) {
    if (r == 190) return {CompressionMethod::Zstd, 0};
    const int level = (r - 170) / 2;
    return {CompressionMethod::Zstd, level > kTopLevel ? 0 : kTopLevel - level};
  }
  if (r >= 231 && r <= 269) return {CompressionMethod::Lzham, PositionOfGappedLevel(r % 10)};
  return {CompressionMethod::Deflate, kTopLevel - ((r % 10) + 10) % 10};
}

int RatioOnClose(int saved, CompressionChoice chosen) {
  const CompressionChoice opened = ChoiceFromRatio(saved);
  if (chosen.method == opened.method && chosen.position == opened.position) return saved;
  return RatioFromChoice(chosen);
}

int LevelOfRatio(int ratio) {
  if (ratio >= 171 && ratio <= 192) return ratio - 170;
  if (ratio >= 201 && ratio <= 222) return ratio - 200;
  return ratio < 0 ? 0 : ratio % 10;
}

}  // namespace kesgui
