// SPDX-License-Identifier: GPL-2.0-or-later
// One plug-in module as the host sees it: the dlopen handle and the exports
// resolved by name with the sdk's signatures.
#pragma once

#include <QString>
#include <memory>

#include "sdk/vexa_plugin.h"

namespace vexasim {

struct PluginExports {
  vexa::VexaPluginAttachFn VexaPluginAttach = nullptr;
  vexa::SetGetMenuRangeFn SetGetMenuRange = nullptr;
  vexa::SetDoButtonFn SetDoButton = nullptr;
  vexa::SetSetDROFn SetSetDRO = nullptr;
  vexa::SetGetDROFn SetGetDRO = nullptr;
  vexa::SetGetLEDFn SetGetLED = nullptr;
  vexa::SetSetLEDFn SetSetLED = nullptr;
  vexa::SetCodeFn SetCode = nullptr;
  vexa::InitControlFn InitControl = nullptr;
  vexa::SetProNameFn SetProName = nullptr;
  vexa::VoidExportFn PostInitControl = nullptr;
  vexa::VoidExportFn Update = nullptr;
  vexa::NotifyFn Notify = nullptr;
  vexa::VoidExportFn Config = nullptr;
  vexa::VoidExportFn StopPlug = nullptr;
  vexa::VoidExportFn DoDwell = nullptr;
  vexa::VoidExportFn Reset = nullptr;
  vexa::VoidExportFn JogOn = nullptr;
  vexa::VoidExportFn JogOff = nullptr;
  vexa::VoidExportFn Purge = nullptr;
  vexa::VoidExportFn Probe = nullptr;
  vexa::VoidExportFn Home = nullptr;
  vexa::DllGetClassObjectFn DllGetClassObject = nullptr;
  vexa::DllServerFn DllCanUnloadNow = nullptr;
  vexa::DllServerFn DllRegisterServer = nullptr;
  vexa::DllServerFn DllUnregisterServer = nullptr;
};

class PluginModule {
 public:
  // dlopen(RTLD_NOW | RTLD_LOCAL) and every export resolved; null with the
  // reason (dlerror's text, or the missing export) in *error.
  static std::unique_ptr<PluginModule> Load(const QString& path, QString* error);
  ~PluginModule();  // dlclose
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Takes over an open handle (Load is the way to get one).
  PluginModule(QString path, void* handle) : m_path(std::move(path)), m_handle(handle) {}

  const QString& Path() const { return m_path; }
  const PluginExports& Exports() const { return m_exports; }

 private:
  QString m_path;
  void* m_handle = nullptr;
  PluginExports m_exports;
};

}  // namespace vexasim
