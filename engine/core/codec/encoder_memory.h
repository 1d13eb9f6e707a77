// How much memory the encoder of a compress ratio may take at most: what a caller that runs several
// encoders at once sizes its budget with.
#pragma once

#include <cstdint>
#include <string>

namespace ksw::codec {

// Bytes, an upper bound for the encoders whose tables are large (xz, Zstandard, bzip2), a small figure
// for the others. Follows the ranges of the compress-ratio table.
uint64_t EncoderMemoryByRatio(int ratio);

// What an encoder that could not start, or failed, adds to its message: the codec's own reason when it
// gave one, then, when memory was short (the encoder could not start, or the codec says so), what
// `encoders` encoders of the ratio take and, in a 32-bit program, the limit it meets:
// ": xz out of memory; compress ratio 49 takes about 1348 MiB of memory, and a 32-bit program has at
// most 4 GiB of address space". Empty when there is nothing to add.
std::u16string EncoderFailureDetail(int ratio, unsigned encoders, bool starting);

}  // namespace ksw::codec
