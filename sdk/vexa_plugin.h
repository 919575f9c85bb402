// SPDX-License-Identifier: GPL-2.0-or-later
// The host/plug-in contract of Vexa3 on Linux: the exports a plug-in module
// offers, the host callbacks it registers, the layouts of the blocks the host
// lends it, and the host string type. Hosts and plug-ins include this header
// and nothing else of each other; every offset below is used via an accessor.
// The Qt-free part of the contract (the plug-in port, the menu title, the
// table sizes, the EngineBlock) is in sdk/vexa_constants.h and
// sdk/vexa_blocks.h, included here.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "sdk/vexa_blocks.h"
#include "sdk/vexa_constants.h"

class QWidget;
class QMainWindow;

// Loading a module.
//
// The host is a Qt application: it creates its QApplication before the first
// dlopen and calls every export on the thread that runs the QApplication loop
// (its UI thread). A module is loaded with dlopen(path, RTLD_NOW | RTLD_LOCAL),
// so two modules built from the same source keep separate globals. Right after
// the dlopen the host calls VexaPluginAttach(); a result of 0 means the module
// refused to start and the host must dlclose it and call nothing else.
//
// Call order (the plug-in relies on it):
//   1. VexaPluginAttach
//   2. the seven registration exports SetGetMenuRange ... SetCode
//   3. InitControl(engineBlock, setupBlock, plannerBlock, hostView)
//   4. SetProName(profilePath)
//   5. PostInitControl
//   6. any mix of Update (once per host cycle), Notify (menu commands),
//      Config and the no-op exports; SetProName again reloads the settings
//   7. StopPlug
//   8. dlclose

namespace vexa {

// The host's reference-counted 8-bit string type. Texts are bytes in the
// host's 8-bit code page; no encoding is applied by either side.
using HostString = QByteArray;

// The two things the plug-in does with a host string, in the form both
// platforms share (sdk/vexa_plugin32.h has the same two for its string).
inline std::string_view HostStringText(const HostString& s) {
  return {s.constData(), static_cast<std::size_t>(s.size())};
}
inline void AssignHostString(HostString& s, std::string_view text) {
  s = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Host callbacks.
// LED, DRO and button numbers are the host's 16-bit numbers; booleans are one
// byte. Every callback is called on the host's UI thread only.

// Reserves `count` consecutive command identifiers and returns the first, or
// -1 when none could be reserved.
using GetMenuRangeFn = int32_t (*)(int32_t count);
using GetLEDFn = bool (*)(int16_t led);
using SetLEDFn = void (*)(int16_t led, bool on);
using GetDROFn = double (*)(int16_t dro);
using SetDROFn = void (*)(int16_t dro, double value);
// Runs a host button or function by its code.
using DoButtonFn = void (*)(int16_t code);
// Registered for completeness; plug-ins of this family never call it.
using CodeFn = void (*)(const char* text);

// COM-style results.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// PlannerBlock.
// The 32-bit host keeps a string object or a pointer in a 4-byte slot. On this
// platform a HostString is sizeof(QByteArray) bytes (24 on 64-bit Linux, x86-64
// and arm64 alike), so one rule places the fields:
//  - scalar fields keep their offsets;
//  - a field before the label table keeps its offset, rounded up to the
//    alignment of its type (the status message: 0x11BB0C -> 0x11BB10 on
//    64-bit Linux, where a string object needs 8-byte alignment);
//  - the user-label table keeps its base offset 0x11C908 and has a stride of
//    sizeof(QByteArray) in place of 4;
//  - a field after the table keeps its slot index:
//      offset = 0x11C908 + (offset32 - 0x11C908) / 4 * sizeof(QByteArray);
//  - the label count is the number of slots before the installation folder.
inline constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}
inline constexpr std::size_t kLabelTableOffset = 0x11C908;
inline constexpr std::size_t kSlotSize32 = 4;
inline constexpr std::size_t kLabelStride = sizeof(QByteArray);
inline constexpr std::size_t SlotOffset(std::size_t offset32) {
  return kLabelTableOffset + (offset32 - kLabelTableOffset) / kSlotSize32 * kLabelStride;
}

inline constexpr std::size_t kStatusMessageOffset32 = 0x11BB0C;
inline constexpr std::size_t kInstallFolderOffset32 = 0x11CE5C;
inline constexpr std::size_t kAnalogRecordPointerOffset32 = 0x24618C;

inline constexpr std::size_t kStatusMessageOffset =
    AlignUp(kStatusMessageOffset32, alignof(QByteArray));
inline constexpr std::size_t kInstallFolderOffset = SlotOffset(kInstallFolderOffset32);
inline constexpr std::size_t kAnalogRecordPointerOffset = SlotOffset(kAnalogRecordPointerOffset32);

// Bytes a host allocates (zeroed) for the PlannerBlock, about 9 MB.
inline constexpr std::size_t kPlannerBlockSize =
    AlignUp(kAnalogRecordPointerOffset + kLabelStride, 4096);

// The label count (sdk/vexa_constants.h) is the slot count of this layout.
static_assert(kUserLabelCount ==
              static_cast<int>((kInstallFolderOffset32 - kLabelTableOffset) / kSlotSize32));
static_assert(kStatusMessageOffset + sizeof(QByteArray) <= kLabelTableOffset);
static_assert(kLabelTableOffset % alignof(QByteArray) == 0);
static_assert(kInstallFolderOffset == kLabelTableOffset + kUserLabelCount * kLabelStride);
static_assert(kAnalogRecordPointerOffset % alignof(void*) == 0);
// On 64-bit Linux the string object is 24 bytes with 8-byte alignment on
// x86-64 and arm64 alike, and the rule gives these offsets on both.
static_assert(sizeof(void*) != 8 || sizeof(QByteArray) != 24 || alignof(QByteArray) != 8 ||
              (kStatusMessageOffset == 0x11BB10 && kInstallFolderOffset == 0x11E900 &&
               kAnalogRecordPointerOffset == 0x815C20 && kPlannerBlockSize == 0x816000));

// The host record that the PlannerBlock points to: four 16-bit analog input
// words. A host allocates kAnalogRecordSize bytes for it.
inline constexpr std::size_t kAnalogRecordSize = 0x100;
inline constexpr std::size_t kAnalogWordOffsets[kAnalogWordCount] = {0xF8, 0xFA, 0xFC, 0xFE};

namespace detail {
inline QByteArray* StringAt(void* planner, std::size_t offset) {
  return std::launder(reinterpret_cast<QByteArray*>(static_cast<unsigned char*>(planner) + offset));
}
}  // namespace detail

// User label n (0..kUserLabelCount-1), or nullptr for another n or a null block.
inline QByteArray* UserLabel(void* planner, int n) {
  if (planner == nullptr || n < 0 || n >= kUserLabelCount) return nullptr;
  return detail::StringAt(planner, kLabelTableOffset + static_cast<std::size_t>(n) * kLabelStride);
}
// The host shows this text in its status bar; the plug-in assigns it.
inline QByteArray* StatusMessage(void* planner) {
  return planner == nullptr ? nullptr : detail::StringAt(planner, kStatusMessageOffset);
}
// The host's installation folder, no trailing separator; the plug-in reads it.
inline QByteArray* InstallFolder(void* planner) {
  return planner == nullptr ? nullptr : detail::StringAt(planner, kInstallFolderOffset);
}
// The host record with the analog words, or nullptr when none is set.
inline unsigned char* AnalogRecord(void* planner) {
  if (planner == nullptr) return nullptr;
  return LoadPointer<unsigned char>(static_cast<unsigned char*>(planner) +
                                    kAnalogRecordPointerOffset);
}
inline void SetAnalogRecord(void* planner, unsigned char* record) {
  StorePointer(static_cast<unsigned char*>(planner) + kAnalogRecordPointerOffset, record);
}

// Host side: construct the string objects in a freshly allocated (zeroed)
// PlannerBlock, and destroy them before the block is freed.
inline void ConstructPlannerStrings(void* planner) {
  auto* base = static_cast<unsigned char*>(planner);
  new (base + kStatusMessageOffset) QByteArray();
  for (int n = 0; n < kUserLabelCount; ++n)
    new (base + kLabelTableOffset + static_cast<std::size_t>(n) * kLabelStride) QByteArray();
  new (base + kInstallFolderOffset) QByteArray();
}
inline void DestroyPlannerStrings(void* planner) {
  StatusMessage(planner)->~QByteArray();
  for (int n = 0; n < kUserLabelCount; ++n) UserLabel(planner, n)->~QByteArray();
  InstallFolder(planner)->~QByteArray();
}

// HostView.
// A host window object. Offset 0x20 holds the QWidget* of the host's view (our
// choice: the parent of the plug-in's hidden device window, may be null);
// offset 0x20B3C the host's main frame window (QMainWindow*) whose menu bar
// carries "PlugIn Control". Pointers are stored and loaded bytewise.
inline constexpr std::size_t kHostViewWidgetOffset = 0x20;
inline constexpr std::size_t kHostViewMainFrameOffset = 0x20B3C;
inline constexpr std::size_t kHostViewSize = AlignUp(kHostViewMainFrameOffset + sizeof(void*), 64);

inline QWidget* HostViewWidget(void* view) {
  return view == nullptr
             ? nullptr
             : LoadPointer<QWidget>(static_cast<unsigned char*>(view) + kHostViewWidgetOffset);
}
inline QMainWindow* HostMainFrame(void* view) {
  return view == nullptr ? nullptr
                         : LoadPointer<QMainWindow>(static_cast<unsigned char*>(view) +
                                                    kHostViewMainFrameOffset);
}
inline void SetHostViewWidget(void* view, QWidget* widget) {
  StorePointer(static_cast<unsigned char*>(view) + kHostViewWidgetOffset, widget);
}
inline void SetHostMainFrame(void* view, QMainWindow* frame) {
  StorePointer(static_cast<unsigned char*>(view) + kHostViewMainFrameOffset, frame);
}

// Records compiled into the module file.
// Each is a NUL-terminated text of "Key=Value" lines in an ELF section of its
// own, so that a host reads them from the file without loading it.
// Version keys: FileVersion, ProductVersion, FileDescription, ProductName,
// InternalName, OriginalFilename, CompanyName, LegalCopyright.
// Type-library keys: ResourceType, ResourceID, Name, LIBID, Version, LCID.
inline constexpr const char* kVersionSection = ".vexa_version";
inline constexpr const char* kTypeLibSection = ".vexa_typelib";

// Export signatures (for dlsym).
using VexaPluginAttachFn = int (*)();
using SetGetMenuRangeFn = void (*)(GetMenuRangeFn);
using SetDoButtonFn = void (*)(DoButtonFn);
using SetSetDROFn = void (*)(SetDROFn);
using SetGetDROFn = void (*)(GetDROFn);
using SetGetLEDFn = void (*)(GetLEDFn);
using SetSetLEDFn = void (*)(SetLEDFn);
using SetCodeFn = void (*)(CodeFn);
using InitControlFn = bool (*)(void*, void*, void*, void*);
using SetProNameFn = const char* (*)(QByteArray);
using VoidExportFn = void (*)();  // PostInitControl, Update, Config, StopPlug, no-ops
using NotifyFn = void (*)(int32_t);
using DllGetClassObjectFn = HRESULT (*)(const void*, const void*, void**);
using DllServerFn = HRESULT (*)();  // DllCanUnloadNow, DllRegisterServer, DllUnregisterServer

}  // namespace vexa

#define VEXA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Module start-up, called once right after dlopen. Nonzero: the module started
// and accepts the load. 0: it refused (it has told the user why); the host
// unloads it and calls nothing else.
VEXA_EXPORT int VexaPluginAttach(void);

// Registration of the host callbacks. The function pointers stay the host's
// and must stay valid until StopPlug returns. Any may be null: a plug-in then
// treats the host value as absent (GetMenuRange: -1, GetLED: off, GetDRO: 0).
VEXA_EXPORT void SetGetMenuRange(vexa::GetMenuRangeFn fn);
VEXA_EXPORT void SetDoButton(vexa::DoButtonFn fn);
VEXA_EXPORT void SetSetDRO(vexa::SetDROFn fn);
VEXA_EXPORT void SetGetDRO(vexa::GetDROFn fn);
VEXA_EXPORT void SetGetLED(vexa::GetLEDFn fn);
VEXA_EXPORT void SetSetLED(vexa::SetLEDFn fn);
VEXA_EXPORT void SetCode(vexa::CodeFn fn);

// The four host blocks, in this order: EngineBlock (kEngineBlockSize bytes),
// SetupBlock (kept, never read), PlannerBlock (kPlannerBlockSize bytes, its
// strings constructed) and HostView (kHostViewSize bytes). All stay the
// host's and must stay valid until StopPlug returns; a null block is read as
// absent. Calls GetMenuRange(15) once. Always returns true.
VEXA_EXPORT bool InitControl(void* engineBlock, void* setupBlock, void* plannerBlock,
                             void* hostView);

// The path of the host's XML profile, passed by value (the plug-in copies the
// text). Loads the settings. Returns the plug-in's display name, a
// NUL-terminated 8-bit text owned by the plug-in, valid until the next
// SetProName or the unload; the host only reads it.
VEXA_EXPORT const char* SetProName(QByteArray profilePath);

// Adds the menu items, finds and sets up the device.
VEXA_EXPORT void PostInitControl(void);
// One pass of the I/O cycle; call once per host cycle.
VEXA_EXPORT void Update(void);
// A menu command: the identifier of a triggered item from the plug-in's range.
VEXA_EXPORT void Notify(int32_t commandId);
// Shows a hint message box (modal) and returns when it is closed.
VEXA_EXPORT void Config(void);
// Saves the settings to the profile and releases the device and menu objects.
VEXA_EXPORT void StopPlug(void);

// Return at once and do nothing.
VEXA_EXPORT void DoDwell(void);
VEXA_EXPORT void Reset(void);
VEXA_EXPORT void JogOn(void);
VEXA_EXPORT void JogOff(void);
VEXA_EXPORT void Purge(void);
VEXA_EXPORT void Probe(void);
VEXA_EXPORT void Home(void);

// In-process COM server entry points; the module offers no creatable class.
// DllGetClassObject: always CLASS_E_CLASSNOTAVAILABLE, *out set to null.
VEXA_EXPORT vexa::HRESULT DllGetClassObject(const void* clsid, const void* iid, void** out);
// S_OK: the module holds no COM object and no lock.
VEXA_EXPORT vexa::HRESULT DllCanUnloadNow(void);
// Records the module's type library (LIBID, name, version, module path) in
// the user's type-library registry ($XDG_DATA_HOME or ~/.local/share, then
// "/vexa/typelib-registry"). S_OK, or SELFREG_E_TYPELIB when it cannot be
// written (SELFREG_E_CLASS is reserved for class factories; there are none).
VEXA_EXPORT vexa::HRESULT DllRegisterServer(void);
// Removes that record (LIBID, version 1.0, locale 0); same results.
VEXA_EXPORT vexa::HRESULT DllUnregisterServer(void);

}  // extern "C"
