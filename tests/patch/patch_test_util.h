// Helpers of the patch tests: building a patch with chosen windows, applying one, and reading the
// raw channels of a stream written with raw deflate (compress ratios 0 to 20) straight through zlib.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/patch/patch_reader.h"
#include "core/patch/patch_writer.h"
#include "core/patch/ramdif.h"

namespace ksw::test::patch {

using Bytes = std::vector<uint8_t>;

inline CompressionParam Param(int32_t ratio = 9, int32_t blocksize = -1) {
  CompressionParam p;
  InitDefaultCompressionParam(&p);
  p.compressratio = ratio;
  p.blocksize = blocksize;
  return p;
}

// A writer context over one reference buffer (the buffer record must outlive it).
inline MakeDifContext WriterContext(const DifReference& r) {
  MakeDifContext ctx{};
  ctx.reference_count = 1;
  ctx.references = &r;
  return ctx;
}

struct Made {
  int result = 0;  // 0 when every call succeeded
  Bytes patch;
  uint32_t adler = 0;
  uint32_t identical = 0;
  MakeDifStats stats{};
};

// Builds a patch; maxIn/maxOut > 0 give window sizes drawn from 1..max with `seed`, 0 means whole.
inline Made MakePatch(const Bytes& ref, const Bytes& target, const CompressionParam* param, uint32_t maxIn = 0,
                      uint32_t maxOut = 0, uint32_t seed = 1) {
  Made m;
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t most, uint64_t left) -> uint32_t {
    const uint64_t cap = most ? std::uniform_int_distribution<uint32_t>(1, most)(rng) : UINT32_MAX;
    return uint32_t(std::min<uint64_t>(cap, left));
  };
  DifReference r{ref.data(), ref.size()};
  MakeDifContext ctx = WriterContext(r);
  if ((m.result = MakeDifInit(&ctx, param)) != 0) return m;
  size_t fed = 0;
  uint8_t out[1 << 16];
  auto drain = [&](uint32_t room) {
    ctx.next_out = out;
    ctx.avail_out = room;
  };
  while (fed < target.size()) {
    const uint32_t n = pick(maxIn, target.size() - fed);
    ctx.next_in = target.data() + fed;
    ctx.avail_in = n;
    while (ctx.avail_in > 0) {
      drain(pick(maxOut, sizeof(out)));
      const uint32_t room = ctx.avail_out;
      if ((m.result = DoMakeDifWork(&ctx)) != 0) return m;
      m.patch.insert(m.patch.end(), out, out + (room - ctx.avail_out));
    }
    fed += n;
  }
  for (;;) {
    drain(pick(maxOut, sizeof(out)));
    const uint32_t room = ctx.avail_out;
    const int r = FlushMakeDif(&ctx);
    m.patch.insert(m.patch.end(), out, out + (room - ctx.avail_out));
    if (r == 1) break;
    if (r != 0) {
      m.result = r;
      CloseMakeDif(&ctx, nullptr, nullptr);
      return m;
    }
  }
  m.result = CloseMakeDifWithStats(&ctx, &m.adler, &m.identical, &m.stats);
  return m;
}

struct Applied {
  int result = 0;  // last result of DoApplyDifWork (1 when complete), or the first failure
  Bytes target;
  uint32_t adler = 0;
  uint64_t consumed = 0;
};

// Applies a patch; window sizes as MakePatch. The patch is offered piece by piece and a call
// without new input follows when the reader asks for more after the last piece.
inline Applied ApplyPatch(const Bytes& ref, const Bytes& patch, uint32_t maxIn = 0, uint32_t maxOut = 0,
                          uint32_t seed = 7) {
  Applied a;
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t most, uint64_t left) -> uint32_t {
    const uint64_t cap = most ? std::uniform_int_distribution<uint32_t>(1, most)(rng) : (1u << 20);
    return uint32_t(std::min<uint64_t>(cap, left));
  };
  DifReference r{ref.data(), ref.size()};
  ApplyDifContext ctx{};
  if ((a.result = ApplyDifInitEx(&ctx, 1)) != 0) return a;
  ctx.reference_count = 1;
  ctx.references = &r;
  size_t fed = 0;
  uint8_t out[1 << 16];
  int idle = 0;
  for (;;) {
    if (ctx.avail_in == 0 && fed < patch.size()) {
      const uint32_t n = pick(maxIn, patch.size() - fed);
      ctx.next_in = patch.data() + fed;
      ctx.avail_in = n;
      fed += n;
    }
    ctx.next_out = out;
    ctx.avail_out = pick(maxOut, sizeof(out));
    const uint32_t room = ctx.avail_out;
    const uint64_t before = ctx.total_in;
    const int r = DoApplyDifWork(&ctx);
    a.target.insert(a.target.end(), out, out + (room - ctx.avail_out));
    a.result = r;
    if (r != 0) break;
    // A reader that neither consumes nor produces must have said its last word by now.
    idle = (ctx.total_in == before && ctx.avail_out == room) ? idle + 1 : 0;
    if (idle > 3) break;
  }
  a.consumed = ctx.total_in;
  const int c = CloseApplyDif(&ctx, &a.adler);
  if (a.result >= 0 && c != 0) a.result = c;
  return a;
}

// The decoded raw bytes of both channels of a new-form stream whose channels are raw deflate.
struct Channels {
  bool ok = true;
  Bytes ch[2];
  std::vector<uint8_t> headers;  // header bytes in stream order
};

inline Channels SplitChannels(const Bytes& patch) {
  Channels out;
  Bytes comp[2];
  size_t i = 0;
  while (i < patch.size()) {
    const uint8_t h = patch[i++];
    out.headers.push_back(h);
    if ((h & 0xC0) != 0x80 || (h & 3) > 1 || (h & 0x04)) {
      out.ok = false;
      return out;
    }
    static const int widths[4] = {0, 1, 2, 4};
    const int w = widths[(h >> 4) & 3];
    uint64_t size = 0;
    for (int k = 0; k < w; ++k) size |= uint64_t(patch.at(i + k)) << (8 * k);
    i += w;
    if (i + size > patch.size()) {
      out.ok = false;
      return out;
    }
    comp[h & 3].insert(comp[h & 3].end(), patch.begin() + i, patch.begin() + i + size);
    i += size;
  }
  for (int c = 0; c < 2; ++c) {
    if (comp[c].empty()) continue;
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = comp[c].data();
    z.avail_in = uInt(comp[c].size());
    uint8_t buf[4096];
    int r;
    do {
      z.next_out = buf;
      z.avail_out = sizeof(buf);
      r = inflate(&z, Z_NO_FLUSH);
      out.ch[c].insert(out.ch[c].end(), buf, buf + (sizeof(buf) - z.avail_out));
    } while (r == Z_OK);
    if (r != Z_STREAM_END) out.ok = false;
    inflateEnd(&z);
  }
  return out;
}

}  // namespace ksw::test::patch
