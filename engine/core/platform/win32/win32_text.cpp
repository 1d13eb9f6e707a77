// Text helpers of the Win32 platform layer (see win32_text.h).
#include "core/platform/win32/win32_text.h"

#include <cstring>
#include <vector>

#include "core/platform/platform.h"

namespace ksw::plat::win32 {

size_t WideToCodePage(UINT cp, const char16_t* in, char* out, size_t outBytes) {
  // For UTF-8 the default-character flags and pointer are not allowed, so WC_ERR_INVALID_CHARS
  // makes an unpaired surrogate fail the call instead.
  const bool utf8 = cp == CP_UTF8 || (cp == CP_ACP && GetACP() == CP_UTF8);
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(cp, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, Wide(in), -1, out,
                                    ClampInt(outBytes), nullptr, utf8 ? nullptr : &usedDefault);
  // A set usedDefault means a character was replaced, so the result is 0 as for a failure.
  return n > 0 && !usedDefault ? size_t(n) : 0;
}

bool UseNarrowApi() { return !WideApiSupported(); }

AnsiName::AnsiName(const char16_t* name) {
  buffer_[0] = '\0';
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  ok_ = WideToCodePage(CP_ACP, name, buffer_, sizeof buffer_) != 0;
  if (ok_) return;
  // Too long for the buffer, or not representable at all?
  const size_t len = std::char_traits<char16_t>::length(name);
  // Four bytes per UTF-16 unit is room for any code page. If this try succeeds, the name only
  // overflowed the 771 bytes, so the error is ERROR_FILENAME_EXCED_RANGE; otherwise it is
  // ERROR_INVALID_NAME.
  std::vector<char> big(len * 4 + 1);
  SetLastError(WideToCodePage(CP_ACP, name, big.data(), big.size()) ? ERROR_FILENAME_EXCED_RANGE
                                                                    : ERROR_INVALID_NAME);
}

bool WideFromAnsi(const char* ansi, std::u16string* out) {
  // With no output buffer the call returns the size needed, terminator included. The resize below
  // drops that terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (n <= 0) return false;
  std::u16string w(size_t(n), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, Wide(w.data()), n) != n) return false;
  w.resize(size_t(n - 1));
  *out = std::move(w);
  return true;
}

size_t PutSizedResult(const std::u16string& w, char16_t* out, size_t outChars) {
  // A size that does not fit returns the size needed, always one more than a success would: "abc"
  // into 3 chars gives 4, and into 4 gives 3.
  if (!out || w.size() + 1 > outChars) return w.size() + 1;
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return w.size();
}

}  // namespace ksw::plat::win32
