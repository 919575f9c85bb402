// SPDX-License-Identifier: GPL-2.0-or-later
// The component's HostInterface: what the plug-in's device link asks of its
// host. LinuxCNC has no LEDs, DROs, labels or signal tables of the plug-in's
// kind, so they are empty here; the link uses only the status text and the
// output-signal table, and the status texts go to stderr, where LinuxCNC
// collects a userspace component's messages.
#pragma once

#include <functional>
#include <string>

#include "host_api/host_interface.h"

namespace quilex::hal {

class ComponentHost final : public HostInterface {
 public:
  // write receives each line to show, without a newline.
  explicit ComponentHost(std::function<void(const std::string&)> write);

  // A notice of the component's own, shown as the status texts are.
  void Note(const std::string& text);

  bool GetLED(int16_t) override { return false; }
  void SetLED(int16_t, bool) override {}
  double GetDRO(int16_t) override { return 0.0; }
  void SetDRO(int16_t, double) override {}
  void DoButton(int16_t) override {}
  int LabelCount() const override { return 0; }
  std::string_view Label(int) const override { return {}; }
  void SetLabel(int, std::string_view) override {}
  // Shown when it differs from the last status text; leading blanks dropped.
  void SetStatusText(std::string_view text) override;
  std::string InstallFolder() const override { return {}; }
  InputSignal GetInputSignal(int) const override { return {}; }
  void SetInputActivated(int, bool) override {}
  // No host output signals: the output ranges alone make pins outputs.
  OutputSignal GetOutputSignal(int) const override { return {}; }
  void ClaimEncoder(int) override {}
  int32_t EncoderPort(int) const override { return 0; }
  void SetEncoderCount(int, int32_t) override {}
  uint16_t AnalogWord(int) const override { return 0; }
  void SetAnalogWord(int, uint16_t) override {}

 private:
  std::function<void(const std::string&)> m_write;
  std::string m_status;
};

}  // namespace quilex::hal
