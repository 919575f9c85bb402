// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in's engine needs from the host, as a Qt-free interface: the
// plug-in reads and writes the host's blocks through the sdk accessors
// (plugin/block_host), and tests use an in-memory fake (tests/fakes/). A host
// that runs only the device link (the HAL component) implements DeviceHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host_api/device_host.h"
#include "sdk/vexa_constants.h"

namespace quilex {

// The contract's numbers, as the plug-in's logic names them.
using vexa::kAnalogWordCount;
using vexa::kInputSignalCount;
inline constexpr int kEncoderEntryCount = vexa::kEncoderCount;

struct InputSignal {
  uint8_t active = 0;
  int8_t pin = 0;
  int8_t port = 0;
  uint8_t activeLow = 0;
};

// The whole host, as the engine uses it; the device link needs only its
// DeviceHost part.
class HostInterface : public DeviceHost {
 public:
  // Callbacks. Numbers are the host's 16-bit LED, DRO and button numbers.
  virtual bool GetLED(int16_t number) = 0;
  virtual void SetLED(int16_t number, bool on) = 0;
  virtual double GetDRO(int16_t number) = 0;
  virtual void SetDRO(int16_t number, double value) = 0;
  virtual void DoButton(int16_t code) = 0;

  // User labels: 8-bit texts, one byte per character. Numbers outside
  // 0..LabelCount()-1 do not exist; callers check with HasLabel.
  virtual int LabelCount() const = 0;
  bool HasLabel(int number) const { return number >= 0 && number < LabelCount(); }
  // The view stays valid until that label is written again.
  virtual std::string_view Label(int number) const = 0;
  virtual void SetLabel(int number, std::string_view text) = 0;

  virtual std::string InstallFolder() const = 0;

  // Input signal table: index 0..kInputSignalCount-1 (the output signals and
  // the status text are DeviceHost's).
  virtual InputSignal GetInputSignal(int index) const = 0;
  virtual void SetInputActivated(int index, bool activated) = 0;

  // Encoder and MPG table, entries 0..kEncoderEntryCount-1.
  // Claim: enabled := 1, port and second port := kPluginPort.
  virtual void ClaimEncoder(int entry) = 0;
  virtual int32_t EncoderPort(int entry) const = 0;
  virtual void SetEncoderCount(int entry, int32_t count) = 0;

  // The host record's four analog input words (channels 0..3).
  virtual uint16_t AnalogWord(int channel) const = 0;
  virtual void SetAnalogWord(int channel, uint16_t value) = 0;
};

}  // namespace quilex
