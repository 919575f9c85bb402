// SPDX-License-Identifier: GPL-2.0-or-later
// A private LinuxCNC session for the component's tests: halrun as an
// unprivileged user (halrun refuses root), the component and quilex-sim copied
// where that user can run them, and one emulated board on a private bus folder
// shared by both. Every check goes through halcmd and the emulator's commands,
// as a user at a terminal would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quilex::haltest {

struct RunResult {
  int status = -1;  // exit status; -1 when it did not end in time or was killed
  std::string out;  // standard output and standard error, in order
};

// A child process; its standard input and output are pipes when asked for.
class Child {
 public:
  Child() = default;
  // cwd: the folder it starts in (empty: ours).
  Child(const std::vector<std::string>& argv, bool pipeStdin, bool pipeStdout,
        const std::string& stderrFile, const std::string& cwd = {});
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;

  bool Running() const { return m_pid > 0; }
  // Writes a line to its standard input.
  bool WriteLine(const std::string& line);
  // One line of its standard output without the newline; false on time-out or end.
  bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
  void CloseStdin();
  // Exit status, or -1 when it did not end in time (it is then killed).
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  std::string m_pending;
};

class HalRig {
 public:
  // Takes the machine-wide lock of HAL tests (HAL's shared memory is one per
  // machine, whichever worktree or build runs), makes the folders and copies
  // the programs. Check Ok() before use.
  HalRig();
  ~HalRig();  // stops everything it started and removes its folder
  HalRig(const HalRig&) = delete;
  HalRig& operator=(const HalRig&) = delete;

  bool Ok() const { return m_ok; }
  const std::string& Error() const { return m_error; }

  // A file in the rig's folder, readable by the test user.
  std::string WriteFile(const std::string& name, const std::string& content);
  std::string Path(const std::string& name) const { return m_root + "/" + name; }
  std::string Component() const { return m_root + "/bin/quilex-hal"; }
  std::string Simulator() const { return m_root + "/bin/quilex-sim"; }

  // A command as the test user, with the rig's HOME and bus folder, and the
  // rig's copies of the programs first on PATH (as installed programs are).
  RunResult Run(const std::vector<std::string>& argv,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  RunResult Halcmd(const std::vector<std::string>& args) const;
  // halcmd -s getp NAME, trimmed; empty when it failed.
  std::string Getp(const std::string& name) const;
  bool Setp(const std::string& name, const std::string& value) const;
  // The process has ended (a zombie counts as ended).
  static bool Exited(pid_t pid);
  // The process of a userspace component, from halcmd show comp; -1 if none.
  pid_t ComponentPid(const std::string& name) const;
  // Names of the pins under a prefix ("quilex.1."), from halcmd -s show pin.
  std::vector<std::string> PinNames(const std::string& prefix) const;

  // Starts a quilex-sim with these arguments (as the test user) and waits for
  // its start line. Boards are numbered from 0 in the order started.
  bool StartBoard(const std::vector<std::string>& args);
  // One emulator command; the lines it printed before "ok" (false on "error").
  bool Board(const std::string& command, std::vector<std::string>* lines = nullptr,
             std::size_t board = 0);
  // The emulator's "state" line that starts with key, e.g. "device-id".
  std::string BoardState(const std::string& key, std::size_t board = 0);
  // How often the board received a command (from the "commands" line).
  int BoardCount(uint8_t code, std::size_t board = 0);
  void StopBoards();

  // halrun -I -f FILE: the file is run, then halrun waits on its standard
  // input; StopHal closes it, and halrun unloads everything (SIGTERM to
  // userspace components) and stops the realtime environment.
  bool StartHal(const std::string& halFile, const std::string& cwd = {});
  int StopHal();
  // A copy of a folder in the rig's folder, owned by the test user (LinuxCNC
  // writes its parameter file beside the INI file). Empty on failure.
  std::string CopyFolder(const std::string& from, const std::string& name);

  // linuxcnc INI as the test user, from the INI file's folder, without a tty
  // or an X display (so it asks nothing). StopMachine presses Enter for the
  // headless display, which shuts LinuxCNC down, and waits for it: its exit
  // status. MachineLog: its output and, after a failed start, the logs it
  // leaves in HOME.
  bool StartMachine(const std::string& ini);
  bool MachineRunning() const { return m_machine.Running(); }
  int StopMachine();
  std::string MachineLog() const;
  // What a sanitizer found in a program LinuxCNC ran (empty: nothing).
  std::string SanitizerReports() const;

  // halcmd -f FILE in the running session; its output goes to halrun's log
  // (a component it loads keeps that output open). Its exit status.
  int RunHalFile(const std::string& halFile);
  std::string HalLog() const;

  // Polls until pred() holds, at most timeout. The default is generous: each
  // check starts halcmd or talks to the emulator, which on a loaded machine
  // (and with a sanitized component) takes long, and the component finds a
  // board whose ID reply came late only at a later discovery.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      Sleep(std::chrono::milliseconds(20));
    }
  }
  static void Sleep(std::chrono::milliseconds ms);

 private:
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
  std::vector<std::pair<std::string, pid_t>> UserComponents() const;

  bool m_ok = false;
  std::string m_error;
  int m_lockFd = -1;
  std::string m_root;
  bool m_asRoot = false;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  std::vector<Child> m_boards;
  Child m_hal;
  Child m_machine;
};

}  // namespace quilex::haltest
