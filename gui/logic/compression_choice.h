// The compress ratio of new versions as the Settings dialog shows it: a method and a position 0-9.
#pragma once

namespace kesgui {

enum class CompressionMethod { Deflate, Xz, Lz4, Zstd, Lzham };
struct CompressionChoice {
  CompressionMethod method;
  int position;
};
// The saved ratio of a method and position (xz 40+p, LZ4 110+p, LZHAM 250+p, Zstandard 170+2p with 9 as
// 190, deflate p).
int RatioFromChoice(CompressionChoice choice);
// The method and position shown for a saved ratio; a saved Zstandard ratio comes back at its position.
CompressionChoice ChoiceFromRatio(int ratio);

}  // namespace kesgui
