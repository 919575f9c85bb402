// SPDX-License-Identifier: GPL-2.0-or-later
// The component's DeviceHost: what the device link asks of its host. The
// status texts go to stderr, where LinuxCNC collects a userspace component's
// messages; LinuxCNC has no output-signal table of the plug-in's kind, so the
// output ranges alone make pins outputs.
#pragma once

#include <functional>
#include <string>

#include "host_api/device_host.h"

namespace quilex::hal {

class ComponentHost final : public DeviceHost {
 public:
  // write receives each line to show, without a newline.
  explicit ComponentHost(std::function<void(const std::string&)> write);

  // A notice of the component's own, shown as the status texts are.
  void Note(const std::string& text);

  // Shown when it differs from the last status text; leading blanks dropped.
  void SetStatusText(std::string_view text) override;
  // Shown when it differs from the last problem shown: a discovery that
  // runs again every second does not repeat it.
  void ReportProblem(std::string_view line) override;
  OutputSignal GetOutputSignal(int) const override { return {}; }

 private:
  std::function<void(const std::string&)> m_write;
  std::string m_status;
  std::string m_problem;
};

}  // namespace quilex::hal
