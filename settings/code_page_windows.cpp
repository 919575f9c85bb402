// SPDX-License-Identifier: GPL-2.0-or-later
// The host's code page on Windows: the system's ANSI code page, which the
// host's 8-bit texts are in.
#include <windows.h>

#include "settings/code_page.h"

namespace quilex {

unsigned SystemAnsiCodePage() { return ::GetACP(); }

}  // namespace quilex
