// Takes a process's address space until at most a given amount of it can still be had in one piece,
// for tests of what a 32-bit program does when memory runs out (POSIX only).
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ksw::test {

// Reserves (never touches) address space in pieces from 1 GiB down until at most `leave` bytes
// remain in one piece; gives it back at the end of the scope. Meant for 32-bit processes: a 64-bit
// one has far more address space than it can map.
class AddressSpaceHog {
 public:
  explicit AddressSpaceHog(uint64_t leave) {
    for (uint64_t piece = uint64_t(1) << 30; piece >= leave / 2 && piece >= (1u << 20);) {
      void* p = mmap(nullptr, size_t(piece), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        piece /= 2;
        continue;
      }
      taken_.push_back({p, size_t(piece)});
    }
  }
  ~AddressSpaceHog() {
    for (const auto& [p, n] : taken_) munmap(p, n);
  }
  AddressSpaceHog(const AddressSpaceHog&) = delete;
  AddressSpaceHog& operator=(const AddressSpaceHog&) = delete;

 private:
  std::vector<std::pair<void*, size_t>> taken_;
};

}  // namespace ksw::test
