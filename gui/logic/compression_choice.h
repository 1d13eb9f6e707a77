// The compress ratio of new versions as the Settings dialog shows it: a method and a position 0-9.
#pragma once

namespace kesgui {

enum class CompressionMethod { Deflate, Xz, Lz4, Zstd, Lzham };
struct CompressionChoice {
  CompressionMethod method;
  int position;
};
// The slider's left end is "Smaller", its right end "Faster": position p stands for the codec's level
// 9 - p (a higher level packs smaller, as the console's ratios do). The saved ratio of a method and
// position, for that level: xz 40+level, LZ4 110+level, LZHAM 250+level, Zstandard 170+2*level with
// level 9 as 190. Level 0 of xz, LZ4, Zstandard and LZHAM saves 41, 111, 171 and 251: 40, 110, 170 and
// 250 are gaps that the codec layer refuses. Deflate has three outcomes only: positions 0-4 save 19-15
// (patches at level 9), 5-8 save 4-1 (the default level) and 9 saves 160 (stored deflate blocks, also for
// a first version, which every other deflate ratio writes at the default level).
int RatioFromChoice(CompressionChoice choice);
// The method and position shown for a saved ratio; a saved ratio comes back at its position (level 1 of
// xz, LZ4 and LZHAM, which level 0 saves too, at the "Faster" end). The gap ratios an earlier program saved
// read as level 1 of their method.
CompressionChoice ChoiceFromRatio(int ratio);
// The ratio the Settings dialog saves when it closes with OK showing `chosen` for the saved ratio `saved`:
// while it shows the method and position it opened with (nothing moved, or moved back), the saved ratio
// itself, so that every ratio reopens and saves unchanged, also the ones no position of the slider saves
// (among them deflate's 5 to 14, Zstandard's above 190 and the console's other codecs); else the ratio of
// the choice.
int RatioOnClose(int saved, CompressionChoice chosen);
// A saved ratio as new versions use it: a gap ratio (40, 110, 170, 250) becomes its method's lowest level
// (41, 111, 171, 251); every other value stays.
int UsableRatio(int ratio);

// The number shown beside the slider: the level that a saved ratio gives its codec, the last digit of the
// ratio (xz, LZ4 and LZHAM presets, and deflate's 0-9) except for Zstandard, whose levels run to 22
// (171-192 and 201-222 give 1-22). So the "Smaller" end shows the strongest level (9 for xz), not 0.
int LevelOfRatio(int ratio);

}  // namespace kesgui
