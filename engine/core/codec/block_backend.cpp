/*
 * Looks backend numbers up in two tables indexed by the number, one of descriptors and one of
 * names. A number outside a table gives nullptr or "unknown".
 */
#include "core/codec/block_backend.h"

namespace ksw {

namespace {
// Backends in this build, by number.
const BlockBackend* const kBackends[] = {
    &kFastlzBlockBackend,  // 0 FastLZ
    &kLz4BlockBackend,     // 1 LZ4
    &kLzfseBlockBackend,   // 2 LZFSE
};
const char* const kBackendNames[] = {"FastLZ", "LZ4", "LZFSE"};
}  // namespace

const BlockBackend* FindBlockBackend(int id) {
  if (id < 0 || id >= int(sizeof kBackends / sizeof kBackends[0])) return nullptr;
  return kBackends[id];
}

const char* BlockBackendName(int id) {
  if (id < 0 || id >= int(sizeof kBackendNames / sizeof kBackendNames[0])) return "unknown";
  return kBackendNames[id];
}

}  // namespace ksw
