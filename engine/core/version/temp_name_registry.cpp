/*
 * Keeps a reference count per temporary file name. Acquire adds one, Release removes one and
 * deletes the file when none remain, and DeleteAll or the destructor deletes every file still
 * listed.
 */
#include "core/version/temp_name_registry.h"

#include <new>

#include "core/io/file_operations.h"

namespace ksw {

bool TempNameRegistry::Acquire(const char16_t* name) {
  if (!name || !*name) return false;
  try {
    // A new name enters with count 0 before this increment.
    ++names_[name];
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TempNameRegistry::Release(const char16_t* name) {
  if (!name) return false;
  const auto it = names_.find(name);
  if (it == names_.end()) return false;
  if (--it->second == 0) {
    // The file is deleted before erase, because c_str belongs to the key that erase destroys.
    DeleteTempFile(it->first.c_str(), 0);
    names_.erase(it);
  }
  return true;
}

void TempNameRegistry::DeleteAll() {
  for (const auto& n : names_) DeleteTempFile(n.first.c_str(), 0);
  names_.clear();
}

uint32_t TempNameRegistry::References(const char16_t* name) const {
  const auto it = name ? names_.find(name) : names_.end();
  return it == names_.end() ? 0 : it->second;
}

}  // namespace ksw
