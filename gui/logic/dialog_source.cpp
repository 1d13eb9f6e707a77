/*
 * Shows a dialog from the language module's template, retrying once with the program's own when
 * that shows nothing.
 */
#include "logic/dialog_source.h"

namespace kesgui {

std::intptr_t ShowDialogFromEitherTemplate(bool moduleIsProgram, const std::function<std::intptr_t(bool builtIn)>& show) {
  const std::intptr_t result = show(moduleIsProgram);
  if (result != -1 || moduleIsProgram) return result;
  return show(true);
}

}  // namespace kesgui
