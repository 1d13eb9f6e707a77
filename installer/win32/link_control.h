// The installer's link control, window class "kHyperlink": a caption drawn like a web link that opens
// its address with the shell when clicked.
#pragma once
#include <windows.h>

ATOM RegisterSetupLinkClass();
