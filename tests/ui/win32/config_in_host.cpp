// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration dialog as a user meets it: vexa-winhost runs the
// plug-in, its menu item "Quilex1 Cfg.." opens the dialog on the host's own
// thread, the host goes on cycling under the dialog's modal loop, OK keeps
// the typed values in memory, and the profile gets them when the host stops
// the plug-in. This program, another process on the same desktop, works the
// dialog.
// Usage: config_in_host HOST.exe PLUGIN.dll (Windows or Unix paths)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/gui_driver.h"
#include "sim/winhost/winhost_window.h"
#include "ui/dialog_texts.h"

namespace quilex {
namespace {

namespace gui = quilex::testing::gui;

std::string g_host;
std::string g_plugin;

// Z: is Wine's drive for the root of the Unix file system.
std::string WindowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

// A profile of its own in the prefix's temporary folder, removed after.
class TempProfile {
 public:
  TempProfile() {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, folder);
    char file[MAX_PATH + 1] = {};
    GetTempFileNameA(folder, "qcf", 0, file);
    m_path = file;
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        << "<?xml version=\"1.0\"?><profile/>";
  }
  ~TempProfile() { DeleteFileA(m_path.c_str()); }
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;
  const std::string& Path() const { return m_path; }
  std::string Text() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::string m_path;
};

TEST(ConfigDialogInTheHost, MenuItemOpensItOnTheHostsThreadAndOkReachesTheProfileAtStop) {
  TempProfile profile;
  // Interactive: the host answers no dialog of its own accord.
  std::string command = "\"" + WindowsPath(g_host) + "\" --plugin \"" + WindowsPath(g_plugin) +
                        "\" --profile \"" + profile.Path() +
                        "\" --rate 50 --interactive --trigger \"Quilex1 Cfg..\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &host))
      << "cannot start " << g_host;

  HWND config = gui::WaitForWindow(ConfigCaption(1));
  EXPECT_NE(config, nullptr) << "\"Quilex1 Cfg..\" opened no configuration dialog";
  if (config != nullptr) {
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(config, &process), host.dwThreadId)
        << "not modal on the host's thread";
    EXPECT_EQ(process, host.dwProcessId);
    EXPECT_EQ(GetWindow(config, GW_OWNER), nullptr);

    HWND frame = gui::WaitForWindowOfClass(winhost::kFrameClassName, host.dwProcessId);
    const UINT passCount = RegisterWindowMessageA(winhost::kPassCountMessageName);
    if (frame != nullptr && passCount != 0) {
      const auto before = SendMessageA(frame, passCount, 0, 0);
      Sleep(1000);
      const auto after = SendMessageA(frame, passCount, 0, 0);
      std::printf("host passes: %ld in 1 s with the dialog open (rate 50 asked)\n",
                  static_cast<long>(after - before));
      EXPECT_GE(after - before, 10) << "the host's cycle stalled under the dialog";
    } else {
      ADD_FAILURE() << "no host frame to ask for its passes";
    }

    gui::SetControlText(config, 4182, "16");
    gui::SetControlText(config, 4192, "TOOL CHANGE");
    gui::Click(config, IDOK);
    EXPECT_TRUE(gui::WaitUntilGone(config)) << "OK did not close the dialog";
    // In memory only until the plug-in stops.
    EXPECT_EQ(profile.Text().find("TOOL CHANGE"), std::string::npos);
    if (frame != nullptr) PostMessageA(frame, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(host.hProcess, gui::kWait) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the host did not end";
    TerminateProcess(host.hProcess, 9);
  } else {
    DWORD code = 1;
    GetExitCodeProcess(host.hProcess, &code);
    EXPECT_EQ(code, 0u);
  }
  CloseHandle(host.hThread);
  CloseHandle(host.hProcess);

  const std::string written = profile.Text();
  const auto section = written.find("<Preferences1>");
  ASSERT_NE(section, std::string::npos) << written;
  EXPECT_NE(written.find("<QuilexNumCols>16</QuilexNumCols>", section), std::string::npos)
      << written;
  EXPECT_NE(written.find("<QuilexMessage2>TOOL CHANGE</QuilexMessage2>", section),
            std::string::npos)
      << written;
}

}  // namespace
}  // namespace quilex

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: config_in_host HOST.exe PLUGIN.dll\n");
    return 2;
  }
  quilex::g_host = argv[1];
  quilex::g_plugin = argv[2];
  return RUN_ALL_TESTS();
}
