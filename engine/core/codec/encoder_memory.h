// How much memory the encoder of a compress ratio may take at most: what a caller that runs several
// encoders at once sizes its budget with.
#pragma once

#include <cstdint>

namespace ksw::codec {

// Bytes, an upper bound for the encoders whose tables are large (xz, Zstandard, bzip2), a small figure
// for the others. Follows the ranges of the compress-ratio table.
uint64_t EncoderMemoryByRatio(int ratio);

}  // namespace ksw::codec
