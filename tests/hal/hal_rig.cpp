// SPDX-License-Identifier: GPL-2.0-or-later
// Processes are started with posix_spawn and an argument vector, never a
// shell; as root they run through runuser as "nobody", since halrun refuses
// root and the bus folder must belong to the user of both programs.
#include "hal_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef QUILEX_HAL_BINARY
#error "QUILEX_HAL_BINARY must name the component's binary"
#endif
#ifndef QUILEX_SIM_BINARY
#error "QUILEX_SIM_BINARY must name the emulator's binary"
#endif

extern char** environ;

namespace quilex::haltest {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Shared by every build and worktree on the machine: HAL has one session per
// machine, so two test runs must not overlap. A whole run may hold it too
// ("flock /tmp/quilex-hal.lock ctest -L hal").
constexpr const char* kLockFile = "/tmp/quilex-hal.lock";

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int MillisLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Gone, or a zombie: a component that halcmd loaded from a file outlives
// that halcmd, and its parent then is whatever reaps orphans here (which may
// be slow to).
bool ProcessExited(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

pid_t ParentOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 5));
  }
  return 0;
}

// The lock on this file is held by a process we descend from: a run wrapped
// in flock(1) holds it for us, and waiting for it would wait for ourselves.
bool HeldByAncestor(const struct stat& st) {
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953629 0 EOF"; a waiter's line
  // has "->" after the number.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, file;
    long holder = 0;
    if (!(words >> number >> kind >> mode >> access >> holder >> file)) continue;
    if (kind != "FLOCK" || file != device) continue;
    for (pid_t p = ::getppid(); p > 1; p = ParentOf(p)) {
      if (p == holder) return true;
    }
  }
  return false;
}

// A descriptor on the same file that we inherited (flock(1) passes its own
// down) whose lock is ours: held already, or free and taken now. This holds
// where the process that took the lock has ended and left it to us.
bool HeldThroughInherited(const struct stat& st, int ownFd) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    struct stat other {};
    if (fd == ownFd || ::fstat(fd, &other) != 0) continue;
    if (other.st_dev == st.st_dev && other.st_ino == st.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return true;
  }
  return false;
}

// Exclusive, waiting for other runs, never for ourselves.
bool TakeMachineLock(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  if (HeldThroughInherited(st, fd) || HeldByAncestor(st)) return true;
  return ::flock(fd, LOCK_EX) == 0;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, bool pipeStdin, bool pipeStdout,
             const std::string& stderrFile, const std::string& cwd) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) return;
  if (pipeStdout && ::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeStdin)
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (pipeStdout) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (stderrFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else if (pipeStdout) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args = Argv(argv);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeStdin) ::close(in[0]);
  if (pipeStdout) ::close(out[1]);
  if (rc != 0) {
    if (pipeStdin) ::close(in[1]);
    if (pipeStdout) ::close(out[0]);
    return;
  }
  m_pid = pid;
  m_stdin = pipeStdin ? in[1] : -1;
  m_stdout = pipeStdout ? out[0] : -1;
}

Child::~Child() {
  CloseStdin();
  if (m_pid > 0) {
    // runuser passes SIGTERM on to the program it runs; SIGKILL it could not.
    ::kill(m_pid, SIGTERM);
    if (Wait(3s) < 0 && m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  if (m_stdout >= 0) ::close(m_stdout);
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  std::swap(m_pid, other.m_pid);
  std::swap(m_stdin, other.m_stdin);
  std::swap(m_stdout, other.m_stdout);
  std::swap(m_pending, other.m_pending);
  return *this;
}

bool Child::WriteLine(const std::string& line) {
  if (m_stdin < 0) return false;
  const std::string text = line + "\n";
  return ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = m_pending.find('\n'); nl != std::string::npos) {
      line = m_pending.substr(0, nl);
      m_pending.erase(0, nl + 1);
      return true;
    }
    if (m_stdout < 0) return false;
    pollfd p{m_stdout, POLLIN, 0};
    if (::poll(&p, 1, MillisLeft(end)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
    if (n <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(n));
  }
}

void Child::CloseStdin() {
  if (m_stdin >= 0) ::close(m_stdin);
  m_stdin = -1;
}

int Child::Wait(std::chrono::milliseconds timeout) {
  if (m_pid <= 0) return -1;
  const auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (Clock::now() > end) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

HalRig::HalRig() {
  // A child that died early must not take the test with it when it is told
  // to quit through its closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  m_lockFd = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m_lockFd < 0 || !TakeMachineLock(m_lockFd)) {
    m_error = std::string("cannot take ") + kLockFile + ": " + std::strerror(errno);
    return;
  }
  (void)::fchmod(m_lockFd, 0666);  // so that a run as another user can take it too

  m_asRoot = ::geteuid() == 0;
  m_uid = ::geteuid();
  m_gid = ::getegid();
  if (m_asRoot) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      m_error = "there is no user 'nobody' to run halrun as";
      return;
    }
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
  }

  std::string pattern = "/tmp/quilex-hal-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    m_error = "cannot make a temporary folder";
    return;
  }
  m_root = pattern;
  std::error_code ec;
  fs::permissions(m_root, fs::perms(0755), ec);
  fs::create_directory(m_root + "/bin", ec);
  fs::permissions(m_root + "/bin", fs::perms(0755), ec);
  // Build trees need not be readable by the test user: the programs are copied.
  for (const auto& [from, to] :
       {std::pair{QUILEX_HAL_BINARY, Component()}, std::pair{QUILEX_SIM_BINARY, Simulator()}}) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      m_error = std::string("cannot copy ") + from + ": " + ec.message();
      return;
    }
    fs::permissions(to, fs::perms(0755), ec);
  }
  for (const char* dir : {"/home", "/run"}) {
    const std::string path = m_root + dir;
    fs::create_directory(path, ec);
    fs::permissions(path, fs::perms(0700), ec);
    if (::chown(path.c_str(), m_uid, m_gid) != 0) {
      m_error = "cannot give " + path + " to the test user";
      return;
    }
  }
  // Whatever an earlier run left behind.
  Run({"halrun", "-U"});
  m_ok = true;
}

HalRig::~HalRig() {
  if (m_machine.Running()) StopMachine();
  if (m_hal.Running()) StopHal();
  StopBoards();
  if (!m_root.empty()) {
    Run({"halrun", "-U"});
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  if (m_lockFd >= 0) ::close(m_lockFd);  // releases the lock
}

std::vector<std::string> HalRig::AsUser(const std::vector<std::string>& argv) const {
  std::vector<std::string> full;
  if (m_asRoot) full = {"runuser", "-u", "nobody", "--"};
  const char* path = std::getenv("PATH");
  full.insert(full.end(),
              {"env", "HOME=" + m_root + "/home", "XDG_RUNTIME_DIR=" + m_root + "/run",
               "PATH=" + m_root + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")});
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

std::string HalRig::WriteFile(const std::string& name, const std::string& content) {
  const std::string path = Path(name);
  std::ofstream(path, std::ios::binary) << content;
  std::error_code ec;
  fs::permissions(path, fs::perms(0644), ec);
  return path;
}

RunResult HalRig::Run(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout) const {
  RunResult result;
  Child child(AsUser(argv), false, true, "");
  if (!child.Running()) return result;
  const auto end = Clock::now() + timeout;
  std::string line;
  while (child.ReadLine(line, std::chrono::milliseconds(MillisLeft(end))))
    result.out += line + "\n";
  result.status = child.Wait(std::chrono::milliseconds(MillisLeft(end)) + 1s);
  return result;
}

RunResult HalRig::Halcmd(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"halcmd"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

std::string HalRig::Getp(const std::string& name) const {
  const RunResult r = Halcmd({"-s", "getp", name});
  return r.status == 0 ? Trim(r.out) : std::string();
}

bool HalRig::Setp(const std::string& name, const std::string& value) const {
  return Halcmd({"setp", name, value}).status == 0;
}

std::vector<std::pair<std::string, pid_t>> HalRig::UserComponents() const {
  // Script form: id, type, name, pid, state; halcmd itself is one of them.
  std::vector<std::pair<std::string, pid_t>> components;
  std::istringstream lines(Halcmd({"-s", "show", "comp"}).out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id, type, name;
    long pid = 0;
    if (words >> id >> type >> name >> pid && type == "User" && name.rfind("halcmd", 0) != 0)
      components.emplace_back(name, static_cast<pid_t>(pid));
  }
  return components;
}

bool HalRig::Exited(pid_t pid) { return ProcessExited(pid); }

pid_t HalRig::ComponentPid(const std::string& name) const {
  for (const auto& [n, pid] : UserComponents()) {
    if (n == name) return pid;
  }
  return -1;
}

std::vector<std::string> HalRig::PinNames(const std::string& prefix) const {
  // Script form: owner, type, direction, value, name[, linked signal].
  const RunResult r = Halcmd({"-s", "show", "pin", prefix});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string owner, type, dir, value, name;
    if (words >> owner >> type >> dir >> value >> name && name.rfind(prefix, 0) == 0)
      names.push_back(name);
  }
  return names;
}

bool HalRig::StartBoard(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Simulator()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child& board = m_boards.emplace_back(
      AsUser(argv), true, true, Path("quilex-sim" + std::to_string(m_boards.size()) + ".err"));
  std::string line;
  while (board.ReadLine(line, 10s)) {
    if (line.rfind("quilex-sim: device ID", 0) == 0) return true;
  }
  return false;
}

bool HalRig::Board(const std::string& command, std::vector<std::string>* lines, std::size_t index) {
  if (index >= m_boards.size()) return false;
  Child& board = m_boards[index];
  if (!board.WriteLine(command)) return false;
  std::string line;
  while (board.ReadLine(line, 10s)) {
    if (line == "ok") return true;
    if (line.rfind("error", 0) == 0) return false;
    if (lines != nullptr) lines->push_back(line);
  }
  return false;
}

std::string HalRig::BoardState(const std::string& key, std::size_t board) {
  std::vector<std::string> lines;
  if (!Board("state", &lines, board)) return {};
  for (const std::string& l : lines) {
    if (l.rfind(key, 0) == 0) return l;
  }
  return {};
}

int HalRig::BoardCount(uint8_t code, std::size_t board) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string key = std::string(" ") + kDigits[code >> 4] + kDigits[code & 15] + ":";
  const std::string line = BoardState("commands", board);
  const std::size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + key.size());
}

void HalRig::StopBoards() {
  for (Child& board : m_boards) {
    board.WriteLine("quit");
    board.CloseStdin();
    board.Wait(5s);
  }
  m_boards.clear();
}

bool HalRig::StartHal(const std::string& halFile, const std::string& cwd) {
  m_hal = Child(AsUser({"halrun", "-I", "-f", halFile}), true, false, Path("halrun.log"), cwd);
  return m_hal.Running();
}

int HalRig::StopHal() {
  if (!m_hal.Running()) return -1;
  // The userspace components still running: halrun ends once they have left
  // HAL, while they may still be exiting (a sanitizer's report at exit comes
  // then), so they are waited for too.
  std::vector<pid_t> components;
  for (const auto& [name, pid] : UserComponents()) components.push_back(pid);
  m_hal.CloseStdin();
  const int status = m_hal.Wait(30s);
  m_hal = Child();
  for (pid_t pid : components) WaitFor([pid] { return ProcessExited(pid); }, 20s);
  return status;
}

std::string HalRig::CopyFolder(const std::string& from, const std::string& name) {
  const std::string to = Path(name);
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return {};
  std::vector<fs::path> paths{to};
  for (const auto& entry : fs::recursive_directory_iterator(to, ec)) paths.push_back(entry.path());
  for (const fs::path& path : paths) {
    fs::permissions(path, fs::is_directory(path) ? fs::perms(0755) : fs::perms(0644), ec);
    if (::chown(path.c_str(), m_uid, m_gid) != 0) return {};
  }
  return ec ? std::string() : to;
}

bool HalRig::StartMachine(const std::string& ini) {
  // Without a tty LinuxCNC writes its messages to temporary files and copies
  // them into HOME when it fails; with an X display it would ask in a window.
  // Without a tty the programs' standard error goes to a file that LinuxCNC
  // removes when it ends well: a sanitizer's findings (in a sanitized
  // component) are written where the test can read them.
  std::vector<std::string> argv{"env", "-u", "DISPLAY"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr)
      argv.push_back(std::string(name) + "=" + value + ":log_path=" + Path("home/sanitizer"));
  }
  argv.insert(argv.end(), {"linuxcnc", ini});
  m_machine =
      Child(AsUser(argv), true, false, Path("linuxcnc.log"), fs::path(ini).parent_path().string());
  return m_machine.Running();
}

int HalRig::StopMachine() {
  if (!m_machine.Running()) return -1;
  m_machine.WriteLine("");
  const int status = m_machine.Wait(60s);
  m_machine = Child();
  return status;
}

std::string HalRig::SanitizerReports() const {
  std::stringstream s;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Path("home"), ec)) {
    if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
    std::ifstream in(entry.path());
    s << "--- " << entry.path().string() << "\n" << in.rdbuf() << "\n";
  }
  return s.str();
}

std::string HalRig::MachineLog() const {
  std::stringstream s;
  for (const std::string& name :
       {Path("linuxcnc.log"), Path("home/linuxcnc_print.txt"), Path("home/linuxcnc_debug.txt")}) {
    std::ifstream in(name);
    if (in) s << "--- " << name << "\n" << in.rdbuf() << "\n";
  }
  return s.str();
}

int HalRig::RunHalFile(const std::string& halFile) {
  Child halcmd(AsUser({"halcmd", "-f", halFile}), false, false, Path("halrun.log"));
  return halcmd.Wait(30s);
}

std::string HalRig::HalLog() const {
  std::ifstream in(Path("halrun.log"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void HalRig::Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

}  // namespace quilex::haltest
