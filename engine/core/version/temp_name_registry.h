// Temporary files shared by several holders during a long operation: each name carries a reference
// count, and the last release deletes the file (in memory or on disk).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ksw {

class TempNameRegistry {
 public:
  TempNameRegistry() = default;
  ~TempNameRegistry() { DeleteAll(); }
  TempNameRegistry(const TempNameRegistry&) = delete;
  TempNameRegistry& operator=(const TempNameRegistry&) = delete;

  // Takes one reference to `name` (compared with case). False when memory runs out.
  bool Acquire(const char16_t* name);
  // Drops one reference; the last deletes the file. False for a name holding no reference.
  bool Release(const char16_t* name);
  // Deletes every file still named, whatever its references.
  void DeleteAll();
  uint32_t References(const char16_t* name) const;

 private:
  std::map<std::u16string, uint32_t> names_;
};

}  // namespace ksw
