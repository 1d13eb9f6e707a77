#include "compression_choice.h"

namespace kesgui {

int RatioFromChoice(CompressionChoice choice) {
  const int p = choice.position < 0 ? 0 : choice.position > 9 ? 9 : choice.position;
  switch (choice.method) {
    case CompressionMethod::Xz: return UsableRatio(40 + p);
    case CompressionMethod::Lz4: return UsableRatio(110 + p);
    case CompressionMethod::Lzham: return UsableRatio(250 + p);
    case CompressionMethod::Zstd: return UsableRatio(p == 9 ? 190 : 170 + 2 * p);
    case CompressionMethod::Deflate: break;
  }
  return p;
}

int UsableRatio(int ratio) {
  switch (ratio) {
    case 40: case 110: case 170: case 250: return ratio + 1;
    default: return ratio;
  }
}

CompressionChoice ChoiceFromRatio(int r) {
  if (r >= 31 && r <= 69) return {CompressionMethod::Xz, r % 10};
  if (r >= 71 && r <= 129) return {CompressionMethod::Lz4, r % 10};
  if (r >= 170 && r <= 222) {
    if (r == 190) return {CompressionMethod::Zstd, 9};
    const int p = (r - 170) / 2;
    return {CompressionMethod::Zstd, p > 9 ? 9 : p};
  }
  if (r >= 231 && r <= 269) return {CompressionMethod::Lzham, r % 10};
  return {CompressionMethod::Deflate, ((r % 10) + 10) % 10};
}

}  // namespace kesgui
