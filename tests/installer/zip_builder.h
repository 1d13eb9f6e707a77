// Builds small ZIP archives in memory for the installer's tests, with knobs for the damage a crafted
// archive can carry (other local name, wrong CRC, understated size, method, flags).
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace packlaunch::test {

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = false;
  std::string local_name;          // when not empty: the local header carries this name instead
  int32_t crc_delta = 0;           // added to the stored CRC-32
  int64_t declared_size = -1;      // when >= 0: the uncompressed size written in both headers
  uint16_t method = 0xFFFF;        // when set: the method written instead of the real one
  uint16_t flags = 0;
  uint16_t dos_time = 0x6000, dos_date = 0x5A21;
};

inline void Put16(std::string* s, uint32_t v) { s->push_back(char(v & 0xFF)); s->push_back(char((v >> 8) & 0xFF)); }
inline void Put32(std::string* s, uint32_t v) { Put16(s, v & 0xFFFF); Put16(s, v >> 16); }

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The archive, preceded by `prefix` bytes that the offsets do not count (as behind a program file).
inline std::vector<uint8_t> BuildZip(const std::vector<ZipItem>& items, size_t prefix = 0) {
  std::string local, central;
  for (const ZipItem& it : items) {
    std::string payload = it.deflate ? RawDeflate(it.data) : it.data;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), uInt(it.data.size()))) + it.crc_delta;
    uint32_t size = it.declared_size >= 0 ? uint32_t(it.declared_size) : uint32_t(it.data.size());
    uint16_t method = it.method != 0xFFFF ? it.method : (it.deflate ? 8 : 0);
    const std::string& lname = it.local_name.empty() ? it.name : it.local_name;
    uint32_t offset = uint32_t(local.size());
    auto common = [&](std::string* s) {
      Put16(s, it.flags); Put16(s, method); Put16(s, it.dos_time); Put16(s, it.dos_date);
      Put32(s, crc); Put32(s, uint32_t(payload.size())); Put32(s, size);
    };
    Put32(&local, 0x04034B50); Put16(&local, 20); common(&local);
    Put16(&local, uint32_t(lname.size())); Put16(&local, 0);
    local += lname; local += payload;
    Put32(&central, 0x02014B50); Put16(&central, 20); Put16(&central, 20); common(&central);
    Put16(&central, uint32_t(it.name.size())); Put16(&central, 0); Put16(&central, 0);
    Put16(&central, 0); Put16(&central, 0); Put32(&central, 0); Put32(&central, offset);
    central += it.name;
  }
  std::string end;
  Put32(&end, 0x06054B50); Put16(&end, 0); Put16(&end, 0);
  Put16(&end, uint32_t(items.size())); Put16(&end, uint32_t(items.size()));
  Put32(&end, uint32_t(central.size())); Put32(&end, uint32_t(local.size())); Put16(&end, 0);
  std::string all(prefix, 'P');
  all += local; all += central; all += end;
  return std::vector<uint8_t>(all.begin(), all.end());
}

}  // namespace packlaunch::test
