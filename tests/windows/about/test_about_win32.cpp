// SPDX-License-Identifier: GPL-2.0-or-later
// The About boxes, the web button, the help launch and the plug-in's message
// boxes as a user meets them under Wine: each window is run on a thread of
// its own, as the host's user-interface thread would, and read, clicked and
// pictured from the test's thread.
//
// The web button's "open" is seen through the shell itself: for the test the
// prefix's https handler is this program, started with --record-open FILE,
// which writes the address it was given into FILE (the handler is put back
// afterwards). The help launch starts help_stand_in.exe, copied to
// PlugIns\QuilexHELP.exe under a temporary installation folder.
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/gui_driver.h"
#include "plugin/message_service.h"
#include "ui/dialog_texts.h"
#include "ui/help_launcher.h"
#include "ui/win32/win32_views.h"

namespace quilex {
namespace {

namespace gui = testing::gui;

// One id serves the text control in all three boxes, unlike the web button, whose id comes from
// the case table.
constexpr int kAboutTextId = 4228;

// Binary mode keeps CR LF pairs as they are on disk. A file that cannot be opened reads as an
// empty string, so callers cannot tell it from an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ThisProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// The result has no trailing backslash: "C:\t\a.exe" gives "C:\t". A path without a backslash
// comes back whole, because find_last_of then returns npos.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// Waits for a file that another process writes, up to the driver's limit.
bool WaitForFile(const std::string& path) {
  // Only the sleeps are counted, so the real wait can run somewhat past 2 * kWait. A path that
  // already exists returns at once, so a caller expecting a new file must delete the old one
  // first.
  for (int waited = 0; waited < 2 * gui::kWait; waited += 50) {
    if (FileExists(path)) return true;
    Sleep(50);
  }
  return false;
}

// A thread that stands for the host's user-interface thread: a plain visible
// window of its own (the host's frame), then whatever the test runs there.
class UiThread {
 public:
  // Returns only once the thread has handed over its id and window, so id() and host() can be used
  // straight away. That wait also keeps the local promise, captured by reference, alive until its
  // value is set.
  explicit UiThread(std::function<void(HWND host)> run) {
    std::promise<std::pair<DWORD, HWND>> started;
    auto ready = started.get_future();
    m_thread = std::thread([run = std::move(run), &started] {
      HWND host =
          CreateWindowExA(0, "Static", "Host frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400,
                          300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      // The message box test expects this window as the owner of the box, so it has to be the
      // thread's active window before `run` starts.
      SetActiveWindow(host);
      // Must come before run(): a modal box keeps run() from returning until it is closed, and the
      // test's thread can only close it once this constructor has returned.
      started.set_value({GetCurrentThreadId(), host});
      run(host);
      // A window can only be destroyed by the thread that created it, so this cannot move to
      // Join().
      DestroyWindow(host);
    });
    std::tie(m_id, m_host) = ready.get();
  }
  // Destroying a std::thread that is still joinable ends the program. Joining waits for `run` to
  // return, which means any box it shows has to be closed first.
  ~UiThread() { Join(); }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  DWORD id() const { return m_id; }
  HWND host() const { return m_host; }
  // The joinable() check lets a test join explicitly and the destructor call this again without
  // effect.
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::thread m_thread;
  DWORD m_id = 0;
  HWND m_host = nullptr;
};

// The static that shows a bitmap (the logo) or an icon (a message box's).
HWND FindStatic(HWND dialog, UINT type) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    const auto style = static_cast<UINT>(GetWindowLongA(child, GWL_STYLE));
    // The mask leaves only the static's kind, so extra style bits do not matter: SS_BITMAP |
    // SS_CENTERIMAGE still matches SS_BITMAP. The first matching direct child wins.
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == type) return child;
  }
  return nullptr;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string bytes = ReadFile(path);
  // The eight-byte signature, the chunk's length and its type fill bytes 0 to 15; width and height
  // follow at 16 and 20, so 24 bytes are needed. A missing file also ends here, as {0, 0}.
  if (bytes.size() < 24) return {0, 0};
  auto be32 = [&](std::size_t at) {
    // PNG stores the high byte first: 00 00 01 2C is 300. Each char goes through uint8_t because a
    // signed one of 0x80 or more would spread its sign over the higher bytes.
    return static_cast<int>(
        (static_cast<uint8_t>(bytes[at]) << 24) | (static_cast<uint8_t>(bytes[at + 1]) << 16) |
        (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

// The defaults double as the result for a bitmap that could not be read: no size, and colours no
// pixel can have.
struct Picture {
  int width = 0;
  int height = 0;
  COLORREF corner = CLR_INVALID;  // the top-left pixel
  COLORREF middle = CLR_INVALID;
};

// Can return three ways: all defaults when there is no bitmap, the size alone when the pixels
// cannot be fetched, or everything.
Picture ReadPicture(HBITMAP bitmap) {
  Picture picture;
  BITMAP info{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) != sizeof info) return picture;
  picture.width = info.bmWidth;
  picture.height = info.bmHeight;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;  // top-down
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  // Four bytes a pixel means rows carry no padding, so the pixel at x, y is simply at y * width +
  // x.
  std::vector<uint32_t> pixels(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(),
                             &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) return picture;
  // A DIB pixel keeps blue in its lowest byte while a COLORREF keeps red there, so the two ends
  // swap: 0x00FF8040 becomes 0x004080FF.
  auto colour = [](uint32_t bgra) {
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
  };
  // Index 0 is the top-left pixel only because the negative height asked for the top row first.
  picture.corner = colour(pixels[0]);
  // For a 100 by 40 bitmap this is index 20 * 100 + 50 = 2050.
  picture.middle =
      colour(pixels[static_cast<std::size_t>(info.bmHeight / 2) * info.bmWidth + info.bmWidth / 2]);
  return picture;
}

// Makes this program the prefix's handler of https addresses while it lives.
class RecordingWebHandler {
 public:
  // The key stays open in m_key from here to the destructor, and its earlier default value is read
  // before being overwritten. Check ok() before relying on the handler.
  explicit RecordingWebHandler(const std::string& recordFile) {
    m_ok = RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                           nullptr) == ERROR_SUCCESS;
    if (!m_ok) return;
    char old[1024] = {};
    DWORD size = sizeof old;
    DWORD type = 0;
    m_hadOld = RegQueryValueExA(m_key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old),
                                &size) == ERROR_SUCCESS;
    // The size reported by the registry counts the closing zero, which std::string must not hold:
    // "abc" is reported as 4 and kept as 3 characters.
    if (m_hadOld) m_old.assign(old, size > 0 ? size - 1 : 0);
    // The quotes keep paths with blanks in one piece, and the shell puts the address in place of
    // %1. The started program thus sees four arguments counting its own name, which is what main()
    // tests for.
    const std::string command =
        "\"" + ThisProgram() + "\" --record-open \"" + recordFile + "\" \"%1\"";
    m_ok = RegSetValueExA(m_key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
  }
  ~RecordingWebHandler() {
    if (m_key == nullptr) return;
    // With no earlier value to write back, the default value is removed instead of being left
    // pointing at this program.
    if (m_hadOld)
      RegSetValueExA(m_key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                     static_cast<DWORD>(m_old.size() + 1));
    else
      RegDeleteValueA(m_key, nullptr);
    RegCloseKey(m_key);
  }
  RecordingWebHandler(const RecordingWebHandler&) = delete;
  RecordingWebHandler& operator=(const RecordingWebHandler&) = delete;
  bool ok() const { return m_ok; }

 private:
  static constexpr const char* kKey = "https\\shell\\open\\command";
  HKEY m_key = nullptr;
  bool m_ok = false;
  bool m_hadOld = false;
  std::string m_old;
};

std::string TempFolder() {
  char path[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, path);
  std::string folder(path);
  // GetTempPathA ends its result with a backslash; dropping it lets callers append "\\name"
  // without doubling it.
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

struct AboutCase {
  Party party;
  const char* caption;
  int webId;
  const char* webCaption;
  const char* url;
  const char* png;
  const char* picture;
};

const AboutCase kAboutCases[] = {
    {Party::Author, "About Quilex Plug-in Workshop", 4170, "Go To My Website",
     "https://quilex.example/", "logo_4021.png", "win32-about-author"},
    {Party::HostMaker, "About Vexa Motion Labs", 4231, "Go To Vexa Motion Labs Website",
     "https://vexa.example/", "logo_4022.png", "win32-about-hostmaker"},
    {Party::DeviceMaker, "About Quilex Devices", 4170, "Go To Quilex Devices Website",
     "https://devices.quilex.example/", "logo_4020.png", "win32-about-devicemaker"},
};

// Runs the party's box on a thread of its own, hands it to `check`, then
// presses OK and sees the box gone and ShowAboutBox returned.
void WithAboutBox(const AboutCase& c, const std::function<void(HWND box, DWORD uiThread)>& check) {
  std::promise<void> returned;
  auto done = returned.get_future();
  // `ui` is declared after the promise, so it is destroyed, and its thread joined, first. That
  // holds on the early return of the ASSERT too, and the thread never touches a dead promise.
  UiThread ui([&](HWND) {
    win32ui::ShowAboutBox(c.party);
    returned.set_value();
  });
  // Limited to the windows of the new thread, so a window elsewhere with the same caption is not
  // taken for the box.
  HWND box = gui::WaitForWindow(c.caption, ui.id());
  ASSERT_NE(box, nullptr) << "no window captioned " << c.caption;
  // An ASSERT that fails inside `check` leaves only that function; the box is still closed and its
  // thread joined below.
  check(box, ui.id());
  gui::Click(box, IDOK);
  EXPECT_TRUE(gui::WaitUntilGone(box));
  // Tested before Join() so that a ShowAboutBox that fails to return is reported before the join
  // starts waiting for it.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(gui::kWait)), std::future_status::ready);
  ui.Join();
}

TEST(AboutBoxes, ShowTheirPartysTextLogoAndButtonsWithoutOwnerAndCloseWithOk) {
  for (const AboutCase& c : kAboutCases) {
    SCOPED_TRACE(c.caption);
    WithAboutBox(c, [&](HWND box, DWORD uiThread) {
      EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
      EXPECT_EQ(gui::FocusedControlId(uiThread), IDOK);
      EXPECT_EQ(gui::ControlText(box, IDOK), "OK");
      EXPECT_EQ(gui::ControlText(box, c.webId), c.webCaption);

      // The text as stored, and each CR LF shown as a line break.
      const std::string text = AboutPartyOf(c.party).text;
      EXPECT_EQ(gui::ControlText(box, kAboutTextId), text);
      HWND edit = GetDlgItem(box, kAboutTextId);
      // Take "ab\r\ncd": the pair is at 2, so the next line should start at 4. The edit control is
      // asked which line holds character 4 and where that line begins; without a break there, it
      // would answer 0.
      for (std::size_t at = text.find("\r\n"); at != std::string::npos;
           at = text.find("\r\n", at + 2)) {
        const auto next = static_cast<WPARAM>(at + 2);
        const LRESULT line = SendMessageA(edit, EM_LINEFROMCHAR, next, 0);
        EXPECT_EQ(SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0),
                  static_cast<LRESULT>(next))
            << "no line starts after the CR LF at " << at;
      }

      // The logo: a bitmap of the PNG's size, its transparent corner laid
      // over the dialog's face colour.
      HWND logo = FindStatic(box, SS_BITMAP);
      ASSERT_NE(logo, nullptr);
      // The control only lends its bitmap handle here, so it is read and not deleted.
      const Picture picture =
          ReadPicture(reinterpret_cast<HBITMAP>(SendMessageA(logo, STM_GETIMAGE, IMAGE_BITMAP, 0)));
      const auto [pngWidth, pngHeight] = PngSize(std::string(QUILEX_TEST_RESOURCES) + "/" + c.png);
      // Without this, an unreadable PNG and an unreadable bitmap would both measure 0 by 0 and
      // seem to agree.
      ASSERT_GT(pngWidth, 0);
      EXPECT_EQ(picture.width, pngWidth);
      EXPECT_EQ(picture.height, pngHeight);
      EXPECT_EQ(picture.corner, GetSysColor(COLOR_BTNFACE));
      // Shows that a logo was drawn at all. Pixels that could not be read are CLR_INVALID and
      // would pass here, but they fail the corner check just above.
      EXPECT_NE(picture.middle, GetSysColor(COLOR_BTNFACE));
      // SavePicture returns false unless QUILEX_SCREENSHOT_DIR is set, so the test needs that
      // variable.
      EXPECT_TRUE(gui::SavePicture(box, c.picture));
    });
  }
}

TEST(AboutBoxes, WebButtonHandsThePartysAddressToTheShellAndTheBoxStays) {
  // The process id keeps two runs at the same time from sharing a record file.
  const std::string recordFile =
      TempFolder() + "\\quilex-opened-" + std::to_string(GetCurrentProcessId()) + ".txt";
  RecordingWebHandler handler(recordFile);
  ASSERT_TRUE(handler.ok());
  for (const AboutCase& c : kAboutCases) {
    SCOPED_TRACE(c.caption);
    // Each round needs the file gone: WaitForFile would accept the previous address at once, and
    // MoveFileA in main() does not replace an existing file.
    DeleteFileA(recordFile.c_str());
    WithAboutBox(c, [&](HWND box, DWORD) {
      gui::Click(box, c.webId);
      ASSERT_TRUE(WaitForFile(recordFile)) << "the shell ran no handler for " << c.url;
      EXPECT_EQ(ReadFile(recordFile), c.url);
      // The record proves the click was handled, so a box that closes on the web button would
      // normally be gone by now.
      EXPECT_TRUE(IsWindowVisible(box));
    });
  }
  DeleteFileA(recordFile.c_str());
}

TEST(AboutBoxes, CloseWithEscapeAndTheCloseBox) {
  const struct {
    const char* way;
    std::function<void(HWND box)> close;
  } ways[] = {
      // A key goes to the control with the focus; the dialog's loop sees it.
      {"Escape",
       [](HWND box) {
         // Posted, not sent: a sent message goes straight to the button's window procedure and
         // bypasses the dialog's message loop, which is what turns Escape into a cancel.
         PostMessageA(GetDlgItem(box, IDOK), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
         PostMessageA(GetDlgItem(box, IDOK), WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001));
       }},
      {"close box", [](HWND box) { PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    UiThread ui([](HWND) { win32ui::ShowAboutBox(Party::HostMaker); });
    HWND box = gui::WaitForWindow("About Vexa Motion Labs", ui.id());
    ASSERT_NE(box, nullptr);
    w.close(box);
    EXPECT_TRUE(gui::WaitUntilGone(box));
    ui.Join();
  }
}

// The values one start of the help stand-in wrote.
std::map<std::string, std::string> ReadStart(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode
    const std::size_t equals = line.find('=');
    // Splits at the first equals sign only, so a value may contain more of them: "title=a=b"
    // stores "a=b" under "title". Lines without one are skipped.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::vector<std::string> StartFiles(const std::string& folder) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + "\\started-*.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(folder + "\\" + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return files;
}

BOOL CALLBACK CountIfOurs(HWND window, LPARAM counter) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window))
    ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

int VisibleWindowsOfThisProcess() {
  int count = 0;
  EnumWindows(CountIfOurs, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(Help, EachPressStartsTheProgramWithNoArgumentsNoHandlesANewConsoleAndOurEnvironment) {
  // A folder with a blank in its name: the program is never looked for by
  // splitting a command line.
  const std::string install =
      TempFolder() + "\\quilex host " + std::to_string(GetCurrentProcessId());
  const std::string plugIns = install + "\\PlugIns";
  const std::string program = plugIns + "\\QuilexHELP.exe";
  CreateDirectoryA(install.c_str(), nullptr);
  CreateDirectoryA(plugIns.c_str(), nullptr);
  // The folders' creation is not checked on its own, since this copy fails if either is missing.
  // FALSE lets it overwrite a program already there.
  ASSERT_TRUE(CopyFileA((FolderOf(ThisProgram()) + "\\quilex_help_stand_in.exe").c_str(),
                        program.c_str(), FALSE));

  // An inheritable pipe holding a token, whose read end the stand-in tries.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  // The ends must be inheritable, or "inherited=0" below would hold however the program was
  // started.
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, &inheritable, 0));
  const std::string token = "quilex help token";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(pipeWrite, token.data(), static_cast<DWORD>(token.size()), &written, nullptr));
  SetEnvironmentVariableA("QUILEX_HELP_TEST_PIPE",
                          std::to_string(reinterpret_cast<uintptr_t>(pipeRead)).c_str());
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);

  EXPECT_TRUE(LaunchHelp(install));
  EXPECT_TRUE(LaunchHelp(install));
  std::vector<std::string> starts;
  // LaunchHelp may return before the new process has written anything, so the folder is polled
  // until both files are there or the time is up.
  for (int waited = 0; waited < 2 * gui::kWait && starts.size() < 2; waited += 50) {
    Sleep(50);
    starts = StartFiles(plugIns);
  }
  ASSERT_EQ(starts.size(), 2u) << "two presses, two processes";
  for (const std::string& start : starts) {
    SCOPED_TRACE(start);
    auto values = ReadStart(start);
    EXPECT_EQ(values["module"], program);
    EXPECT_EQ(values["arguments"], "0");
    EXPECT_EQ(values["startupTitle"], "Help");
    EXPECT_EQ(values["title"], "Help") << "the console's title";
    EXPECT_EQ(values["showFlag"], "1");
    EXPECT_EQ(values["show"], std::to_string(SW_SHOWDEFAULT));
    EXPECT_EQ(values["current"], current);
    EXPECT_EQ(values["environment"], "1");
    EXPECT_EQ(values["inherited"], "0");
    EXPECT_EQ(values["console"], "1") << "a console of its own";
    // Leftover files would spoil the check for no new starts below and keep the folder from being
    // removed.
    DeleteFileA(start.c_str());
  }
  SetEnvironmentVariableA("QUILEX_HELP_TEST_PIPE", nullptr);
  CloseHandle(pipeRead);
  CloseHandle(pipeWrite);

  // No program there: nothing starts and nothing is shown.
  ASSERT_TRUE(DeleteFileA(program.c_str()));
  const int windows = VisibleWindowsOfThisProcess();
  EXPECT_FALSE(LaunchHelp(install));
  // Gives a window or a process started by mistake time to show up before the counts are compared.
  Sleep(500);
  EXPECT_EQ(VisibleWindowsOfThisProcess(), windows);
  EXPECT_TRUE(StartFiles(plugIns).empty());
  // The inner folder goes first, because RemoveDirectoryA only removes empty ones.
  RemoveDirectoryA(plugIns.c_str());
  RemoveDirectoryA(install.c_str());
}

TEST(MessageBoxes, ShowCaptionTextIconAndOneOkButtonOwnedByTheActiveWindow) {
  // The rows cover both icon choices, and the blanks around the menu text must survive, since
  // texts are compared exactly.
  const struct {
    MessageIcon icon;
    const char* caption;
    const char* text;
    const char* picture;
  } cases[] = {
      {MessageIcon::Warning, "Quilex1", "Sockets Init Failed", "win32-message-sockets"},
      {MessageIcon::None, "Quilex1", " Error in Adding Menus ", "win32-message-menus"},
      {MessageIcon::Warning, "Quilex3",
       "Unless using LCD or ULEDs to map IO, just use Port 10 for all Quilex IO",
       "win32-message-config-hint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::promise<void> returned;
    auto done = returned.get_future();
    UiThread ui([&](HWND) {
      SystemMessages().Show(c.icon, c.caption, c.text);
      returned.set_value();
    });
    // The host window belongs to the same thread, so it is named as the one to pass over.
    HWND box = gui::WaitForMessageBox(ui.id(), ui.host());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(gui::WindowText(box), c.caption);
    EXPECT_EQ(gui::MessageBoxText(box), c.text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), ui.host());

    HWND icon = FindStatic(box, SS_ICON);
    // Checks existence, visibility and an actual icon, so a static that is hidden or empty counts
    // as no icon.
    const bool iconShown =
        icon != nullptr && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
    if (c.icon == MessageIcon::Warning) {
      ASSERT_TRUE(iconShown);
      // System icons are shared, so loading the same one again gives the same handle and no pixels
      // need comparing.
      EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(icon, STM_GETICON, 0, 0)),
                LoadIconA(nullptr, IDI_WARNING));
    } else {
      EXPECT_FALSE(iconShown);
    }

    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      char className[16] = {};
      GetClassNameA(child, className, sizeof className);
      // Hidden buttons are left out, as the user would see only the visible ones.
      if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) ++buttons;
    }
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(gui::ControlText(box, IDOK), "OK");
    EXPECT_TRUE(gui::SavePicture(box, c.picture));

    gui::Click(box, IDOK);
    EXPECT_TRUE(gui::WaitUntilGone(box));
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(gui::kWait)), std::future_status::ready);
    ui.Join();
  }
}

}  // namespace
}  // namespace quilex

// Plays two parts. When the shell starts it as the https handler it must record and leave before
// GoogleTest is set up, or each opened address would run the whole suite again.
int main(int argc, char** argv) {
  // Started by the shell as the test's https handler: record the address.
  if (argc == 4 && std::string(argv[1]) == "--record-open") {
    const std::string part = std::string(argv[2]) + ".part";
    if (FILE* out = std::fopen(part.c_str(), "wb")) {
      std::fputs(argv[3], out);
      std::fclose(out);
      // Renamed only after closing, so once WaitForFile sees the name the whole address is in it.
      MoveFileA(part.c_str(), argv[2]);
    }
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
