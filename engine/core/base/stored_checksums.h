// Whether readers compare the checksums stored with outside data (tag lists, directory payloads,
// stored file data) against the data they read.
#pragma once

namespace ksw {

// Fuzz builds do not compare them, so that fuzzing reaches the parsing behind them: a crafted file
// carries matching checksums anyway, so no reader may rely on a checksum for its safety.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr bool kCompareStoredChecksums = false;
#else
inline constexpr bool kCompareStoredChecksums = true;
#endif

}  // namespace ksw
