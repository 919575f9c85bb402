// SPDX-License-Identifier: GPL-2.0-or-later
// The mocked board's device tree for umockdev: one USB device with HID
// interfaces 0 and 1, each with its hidraw node, and the unplug that the
// testbed needs to make every open node see it. Shared by the hidraw
// backend's tests and the test bed that serves the board to Wine's HID bus.
#pragma once

#include <fcntl.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quilex::testing {

inline std::string Replace(std::string text, std::string_view token, std::string_view value) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), value);
  return text;
}

inline constexpr std::string_view kInterfaceSys =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.";
inline constexpr std::string_view kUsbDeviceSys = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";

// The board: one USB device with HID interfaces 0 and 1, each with a hidraw
// node. {N0}/{N1} are the node numbers, {H0}/{H1} the HID device instances,
// {SN} the USB serial number and {SERIAL} its attribute line (none without one).
inline constexpr std::string_view kBoardTemplate =
    R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.1/0003:1DC3:1001.{H1}/hidraw/hidraw{N1}
N: hidraw{N1}
E: DEVNAME=/dev/hidraw{N1}
E: MAJOR=240
E: MINOR={N1}
E: SUBSYSTEM=hidraw
A: dev=240:{N1}\n
L: device=../../../0003:1DC3:1001.{H1}

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.1/0003:1DC3:1001.{H1}
E: DRIVER=hid-generic
E: HID_ID=0003:00001DC3:00001001
E: HID_NAME=Example IO Board
E: HID_PHYS=usb-0000:00:14.0-3/input1
E: HID_UNIQ={SN}
E: MODALIAS=hid:b0003g0001v00001DC3p00001001
E: SUBSYSTEM=hid
H: report_descriptor=0600FF0901A101150026FF007508954009018102954009019102C0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.1
E: DEVTYPE=usb_interface
E: DRIVER=usbhid
E: PRODUCT=1dc3/1001/100
E: INTERFACE=3/0/0
E: SUBSYSTEM=usb
A: bInterfaceClass=03\n
A: bInterfaceNumber=01\n
A: bNumEndpoints=02\n

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:1DC3:1001.{H0}/hidraw/hidraw{N0}
N: hidraw{N0}
E: DEVNAME=/dev/hidraw{N0}
E: MAJOR=240
E: MINOR={N0}
E: SUBSYSTEM=hidraw
A: dev=240:{N0}\n
L: device=../../../0003:1DC3:1001.{H0}

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:1DC3:1001.{H0}
E: DRIVER=hid-generic
E: HID_ID=0003:00001DC3:00001001
E: HID_NAME=Example IO Board
E: HID_PHYS=usb-0000:00:14.0-3/input0
E: HID_UNIQ={SN}
E: SUBSYSTEM=hid
H: report_descriptor=05010906A101050719E029E71500250175019508810295017508810195067508150025650507190029658100C0

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0
E: DEVTYPE=usb_interface
E: DRIVER=usbhid
E: SUBSYSTEM=usb
A: bInterfaceClass=03\n
A: bInterfaceNumber=00\n

P: /devices/pci0000:00/0000:00:14.0/usb1/1-3
E: DEVTYPE=usb_device
E: DRIVER=usb
E: PRODUCT=1dc3/1001/100
E: BUSNUM=001
E: DEVNUM=005
E: SUBSYSTEM=usb
A: idVendor=1dc3\n
A: idProduct=1001\n
A: bcdDevice=0100\n
A: manufacturer=Example Maker\n
A: product=Example IO Board\n
{SERIAL}A: busnum=1\n
A: devnum=5\n
)";

struct BoardNodes {
  int node0;
  int node1;
  std::string hid0;
  std::string hid1;
  std::string serial = "SN0001";  // empty: the device has no serial number

  std::string Description() const {
    std::string text(kBoardTemplate);
    text = Replace(text, "{SERIAL}", serial.empty() ? "" : "A: serial=" + serial + "\\n\n");
    text = Replace(text, "{SN}", serial);
    text = Replace(text, "{N0}", std::to_string(node0));
    text = Replace(text, "{N1}", std::to_string(node1));
    text = Replace(text, "{H0}", hid0);
    return Replace(text, "{H1}", hid1);
  }
  // Leaf first, as the testbed leaves children behind.
  std::vector<std::string> SysPaths() const {
    std::vector<std::string> paths;
    for (int iface : {1, 0}) {
      const std::string intf = std::string(kInterfaceSys) + std::to_string(iface);
      const std::string hid = intf + "/0003:1DC3:1001." + (iface == 1 ? hid1 : hid0);
      const int node = iface == 1 ? node1 : node0;
      paths.push_back(hid + "/hidraw/hidraw" + std::to_string(node));
      paths.push_back(hid);
      paths.push_back(intf);
    }
    paths.emplace_back(kUsbDeviceSys);
    return paths;
  }
};

enum class HangUp : bool { No, Yes };

// Unplugs the whole board: removal events and the device tree, leaf first.
// With HangUp::Yes also a hang-up on each node's terminal, so that handles
// open on the nodes see it, and the stale entries of the nodes' terminals
// are removed, since they break a re-plug. A reader that goes by the removal
// events alone (Wine's HID bus) needs no hang-up; it stops taking events
// after one. False when a node's terminal could not be found.
inline bool UnplugBoard(UMockdevTestbed* testbed, const std::string& root, const BoardNodes& board,
                        HangUp hangUpNodes = HangUp::Yes) {
  if (hangUpNodes == HangUp::No) {
    const auto paths = board.SysPaths();
    for (const std::string& path : paths) umockdev_testbed_uevent(testbed, path.c_str(), "remove");
    for (const std::string& path : paths) umockdev_testbed_remove_device(testbed, path.c_str());
    return true;
  }
  std::vector<int> hangUp;
  std::vector<std::string> stalePtyMaps;
  for (int node : {board.node1, board.node0}) {
    const std::string dev = "/dev/hidraw" + std::to_string(node);
    std::array<char, 256> target{};
    const std::string link = root + dev;
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return false;
    std::string pty(target.data(), static_cast<std::size_t>(n));
    std::replace(pty.begin(), pty.end(), '/', '_');
    stalePtyMaps.push_back(root + "/dev/.ptymap/" + pty);
    hangUp.push_back(umockdev_testbed_get_dev_fd(testbed, dev.c_str()));
  }
  const auto paths = board.SysPaths();
  for (const std::string& path : paths) umockdev_testbed_uevent(testbed, path.c_str(), "remove");
  for (const std::string& path : paths) umockdev_testbed_remove_device(testbed, path.c_str());
  bool ok = true;
  for (int fd : hangUp) {
    // The testbed closes its descriptor again at the end: keep the number
    // taken (by /dev/null) while hanging up the terminal.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
      ok = false;
      continue;
    }
    ::dup2(null, fd);
    ::close(null);
  }
  for (const std::string& path : stalePtyMaps) ::unlink(path.c_str());
  return ok;
}

}  // namespace quilex::testing
