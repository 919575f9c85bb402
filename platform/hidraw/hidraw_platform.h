// SPDX-License-Identifier: GPL-2.0-or-later
// The HidPlatform backend for real boards on Linux: libudev finds the hidraw
// nodes and reports hot-plug, the nodes themselves carry the reports.
#pragma once

#include <memory>
#include <string>

#include "device/hid_platform.h"

namespace quilex {

// Enumeration reports each node's USB interface number (bInterfaceNumber) as
// a field of its own, which the device logic chooses the board's interface
// by. Interface paths: the device logic reopens the same path when a board is
// plugged in again. A hidraw node's name cannot serve: a board plugged in
// again may get another node (the old number stays taken while any
// descriptor on it is open). So the path of a node on a USB interface names
// that interface's place in the device tree, followed by "?mi_NN", NN being
// the interface number in two hexadecimal digits (for the reader), and, when
// the USB device has a serial number, by "#" and that serial (letters and
// digits as they are, any other byte as %XX):
//   /sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.1?mi_01#SN0001
// It stays the same while the same board stays in the same port; another
// board with another serial in that port has another path. A board without a
// serial cannot be told from another one in its port. A node that is not on a
// USB interface (Bluetooth, I2C) is named by its node, e.g. /dev/hidraw4.
//
// Open accepts such a path, or a node's own name, only for a hidraw node that
// udev lists at that moment, and opens that /dev node (never creating
// anything). Removal events carry the path that was handed out for the node at
// enumeration, Open or arrival, because a removed node's parents can no longer
// be asked.
//
// Attributes (vendor and product) come from the HID parent's HID_ID in udev,
// never from the open descriptor. Reads return an unnumbered report of up to
// 64 bytes stored after a report ID byte of 0. A write queues all 65 bytes for
// the node's own writer thread (report_writer.h), which sends them in one
// write(): the kernel may hold that write for seconds on a stalled board, the
// caller only waits, at most for the given time, for room in the queue.
//
// The object is used from one thread. Returns a backend that is always valid;
// when udev cannot be reached, Enumerate returns nothing and StartHotPlug false.
std::unique_ptr<HidPlatform> CreateHidrawPlatform();

// The line LastOpenError gives for a node that open() refused with `error`
// (an errno value): the node, the system's reason, and for a permission
// refused the remedy, the udev rule.
std::string HidrawOpenError(const std::string& node, int error);

}  // namespace quilex
