// Throughput of every codec family through CodecStream beside the same library called directly on the
// same data with the same windows (256 KiB of input and of output per call), so that the difference is
// the layer's own cost. Run:
//   build/bench/codec_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Each pair is <codec>/layer and <codec>/direct, compressing (Encode) or decoding (Decode); MB/s counts
// uncompressed bytes. The layer's ratio is layer time / direct time of the medians.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lz4.h>
#include <lz4frame.h>
#include <lz4hc.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/codec/codec_stream.h"
#include "core/codec/fastlz.h"
#include "core/codec/lzfse.h"
#include "support/word_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The 256 KiB window that every loop below offers as input and output per call; at 262144 it fits
// the uint32_t avail fields of CodecStream.
constexpr size_t kWindow = 256 << 10;

// 8 MiB: word text, random bytes, runs and repeats of earlier data, in 64 KiB pieces.
const Bytes& Data() {
  // Built once, on the first call, and shared by every benchmark; the fixed seed 1 makes the 8 MiB
  // identical on every run, so layer and direct figures see the same bytes.
  static const Bytes data = [] {
    std::mt19937 rng(1);
    Bytes b;
    const size_t n = 8 << 20;
    while (b.size() < n) {
      const size_t piece = 1 << 16;
      // Cases 0 and 1 make half of the pieces word text on average, case 2 a quarter random bytes,
      // and the default a quarter copies of earlier data.
      switch (rng() % 4) {
        case 0:
        case 1: {
          const Bytes words = ksw::test::WordText(piece, rng());
          b.insert(b.end(), words.begin(), words.end());
          break;
        }
        case 2:
          for (size_t k = 0; k < piece; ++k) b.push_back(uint8_t(rng()));
          break;
        default: {
          // With nothing written yet, from is 0 and len becomes 0, so the whole piece is one
          // repeated random byte.
          const size_t from = b.empty() ? 0 : rng() % b.size();
          const size_t len = std::min(piece, b.size() - from);
          for (size_t k = 0; k < len; ++k) b.push_back(b[from + k]);
          b.insert(b.end(), piece - len, uint8_t(rng()));
        }
      }
    }
    // Trims whatever the last piece carried past 8 MiB, so Data().size() is exactly 8 << 20.
    b.resize(n);
    return b;
  }();
  return data;
}

// ---- through the layer -------------------------------------------------------------------------------

Bytes LayerEncode(int ratio, const Bytes& in) {
  // Zero-initialised so the stream starts with no pointers or counters set before init.
  CodecStream s{};
  if (CodecStreamInitByRatio(&s, ratio, 0) != 0) return {};
  Bytes out;
  Bytes window(kWindow);
  size_t pos = 0;
  for (;;) {
    // Once all input has been consumed, give is 0 and the loop keeps calling with an empty input
    // until the encoder reports its end.
    const size_t give = std::min(kWindow, in.size() - pos);
    s.next_in = in.data() + pos;
    s.avail_in = uint32_t(give);
    s.next_out = window.data();
    s.avail_out = uint32_t(window.size());
    // Finish is requested from the call that offers the last input bytes onward, and stays
    // requested on every later call.
    const int flush = pos + give == in.size() ? kCodecFinish : kCodecNoFlush;
    const int r = CodecStreamEncode(&s, flush);
    // Only what the encoder took is advanced past; any bytes it left in avail_in are offered again
    // in the next call.
    pos += give - s.avail_in;
    out.insert(out.end(), window.begin(), window.end() - s.avail_out);
    // A return of 1 ends the loop, as does any negative code except kCodecBufError; on
    // kCodecBufError the encoder is called again with a fresh output window.
    if (r == 1 || (r < 0 && r != kCodecBufError)) break;
  }
  CodecStreamEncodeEnd(&s);
  return out;
}

// out must already be sized for the whole result; the return value is the number of bytes written,
// which the caller compares with the original size.
size_t LayerDecode(const Bytes& in, Bytes& out) {
  CodecStream s{};
  CodecStreamInitAutoDecode(&s);
  size_t pos = 0, done = 0;
  for (;;) {
    const size_t give = std::min(kWindow, in.size() - pos);
    s.next_in = in.data() + pos;
    s.avail_in = uint32_t(give);
    s.next_out = out.data() + done;
    // Output room is capped at one window, or less near the end of out, just as the direct
    // decoders get it.
    s.avail_out = uint32_t(std::min(kWindow, out.size() - done));
    // Saved before the call, because CodecStreamDecode lowers avail_out by what it writes.
    const uint32_t room = s.avail_out;
    const int r = CodecStreamDecode(&s, kCodecSyncFlush);
    pos += give - s.avail_in;
    done += room - s.avail_out;
    // Any nonzero return stops the loop, both the end (1) and errors; an error shows up only as a
    // short count.
    if (r != 0) break;
  }
  CodecStreamDecodeEnd(&s);
  return done;
}

// ---- the libraries directly, with the same windows -----------------------------------------------------

// Runs a streaming library call over 256 KiB windows: step(in, inAvail, out, outAvail, finishing) returns
// (consumed, produced, ended).
struct Moved {
  // consumed and produced count bytes of this one call; ended tells the loop to stop, on the
  // stream's end or on the errors each adapter picks.
  size_t consumed, produced;
  bool ended;
};
using Step = std::function<Moved(const uint8_t*, size_t, uint8_t*, size_t, bool)>;

// The finishing flag passed to step becomes true with the last input window and stays true, as in
// LayerEncode; the loop returns only when step reports ended.
Bytes StreamEncode(const Bytes& in, const Step& step) {
  Bytes out, window(kWindow);
  size_t pos = 0;
  for (;;) {
    const size_t give = std::min(kWindow, in.size() - pos);
    const Moved m = step(in.data() + pos, give, window.data(), window.size(), pos + give == in.size());
    pos += m.consumed;
    out.insert(out.end(), window.begin(), window.begin() + m.produced);
    if (m.ended) return out;
  }
}

// Decoders always get finishing false; besides ended, a call that neither consumed nor produced
// anything stops the loop, so a stalled decoder (input exhausted, out full) cannot spin.
size_t StreamDecode(const Bytes& in, Bytes& out, const Step& step) {
  size_t pos = 0, done = 0;
  for (;;) {
    const size_t give = std::min(kWindow, in.size() - pos);
    const Moved m = step(in.data() + pos, give, out.data() + done, std::min(kWindow, out.size() - done), false);
    pos += m.consumed;
    done += m.produced;
    if (m.ended || (m.consumed == 0 && m.produced == 0)) return done;
  }
}

Moved Zlib(z_stream& z, bool inflating, const uint8_t* in, size_t n, uint8_t* out, size_t room, bool finish) {
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = uInt(n);
  z.next_out = out;
  z.avail_out = uInt(room);
  // Inflate uses Z_SYNC_FLUSH, the flush the layer's decode passes; deflate gets Z_FINISH only
  // once the last input is offered.
  const int r = inflating ? inflate(&z, Z_SYNC_FLUSH) : deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
  // Z_BUF_ERROR itself does not end the stream, so the caller retries with the next windows.
  return {n - z.avail_in, room - z.avail_out, r == Z_STREAM_END || r < Z_BUF_ERROR};
}

Bytes DirectDeflate(const Bytes& in, int windowBits, int level) {
  z_stream z{};
  // windowBits 15 gives a zlib wrapper and 31 (15 + 16) a gzip wrapper, as the codec table picks;
  // memLevel 8 is zlib's default.
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  Bytes out = StreamEncode(in, [&](auto... a) { return Zlib(z, false, a...); });
  deflateEnd(&z);
  return out;
}
size_t DirectInflate(const Bytes& in, Bytes& out, int windowBits) {
  z_stream z{};
  inflateInit2(&z, windowBits);
  const size_t n = StreamDecode(in, out, [&](auto... a) { return Zlib(z, true, a...); });
  inflateEnd(&z);
  return n;
}

Moved Bzip2(bz_stream& bz, bool decoding, const uint8_t* in, size_t n, uint8_t* out, size_t room, bool finish) {
  bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
  bz.avail_in = unsigned(n);
  bz.next_out = reinterpret_cast<char*>(out);
  bz.avail_out = unsigned(room);
  // BZ_RUN until the last window, then BZ_FINISH; the decoder takes no flush argument.
  const int r = decoding ? BZ2_bzDecompress(&bz) : BZ2_bzCompress(&bz, finish ? BZ_FINISH : BZ_RUN);
  return {n - bz.avail_in, room - bz.avail_out, r == BZ_STREAM_END || r < 0};
}

Moved Lzma(lzma_stream& lz, const uint8_t* in, size_t n, uint8_t* out, size_t room, bool finish) {
  lz.next_in = in;
  lz.avail_in = n;
  lz.next_out = out;
  lz.avail_out = room;
  const lzma_ret r = lzma_code(&lz, finish ? LZMA_FINISH : LZMA_RUN);
  // Anything other than LZMA_OK ends the loop, which covers LZMA_STREAM_END as well as every error
  // code.
  return {n - lz.avail_in, room - lz.avail_out, r != LZMA_OK};
}

Moved ZstdEnc(ZSTD_CCtx* c, const uint8_t* in, size_t n, uint8_t* out, size_t room, bool finish) {
  ZSTD_inBuffer i{in, n, 0};
  ZSTD_outBuffer o{out, room, 0};
  const size_t r = ZSTD_compressStream2(c, &o, &i, finish ? ZSTD_e_end : ZSTD_e_continue);
  // With ZSTD_e_end a nonzero result is the amount still to flush, so the loop continues with
  // another window until it reaches 0.
  return {i.pos, o.pos, ZSTD_isError(r) || (finish && r == 0)};
}
Moved ZstdDec(ZSTD_DCtx* d, const uint8_t* in, size_t n, uint8_t* out, size_t room, bool) {
  ZSTD_inBuffer i{in, n, 0};
  ZSTD_outBuffer o{out, room, 0};
  const size_t r = ZSTD_decompressStream(d, &o, &i);
  // ZSTD_decompressStream returns 0 when a frame has been fully decoded and flushed.
  return {i.pos, o.pos, ZSTD_isError(r) || r == 0};
}

// LZ4 frames with the preferences the layer uses (64 KiB blocks, automatic flush).
Bytes DirectLz4Frame(const Bytes& in, int level) {
  LZ4F_preferences_t prefs{};
  prefs.frameInfo.blockSizeID = LZ4F_max64KB;
  prefs.autoFlush = 1;
  prefs.compressionLevel = level;
  LZ4F_cctx* c = nullptr;
  LZ4F_createCompressionContext(&c, LZ4F_VERSION);
  // Sized for the bound of one 256 KiB update plus the largest header, so each compressUpdate and
  // the begin and end calls fit in this one buffer.
  Bytes out(LZ4F_compressBound(kWindow, &prefs) + LZ4F_HEADER_SIZE_MAX), all;
  size_t n = LZ4F_compressBegin(c, out.data(), out.size(), &prefs);
  all.insert(all.end(), out.begin(), out.begin() + n);
  for (size_t pos = 0; pos < in.size(); pos += kWindow) {
    n = LZ4F_compressUpdate(c, out.data(), out.size(), in.data() + pos, std::min(kWindow, in.size() - pos), nullptr);
    all.insert(all.end(), out.begin(), out.begin() + n);
  }
  n = LZ4F_compressEnd(c, out.data(), out.size(), nullptr);
  all.insert(all.end(), out.begin(), out.begin() + n);
  LZ4F_freeCompressionContext(c);
  return all;
}
size_t DirectLz4FrameDecode(const Bytes& in, Bytes& out) {
  LZ4F_dctx* d = nullptr;
  LZ4F_createDecompressionContext(&d, LZ4F_VERSION);
  const size_t n = StreamDecode(in, out, [&](const uint8_t* i, size_t ni, uint8_t* o, size_t no, bool) {
    size_t src = ni, dst = no;
    // LZ4F_decompress rewrites src and dst to the bytes it read and wrote; a returned hint of 0
    // means the frame is complete.
    const size_t hint = LZ4F_decompress(d, o, &dst, i, &src, nullptr);
    return Moved{src, dst, LZ4F_isError(hint) || hint == 0};
  });
  LZ4F_freeDecompressionContext(d);
  return n;
}

// Independent 64 KiB blocks, as the block stream cuts them (without its headers).
using BlockCoder = std::function<size_t(const uint8_t*, size_t, uint8_t*, size_t)>;
Bytes DirectBlocks(const Bytes& in, const BlockCoder& compress) {
  // Room for the input plus an eighth and 4096 bytes; the worst case is every block stored, which
  // needs only 4 extra bytes per 64 KiB block.
  Bytes out(in.size() + in.size() / 8 + 4096);
  size_t at = 0;
  for (size_t pos = 0; pos < in.size(); pos += 1 << 16) {
    const size_t n = std::min<size_t>(1 << 16, in.size() - pos);
    const size_t m = compress(in.data() + pos, n, out.data() + at + 4, out.size() - at - 4);
    // A block is stored raw when the coder fails (returns 0) or saves nothing.
    const bool stored = m == 0 || m >= n;
    if (stored) std::memcpy(out.data() + at + 4, in.data() + pos, n);
    // The 4-byte header holds the payload length in native byte order, with the top bit marking a
    // stored block; a stored 64 KiB block gets 0x80010000.
    const uint32_t size = uint32_t(stored ? n : m) | (stored ? 0x80000000u : 0);
    std::memcpy(out.data() + at, &size, 4);
    at += 4 + (stored ? n : m);
  }
  out.resize(at);
  return out;
}
size_t DirectBlocksDecode(const Bytes& in, Bytes& out, const BlockCoder& decompress) {
  size_t done = 0;
  // Stops once fewer than 4 bytes remain, so no header is read past the end.
  for (size_t at = 0; at + 4 <= in.size();) {
    uint32_t size;
    std::memcpy(&size, in.data() + at, 4);
    const size_t n = size & 0x7FFFFFFF;
    // A compressed block may write at most 64 KiB, and never past the end of out.
    const size_t room = std::min<size_t>(1 << 16, out.size() - done);
    if (size & 0x80000000u) {
      std::memcpy(out.data() + done, in.data() + at + 4, n);
      done += n;
    } else {
      done += decompress(in.data() + at + 4, n, out.data() + done, room);
    }
    at += 4 + n;
  }
  return done;
}

// One growing buffer shared by every caller; it is never shrunk, and its contents are not cleared
// between calls.
std::vector<uint8_t>& Scratch(size_t n) {
  static std::vector<uint8_t> s;
  if (s.size() < n) s.resize(n);
  return s;
}

struct Codec {
  const char* name;
  // Passed to CodecStreamInitByRatio to pick the layer's codec and settings for this entry.
  int ratio;
  bool blocks;  // the direct coders frame their blocks their own way
  std::function<Bytes(const Bytes&)> encode;
  std::function<size_t(const Bytes&, Bytes&)> decode;  // gets the layer's stream, method byte included
};

const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = {
      {"zlib6", 6, false, [](const Bytes& in) { return DirectDeflate(in, 15, 6); },
       [](const Bytes& p, Bytes& o) { return DirectInflate(p, o, 15); }},
      {"gzip6", 16, false, [](const Bytes& in) { return DirectDeflate(in, 31, 6); },
       [](const Bytes& p, Bytes& o) { return DirectInflate(p, o, 31); }},
      {"bzip2_9", 29, false,
       [](const Bytes& in) {
         bz_stream bz{};
         BZ2_bzCompressInit(&bz, 9, 0, 30);
         Bytes out = StreamEncode(in, [&](auto... a) { return Bzip2(bz, false, a...); });
         BZ2_bzCompressEnd(&bz);
         return out;
       },
       [](const Bytes& p, Bytes& o) {
         bz_stream bz{};
         BZ2_bzDecompressInit(&bz, 0, 0);
         const size_t n = StreamDecode(p, o, [&](auto... a) { return Bzip2(bz, true, a...); });
         BZ2_bzDecompressEnd(&bz);
         return n;
       }},
      {"xz6", 136, false,
       [](const Bytes& in) {
         lzma_stream lz = LZMA_STREAM_INIT;
         if (lzma_easy_encoder(&lz, 6, LZMA_CHECK_CRC32) != LZMA_OK) return Bytes{};
         Bytes out = StreamEncode(in, [&](auto... a) { return Lzma(lz, a...); });
         lzma_end(&lz);
         return out;
       },
       [](const Bytes& p, Bytes& o) {
         lzma_stream lz = LZMA_STREAM_INIT;
         if (lzma_stream_decoder(&lz, UINT64_MAX, 0) != LZMA_OK) return size_t(0);
         const size_t n = StreamDecode(p, o, [&](auto... a) { return Lzma(lz, a...); });
         lzma_end(&lz);
         return n;
       }},
      {"zstd3", 203, false,
       [](const Bytes& in) {
         ZSTD_CCtx* c = ZSTD_createCCtx();
         ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
         Bytes out = StreamEncode(in, [&](auto... a) { return ZstdEnc(c, a...); });
         ZSTD_freeCCtx(c);
         return out;
       },
       [](const Bytes& p, Bytes& o) {
         ZSTD_DCtx* d = ZSTD_createDCtx();
         const size_t n = StreamDecode(p, o, [&](auto... a) { return ZstdDec(d, a...); });
         ZSTD_freeDCtx(d);
         return n;
       }},
      {"lz4frame", 308, false, [](const Bytes& in) { return DirectLz4Frame(in, 0); }, DirectLz4FrameDecode},
      {"lz4blocks", 105, true,
       [](const Bytes& in) {
         return DirectBlocks(in, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           // The capacity is capped at 1 << 30 to fit the int parameter, and a negative or zero
           // result becomes 0, which DirectBlocks stores raw.
           return size_t(std::max(0, LZ4_compress_default(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d),
                                                          int(n), int(std::min<size_t>(c, 1 << 30)))));
         });
       },
       [](const Bytes& p, Bytes& o) {
         return DirectBlocksDecode(p, o, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           // A failed block decode counts as 0 bytes, so the total falls short and Decode reports
           // the size mismatch.
           return size_t(std::max(0, LZ4_decompress_safe(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d),
                                                         int(n), int(c))));
         });
       }},
      {"lz4hc_blocks", 109, true,
       [](const Bytes& in) {
         return DirectBlocks(in, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           return size_t(std::max(0, LZ4_compress_HC(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d), int(n),
                                                     int(std::min<size_t>(c, 1 << 30)), LZ4HC_CLEVEL_DEFAULT)));
         });
       },
       nullptr},
      {"fastlz_blocks", 76, true,
       [](const Bytes& in) {
         return DirectBlocks(in, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           return ksw::FastLzCompress(2, s, n, d, c);
         });
       },
       [](const Bytes& p, Bytes& o) {
         return DirectBlocksDecode(p, o, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           size_t produced = 0;
           ksw::FastLzDecompress(s, n, d, c, &produced);
           return produced;
         });
       }},
      {"lzfse_blocks", 161, true,
       [](const Bytes& in) {
         return DirectBlocks(in, [](const uint8_t* s, size_t n, uint8_t* d, size_t) {
           // The destination capacity given here is the block's own length n, not c.
           return ksw::LzfseEncode(s, n, d, n, Scratch(ksw::kLzfseEncodeScratchSize).data());
         });
       },
       [](const Bytes& p, Bytes& o) {
         return DirectBlocksDecode(p, o, [](const uint8_t* s, size_t n, uint8_t* d, size_t c) {
           size_t produced = 0;
           // Allocated on the first block and reused for every later block and run.
           static std::vector<uint8_t> decodeScratch(ksw::kLzfseDecodeScratchSize);
           ksw::LzfseDecode(s, n, d, c, decodeScratch.data(), &produced);
           return produced;
         });
       }},
  };
  return codecs;
}

void SetRate(benchmark::State& state, size_t packed) {
  // MB/s counts uncompressed bytes: iterations times the 8 MiB input, whatever was compressed.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
  // For example, 2 MiB packed from the 8 MiB input gives 25.
  state.counters["ratio%"] = 100.0 * double(packed) / double(Data().size());
}

void Encode(benchmark::State& state, const Codec* c, bool layer) {
  size_t packed = 0;
  for (auto _ : state) {
    // Each iteration encodes the whole 8 MiB from scratch; packed keeps the size from the last
    // iteration.
    const Bytes out = layer ? LayerEncode(c->ratio, Data()) : c->encode(Data());
    packed = out.size();
    // Keeps the compiler from dropping the encode whose result is otherwise unused.
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, packed);
}

void Decode(benchmark::State& state, const Codec* c, bool layer) {
  // The layer reads its own stream; the direct decoders read the same stream, except that the block
  // coders get their blocks in a framing of their own.
  const Bytes packed = LayerEncode(c->ratio, Data());
  // Block codecs decode the framing that their own direct encoder writes; every other direct
  // decoder reads the layer's stream unchanged.
  const Bytes input = layer || !c->blocks ? packed : c->encode(Data());
  // Sized once and overwritten by each iteration, so allocation stays out of the timed loop.
  Bytes out(Data().size());
  for (auto _ : state) {
    const size_t n = layer ? LayerDecode(input, out) : c->decode(input, out);
    // A short or failed decode marks the run as an error rather than reporting a rate.
    if (n != Data().size()) state.SkipWithError("decoded size differs");
  }
  // The ratio is the layer's packed size in both modes, so the direct block framing does not
  // change it.
  SetRate(state, packed.size());
}

// Runs during static initialisation, before main, so every benchmark is registered before flags
// are parsed; &c points into the static codec table and stays valid for the whole program.
const bool kRegistered = [] {
  for (const Codec& c : Codecs()) {
    const std::string n = c.name;
    benchmark::RegisterBenchmark((n + "/Encode/layer").c_str(), Encode, &c, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/Encode/direct").c_str(), Encode, &c, false)->Unit(benchmark::kMillisecond);
    if (!c.decode) continue;
    benchmark::RegisterBenchmark((n + "/Decode/layer").c_str(), Decode, &c, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/Decode/direct").c_str(), Decode, &c, false)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

// Supplies main, which parses the benchmark flags and runs the benchmarks registered above.
BENCHMARK_MAIN();
