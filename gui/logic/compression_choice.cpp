#include "compression_choice.h"

namespace kesgui {

int RatioFromChoice(CompressionChoice choice) {
  const int p = choice.position < 0 ? 0 : choice.position > 9 ? 9 : choice.position;
  switch (choice.method) {
    case CompressionMethod::Xz: return 40 + p;
    case CompressionMethod::Lz4: return 110 + p;
    case CompressionMethod::Lzham: return 250 + p;
    case CompressionMethod::Zstd: return p == 9 ? 190 : 170 + 2 * p;
    case CompressionMethod::Deflate: break;
  }
  return p;
}

CompressionChoice ChoiceFromRatio(int r) {
  if (r >= 31 && r <= 69) return {CompressionMethod::Xz, r % 10};
  if (r >= 71 && r <= 129) return {CompressionMethod::Lz4, r % 10};
  if (r >= 171 && r <= 222) {
    if (r == 190) return {CompressionMethod::Zstd, 9};
    const int p = (r - 170) / 2;
    return {CompressionMethod::Zstd, p > 9 ? 9 : p};
  }
  if (r >= 231 && r <= 269) return {CompressionMethod::Lzham, r % 10};
  return {CompressionMethod::Deflate, ((r % 10) + 10) % 10};
}

}  // namespace kesgui
