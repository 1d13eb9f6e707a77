// Which template a dialog is shown from: the current language module's, or the program's own when the
// module lacks it (or cannot show it).
#pragma once
#include <cstdint>
#include <functional>

namespace kesgui {

// show(builtIn) shows the dialog from the module (false) or from the program's own templates (true) and
// gives its result, -1 when it could not be shown. The program's own is tried after a module's failure,
// never twice when the module is the program itself. The result of the dialog shown, or -1.
std::intptr_t ShowDialogFromEitherTemplate(bool moduleIsProgram, const std::function<std::intptr_t(bool builtIn)>& show);

}  // namespace kesgui
