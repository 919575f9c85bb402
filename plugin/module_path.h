// SPDX-License-Identifier: GPL-2.0-or-later
// Where the loaded module lives: its file path and the name the host knows it
// by (the file name without folder and extension, "Quilex1" as shipped).
#pragma once

#include <QString>

namespace quilex {

// Full path of the shared object that contains this code (dladdr).
QString ModuleFilePath();
// "Foo" for ".../Foo.so".
QString ModuleName();

}  // namespace quilex
