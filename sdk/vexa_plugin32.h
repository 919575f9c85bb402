// SPDX-License-Identifier: GPL-2.0-or-later
// The host/plug-in contract of Vexa3 on 32-bit Windows: the exports a plug-in
// DLL offers (by undecorated name, plugin/win32/quilex.def), the host
// callbacks, the blocks the host lends at the host's own offsets, and the
// host's string object. What this layout takes on trust about the host is
// named in sdk/vexa_host_assumptions.h; this header only uses those names.
// The Windows plug-in and the Windows test host include it; no Windows
// header is needed, so the COM results keep the system's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sdk/vexa_blocks.h"
#include "sdk/vexa_constants.h"
#include "sdk/vexa_host_assumptions.h"

static_assert(sizeof(void*) == 4, "the host is a 32-bit program: build this for i686");

// Loading a module (the host's order, which the plug-in relies on):
//   1. LoadLibrary: the module's start-up runs in DllMain and may refuse the
//      load (LoadLibrary then fails; nothing else is called)
//   2. the seven registration exports SetGetMenuRange ... SetCode
//   3. InitControl(engineBlock, setupBlock, plannerBlock, hostView)
//   4. SetProName(profilePath)
//   5. PostInitControl
//   6. any mix of Update, Notify, Config and the no-op exports
//   7. StopPlug
//   8. FreeLibrary
// Every export and callback is called on the host's UI thread.

namespace vexa {

// The host string.
// The object is one pointer to the text of a block whose header stands in
// front of it (layout and rules in sdk/vexa_host_assumptions.h). A null text
// pointer is read as empty, so a host block left zeroed is usable.
struct HostString {
  char* text = nullptr;
};
static_assert(sizeof(HostString) == assumed::kStringObjectSize);

// The interface in the block's header that allocates and frees blocks. Slot
// order is the table order of the assumption; member functions on i686 use
// the member-function convention the host's compiler uses for it.
class HostStringManager {
 public:
  virtual void* Allocate(int chars, int charSize) = 0;
  virtual void Free(void* header) = 0;
  virtual void* Reallocate(void* header, int chars, int charSize) = 0;
  virtual void* GetNilString() = 0;
  virtual HostStringManager* Clone() = 0;

 protected:
  ~HostStringManager() = default;
};

namespace detail {
inline unsigned char* StringField(const char* text, std::ptrdiff_t field) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text)) + field;
}
inline unsigned char* HeaderOfText(const char* text) {
  return StringField(text, -static_cast<std::ptrdiff_t>(assumed::kStringHeaderSize));
}
inline char* TextOfHeader(void* header) {
  return static_cast<char*>(header) + assumed::kStringHeaderSize;
}
}  // namespace detail

inline HostStringManager* HostStringManagerOf(const HostString& s) {
  return s.text == nullptr ? nullptr
                           : LoadPointer<HostStringManager>(
                                 detail::StringField(s.text, assumed::kStringManagerField));
}
inline int32_t HostStringLength(const HostString& s) {
  return s.text == nullptr ? 0 : LoadI32(detail::StringField(s.text, assumed::kStringLengthField));
}
inline int32_t HostStringAllocated(const HostString& s) {
  return s.text == nullptr ? 0
                           : LoadI32(detail::StringField(s.text, assumed::kStringAllocatedField));
}
inline int32_t HostStringRefs(const HostString& s) {
  return s.text == nullptr ? 0 : LoadI32(detail::StringField(s.text, assumed::kStringRefsField));
}

// The text, without the NUL. A negative length reads as empty.
inline std::string_view HostStringText(const HostString& s) {
  const int32_t length = HostStringLength(s);
  if (length <= 0) return {};
  return {s.text, static_cast<std::size_t>(length)};
}

// Drops this object's share of its block: the count is lowered and the
// block handed back to its manager at 0. A locked block is left alone. The
// object is empty (null) afterwards.
inline void ReleaseHostString(HostString& s) {
  if (s.text == nullptr) return;
  unsigned char* refsField = detail::StringField(s.text, assumed::kStringRefsField);
  const int32_t refs = LoadI32(refsField);
  HostStringManager* manager = HostStringManagerOf(s);
  void* header = detail::HeaderOfText(s.text);
  s.text = nullptr;
  if (refs <= assumed::kStringLockedRefs) return;
  StoreI32(refsField, refs - 1);
  if (refs - 1 <= 0 && manager != nullptr) manager->Free(header);
}

// Makes the text `text`, the way the host's own assignment does (see
// sdk/vexa_host_assumptions.h): in place when the block is this object's
// alone and large enough, else in a new block from the same manager. An
// object without a block or manager, or a manager that cannot allocate,
// keeps its text.
inline bool AssignHostString(HostString& s, std::string_view text) {
  static_assert(assumed::kStringAssignment ==
                assumed::StringAssignment::InPlaceWhenUnsharedAndFits);
  if (s.text == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX - 1)) return false;
  const auto length = static_cast<int32_t>(text.size());
  const int32_t refs = HostStringRefs(s);
  const bool unshared = refs == 1 || refs <= assumed::kStringLockedRefs;
  if (unshared && length <= HostStringAllocated(s)) {
    if (length > 0) std::memmove(s.text, text.data(), text.size());
    s.text[length] = '\0';
    StoreI32(detail::StringField(s.text, assumed::kStringLengthField), length);
    return true;
  }
  HostStringManager* manager = HostStringManagerOf(s);
  if (manager == nullptr) return false;
  void* header = manager->Allocate(length, assumed::kStringCharSize);
  if (header == nullptr) return false;
  char* fresh = detail::TextOfHeader(header);
  if (length > 0) std::memcpy(fresh, text.data(), text.size());
  fresh[length] = '\0';
  StoreI32(detail::StringField(fresh, assumed::kStringLengthField), length);
  ReleaseHostString(s);
  s.text = fresh;
  return true;
}

// Host callbacks (LED, DRO and button numbers 16-bit, booleans one byte).
using GetMenuRangeFn = int32_t(VEXA_HOST_CALL*)(int32_t count);
using GetLEDFn = bool(VEXA_HOST_CALL*)(int16_t led);
using SetLEDFn = void(VEXA_HOST_CALL*)(int16_t led, bool on);
using GetDROFn = double(VEXA_HOST_CALL*)(int16_t dro);
using SetDROFn = void(VEXA_HOST_CALL*)(int16_t dro, double value);
using DoButtonFn = void(VEXA_HOST_CALL*)(int16_t code);
using CodeFn = void(VEXA_HOST_CALL*)(const char* text);

// PlannerBlock: every offset is the host's own; strings and pointers take
// 4-byte slots.
inline constexpr std::size_t kStatusMessageOffset = 0x11BB0C;
inline constexpr std::size_t kLabelTableOffset = 0x11C908;
inline constexpr std::size_t kLabelStride = sizeof(HostString);
inline constexpr std::size_t kInstallFolderOffset = 0x11CE5C;
inline constexpr std::size_t kAnalogRecordPointerOffset = 0x24618C;
// Bytes a host allocates (zeroed) for the PlannerBlock.
inline constexpr std::size_t kPlannerBlockSize = 0x247000;

static_assert(kLabelStride == 4);
static_assert(kInstallFolderOffset == kLabelTableOffset + kUserLabelCount * kLabelStride);
static_assert(kStatusMessageOffset + sizeof(HostString) <= kLabelTableOffset);
static_assert(kAnalogRecordPointerOffset + sizeof(void*) <= kPlannerBlockSize);
static_assert(kInstallFolderOffset + sizeof(HostString) <= kAnalogRecordPointerOffset);

// The host record that the PlannerBlock points to: four 16-bit analog words.
inline constexpr std::size_t kAnalogRecordSize = 0x100;
inline constexpr std::size_t kAnalogWordOffsets[kAnalogWordCount] = {0xF8, 0xFA, 0xFC, 0xFE};

namespace detail {
inline HostString* StringAt(void* planner, std::size_t offset) {
  // The slot holds the host's one-pointer object; HostString is that object.
  return reinterpret_cast<HostString*>(static_cast<unsigned char*>(planner) + offset);
}
}  // namespace detail

inline HostString* UserLabel(void* planner, int n) {
  if (planner == nullptr || n < 0 || n >= kUserLabelCount) return nullptr;
  return detail::StringAt(planner, kLabelTableOffset + static_cast<std::size_t>(n) * kLabelStride);
}
inline HostString* StatusMessage(void* planner) {
  return planner == nullptr ? nullptr : detail::StringAt(planner, kStatusMessageOffset);
}
inline HostString* InstallFolder(void* planner) {
  return planner == nullptr ? nullptr : detail::StringAt(planner, kInstallFolderOffset);
}
inline unsigned char* AnalogRecord(void* planner) {
  if (planner == nullptr) return nullptr;
  return LoadPointer<unsigned char>(static_cast<unsigned char*>(planner) +
                                    kAnalogRecordPointerOffset);
}
inline void SetAnalogRecord(void* planner, unsigned char* record) {
  StorePointer(static_cast<unsigned char*>(planner) + kAnalogRecordPointerOffset, record);
}

// HostView and the main frame: window objects with their handle inside.
inline constexpr std::size_t kWindowHandleOffset = assumed::kWindowHandleOffset;
inline constexpr std::size_t kHostViewMainFrameOffset = assumed::kHostViewMainFrameOffset;
inline constexpr std::size_t kHostViewSize = 0x20B40;
// A bare window object as the test host makes one: big enough for the handle.
inline constexpr std::size_t kWindowObjectSize = 0x40;
static_assert(kHostViewMainFrameOffset + sizeof(void*) <= kHostViewSize);
static_assert(kWindowHandleOffset + sizeof(void*) <= kWindowObjectSize);

// The window handle inside a window object (an HWND), or null.
inline void* WindowHandleOf(const void* windowObject) {
  return windowObject == nullptr
             ? nullptr
             : LoadPointer<void>(static_cast<const unsigned char*>(windowObject) +
                                 kWindowHandleOffset);
}
inline void SetWindowHandleOf(void* windowObject, void* handle) {
  StorePointer(static_cast<unsigned char*>(windowObject) + kWindowHandleOffset, handle);
}
inline void* HostMainFrame(const void* view) {
  return view == nullptr ? nullptr
                         : LoadPointer<void>(static_cast<const unsigned char*>(view) +
                                             kHostViewMainFrameOffset);
}
inline void SetHostMainFrame(void* view, void* frame) {
  StorePointer(static_cast<unsigned char*>(view) + kHostViewMainFrameOffset, frame);
}

// Export signatures (for GetProcAddress).
using SetGetMenuRangeFn = void(VEXA_HOST_CALL*)(GetMenuRangeFn);
using SetDoButtonFn = void(VEXA_HOST_CALL*)(DoButtonFn);
using SetSetDROFn = void(VEXA_HOST_CALL*)(SetDROFn);
using SetGetDROFn = void(VEXA_HOST_CALL*)(GetDROFn);
using SetGetLEDFn = void(VEXA_HOST_CALL*)(GetLEDFn);
using SetSetLEDFn = void(VEXA_HOST_CALL*)(SetLEDFn);
using SetCodeFn = void(VEXA_HOST_CALL*)(CodeFn);
using InitControlFn = bool(VEXA_HOST_CALL*)(void*, void*, void*, void*);
// The argument is the host's string object by value; the callee releases it.
using SetProNameFn = const char*(VEXA_HOST_CALL*)(HostString);
using VoidExportFn = void(VEXA_HOST_CALL*)();
using NotifyFn = void(VEXA_HOST_CALL*)(int32_t);

// The exports by name, as the host looks them up (the COM server's four are
// the system's standard-call functions, exported undecorated as well).
inline constexpr const char* kExportNames[] = {"SetGetMenuRange",
                                               "SetDoButton",
                                               "SetSetDRO",
                                               "SetGetDRO",
                                               "SetGetLED",
                                               "SetSetLED",
                                               "SetCode",
                                               "InitControl",
                                               "SetProName",
                                               "PostInitControl",
                                               "Update",
                                               "Notify",
                                               "Config",
                                               "StopPlug",
                                               "DoDwell",
                                               "Reset",
                                               "JogOn",
                                               "JogOff",
                                               "Purge",
                                               "Probe",
                                               "Home",
                                               "DllGetClassObject",
                                               "DllCanUnloadNow",
                                               "DllRegisterServer",
                                               "DllUnregisterServer"};

}  // namespace vexa

#ifdef _WIN32
#define VEXA_EXPORT32 extern "C"
#else
#define VEXA_EXPORT32 extern "C" __attribute__((visibility("default")))
#endif

VEXA_EXPORT32 void VEXA_HOST_CALL SetGetMenuRange(vexa::GetMenuRangeFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetDoButton(vexa::DoButtonFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetSetDRO(vexa::SetDROFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetGetDRO(vexa::GetDROFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetGetLED(vexa::GetLEDFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetSetLED(vexa::SetLEDFn fn);
VEXA_EXPORT32 void VEXA_HOST_CALL SetCode(vexa::CodeFn fn);
VEXA_EXPORT32 bool VEXA_HOST_CALL InitControl(void* engineBlock, void* setupBlock,
                                              void* plannerBlock, void* hostView);
VEXA_EXPORT32 const char* VEXA_HOST_CALL SetProName(vexa::HostString profilePath);
VEXA_EXPORT32 void VEXA_HOST_CALL PostInitControl(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Update(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Notify(int32_t commandId);
VEXA_EXPORT32 void VEXA_HOST_CALL Config(void);
VEXA_EXPORT32 void VEXA_HOST_CALL StopPlug(void);
VEXA_EXPORT32 void VEXA_HOST_CALL DoDwell(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Reset(void);
VEXA_EXPORT32 void VEXA_HOST_CALL JogOn(void);
VEXA_EXPORT32 void VEXA_HOST_CALL JogOff(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Purge(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Probe(void);
VEXA_EXPORT32 void VEXA_HOST_CALL Home(void);
