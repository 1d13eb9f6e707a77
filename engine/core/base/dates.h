// Date records shared by every layer: ZtkTm (eight fields in memory) and ZtkInfoDate (the same
// packed into 8 bytes). Packing and unpacking live with the container's records.
#pragma once

#include <cstdint>

typedef struct ZtkTm {
  uint32_t milliseconds;
  uint32_t seconds;
  uint32_t minutes;
  uint32_t hours;
  uint32_t day;    // 1-31
  uint32_t month;  // 1-12
  uint32_t year;   // e.g. 2023
  uint32_t zone;   // time-zone bias in minutes / 15 + 128; 0 for dates taken from ZIP entries
} ZtkTm;

typedef struct ZtkInfoDate {
  uint8_t bytes[8];  // little-endian 64-bit packed date
} ZtkInfoDate;
