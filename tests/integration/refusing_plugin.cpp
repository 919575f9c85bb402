// SPDX-License-Identifier: GPL-2.0-or-later
// A test module with every export whose start-up refuses the load (the way a
// module whose sockets layer cannot start answers), and, built with
// VEXA_TEST_PARTIAL, one that lacks the Update export.
#include "sdk/vexa_plugin.h"

extern "C" {
int VexaPluginAttach(void) {
#ifdef VEXA_TEST_PARTIAL
  return 1;
#else
  return 0;
#endif
}
void SetGetMenuRange(vexa::GetMenuRangeFn) {}
void SetDoButton(vexa::DoButtonFn) {}
void SetSetDRO(vexa::SetDROFn) {}
void SetGetDRO(vexa::GetDROFn) {}
void SetGetLED(vexa::GetLEDFn) {}
void SetSetLED(vexa::SetLEDFn) {}
void SetCode(vexa::CodeFn) {}
bool InitControl(void*, void*, void*, void*) { return true; }
const char* SetProName(QByteArray) { return "refusing"; }
void PostInitControl(void) {}
#ifndef VEXA_TEST_PARTIAL
void Update(void) {}
#endif
void Notify(int32_t) {}
void Config(void) {}
void StopPlug(void) {}
void DoDwell(void) {}
void Reset(void) {}
void JogOn(void) {}
void JogOff(void) {}
void Purge(void) {}
void Probe(void) {}
void Home(void) {}
vexa::HRESULT DllGetClassObject(const void*, const void*, void** out) {
  *out = nullptr;
  return vexa::CLASS_E_CLASSNOTAVAILABLE;
}
vexa::HRESULT DllCanUnloadNow(void) { return vexa::S_OK; }
vexa::HRESULT DllRegisterServer(void) { return vexa::S_OK; }
vexa::HRESULT DllUnregisterServer(void) { return vexa::S_OK; }
}
