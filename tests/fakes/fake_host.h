// SPDX-License-Identifier: GPL-2.0-or-later
// An in-memory host for unit tests: LEDs, DROs, labels, buttons, status text,
// signal and encoder tables and analog words, all inspectable.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "host_api/host_interface.h"

namespace quilex::testing {

// Keeps the host's tables in public fields, so a test can set what the code under test reads and
// inspect what it wrote. LED, DRO and label setters count their calls, while direct assignments do
// not, which separates test set-up from real writes. LEDs and DROs take any number; labels,
// signals, encoders and analog words throw std::out_of_range for a bad index.
struct FakeEncoderEntry {
  uint8_t enabled = 0;
  int32_t port = 0;
  int32_t port2 = 0;
  int32_t count = 0;
};

class FakeHost : public HostInterface {
 public:
  static constexpr int kLabels = 341;

  // Numbers arrive as int16_t, so the map key for 65534 is -2.
  std::map<int, bool> leds;
  std::map<int, double> dros;
  std::array<std::string, kLabels> labels{};
  std::vector<int> buttons;
  std::string status;
  std::string installFolder = "/opt/vexa";
  std::array<InputSignal, kInputSignalCount> inputs{};
  std::array<uint8_t, kInputSignalCount> inputActivated{};
  std::array<OutputSignal, kOutputSignalCount> outputs{};
  std::array<FakeEncoderEntry, kEncoderEntryCount> encoders{};
  std::array<uint16_t, kAnalogWordCount> analog{};
  int ledWrites = 0;
  int droWrites = 0;
  int labelWrites = 0;
  std::vector<std::string> problems;  // ReportProblem's lines, in order

  // Looking up with find creates no entry, so a test can still tell an LED that was never written
  // from one written off.
  bool GetLED(int16_t n) override {
    auto it = leds.find(n);
    return it != leds.end() && it->second;
  }
  void SetLED(int16_t n, bool on) override {
    leds[n] = on;
    ++ledWrites;
  }
  double GetDRO(int16_t n) override {
    auto it = dros.find(n);
    return it == dros.end() ? 0.0 : it->second;
  }
  void SetDRO(int16_t n, double v) override {
    dros[n] = v;
    ++droWrites;
  }
  void DoButton(int16_t code) override { buttons.push_back(code); }

  int LabelCount() const override { return kLabels; }
  // The view points into the stored string, so a later SetLabel on the same number can invalidate
  // it.
  std::string_view Label(int n) const override { return labels.at(n); }
  void SetLabel(int n, std::string_view text) override {
    labels.at(n) = std::string(text);
    ++labelWrites;
  }
  void SetStatusText(std::string_view text) override { status = std::string(text); }
  void ReportProblem(std::string_view line) override { problems.emplace_back(line); }
  std::string InstallFolder() const override { return installFolder; }

  InputSignal GetInputSignal(int i) const override { return inputs.at(i); }
  void SetInputActivated(int i, bool a) override { inputActivated.at(i) = a ? 1 : 0; }
  OutputSignal GetOutputSignal(int i) const override { return outputs.at(i); }

  // Claiming sets both ports but leaves the count as it was.
  void ClaimEncoder(int e) override {
    auto& entry = encoders.at(e);
    entry.enabled = 1;
    entry.port = kPluginPort;
    entry.port2 = kPluginPort;
  }
  int32_t EncoderPort(int e) const override { return encoders.at(e).port; }
  void SetEncoderCount(int e, int32_t c) override { encoders.at(e).count = c; }

  uint16_t AnalogWord(int c) const override { return analog.at(c); }
  void SetAnalogWord(int c, uint16_t v) override { analog.at(c) = v; }
};

}  // namespace quilex::testing
