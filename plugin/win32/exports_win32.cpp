// SPDX-License-Identifier: GPL-2.0-or-later
// The DLL's exports on Windows, its start-up in DllMain and its COM server
// entry points. The exports work on the module globals below, over the same
// settings, device link, engine and menu handler as the Linux module; what is
// Windows' own is the host contract (sdk/vexa_plugin32.h), the hidden window,
// the menus and message boxes, the sockets layer and the type library.
// Windows Sockets before the rest of the system headers, which need windows.h.
#include <winsock2.h>
//
#include <windows.h>
//
#include <oleauto.h>
#include <olectl.h>

#include <memory>
#include <string>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/system_hid.h"
#include "platform/win32/timer_window_win32.h"
#include "platform/winhid/device_changes.h"
#include "plugin/block_host.h"
#include "plugin/encoder_claim.h"
#include "plugin/menu_handler.h"
#include "plugin/message_service.h"
#include "plugin/sockets.h"
#include "quilex_version.h"
#include "sdk/vexa_plugin32.h"
#include "settings/plugin_settings.h"
#include "settings/profile_in_use.h"
#include "settings/profile_store.h"
#include "ui/ui_api.h"

#ifndef QUILEX_INSTANCE_NUMBER
#error "QUILEX_INSTANCE_NUMBER must be 1 or 3"
#endif

namespace quilex {
namespace {

inline constexpr int InstanceNumber = QUILEX_INSTANCE_NUMBER;
constexpr const char* kPluginCredit = "Quilex plug-in team";
constexpr const char* kPluginVersionSuffix = " V" QUILEX_VERSION_TEXT;
constexpr const char* kConfigHint =
    "Unless using LCD or ULEDs to map IO, just use Port 10 for all Quilex IO";
constexpr const wchar_t* kTypeLibIdText = L"" QUILEX_TYPELIB_ID;
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;

HINSTANCE g_module = nullptr;

// The module's file, and the name the host knows it by: the file name
// without folder and extension ("Quilex1" as shipped).
std::string ModuleFilePath() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(g_module, path, MAX_PATH);
  return std::string(path, n < MAX_PATH ? n : 0);
}
std::string ModuleName() {
  std::string name = ModuleFilePath();
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The menu's two commands, as on Linux: the monitor and the configuration
// dialog.
class ModuleMenuCommands final : public MenuCommands {
 public:
  explicit ModuleMenuCommands(const bool& deviceExists) : m_deviceExists(deviceExists) {}
  bool DeviceExists() const override { return m_deviceExists; }
  void StartMonitor() override;      // below, with the module's state
  void ShowConfigDialog() override;  // below, with the module's state

 private:
  const bool& m_deviceExists;
};

struct ModuleState {
  HostCallbacks callbacks;
  HostBlocks blocks;
  bool initialised = false;
  std::string ProfilePath;
  ProfileInUseMark profileMark;
  std::string profileNotice;
  std::string PluginName;
  PluginSettings settings;
  CycleCounters counters;
  bool deviceExists = false;

  std::unique_ptr<BlockHost> host;
  std::unique_ptr<MenuCommands> commands;
  std::unique_ptr<MenuHandler> menuHandler;
  std::unique_ptr<HidPlatform> hid;
  std::unique_ptr<Quilex> quilex;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Win32TimerWindow> window;
  std::unique_ptr<IoMonitor> monitor;

  // The monitor first (its thread reads the link's flag and the engine's
  // input words), then the window (its timer calls into the link), engine,
  // device and menu handler.
  void DestroyObjects() {
    if (monitor) monitor->StopMonitor();
    monitor.reset();
    if (window) window->StopWatching();
    if (quilex) {
      quilex->SetWindow(nullptr);
      quilex->SetReplyHandler(nullptr);
    }
    window.reset();
    engine.reset();
    quilex.reset();
    deviceExists = false;
    hid.reset();
    menuHandler.reset();
    commands.reset();
    host.reset();
  }
  ~ModuleState() { DestroyObjects(); }
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

// The monitor has no parent window on Windows; it reads what the update
// cycle keeps, from a thread of its own, until the stop sequence ends it.
void ModuleMenuCommands::StartMonitor() {
  ModuleState& s = State();
  if (!s.quilex || !s.engine) return;
  if (!s.monitor) s.monitor = std::make_unique<IoMonitor>();
  MonitorSource source;
  source.active = &s.quilex->ActiveFlag();
  source.inputBitsLow = &s.engine->Inputs().InputBitsLow;
  source.inputBitsHigh = &s.engine->Inputs().InputBitsHigh;
  s.monitor->StartMonitor(source, InstanceNumber);
}

// Modal on the host's thread, which calls Notify; the settings in memory
// change, the profile is written at StopPlug.
void ModuleMenuCommands::ShowConfigDialog() {
  ModuleState& s = State();
  UiContext context;
  context.instanceNumber = InstanceNumber;
  if (s.host) context.installFolder = s.host->InstallFolder();
  quilex::ShowConfigDialog(s.settings, context);
}

// The sockets layer lives from the start-up to the unload.
#ifdef QUILEX_REFUSE_SOCKETS_FOR_TESTS
// A test build only: a layer that never starts, to show the refused load.
class RefusingSockets final : public SocketsLayer {
 public:
  std::optional<SocketsVersion> Startup(SocketsVersion) override { return std::nullopt; }
  void Cleanup() override {}
};
using ModuleSockets = RefusingSockets;
#else
using ModuleSockets = SystemSockets;
#endif
ModuleSockets g_sockets;
bool g_socketsStarted = false;

}  // namespace
}  // namespace quilex

using quilex::State;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  using namespace quilex;
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    DisableThreadLibraryCalls(module);
    g_socketsStarted = InitPluginApp(g_sockets, SystemMessages(), ModuleName());
    return g_socketsStarted ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH && g_socketsStarted) {
    g_sockets.Cleanup();
    g_socketsStarted = false;
  }
  return TRUE;
}

extern "C" {

void VEXA_HOST_CALL SetGetMenuRange(vexa::GetMenuRangeFn fn) {
  State().callbacks.GetMenuRange = fn;
}
void VEXA_HOST_CALL SetDoButton(vexa::DoButtonFn fn) { State().callbacks.DoButton = fn; }
void VEXA_HOST_CALL SetSetDRO(vexa::SetDROFn fn) { State().callbacks.SetDRO = fn; }
void VEXA_HOST_CALL SetGetDRO(vexa::GetDROFn fn) { State().callbacks.GetDRO = fn; }
void VEXA_HOST_CALL SetGetLED(vexa::GetLEDFn fn) { State().callbacks.GetLED = fn; }
void VEXA_HOST_CALL SetSetLED(vexa::SetLEDFn fn) { State().callbacks.SetLED = fn; }
void VEXA_HOST_CALL SetCode(vexa::CodeFn fn) { State().callbacks.Code = fn; }

bool VEXA_HOST_CALL InitControl(void* engineBlock, void* setupBlock, void* plannerBlock,
                                void* hostView) {
  using namespace quilex;
  ModuleState& s = State();
  // A repeated call starts over with the new blocks.
  s.DestroyObjects();
  s.blocks = HostBlocks{engineBlock, setupBlock, plannerBlock, hostView};
  s.initialised = true;

  s.commands = std::make_unique<ModuleMenuCommands>(s.deviceExists);
  s.menuHandler =
      std::make_unique<MenuHandler>(InstanceNumber, *s.commands, SystemMessages(), ModuleName());
  const int32_t first =
      s.callbacks.GetMenuRange != nullptr ? s.callbacks.GetMenuRange(kMenuRangeCount) : -1;
  s.menuHandler->SetFirstCommandId(first);

  s.host = std::make_unique<BlockHost>(s.callbacks, s.blocks);
  s.hid = CreateSystemHidPlatform();
  s.quilex = std::make_unique<Quilex>(s.settings, *s.host, *s.hid, InstanceNumber);
  s.deviceExists = true;
  s.engine = std::make_unique<Engine>(s.settings, *s.host, *s.quilex, s.counters);
  s.quilex->SetReplyHandler(s.engine.get());
  s.window = std::make_unique<Win32TimerWindow>(vexa::WindowHandleOf(hostView), *s.quilex);
  s.quilex->SetWindow(s.window.get());
  // The HID backend's arrivals and removals come as the window's messages.
  RouteDeviceChanges(*s.window, *s.hid, *s.quilex);
  return true;
}

// The argument is the host's string object, copied onto the stack by the
// host; it is this function's to release (sdk/vexa_host_assumptions.h).
const char* VEXA_HOST_CALL SetProName(vexa::HostString profilePath) {
  using namespace quilex;
  ModuleState& s = State();
  s.ProfilePath = std::string(vexa::HostStringText(profilePath));
  vexa::ReleaseHostString(profilePath);
  s.profileMark = ProfileInUseMark(s.ProfilePath);
  ProfileStore store(s.ProfilePath);
  LoadSettings(s.settings, store, InstanceNumber);
  if (s.initialised && s.host) ClaimMappedEncoders(s.settings, *s.host);
  const ProfileLoad& load = store.load();
  s.profileNotice = load.recovered.empty() ? load.message : load.recovered;
  if (s.host && !s.profileNotice.empty()) s.host->SetStatusText(s.profileNotice);
  // The module's file name is already in the host's code page.
  s.PluginName = ModuleName() + "  - " + kPluginCredit + kPluginVersionSuffix;
  store.Close();
  return s.PluginName.c_str();
}

void VEXA_HOST_CALL PostInitControl(void) {
  using namespace quilex;
  ModuleState& s = State();
  // Opened and closed around the call on purpose: the close saves the
  // document back unchanged, and creates a missing file holding the root.
  ProfileStore store(s.ProfilePath);
  if (s.menuHandler) s.menuHandler->AddMenus(s.blocks.hostView);
  if (s.quilex) s.quilex->DiscoverAndSetUp();
  if (s.host && !s.profileNotice.empty()) s.host->SetStatusText(s.profileNotice);
  store.Close();
}

void VEXA_HOST_CALL Update(void) {
  if (auto& engine = State().engine) engine->UpdateCycle();
}

void VEXA_HOST_CALL Notify(int32_t commandId) {
  if (auto& menu = State().menuHandler) menu->HandleCommand(commandId);
}

void VEXA_HOST_CALL Config(void) {
  using namespace quilex;
  ProfileStore store(State().ProfilePath);
  SystemMessages().Show(MessageIcon::Warning, ModuleName(), kConfigHint);
  store.Close();
}

void VEXA_HOST_CALL StopPlug(void) {
  using namespace quilex;
  ModuleState& s = State();
  ProfileStore store(s.ProfilePath);
  if (s.quilex) {
    SaveSettings(s.settings, store, InstanceNumber);
    s.DestroyObjects();
  }
  store.Close();
  s.profileMark.Release();
}

void VEXA_HOST_CALL DoDwell(void) {}
void VEXA_HOST_CALL Reset(void) {}
void VEXA_HOST_CALL JogOn(void) {}
void VEXA_HOST_CALL JogOff(void) {}
void VEXA_HOST_CALL Purge(void) {}
void VEXA_HOST_CALL Probe(void) {}
void VEXA_HOST_CALL Home(void) {}

// The COM server: no creatable class, one type library in the resources.
STDAPI DllGetClassObject(REFCLSID /*clsid*/, REFIID /*iid*/, LPVOID* out) {
  if (out != nullptr) *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The module creates no COM object and holds no lock.
STDAPI DllCanUnloadNow(void) { return S_OK; }

STDAPI DllRegisterServer(void) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(quilex::g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_TYPELIB;
  ITypeLib* library = nullptr;
  if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &library))) return SELFREG_E_TYPELIB;
  const HRESULT result = RegisterTypeLib(library, path, nullptr);
  library->Release();
  // There are no class factories to register.
  return SUCCEEDED(result) ? S_OK : SELFREG_E_TYPELIB;
}

STDAPI DllUnregisterServer(void) {
  GUID libid{};
  if (FAILED(IIDFromString(quilex::kTypeLibIdText, &libid))) return SELFREG_E_TYPELIB;
  const HRESULT result =
      UnRegisterTypeLib(libid, quilex::kTypeLibMajor, quilex::kTypeLibMinor, 0, SYS_WIN32);
  return SUCCEEDED(result) ? S_OK : SELFREG_E_TYPELIB;
}

}  // extern "C"
