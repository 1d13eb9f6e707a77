/*
 * Turns a system error code into an error-information block: the system's text is copied into an
 * engine allocation, joined with the file name and the code as items, and freed again once the
 * block is built.
 */
#include "core/io/file_errors.h"

#include <cstring>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/platform/platform.h"

int GetSystemErrorText(uint32_t code, ErrorInfoItem* item) {
  if (code == 0 || !item) return 0;
  char16_t text[1024];
  const size_t len = ksw::plat::ErrorText(code, text, sizeof text / sizeof text[0]);
  if (len == 0) return 0;
  const uint64_t bytes = (uint64_t(len) + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(ZtkMalloc(bytes));
  if (!copy) return 0;
  std::memcpy(copy, text, bytes);
  *item = ErrorInfoItem{uint32_t(bytes), kErrorItemMessage, copy};
  return 1;
}

int SetFileErrorInfo(const char16_t* name, uint32_t code, ErrorInfoBlock** error) {
  // A slot that already holds a block keeps it, so only the first error is recorded.
  if (!error || *error) return 0;
  ErrorInfoItem items[3];
  uint32_t n = 0;
  ErrorInfoItem text{};
  const bool haveText = GetSystemErrorText(code, &text) == 1;
  if (haveText) items[n++] = text;
  if (name) items[n++] = ErrorInfoItem{(zkUnicodeStrlen(name) + 1) * uint32_t(sizeof(char16_t)), kErrorItemFileName, name};
  // The value item points at the parameter code, which lives only until this function returns.
  items[n++] = ErrorInfoItem{4, kErrorItemValue, &code};
  *error = BuildErrorInfoBlock(kKswIoError, code, n, items);
  if (haveText) ZtkFree(const_cast<void*>(text.data));
  return *error ? 1 : 0;
}

int SetLowLevelErrorInfo(const LowLevelHandle* handle, uint32_t code, ErrorInfoBlock** error) {
  return SetFileErrorInfo(handle ? handle->name : nullptr, code, error);
}
