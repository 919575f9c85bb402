// SPDX-License-Identifier: GPL-2.0-or-later
// The module's exports: the host drives the plug-in only through these. Each
// works on the module globals; the order the host calls them in is the one
// documented in sdk/vexa_plugin.h.
#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include "device/quilex.h"
#include "engine/engine.h"
#include "platform/device_window_widget.h"
#include "platform/system_hid.h"
#include "plugin/block_host.h"
#include "plugin/encoder_claim.h"
#include "plugin/menu_handler.h"
#include "plugin/message_service.h"
#include "plugin/module_path.h"
#include "plugin/module_state.h"
#include "plugin/sockets.h"
#include "plugin/typelib_registry.h"
#include "quilex_version.h"
#include "sdk/vexa_plugin.h"
#include "settings/code_page.h"
#include "settings/plugin_settings.h"
#include "settings/profile_store.h"
#include "ui/ui_api.h"

namespace quilex {
namespace {

constexpr const char* kPluginCredit = "Quilex plug-in team";
constexpr const char* kPluginVersionSuffix = " V" QUILEX_VERSION_TEXT;
constexpr const char* kConfigHint =
    "Unless using LCD or ULEDs to map IO, just use Port 10 for all Quilex IO";
constexpr const char* kTypeLibId = QUILEX_TYPELIB_ID;
constexpr const char* kTypeLibName = "VexaDevice";

// The sockets layer lives from the start-up to the unload.
struct SocketsHolder {
  SystemSockets layer;
  bool started = false;
  ~SocketsHolder() {
    if (started) layer.Cleanup();
  }
};

SocketsHolder& Sockets() {
  static SocketsHolder holder;
  return holder;
}

class ModuleMenuCommands final : public MenuCommands {
 public:
  bool DeviceExists() const override { return State().quilex != nullptr; }

  void StartMonitor() override {
    ModuleState& s = State();
    if (!s.quilex || !s.engine) return;
    if (!s.monitor) s.monitor = std::make_unique<IoMonitor>();
    MonitorSource source;
    source.active = &s.quilex->ActiveFlag();
    source.inputBitsLow = &s.engine->Inputs().InputBitsLow;
    source.inputBitsHigh = &s.engine->Inputs().InputBitsHigh;
    // The host's main window owns it, so that it stays above the host.
    s.monitor->StartMonitor(source, InstanceNumber, vexa::HostMainFrame(s.blocks.hostView));
  }

  void ShowConfigDialog() override {
    ModuleState& s = State();
    UiContext context;
    context.instanceNumber = InstanceNumber;
    if (s.host) context.installFolder = s.host->InstallFolder();
    quilex::ShowConfigDialog(s.settings, context);
  }
};

std::string Caption() { return ModuleName().toStdString(); }

}  // namespace
}  // namespace quilex

using quilex::State;

extern "C" {

int VexaPluginAttach(void) {
  auto& sockets = quilex::Sockets();
  if (sockets.started) return 1;
  sockets.started =
      quilex::InitPluginApp(sockets.layer, quilex::SystemMessages(), quilex::Caption());
  return sockets.started ? 1 : 0;
}

void SetGetMenuRange(vexa::GetMenuRangeFn fn) { State().callbacks.GetMenuRange = fn; }
void SetDoButton(vexa::DoButtonFn fn) { State().callbacks.DoButton = fn; }
void SetSetDRO(vexa::SetDROFn fn) { State().callbacks.SetDRO = fn; }
void SetGetDRO(vexa::GetDROFn fn) { State().callbacks.GetDRO = fn; }
void SetGetLED(vexa::GetLEDFn fn) { State().callbacks.GetLED = fn; }
void SetSetLED(vexa::SetLEDFn fn) { State().callbacks.SetLED = fn; }
void SetCode(vexa::CodeFn fn) { State().callbacks.Code = fn; }

bool InitControl(void* engineBlock, void* setupBlock, void* plannerBlock, void* hostView) {
  using namespace quilex;
  ModuleState& s = State();
  // A repeated call starts over with the new blocks.
  s.DestroyObjects();
  s.blocks = HostBlocks{engineBlock, setupBlock, plannerBlock, hostView};
  s.initialised = true;

  s.commands = std::make_unique<ModuleMenuCommands>();
  s.menuHandler =
      std::make_unique<MenuHandler>(InstanceNumber, *s.commands, SystemMessages(), Caption());
  const int32_t first =
      s.callbacks.GetMenuRange != nullptr ? s.callbacks.GetMenuRange(kMenuRangeCount) : -1;
  s.menuHandler->SetFirstCommandId(first);

  s.host = std::make_unique<BlockHost>(s.callbacks, s.blocks);
  s.hid = CreateSystemHidPlatform();
  s.quilex = std::make_unique<Quilex>(s.settings, *s.host, *s.hid, InstanceNumber);
  s.engine = std::make_unique<Engine>(s.settings, *s.host, *s.quilex, s.counters);
  s.quilex->SetReplyHandler(s.engine.get());
  s.window =
      std::make_unique<DeviceWindowWidget>(vexa::HostViewWidget(hostView), *s.quilex, *s.hid);
  s.windowAlive = s.window.get();
  s.quilex->SetWindow(s.window.get());
  return true;
}

const char* SetProName(QByteArray profilePath) {
  using namespace quilex;
  ModuleState& s = State();
  s.ProfilePath = profilePath;
  s.profileMark = ProfileInUseMark(s.ProfilePath.toStdString());
  ProfileStore store(s.ProfilePath.toStdString());
  LoadSettings(s.settings, store, InstanceNumber);
  // Without the host's blocks (no InitControl yet) there is no table to claim in.
  if (s.initialised && s.host) ClaimMappedEncoders(s.settings, *s.host);
  // A profile the store refuses (the module runs on defaults and never writes
  // it) or recovered from an interrupted save is worth the machinist's notice.
  const ProfileLoad& load = store.load();
  s.profileNotice = load.recovered.empty() ? load.message : load.recovered;
  if (s.host && !s.profileNotice.empty()) s.host->SetStatusText(s.profileNotice);
  // The host reads the name as 8-bit text in its code page, like every other text.
  s.PluginName = QByteArray::fromStdString(Utf8ToCp1252(ModuleName().toStdString())) + "  - " +
                 kPluginCredit + kPluginVersionSuffix;
  store.Close();
  return s.PluginName.constData();
}

void PostInitControl(void) {
  using namespace quilex;
  ModuleState& s = State();
  // Nothing is read or written here, yet the profile is opened and closed
  // around the call on purpose: the close saves the document back unchanged
  // (and creates a missing file holding only the root), as it does around
  // each of the four exports that the host's profile contract names.
  ProfileStore store(s.ProfilePath.toStdString());
  if (s.menuHandler) s.menuHandler->AddMenus(s.blocks.hostView);
  // Discovery, then the LCD and keyboard set-up when it bound the board.
  if (s.quilex) s.quilex->DiscoverAndSetUp();
  // The profile's notice outranks what discovery said of the board.
  if (s.host && !s.profileNotice.empty()) s.host->SetStatusText(s.profileNotice);
  store.Close();
}

void Update(void) {
  if (auto& engine = State().engine) engine->UpdateCycle();
}

void Notify(int32_t commandId) {
  if (auto& menu = State().menuHandler) menu->HandleCommand(commandId);
}

void Config(void) {
  using namespace quilex;
  // Opened and saved back unchanged on purpose, as in PostInitControl.
  ProfileStore store(State().ProfilePath.toStdString());
  SystemMessages().Show(MessageIcon::Warning, Caption(), kConfigHint);
  store.Close();
}

void StopPlug(void) {
  using namespace quilex;
  ModuleState& s = State();
  ProfileStore store(s.ProfilePath.toStdString());
  if (s.quilex) {
    SaveSettings(s.settings, store, InstanceNumber);
    s.DestroyObjects();
  }
  store.Close();
  s.profileMark.Release();
}

void DoDwell(void) {}
void Reset(void) {}
void JogOn(void) {}
void JogOff(void) {}
void Purge(void) {}
void Probe(void) {}
void Home(void) {}

vexa::HRESULT DllGetClassObject(const void* /*clsid*/, const void* /*iid*/, void** out) {
  if (out != nullptr) *out = nullptr;
  return vexa::CLASS_E_CLASSNOTAVAILABLE;
}

vexa::HRESULT DllCanUnloadNow(void) { return vexa::S_OK; }

vexa::HRESULT DllRegisterServer(void) {
  using namespace quilex;
  TypeLibEntry entry;
  entry.libid = kTypeLibId;
  entry.major = 1;
  entry.minor = 0;
  entry.lcid = 0;
  entry.name = kTypeLibName;
  entry.path = ModuleFilePath().toStdString();
  return RegisterTypeLib(TypeLibRegistryPath(), entry) ? vexa::S_OK : vexa::SELFREG_E_TYPELIB;
}

vexa::HRESULT DllUnregisterServer(void) {
  using namespace quilex;
  return UnregisterTypeLib(TypeLibRegistryPath(), kTypeLibId, 1, 0, 0) ? vexa::S_OK
                                                                       : vexa::SELFREG_E_TYPELIB;
}

}  // extern "C"
