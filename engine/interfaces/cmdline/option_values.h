// Values of the options that set compression and the engine's temporary storage (-blocksize,
// -minalign, -nbhashbits, -sizestreamkb, -compressratio, -tmpdir, -memtmpsize), checked against their
// ranges before anything is written. The processor, m and BuildPatch read them alike: a value outside
// its range is refused with "invalid -OPTION VALUE: RANGE".
#pragma once

#include <cstdint>
#include <string>

namespace ksw::cli {

// Decimal digits only (no sign, no blanks), up to 4294967295; false (nothing stored) for anything else.
bool ParseCount(const std::u16string& value, uint32_t* n);

enum class NumberOption { kBlockSize, kMinAlign, kHashBits, kSizeStreamKb };

// The value of a numeric compression option; false (nothing stored) after the message.
bool ReadNumberOption(NumberOption option, const std::u16string& value, int32_t* number);
// -compressratio: a ratio every codec it selects can start with; false after the message.
bool ReadCompressRatio(const std::u16string& value, int32_t* ratio);
// -tmpdir: an existing folder becomes the engine's temporary folder (an empty value changes
// nothing); false after the message.
bool UseTempFolder(const std::u16string& folder);
// -memtmpsize: the budget of in-memory files in KB; false after the message.
bool UseMemoryBudget(const std::u16string& value);

}  // namespace ksw::cli
