// The compress ratio of new versions as the Settings dialog shows it: a method and a position 0-9.
#pragma once

namespace kesgui {

enum class CompressionMethod { Deflate, Xz, Lz4, Zstd, Lzham };
struct CompressionChoice {
  CompressionMethod method;
  int position;
};
// The saved ratio of a method and position (xz 40+p, LZ4 110+p, LZHAM 250+p, Zstandard 170+2p with 9 as
// 190, deflate p). Position 0 of xz, LZ4, Zstandard and LZHAM saves 41, 111, 171 and 251: 40, 110, 170
// and 250 are gaps that the codec layer refuses.
int RatioFromChoice(CompressionChoice choice);
// The method and position shown for a saved ratio; a saved Zstandard ratio comes back at its position.
// The gap ratios an earlier program saved read as position 0 of their method.
CompressionChoice ChoiceFromRatio(int ratio);
// A saved ratio as new versions use it: a gap ratio (40, 110, 170, 250) becomes its method's position 0
// (41, 111, 171, 251); every other value stays.
int UsableRatio(int ratio);

}  // namespace kesgui
