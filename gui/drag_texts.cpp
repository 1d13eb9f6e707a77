/*
 * Loads string id from the language module, else the built-in table, else empty, widens it from
 * the system code page, and replaces its first "%s" with value.
 */
#include "drag_texts.h"

#include "win32_helpers.h"

namespace kesgui {

std::u16string DragText(UINT id, const std::u16string& value) {
  char format[600];
  if (LoadUiString(id, format, sizeof format) <= 0 && LoadBuiltInString(id, format, sizeof format) <= 0) format[0] = 0;
  wchar_t wide[600];
  if (MultiByteToWideChar(CP_ACP, 0, format, -1, wide, 600) <= 0) wide[0] = 0;
  std::u16string text = reinterpret_cast<const char16_t*>(wide);
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace kesgui
