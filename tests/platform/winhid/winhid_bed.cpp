// SPDX-License-Identifier: GPL-2.0-or-later
// The test bed for the Windows HID backend: a mocked board on umockdev's
// device tree, served to Wine's HID bus (which reads Linux hidraw nodes), and
// a Windows test program run under Wine that drives the bed.
//
//   winhid-bed [--device-id N] -- wine test_winhid.exe [args...]
//
// Runs under umockdev-wrapper; Wine's processes inherit the preload library
// (the 32-bit one is found through LD_LIBRARY_PATH) and UMOCKDEV_DIR. The
// program talks to the bed by lines on its standard output that start with
// "@bed "; every other line is passed on. Each command is answered by one
// line on the program's standard input:
//   plug              add the board (interfaces 0 and 1): "ok"
//   uevent            send the board's arrival events again: "ok"
//   unplug            remove the board, hanging up its nodes: "ok"
//   count N           whole reports written to interface N so far
//   report N K        report K (from 0) written to interface N, hex, or "none"
//   silent 0|1        the board answers (0) or stays silent (1): "ok"
//   send HEX          the board sends this report unasked: "ok"
//   stall 0|1         the board stops (1) or goes on (0) taking reports: "ok"
//   inputs HEX        the input pins the board reports, a 64-bit mask: "ok"
// The bed exits with the program's exit status.
#include <fcntl.h>
#include <glib.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/device/board_model.h"
#include "sim/device/wire_hex.h"
#include "tests/platform/mock_board_tree.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr std::size_t kWriteSize = 65;   // report ID 0, then the report
constexpr std::size_t kReportSize = 64;  // what a read of the node returns

// The report descriptors of the tree: interface 1 is the board's (64-byte
// input and output reports, no report IDs), interface 0 a keyboard.
const char* kDescriptor1 = "0600FF0901A101150026FF007508954009018102954009019102C0";
const char* kDescriptor0 =
    "05010906A101050719E029E71500250175019508810295017508810195067508150025650507190029658100C0";

Bytes FromHex(const char* hex) { return quilexsim::HexBytes(hex).value_or(Bytes{}); }

// One node's other end. A pseudo-terminal is a byte stream, and Wine's bus
// reads whatever is there as one report: so each report goes out alone, the
// next only once the node's side has read the one before.
class NodeFirmware {
 public:
  NodeFirmware(int fd, bool answers, uint8_t deviceId) : m_fd(fd), m_answers(answers) {
    m_state.deviceId = deviceId;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
  }
  ~NodeFirmware() { Stop(); }
  NodeFirmware(const NodeFirmware&) = delete;
  NodeFirmware& operator=(const NodeFirmware&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::size_t Count() {
    std::lock_guard lock(m_mutex);
    return m_received.size();
  }
  std::optional<Bytes> Received(std::size_t index) {
    std::lock_guard lock(m_mutex);
    if (index >= m_received.size()) return std::nullopt;
    return m_received[index];
  }
  void SetSilent(bool silent) { m_silent = silent; }
  void SetReading(bool reading) { m_reading = reading; }
  void Send(const Bytes& report) {
    std::lock_guard lock(m_mutex);
    m_outgoing.push_back(report);
  }
  void SetInputs(uint64_t mask) {
    std::lock_guard lock(m_mutex);
    m_state.inputs.inputMask = mask;
  }

 private:
  bool NodeSideHasRead() const {
    int queued = 0;
    // Straight to the kernel: the preload library claims ioctls on mocked nodes.
    if (::syscall(SYS_ioctl, m_fd, TIOCOUTQ, &queued) != 0) return true;
    return queued == 0;
  }

  void Run() {
    Bytes pending;
    while (!m_stop) {
      pollfd pfd{m_fd, POLLIN, 0};
      if (!m_reading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else if (::poll(&pfd, 1, 2) > 0 && (pfd.revents & POLLIN) != 0) {
        std::array<uint8_t, 512> chunk{};
        const ssize_t got = ::read(m_fd, chunk.data(), chunk.size());
        if (got > 0) pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
      }
      while (pending.size() >= kWriteSize) {
        Bytes request(pending.begin(), pending.begin() + kWriteSize);
        pending.erase(pending.begin(), pending.begin() + kWriteSize);
        std::lock_guard lock(m_mutex);
        m_received.push_back(request);
        if (!m_answers || m_silent) continue;
        std::array<uint8_t, kReportSize> report{};
        std::copy(request.begin() + 1, request.end(), report.begin());
        if (auto reply = quilexsim::ApplyReport(m_state, report))
          m_outgoing.emplace_back(reply->begin(), reply->end());
      }
      Bytes next;
      {
        std::lock_guard lock(m_mutex);
        if (m_outgoing.empty() || !NodeSideHasRead()) continue;
        next = m_outgoing.front();
        m_outgoing.erase(m_outgoing.begin());
      }
      next.resize(kReportSize, 0);
      [[maybe_unused]] const ssize_t n = ::write(m_fd, next.data(), next.size());
    }
  }

  int m_fd;
  bool m_answers;
  std::atomic<bool> m_silent{false};
  std::atomic<bool> m_reading{true};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  quilexsim::BoardState m_state;
  std::vector<Bytes> m_received;
  std::vector<Bytes> m_outgoing;
  std::thread m_thread;
};

// The hidraw ioctls that Wine's bus asks a node: the report descriptor's
// size and bytes, and the bus, vendor and product.
gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  const std::string node = umockdev_ioctl_client_get_devnode(client);
  const Bytes descriptor = FromHex(node == "/dev/hidraw0" ? kDescriptor0 : kDescriptor1);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  const auto answer = [&](const void* data, gsize size) {
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (target == nullptr) {
      if (error != nullptr) g_error_free(error);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    std::memcpy(target->data, data, size);
    umockdev_ioctl_client_complete(client, 0, 0);
  };
  if (request == HIDIOCGRDESCSIZE) {
    const int size = static_cast<int>(descriptor.size());
    answer(&size, sizeof size);
    return TRUE;
  }
  if (request == HIDIOCGRDESC) {
    hidraw_report_descriptor out{};
    out.size = static_cast<__u32>(descriptor.size());
    std::memcpy(out.value, descriptor.data(), descriptor.size());
    answer(&out, sizeof out);
    return TRUE;
  }
  if (request == HIDIOCGRAWINFO) {
    hidraw_devinfo info{};
    info.bustype = 3;  // BUS_USB
    info.vendor = static_cast<__s16>(0x1DC3);
    info.product = static_cast<__s16>(0x1001);
    answer(&info, sizeof info);
    return TRUE;
  }
  return FALSE;
}

struct Bed {
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  quilex::testing::BoardNodes nodes{0, 1, "0001", "0002"};
  int plugs = 0;
  bool plugged = false;
  uint8_t deviceId = 1;
  std::unique_ptr<NodeFirmware> interface0;
  std::unique_ptr<NodeFirmware> interface1;
  std::vector<UMockdevIoctlBase*> handlers;
  int toProgram = -1;
  GMainLoop* loop = nullptr;
  std::string lineBuffer;
  pid_t child = -1;
  int status = 1;

  NodeFirmware* Firmware(int iface) { return iface == 0 ? interface0.get() : interface1.get(); }

  std::string Plug() {
    if (plugged) return "ok";
    // A board plugged in again gets new nodes: the testbed cannot reuse a name.
    nodes = {2 * plugs, 2 * plugs + 1, "000" + std::to_string(2 * plugs + 1),
             "000" + std::to_string(2 * plugs + 2)};
    ++plugs;
    GError* error = nullptr;
    // One device at a time, parents first: each arrival event then finds its
    // parents in place, as Wine's bus reads them (their uevent files) at once.
    const std::string text = nodes.Description();
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\n\n", at);
      if (end == std::string::npos) end = text.size();
      if (end > at) blocks.push_back(text.substr(at, end - at) + "\n");
      at = end + 2;
    }
    // The ioctl handlers first: Wine asks a node for its descriptor as soon
    // as the node arrives.
    for (int node : {nodes.node0, nodes.node1}) {
      const std::string dev = "/dev/hidraw" + std::to_string(node);
      UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
      g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleIoctl), nullptr);
      if (!umockdev_testbed_attach_ioctl(testbed, dev.c_str(), handler, &error)) {
        std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        return "error " + why;
      }
      handlers.push_back(handler);
    }
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      if (!umockdev_testbed_add_from_string(testbed, block->c_str(), &error)) {
        std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        return "error " + why;
      }
    }
    interface0 = std::make_unique<NodeFirmware>(
        umockdev_testbed_get_dev_fd(testbed, ("/dev/hidraw" + std::to_string(nodes.node0)).c_str()),
        false, deviceId);
    interface1 = std::make_unique<NodeFirmware>(
        umockdev_testbed_get_dev_fd(testbed, ("/dev/hidraw" + std::to_string(nodes.node1)).c_str()),
        true, deviceId);
    plugged = true;
    return "ok";
  }

  std::string Uevent() {
    if (!plugged) return "error not plugged";
    auto paths = nodes.SysPaths();
    // Parents first, as the kernel announces them.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
      umockdev_testbed_uevent(testbed, it->c_str(), "add");
    return "ok";
  }

  std::string Unplug() {
    if (!plugged) return "ok";
    interface0->Stop();
    interface1->Stop();
    plugged = false;
    // The nodes' terminals stay open: Wine's bus drops the board on the
    // removal events, and a hang-up while it holds a node stops it from
    // taking any later arrival.
    return quilex::testing::UnplugBoard(testbed, root, nodes, quilex::testing::HangUp::No)
               ? "ok"
               : "error unplug";
  }

  std::string Command(const std::string& line) {
    char word[32] = {};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%31s %n", word, &consumed) < 1) return "error empty";
    const std::string command = word;
    const std::string rest = line.substr(static_cast<std::size_t>(consumed));
    if (command == "plug") return Plug();
    if (command == "uevent") return Uevent();
    if (command == "unplug") return Unplug();
    if (!interface0) return "error never plugged";
    if (command == "count" || command == "report") {
      int iface = 0;
      int index = 0;
      if (std::sscanf(rest.c_str(), "%d %d", &iface, &index) < 1) return "error interface";
      NodeFirmware* firmware = Firmware(iface);
      if (command == "count") return std::to_string(firmware->Count());
      const auto report = firmware->Received(static_cast<std::size_t>(index));
      return report ? quilexsim::HexText(*report) : "none";
    }
    if (command == "silent") {
      interface1->SetSilent(rest == "1");
      return "ok";
    }
    if (command == "stall") {
      interface1->SetReading(rest != "1");
      return "ok";
    }
    if (command == "send") {
      auto bytes = quilexsim::HexBytes(rest);
      if (!bytes) return "error hex";
      interface1->Send(*bytes);
      return "ok";
    }
    if (command == "inputs") {
      interface1->SetInputs(std::strtoull(rest.c_str(), nullptr, 16));
      return "ok";
    }
    return "error unknown command " + command;
  }
};

gboolean OnProgramOutput(GIOChannel* channel, GIOCondition condition, gpointer data) {
  Bed& bed = *static_cast<Bed*>(data);
  if ((condition & G_IO_IN) != 0) {
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(g_io_channel_unix_get_fd(channel), chunk.data(), chunk.size());
    if (got > 0) {
      bed.lineBuffer.append(chunk.data(), static_cast<std::size_t>(got));
      for (auto end = bed.lineBuffer.find('\n'); end != std::string::npos;
           end = bed.lineBuffer.find('\n')) {
        std::string line = bed.lineBuffer.substr(0, end);
        bed.lineBuffer.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@bed ", 0) == 0) {
          const std::string answer = bed.Command(line.substr(5)) + "\n";
          [[maybe_unused]] const ssize_t n = ::write(bed.toProgram, answer.data(), answer.size());
        } else {
          std::printf("%s\n", line.c_str());
          std::fflush(stdout);
        }
      }
      return TRUE;
    }
  }
  // The program closed its output: it is done.
  int status = 0;
  ::waitpid(bed.child, &status, 0);
  bed.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_main_loop_quit(bed.loop);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  Bed bed;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg == "--device-id" && first + 1 < argc) {
      bed.deviceId = static_cast<uint8_t>(std::atoi(argv[++first]));
    } else {
      std::fprintf(stderr, "winhid-bed: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: winhid-bed [--device-id N] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  bed.testbed = umockdev_testbed_new();
  if (!umockdev_in_mock_environment()) {
    std::fprintf(stderr, "winhid-bed: must run under umockdev-wrapper\n");
    return 2;
  }
  gchar* root = umockdev_testbed_get_root_dir(bed.testbed);
  bed.root = root;
  g_free(root);

  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return 2;
  bed.child = ::fork();
  if (bed.child < 0) return 2;
  if (bed.child == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::execvp(argv[first], argv + first);
    std::perror("winhid-bed: exec");
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  bed.toProgram = toChild[1];
  ::signal(SIGPIPE, SIG_IGN);

  bed.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* channel = g_io_channel_unix_new(fromChild[0]);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnProgramOutput,
                 &bed);
  g_main_loop_run(bed.loop);
  g_io_channel_unref(channel);
  bed.interface0.reset();
  bed.interface1.reset();
  for (UMockdevIoctlBase* handler : bed.handlers) g_object_unref(handler);
  g_object_unref(bed.testbed);
  return bed.status;
}
