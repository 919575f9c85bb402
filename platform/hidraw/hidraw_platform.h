// The HidPlatform backend for real boards on Linux: libudev finds the hidraw
// nodes and reports hot-plug, the nodes themselves carry the reports.
#pragma once

#include <memory>

#include "device/hid_platform.h"

namespace quilex {

// Interface paths: the device logic recognises the board's interface by the
// marker "mi_01" in its path (the way interface paths look on other systems).
// A hidraw node name carries no interface number, so every path this backend
// returns is the device node followed by "?mi_NN", NN being the USB interface
// number in two hexadecimal digits, e.g. "/dev/hidraw1?mi_01". A node whose
// parent is not a USB interface gets no suffix. Open accepts only such a
// decorated path (or the bare node) of a node that udev lists as hidraw, and
// opens the node without the suffix. Removal events carry the path that was
// handed out for the node at enumeration or arrival, because a removed node's
// parents can no longer be asked.
//
// Attributes (vendor and product) come from the HID parent's HID_ID in udev,
// never from the open descriptor. Reads return an unnumbered report of up to
// 64 bytes stored after a report ID byte of 0; writes send all 65 bytes in one
// write() and give up after a short wait when the node does not accept them.
//
// The object is used from one thread. Returns a backend that is always valid;
// when udev cannot be reached, Enumerate returns nothing and StartHotPlug false.
std::unique_ptr<HidPlatform> CreateHidrawPlatform();

}  // namespace quilex
