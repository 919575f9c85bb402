// SPDX-License-Identifier: GPL-2.0-or-later
// The module's own file, found through the address of one of its functions,
// so that a renamed copy reports its new name.
#include "plugin/module_path.h"

#include <dlfcn.h>

#include <QFileInfo>

namespace quilex {

namespace {
void Anchor() {}
}  // namespace

QString ModuleFilePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || info.dli_fname == nullptr) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString ModuleName() { return QFileInfo(ModuleFilePath()).completeBaseName(); }

}  // namespace quilex
