// SPDX-License-Identifier: GPL-2.0-or-later
// vexa-winhost: the host stand-in for the 32-bit Windows DLLs, a plain Win32
// program. It loads each module with LoadLibrary, owns the blocks in the
// host's 32-bit layout with its strings as sdk/vexa_host_assumptions.h
// assumes them, calls the exports in the host's order, runs Update at a rate
// from its message loop, triggers menu items by their text and writes the
// host state as JSON in vexa-sim's format, so that one comparison covers both.
// A program on the same desktop may ask its main window how many passes it
// has run (sim/winhost/winhost_window.h).
// Message boxes are answered with OK and recorded, as vexa-sim does headless.
#include <windows.h>
//
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/vexa_plugin32.h"
#include "sim/winhost/host_strings.h"
#include "sim/winhost/json.h"
#include "sim/winhost/winhost_window.h"

namespace winhost {
namespace {

// Runs a set of plug-in DLLs through one host session and reports the outcome as an exit status
// and an optional state file. Run drives everything: it fills the memory blocks and loads the
// modules, then a timer on the hidden frame calls Tick, which updates each module once a pass.
// Menu commands go through FrameProc to Dispatch. The callbacks given to the modules, the window
// procedure and the message box hook take no context argument, so they share state through g_host,
// which must be set first. Label changes are found by comparing snapshots after plug-in calls, and
// StateJson gathers the results before the modules are unloaded.
constexpr const char* kProgram = "vexa-winhost";
constexpr UINT_PTR kUpdateTimerId = 0x5157;
// The frame's own menu items use 1 and 2, below this value, so no range handed to a plug-in can
// hold them.
constexpr int32_t kFirstCommandId = 2000;  // vexa-sim's first identifier too

// Filled by ParseOptions and read by Run and Tick. The default of -1 for passes means no limit:
// the loop then runs until the frame gets WM_CLOSE or something else posts a quit message. The
// option itself refuses negative values.
struct Options {
  std::vector<std::string> plugins;
  std::string profile;
  double rate = 10;
  int passes = -1;
  std::string hostState;
  std::string stateJson;
  std::vector<std::string> triggers;
  bool callConfig = false;
  // Message boxes and dialogs of the host's thread wait for a user (a test
  // that works them from outside) instead of being answered with OK.
  bool interactive = false;
  std::string moduleInfo;
};

// The exports a module must have. LoadPlugin accepts a module only when every pointer here was
// resolved, so the later calls through them need no null check.
struct Exports {
  vexa::SetGetMenuRangeFn SetGetMenuRange;
  vexa::SetDoButtonFn SetDoButton;
  vexa::SetSetDROFn SetSetDRO;
  vexa::SetGetDROFn SetGetDRO;
  vexa::SetGetLEDFn SetGetLED;
  vexa::SetSetLEDFn SetSetLED;
  vexa::SetCodeFn SetCode;
  vexa::InitControlFn InitControl;
  vexa::SetProNameFn SetProName;
  vexa::VoidExportFn PostInitControl;
  vexa::VoidExportFn Update;
  vexa::NotifyFn Notify;
  vexa::VoidExportFn Config;
  vexa::VoidExportFn StopPlug;
};

// One loaded module. firstId stays -1 until the module reserves menu identifiers during its
// InitControl, and Dispatch skips modules where it is still negative.
struct Plugin {
  HMODULE module = nullptr;
  Exports x{};
  int32_t firstId = -1;
  int32_t idCount = 0;
};

// A message box as AnswerMessageBoxes saw it, in the 8-bit text Windows returned; StateJson
// converts it to UTF-8.
struct Message {
  std::string text, caption;
};

// Everything the host owns. One instance, reached by the callbacks.
struct Host {
  TestStringManager strings;
  // The trailing () zero-fills each block, so table fields and analog words that nobody has set
  // read as 0. The string slots in the planner block need more than that: Run puts a made string
  // in each before anything reads or releases one.
  std::unique_ptr<unsigned char[]> engine{new unsigned char[vexa::kEngineBlockSize]()};
  std::unique_ptr<unsigned char[]> setup{new unsigned char[vexa::kSetupBlockSize]()};
  std::unique_ptr<unsigned char[]> planner{new unsigned char[vexa::kPlannerBlockSize]()};
  std::unique_ptr<unsigned char[]> view{new unsigned char[vexa::kHostViewSize]()};
  std::unique_ptr<unsigned char[]> frameObject{new unsigned char[vexa::kWindowObjectSize]()};
  std::unique_ptr<unsigned char[]> analog{new unsigned char[vexa::kAnalogRecordSize]()};

  std::map<int, bool> leds;
  std::map<int, double> dros;
  std::vector<int> buttons;
  // Labels to list in the state file: those set by the host state and those a plug-in was seen to
  // write. Numbers are added but not taken out, so a label that is changed and later restored is
  // still listed.
  std::set<int> labelsTouched;
  std::vector<Message> messages;
  std::vector<std::string> pluginNames;
  // Block address and text of each label at the last snapshot. The addresses are only compared,
  // not read through, because the block behind one may have been released since.
  std::vector<const char*> labelData = std::vector<const char*>(vexa::kUserLabelCount);
  std::vector<std::string> labelText = std::vector<std::string>(vexa::kUserLabelCount);

  std::vector<Plugin> plugins;
  // Index of the module whose InitControl is running, or -1 outside that phase. CbGetMenuRange
  // uses it to tell which module is asking.
  int current = -1;
  int32_t nextId = kFirstCommandId;
  HWND frame = nullptr;
  HWND viewWindow = nullptr;
  HMENU pluginMenu = nullptr;
  int passes = 0;
  Options options;
  int status = 0;
};
// Points at the Host that lives on Run's stack, so it is valid only while Run is active. The
// message box hook tests it for null before recording.
Host* g_host = nullptr;

// Host callbacks, in the host's convention.
int32_t VEXA_HOST_CALL CbGetMenuRange(int32_t count) {
  // Comparing against INT32_MAX - count keeps nextId + count from overflowing. A refused request
  // returns -1 and reserves nothing.
  if (count <= 0 || g_host->nextId > INT32_MAX - count) return -1;
  const int32_t first = g_host->nextId;
  g_host->nextId += count;
  // Ranges are handed out back to back: a first request for 5 gets 2000 to 2004 and the next one
  // starts at 2005. Each module has one recorded range, so a second request in the same
  // InitControl replaces the first for Dispatch. With current at -1 the identifiers are reserved
  // but belong to no module.
  if (g_host->current >= 0) {
    Plugin& p = g_host->plugins[static_cast<std::size_t>(g_host->current)];
    p.firstId = first;
    p.idCount = count;
  }
  return first;
}
bool VEXA_HOST_CALL CbGetLED(int16_t led) {
  // Looks up with find rather than operator[], so reading an LED that was never set gives false
  // without creating an entry that would then show up in the state file.
  auto it = g_host->leds.find(led);
  return it != g_host->leds.end() && it->second;
}
void VEXA_HOST_CALL CbSetLED(int16_t led, bool on) { g_host->leds[led] = on; }
double VEXA_HOST_CALL CbGetDRO(int16_t dro) {
  // As with LEDs, an unset DRO reads as 0.0 and the read leaves no entry behind.
  auto it = g_host->dros.find(dro);
  return it == g_host->dros.end() ? 0.0 : it->second;
}
void VEXA_HOST_CALL CbSetDRO(int16_t dro, double value) { g_host->dros[dro] = value; }
// Button codes are recorded in call order and not acted on. They follow any codes the host state
// supplied.
void VEXA_HOST_CALL CbDoButton(int16_t code) { g_host->buttons.push_back(code); }
void VEXA_HOST_CALL CbCode(const char* /*text*/) {}

void Err(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

// The host's strings.
void SetHostString(vexa::HostString* s, std::string_view text) {
  // The old block is released before the new one is made, so text must not be a view into the
  // string being replaced. The slot must already hold a valid string.
  vexa::ReleaseHostString(*s);
  *s = g_host->strings.Make(text);
}
std::string HostText(const vexa::HostString* s) { return std::string(vexa::HostStringText(*s)); }

void SnapshotLabels() {
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const vexa::HostString* label = vexa::UserLabel(g_host->planner.get(), n);
    g_host->labelData[static_cast<std::size_t>(n)] = label->text;
    g_host->labelText[static_cast<std::size_t>(n)] = HostText(label);
  }
}
// A label the plug-in assigned shows as a new block or a new text.
void NoteLabelWrites() {
  // Comparing the address as well as the text catches a plug-in that assigns a label the same
  // words in a new block. Comparing the text catches one that edits the block in place. The
  // snapshot is then renewed, so the next call is judged against the label as it is now.
  for (int n = 0; n < vexa::kUserLabelCount; ++n) {
    const vexa::HostString* label = vexa::UserLabel(g_host->planner.get(), n);
    const auto k = static_cast<std::size_t>(n);
    if (label->text != g_host->labelData[k] || HostText(label) != g_host->labelText[k]) {
      g_host->labelsTouched.insert(n);
      g_host->labelData[k] = label->text;
      g_host->labelText[k] = HostText(label);
    }
  }
}

// Message boxes (every dialog-class window of the host's thread): answered with
// OK as soon as they are shown, and recorded; not with --interactive.
LRESULT CALLBACK AnswerMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
  // HCBT_ACTIVATE arrives when a window is about to be activated, when a message box already has
  // its caption and text to read.
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    char cls[32] = {};
    GetClassNameA(box, cls, sizeof cls);
    // "#32770" is the window class Windows gives to dialogs, message boxes included.
    if (std::strcmp(cls, "#32770") == 0) {
      char caption[512] = {}, text[2048] = {};
      GetWindowTextA(box, caption, sizeof caption);
      // 0xFFFF is the identifier of a message box's text control. A dialog without such a control
      // leaves the zeroed buffer as it is, and is recorded with an empty text.
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
      if (g_host != nullptr) g_host->messages.push_back({text, caption});
      // Posted rather than sent, so the hook returns first and the box's own message loop handles
      // the OK click afterwards.
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The engine block's tables as the JSON holds them.
enum class FieldType : uint8_t { U8, I8, I32 };
// Describes one field of a table entry: its JSON key, its byte offset within the entry and its
// stored width. LoadField and StoreField both work from it, so reading and writing the JSON cannot
// disagree on the layout.
struct EntryField {
  const char* name;
  std::size_t offset;
  FieldType type;
};
int LoadField(const unsigned char* e, const EntryField& f) {
  switch (f.type) {
    case FieldType::U8:
      return vexa::LoadU8(e + f.offset);
    case FieldType::I8:
      return vexa::LoadI8(e + f.offset);
    case FieldType::I32:
      return vexa::LoadI32(e + f.offset);
  }
  return 0;
}
// Refuses a value that does not fit the field instead of cutting it short: 300 for a U8 field or
// -129 for an I8 field returns false and leaves the entry unchanged.
bool StoreField(unsigned char* e, const EntryField& f, int64_t v) {
  switch (f.type) {
    case FieldType::U8:
      if (v < 0 || v > 255) return false;
      vexa::StoreU8(e + f.offset, static_cast<uint8_t>(v));
      return true;
    case FieldType::I8:
      if (v < -128 || v > 127) return false;
      vexa::StoreI8(e + f.offset, static_cast<int8_t>(v));
      return true;
    case FieldType::I32:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      vexa::StoreI32(e + f.offset, static_cast<int32_t>(v));
      return true;
  }
  return false;
}
constexpr EntryField kInputFields[] = {{"active", vexa::kInputActive, FieldType::U8},
                                       {"pin", vexa::kInputPin, FieldType::I8},
                                       {"port", vexa::kInputPort, FieldType::I8},
                                       {"activeLow", vexa::kInputActiveLow, FieldType::U8},
                                       {"activated", vexa::kInputActivated, FieldType::U8}};
constexpr EntryField kOutputFields[] = {{"active", vexa::kOutputActive, FieldType::U8},
                                        {"pin", vexa::kOutputPin, FieldType::I8},
                                        {"port", vexa::kOutputPort, FieldType::I8},
                                        {"activeLow", vexa::kOutputActiveLow, FieldType::U8},
                                        {"activated", vexa::kOutputActivated, FieldType::U8}};
constexpr EntryField kEncoderFields[] = {{"enabled", vexa::kEncoderEnabled, FieldType::U8},
                                         {"port", vexa::kEncoderPort, FieldType::I32},
                                         {"port2", vexa::kEncoderPort2, FieldType::I32},
                                         {"count", vexa::kEncoderCountField, FieldType::I32}};
// One table of the engine block. entryAt turns the block and an index into the entry's address;
// callers must keep the index in 0 to count - 1.
struct EntryTable {
  const char* name;
  int count;
  unsigned char* (*entryAt)(void*, int);
  const EntryField* fields;
  std::size_t fieldCount;
};
// The last number in each row is the length of its field array and must change with it: too small
// hides fields from the JSON, too large reads past the array.
const EntryTable kEntryTables[] = {
    {"inputSignals", vexa::kInputSignalCount, &vexa::InputSignalAt, kInputFields, 5},
    {"outputSignals", vexa::kOutputSignalCount, &vexa::OutputSignalAt, kOutputFields, 5},
    {"encoders", vexa::kEncoderCount, &vexa::EncoderAt, kEncoderFields, 4},
};

bool ParseHostNumber(const std::string& key, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(key.c_str(), &end, 10);
  // The end test rejects trailing characters, so "12" is taken and "12x" is not. An empty key
  // needs its own test, because strtol would give 0 with end at the terminator. A number too large
  // for long comes back clamped to the limit and fails the range test when lo and hi lie inside
  // it.
  if (key.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Copies the host state into the maps and blocks section by section. Absent sections keep their
// defaults, and keys not asked for here, such as "menu" or "messages", are ignored. Work stops at
// the first bad entry with a reason in error; what was applied before it stays applied, and Run
// then exits without loading a module.
bool ApplyHostState(const Json& json, std::string* error) {
  void* planner = g_host->planner.get();
  if (const Json* leds = json.Find("leds")) {
    for (const auto& [key, v] : leds->members) {
      int n = 0;
      // The limits are those of int16_t, the type in which the callbacks take LED and DRO numbers,
      // so each accepted entry can be reached by a plug-in.
      if (!ParseHostNumber(key, -32768, 32767, &n) || v.kind != Json::Kind::Bool)
        return *error = "bad LED entry \"" + key + "\"", false;
      g_host->leds[n] = v.boolean;
    }
  }
  if (const Json* dros = json.Find("dros")) {
    for (const auto& [key, v] : dros->members) {
      int n = 0;
      if (!ParseHostNumber(key, -32768, 32767, &n) || !v.IsNumber())
        return *error = "bad DRO entry \"" + key + "\"", false;
      g_host->dros[n] = v.AsDouble();
    }
  }
  if (const Json* labels = json.Find("labels")) {
    for (const auto& [key, v] : labels->members) {
      int n = 0;
      if (!ParseHostNumber(key, 0, vexa::kUserLabelCount - 1, &n) || v.kind != Json::Kind::String)
        return *error = "bad label entry \"" + key + "\"", false;
      SetHostString(vexa::UserLabel(planner, n), Utf8ToLatin1(v.text));
      // Marked by hand because the snapshot taken at the end makes these labels the baseline,
      // where NoteLabelWrites would see no change.
      g_host->labelsTouched.insert(n);
    }
  }
  if (const Json* status = json.Find("status"))
    SetHostString(vexa::StatusMessage(planner), Utf8ToLatin1(status->text));
  if (const Json* folder = json.Find("installFolder"))
    SetHostString(vexa::InstallFolder(planner), Utf8ToLatin1(folder->text));
  if (const Json* analog = json.Find("analog")) {
    if (analog->items.size() > vexa::kAnalogWordCount)
      return *error = "\"analog\" has at most 4 words", false;
    for (std::size_t c = 0; c < analog->items.size(); ++c) {
      const Json& w = analog->items[c];
      if (w.kind != Json::Kind::Integer || w.integer < 0 || w.integer > 65535)
        return *error = "analog words are 0 to 65535", false;
      vexa::StoreU16(g_host->analog.get() + vexa::kAnalogWordOffsets[c],
                     static_cast<uint16_t>(w.integer));
    }
  }
  for (const EntryTable& table : kEntryTables) {
    const Json* entries = json.Find(table.name);
    if (entries == nullptr) continue;
    for (const Json& o : entries->items) {
      const Json* index = o.Find("index");
      // The index is checked against the table before entryAt computes an address from it, so a
      // bad index cannot lead to a write outside the table.
      if (index == nullptr || index->kind != Json::Kind::Integer || index->integer < 0 ||
          index->integer >= table.count)
        return *error = std::string("a table entry needs an \"index\" from 0 to ") +
                        std::to_string(table.count - 1),
               false;
      unsigned char* e = table.entryAt(g_host->engine.get(), static_cast<int>(index->integer));
      for (std::size_t k = 0; k < table.fieldCount; ++k) {
        const Json* v = o.Find(table.fields[k].name);
        // A field left out keeps its present value, so an entry may name just the fields it wants
        // to change.
        if (v == nullptr) continue;
        // Flags in these tables are integers, as StateJson writes them: "active" takes 1, while
        // true is refused. LEDs are the opposite and must be booleans.
        if (v->kind != Json::Kind::Integer || !StoreField(e, table.fields[k], v->integer))
          return *error = std::string("bad \"") + table.fields[k].name + "\"", false;
      }
    }
  }
  if (const Json* buttons = json.Find("buttons"))
    for (const Json& b : buttons->items) g_host->buttons.push_back(static_cast<int>(b.integer));
  // Makes the labels just set the baseline, so that only later changes count as plug-in writes.
  SnapshotLabels();
  return true;
}

std::string MenuText(HMENU menu, UINT position) {
  // The first call asks for the length without the terminator, the second needs room for it. For
  // "Exit" the length is 4, the buffer has 5 bytes, and the resize drops the extra one. A
  // separator or a failed call gives an empty string.
  const int length = GetMenuStringA(menu, position, nullptr, 0, MF_BYPOSITION);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetMenuStringA(menu, position, text.data(), length + 1, MF_BYPOSITION);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Maps each top-level title to the texts of its popup, in menu order and without separators. A
// title with no popup gets an empty array. Deeper submenus are not entered; only the text of the
// item that opens one is listed. Reads the live menu, so the frame must still exist.
Json MenuSnapshot() {
  Json menus = Json::Object();
  HMENU bar = GetMenu(g_host->frame);
  for (int top = 0; top < GetMenuItemCount(bar); ++top) {
    Json items = Json::Array();
    if (HMENU popup = GetSubMenu(bar, top)) {
      for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        if (GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) continue;
        items.items.push_back(Json::String(Latin1ToUtf8(MenuText(popup, static_cast<UINT>(i)))));
      }
    }
    menus.members[Latin1ToUtf8(MenuText(bar, static_cast<UINT>(top)))] = std::move(items);
  }
  return menus;
}

// Must run while the frame and the string slots are still alive, so before ReleaseHostStrings and
// DestroyWindow. Numbered members become string keys, which sort as text: "10" comes before "2".
Json StateJson() {
  // Catches label writes made since the last plug-in call was checked, before the touched labels
  // are listed.
  NoteLabelWrites();
  void* planner = g_host->planner.get();
  Json out = Json::Object();
  Json leds = Json::Object(), dros = Json::Object(), labels = Json::Object();
  for (const auto& [n, on] : g_host->leds) leds.members[std::to_string(n)] = Json::Bool(on);
  for (const auto& [n, v] : g_host->dros) dros.members[std::to_string(n)] = Json::Double(v);
  for (int n : g_host->labelsTouched)
    labels.members[std::to_string(n)] =
        Json::String(Latin1ToUtf8(HostText(vexa::UserLabel(planner, n))));
  out.members["leds"] = std::move(leds);
  out.members["dros"] = std::move(dros);
  out.members["labels"] = std::move(labels);
  out.members["status"] = Json::String(Latin1ToUtf8(HostText(vexa::StatusMessage(planner))));
  out.members["installFolder"] = Json::String(Latin1ToUtf8(HostText(vexa::InstallFolder(planner))));
  Json analog = Json::Array();
  for (std::size_t offset : vexa::kAnalogWordOffsets)
    analog.items.push_back(Json::Int(vexa::LoadU16(g_host->analog.get() + offset)));
  out.members["analog"] = std::move(analog);
  for (const EntryTable& table : kEntryTables) {
    Json entries = Json::Array();
    // Each entry is written, including those still all zero, so the arrays have a fixed length and
    // the position equals "index".
    for (int i = 0; i < table.count; ++i) {
      const unsigned char* e = table.entryAt(g_host->engine.get(), i);
      Json o = Json::Object();
      o.members["index"] = Json::Int(i);
      for (std::size_t k = 0; k < table.fieldCount; ++k)
        o.members[table.fields[k].name] = Json::Int(LoadField(e, table.fields[k]));
      entries.items.push_back(std::move(o));
    }
    out.members[table.name] = std::move(entries);
  }
  Json buttons = Json::Array();
  for (int b : g_host->buttons) buttons.items.push_back(Json::Int(b));
  out.members["buttons"] = std::move(buttons);
  out.members["menu"] = MenuSnapshot();
  Json names = Json::Array();
  for (const std::string& n : g_host->pluginNames)
    names.items.push_back(Json::String(Latin1ToUtf8(n)));
  out.members["pluginNames"] = std::move(names);
  Json messages = Json::Array();
  for (const Message& m : g_host->messages) {
    Json o = Json::Object();
    o.members["text"] = Json::String(Latin1ToUtf8(m.text));
    o.members["caption"] = Json::String(Latin1ToUtf8(m.caption));
    messages.items.push_back(std::move(o));
  }
  out.members["messages"] = std::move(messages);
  out.members["dialogs"] = Json::Array();
  return out;
}

// To be called after each plug-in call that may write labels. Checking after each one also records
// a label that one call changes and the next puts back.
void AfterPluginCall() { NoteLabelWrites(); }

// A menu command goes to the module whose reserved range holds it.
void Dispatch(int32_t id) {
  for (Plugin& p : g_host->plugins) {
    // Subtracting first avoids computing firstId + idCount, which could overflow. With firstId
    // 2000 and idCount 5, 2004 gives 4 < 5 and matches, while 2005 gives 5 and does not. An
    // identifier in no range, such as the frame's own 1 and 2, is ignored.
    if (p.firstId >= 0 && id >= p.firstId && id - p.firstId < p.idCount) {
      p.x.Notify(id);
      AfterPluginCall();
      return;
    }
  }
}

// Finds the first item, from the leftmost menu on, whose text equals the given one exactly,
// including any & or tab in it. Returns whether an item was found, not whether a plug-in handled
// it.
bool Trigger(const std::string& text) {
  HMENU bar = GetMenu(g_host->frame);
  for (int top = 0; top < GetMenuItemCount(bar); ++top) {
    HMENU popup = GetSubMenu(bar, top);
    for (int i = 0; popup != nullptr && i < GetMenuItemCount(popup); ++i) {
      if (MenuText(popup, static_cast<UINT>(i)) == text) {
        // SendMessage on the frame's own thread calls FrameProc directly, so Notify has returned
        // before Trigger does and several triggers run strictly in order.
        SendMessageA(g_host->frame, WM_COMMAND, MAKEWPARAM(GetMenuItemID(popup, i) & 0xFFFF, 0), 0);
        return true;
      }
    }
  }
  return false;
}

// One pass: Update on each module in load order. After the first pass come the one-off steps,
// Config and then the triggers, so they meet plug-ins that have been updated once.
void Tick() {
  Options& o = g_host->options;
  // A plug-in's dialog runs its own message loop, in which the timer can call Tick again. This
  // test keeps such calls from going beyond the pass limit.
  if (o.passes >= 0 && g_host->passes >= o.passes) return;
  for (Plugin& p : g_host->plugins) {
    p.x.Update();
    AfterPluginCall();
  }
  // Counted before Config and the triggers run, so a timer message handled inside a dialog they
  // open sees a count above 1 and does not start them a second time.
  ++g_host->passes;
  if (g_host->passes == 1) {
    if (o.callConfig) {
      for (Plugin& p : g_host->plugins) {
        p.x.Config();
        AfterPluginCall();
      }
    }
    for (const std::string& text : o.triggers)
      if (!Trigger(text)) Err("no menu item \"" + text + "\"");
  }
  if (o.passes >= 0 && g_host->passes >= o.passes) PostQuitMessage(0);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT passCountMessage = RegisterWindowMessageA(kPassCountMessageName);
  // RegisterWindowMessage returns 0 on failure, and 0 is also WM_NULL; the second test keeps a
  // plain WM_NULL from being answered with the count.
  if (message == passCountMessage && passCountMessage != 0) return g_host->passes;
  // A high word and lParam of zero mark a menu command; accelerators and controls differ in one of
  // them. The identifier arrives in 16 bits.
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0) {
    Dispatch(static_cast<int32_t>(LOWORD(wParam)));
    return 0;
  }
  if (message == WM_TIMER && wParam == kUpdateTimerId) {
    Tick();
    return 0;
  }
  // Ends the loop but leaves the frame in place, since StopPlug and the menu snapshot still come
  // after it. Run destroys it at the end.
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The frame and the view, each behind a window object of the host's kind.
bool MakeWindows() {
  // Runs before the modules get their InitControl, which is handed the view object. The three
  // calls at the end store the window handles in the view and frame objects and link the view to
  // its frame. The menu bar belongs to the frame once created with it and goes when the frame is
  // destroyed.
  HINSTANCE self = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = self;
  wc.lpszClassName = kFrameClassName;
  RegisterClassA(&wc);
  WNDCLASSA vc{};
  vc.lpfnWndProc = DefWindowProcA;
  vc.hInstance = self;
  vc.lpszClassName = "VexaWinHostView";
  RegisterClassA(&vc);

  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 1, "Exit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
  // Starts empty; the host adds no items to this popup itself.
  g_host->pluginMenu = CreatePopupMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(g_host->pluginMenu),
              vexa::kPluginMenuTitle);
  HMENU help = CreatePopupMenu();
  AppendMenuA(help, MF_STRING, 2, "About vexa-sim");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "Help");

  // Never shown: the host runs headless, as vexa-sim does with --headless.
  g_host->frame = CreateWindowExA(0, kFrameClassName, "vexa-winhost", WS_OVERLAPPEDWINDOW, 0, 0,
                                  640, 480, nullptr, bar, self, nullptr);
  if (g_host->frame == nullptr) return false;
  g_host->viewWindow = CreateWindowExA(0, "VexaWinHostView", "", WS_CHILD, 0, 0, 640, 400,
                                       g_host->frame, nullptr, self, nullptr);
  vexa::SetWindowHandleOf(g_host->view.get(), g_host->viewWindow);
  vexa::SetWindowHandleOf(g_host->frameObject.get(), g_host->frame);
  vexa::SetHostMainFrame(g_host->view.get(), g_host->frameObject.get());
  return g_host->viewWindow != nullptr;
}

// Stores the export's address as the function type of out and reports whether it was found.
// GetProcAddress gives null for a name the module does not export.
template <typename Fn>
bool Resolve(HMODULE m, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return *out != nullptr;
}

bool LoadPlugin(const std::string& path) {
  Plugin p;
  p.module = LoadLibraryA(path.c_str());
  if (p.module == nullptr) {
    Err("cannot load " + path + ": the module refused to start (error " +
        std::to_string(GetLastError()) + ")");
    return false;
  }
  Exports& x = p.x;
  // The chain stops at the first export not found, leaving the remaining pointers null. The module
  // is then freed and not added to the list.
  const bool all =
      Resolve(p.module, "SetGetMenuRange", &x.SetGetMenuRange) &&
      Resolve(p.module, "SetDoButton", &x.SetDoButton) &&
      Resolve(p.module, "SetSetDRO", &x.SetSetDRO) &&
      Resolve(p.module, "SetGetDRO", &x.SetGetDRO) &&
      Resolve(p.module, "SetGetLED", &x.SetGetLED) &&
      Resolve(p.module, "SetSetLED", &x.SetSetLED) && Resolve(p.module, "SetCode", &x.SetCode) &&
      Resolve(p.module, "InitControl", &x.InitControl) &&
      Resolve(p.module, "SetProName", &x.SetProName) &&
      Resolve(p.module, "PostInitControl", &x.PostInitControl) &&
      Resolve(p.module, "Update", &x.Update) && Resolve(p.module, "Notify", &x.Notify) &&
      Resolve(p.module, "Config", &x.Config) && Resolve(p.module, "StopPlug", &x.StopPlug);
  if (!all) {
    Err("cannot load " + path + ": an export is missing");
    FreeLibrary(p.module);
    return false;
  }
  // Added only when complete, so the loops over plugins can call each export. The list must not
  // grow once those loops begin, as they hold references into it.
  g_host->plugins.push_back(p);
  return true;
}

bool ReadFile(const std::string& path, std::string* out) {
  // Binary mode keeps line ends and other bytes as they are in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

const char* kUsage =
    "usage: vexa-winhost --plugin DLL [--plugin DLL ...] --profile FILE [--rate HZ]\n"
    "                    [--passes N] [--host-state FILE] [--state-json FILE]\n"
    "                    [--trigger ITEM ...] [--config] [--interactive] [--headless] [--quiet]\n"
    "       vexa-winhost --module-info DLL\n";

// What a host reads from a module file without loading it: the version
// resource's strings and the type library's name, LIBID, version and locale,
// one "Key=Value" line each (vexa-sim's --module-info keys).
int ModuleInfo(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
    Err(path + ": no version resource");
    return 1;
  }
  // A language and code page pair. Only the first pair in the resource is used, and the length
  // test makes sure there is one.
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    Err(path + ": the version resource has no translation");
    return 1;
  }
  static const char* const kKeys[] = {"FileVersion", "ProductVersion", "FileDescription",
                                      "ProductName", "InternalName",   "OriginalFilename",
                                      "CompanyName", "LegalCopyright"};
  for (const char* key : kKeys) {
    char query[96];
    // The string table is named by the pair in hex: language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\FileVersion".
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->codePage, key);
    char* value = nullptr;
    UINT n = 0;
    const bool found = VerQueryValueA(data.data(), query, reinterpret_cast<void**>(&value), &n);
    // A missing string still prints its key with nothing after the "=", so the output has the same
    // lines for each module that gets this far. The values point into data, which must outlive the
    // loop.
    std::printf("%s=%s\n", key, found && value != nullptr ? value : "");
  }
  std::wstring wide(path.begin(), path.end());
  ITypeLib* library = nullptr;
  // REGKIND_NONE reads the type library without registering it on the machine.
  if (FAILED(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &library))) {
    Err(path + ": no type library");
    return 1;
  }
  TLIBATTR* attr = nullptr;
  BSTR name = nullptr;
  // Index -1 asks for the documentation of the library itself rather than of one of its types.
  if (FAILED(library->GetLibAttr(&attr)) ||
      FAILED(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr))) {
    library->Release();
    Err(path + ": the type library cannot be read");
    return 1;
  }
  wchar_t guid[64] = {};
  StringFromGUID2(attr->guid, guid, 64);
  std::printf("TypeLibName=%ls\nLIBID=%ls\nVersion=%u.%u\nLCID=%lu\n", name, guid,
              attr->wMajorVerNum, attr->wMinorVerNum, static_cast<unsigned long>(attr->lcid));
  SysFreeString(name);
  library->ReleaseTLibAttr(attr);
  library->Release();
  return 0;
}

// Returns false after printing a reason or the usage. An option that needs a value but comes last
// matches no branch and ends in the usage text.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    auto value = [&]() { return std::string(argv[++i]); };
    if (a == "--plugin" && hasValue) {
      o->plugins.push_back(value());
    } else if (a == "--profile" && hasValue) {
      o->profile = value();
    } else if (a == "--rate" && hasValue) {
      o->rate = std::atof(argv[++i]);
      // Written as a negated range so that NaN, for which each comparison is false, is refused
      // too. Text that is not a number reads as 0 and is refused as well.
      if (!(o->rate > 0 && o->rate <= 1000)) return Err("--rate must be 0 to 1000"), false;
    } else if (a == "--passes" && hasValue) {
      o->passes = std::atoi(argv[++i]);
      if (o->passes < 0) return Err("--passes must be 0 or more"), false;
    } else if (a == "--host-state" && hasValue) {
      o->hostState = value();
    } else if (a == "--state-json" && hasValue) {
      o->stateJson = value();
    } else if (a == "--trigger" && hasValue) {
      o->triggers.push_back(value());
    } else if (a == "--module-info" && hasValue) {
      o->moduleInfo = value();
      // Returns at once: later arguments are not looked at, and neither a plug-in nor a profile is
      // required in this mode.
      return true;
    } else if (a == "--config") {
      o->callConfig = true;
    } else if (a == "--interactive") {
      o->interactive = true;
    } else if (a == "--headless" || a == "--quiet") {
      // Always headless and quiet; taken for vexa-sim's command lines.
    } else {
      std::fputs(kUsage, stderr);
      return false;
    }
  }
  if (o->plugins.empty() || o->profile.empty()) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // EnumWindows goes through the top-level windows of all processes, so the process is compared
  // first. Comparing the process and not the thread includes windows a plug-in opened on a thread
  // of its own.
  if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(caption);
  }
  return TRUE;
}

// After StopPlug a plug-in has no window left: what it opened (a dialog, the
// monitor on its own thread) must be closed by then, before its device
// object and its module go. The host's own frame is never shown.
bool NoWindowLeftOpen() {
  std::vector<std::string> open;
  EnumWindows(&NoteVisibleWindow, reinterpret_cast<LPARAM>(&open));
  for (const std::string& caption : open) Err("\"" + caption + "\" is still open after StopPlug");
  return open.empty();
}

// The host's own strings go back to its manager; every block the plug-ins
// were given or made must then be gone, and the shared empty block back at
// its two references.
bool ReleaseHostStrings() {
  // Releases the status, the install folder and each label, the same slots Run filled at the
  // start. Call it once and read no host string afterwards, as the slots no longer own their
  // blocks.
  void* planner = g_host->planner.get();
  vexa::ReleaseHostString(*vexa::StatusMessage(planner));
  vexa::ReleaseHostString(*vexa::InstallFolder(planner));
  for (int n = 0; n < vexa::kUserLabelCount; ++n)
    vexa::ReleaseHostString(*vexa::UserLabel(planner, n));
  if (g_host->strings.LiveBlocks() != 0 || g_host->strings.NilRefs() != 2) {
    Err("host strings not balanced at exit: " + std::to_string(g_host->strings.LiveBlocks()) +
        " blocks alive, the empty block at " + std::to_string(g_host->strings.NilRefs()) +
        " references (2 expected)");
    return false;
  }
  return true;
}

// Exit status: 0 for a good run, 1 for a failure to start or to write the state file, 2 for bad
// options or host state, 3 when a plug-in leaves a window open or string references unbalanced.
// The module information mode returns its own 0 or 1.
int Run(int argc, char** argv) {
  Host host;
  // Set before anything else because the snapshot, host state and window helpers all go through
  // g_host.
  g_host = &host;
  if (!ParseOptions(argc, argv, &host.options)) return 2;
  const Options& o = host.options;
  if (!o.moduleInfo.empty()) return ModuleInfo(o.moduleInfo);

  void* planner = host.planner.get();
  vexa::SetAnalogRecord(planner, host.analog.get());
  *vexa::StatusMessage(planner) = host.strings.Make({});
  *vexa::InstallFolder(planner) = host.strings.Make({});
  for (int n = 0; n < vexa::kUserLabelCount; ++n)
    *vexa::UserLabel(planner, n) = host.strings.Make({});
  SnapshotLabels();
  // Applied before any module is loaded, so InitControl already sees these values. The slots must
  // hold their empty strings by now, as SetHostString releases what it replaces.
  if (!o.hostState.empty()) {
    std::string text, why;
    Json json;
    if (!ReadFile(o.hostState, &text) || !ParseJson(text, &json, &why) ||
        !ApplyHostState(json, &why)) {
      // A file that could not be opened leaves why empty, hence the fallback text.
      Err("--host-state " + o.hostState + ": " + (why.empty() ? "cannot read it" : why));
      return 2;
    }
  }

  // Installed before the modules are loaded, so a box shown while a DLL starts is answered too and
  // does not block the run. It covers this thread only.
  HHOOK hook = o.interactive
                   ? nullptr
                   : SetWindowsHookExA(WH_CBT, AnswerMessageBoxes, nullptr, GetCurrentThreadId());
  if (!MakeWindows()) {
    Err("cannot create the host's windows");
    return 1;
  }
  for (const std::string& path : o.plugins) {
    if (!LoadPlugin(path)) {
      // No state file is written on this path, so what the module said in its boxes goes to stderr
      // instead.
      for (const Message& m : host.messages)
        Err("message \"" + m.text + "\" (caption \"" + m.caption + "\")");
      return 1;
    }
  }

  // All modules get their callbacks before the first InitControl, which may already use them.
  for (Plugin& p : host.plugins) {
    p.x.SetGetMenuRange(&CbGetMenuRange);
    p.x.SetDoButton(&CbDoButton);
    p.x.SetSetDRO(&CbSetDRO);
    p.x.SetGetDRO(&CbGetDRO);
    p.x.SetGetLED(&CbGetLED);
    p.x.SetSetLED(&CbSetLED);
    p.x.SetCode(&CbCode);
  }
  for (std::size_t i = 0; i < host.plugins.size(); ++i) {
    // Lets CbGetMenuRange credit the reserved range to this module.
    host.current = static_cast<int>(i);
    host.plugins[i].x.InitControl(host.engine.get(), host.setup.get(), planner, host.view.get());
    AfterPluginCall();
  }
  host.current = -1;
  vexa::HostString profile = host.strings.Make(o.profile);
  bool balanced = true;
  for (Plugin& p : host.plugins) {
    // The argument is a copy the callee releases: the host's own object must
    // be back at one reference afterwards.
    const char* name = p.x.SetProName(TestStringManager::Copy(profile));
    // More than one reference means the callee kept its copy. The run goes on, and the finding
    // turns up in the exit status.
    if (vexa::HostStringRefs(profile) != 1) balanced = false;
    host.pluginNames.push_back(name != nullptr ? name : "");
    AfterPluginCall();
  }
  vexa::ReleaseHostString(profile);
  if (!balanced) Err("SetProName did not release its argument exactly once");
  for (Plugin& p : host.plugins) {
    p.x.PostInitControl();
    AfterPluginCall();
  }

  // Milliseconds rounded to the nearest whole number: a rate of 10 gives 100.5, cut to 100, and a
  // rate of 300 gives 3.83, cut to 3.
  const UINT period = static_cast<UINT>(std::max(1.0, 1000.0 / o.rate + 0.5));
  SetTimer(host.frame, kUpdateTimerId, period, nullptr);
  // With no passes asked for, the quit message is already waiting, so the start and stop calls run
  // but Config and the triggers do not.
  if (o.passes == 0) PostQuitMessage(0);
  MSG msg;
  // GetMessage returns 0 for the quit message and -1 on an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Stopped before StopPlug, so that a message loop run by a plug-in while it closes gets no new
  // timer messages that would call Update.
  KillTimer(host.frame, kUpdateTimerId);

  for (Plugin& p : host.plugins) {
    p.x.StopPlug();
    AfterPluginCall();
  }
  int status = balanced ? 0 : 3;
  if (!NoWindowLeftOpen()) status = 3;
  if (!o.stateJson.empty()) {
    std::ofstream out(o.stateJson, std::ios::binary | std::ios::trunc);
    out << WriteJson(StateJson());
    if (!out) {
      Err("cannot write " + o.stateJson);
      status = 1;
    }
  }
  // The modules go after the state file, which still lists what they did, and before the string
  // count, so that strings they release while unloading are counted as returned.
  for (Plugin& p : host.plugins) FreeLibrary(p.module);
  host.plugins.clear();
  if (!ReleaseHostStrings()) status = 3;
  DestroyWindow(host.frame);
  // Removed last, so that boxes shown during StopPlug or unloading are still answered.
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  g_host = nullptr;
  return status;
}

}  // namespace
}  // namespace winhost

int main(int argc, char** argv) { return winhost::Run(argc, argv); }
