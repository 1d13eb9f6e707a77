// Development switch of the Win32 platform layer: it then calls the narrow (ANSI) functions, as on a
// system without the wide ones, so that those fallbacks can be tested on any Windows.
#pragma once

namespace ksw::plat::win32 {

void ForceNarrowApi(bool on);

}  // namespace ksw::plat::win32
