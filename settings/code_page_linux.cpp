// SPDX-License-Identifier: GPL-2.0-or-later
// The host's code page on Linux: the hosts here (the plug-in's host
// stand-in, the HAL component) keep their 8-bit texts in Windows-1252, the
// code page the host was made for, whatever the locale says.
#include "settings/code_page.h"

namespace quilex {

unsigned SystemAnsiCodePage() { return 1252; }

}  // namespace quilex
