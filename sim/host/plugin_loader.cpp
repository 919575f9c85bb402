// SPDX-License-Identifier: GPL-2.0-or-later
// dlopen and dlsym of the exports named in the sdk header.
#include "sim/host/plugin_loader.h"

#include <dlfcn.h>

namespace vexasim {

namespace {

// Opens a plug-in and fills its table of function pointers, or fails as a whole: a single missing
// export means no module. Load opens the file and hands the handle to a PluginModule before it
// looks up the names through Resolve. The pointers are usable as long as that object lives,
// because its destructor closes the handle.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& out, QString* error) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    if (error != nullptr) *error = QStringLiteral("missing export %1").arg(QLatin1String(name));
    return false;
  }
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const QString& path, QString* error) {
  dlerror();
  // RTLD_NOW makes a module with unresolved functions fail here and not at a later call.
  // RTLD_LOCAL keeps the equal export names of several plug-ins apart.
  void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error != nullptr) *error = QString::fromLocal8Bit(why != nullptr ? why : "dlopen failed");
    return nullptr;
  }
  // From here the module owns the handle, so an early return below closes it.
  auto module = std::make_unique<PluginModule>(path, handle);
  PluginExports& x = module->m_exports;
// One name serves as both symbol string and struct member, so the two must be spelled alike.
#define VEXA_RESOLVE(name) \
  if (!Resolve(handle, #name, x.name, error)) return nullptr;
  VEXA_RESOLVE(VexaPluginAttach)
  VEXA_RESOLVE(SetGetMenuRange)
  VEXA_RESOLVE(SetDoButton)
  VEXA_RESOLVE(SetSetDRO)
  VEXA_RESOLVE(SetGetDRO)
  VEXA_RESOLVE(SetGetLED)
  VEXA_RESOLVE(SetSetLED)
  VEXA_RESOLVE(SetCode)
  VEXA_RESOLVE(InitControl)
  VEXA_RESOLVE(SetProName)
  VEXA_RESOLVE(PostInitControl)
  VEXA_RESOLVE(Update)
  VEXA_RESOLVE(Notify)
  VEXA_RESOLVE(Config)
  VEXA_RESOLVE(StopPlug)
  VEXA_RESOLVE(DoDwell)
  VEXA_RESOLVE(Reset)
  VEXA_RESOLVE(JogOn)
  VEXA_RESOLVE(JogOff)
  VEXA_RESOLVE(Purge)
  VEXA_RESOLVE(Probe)
  VEXA_RESOLVE(Home)
  VEXA_RESOLVE(DllGetClassObject)
  VEXA_RESOLVE(DllCanUnloadNow)
  VEXA_RESOLVE(DllRegisterServer)
  VEXA_RESOLVE(DllUnregisterServer)
#undef VEXA_RESOLVE
  return module;
}

PluginModule::~PluginModule() {
  if (m_handle != nullptr) dlclose(m_handle);
}

}  // namespace vexasim
