#include "compression_choice.h"

namespace kesgui {
namespace {
constexpr int kTopLevel = 9;  // the slider's ten positions stand for the levels 9 (left) to 0 (right)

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
  return level;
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

bool MethodAvailable(CompressionMethod method) { return method != CompressionMethod::Lzham; }

CompressionChoice AvailableChoice(CompressionChoice choice) {
  if (!MethodAvailable(choice.method)) choice.method = CompressionMethod::Xz;
  return choice;
}

}  // namespace kesgui
