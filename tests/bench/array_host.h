// SPDX-License-Identifier: GPL-2.0-or-later
// A host whose every table is a fixed array, shared by the benchmarks: it
// allocates nothing itself and costs next to nothing per call, so what a
// benchmark measures is the plug-in's own work.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host_api/host_interface.h"

namespace quilex {

// Keeps in memory the state that a plug-in reads and writes through HostInterface. Setters store
// into a table slot and getters read the same slot back, while input and output signals come from
// the benchmark through two setters outside the interface. No index is range-checked, so callers
// must stay within each table.
class ArrayHost final : public HostInterface {
 public:
  static constexpr int kLabels = 341;
  static constexpr std::size_t kLabelCapacity = 400;

  bool GetLED(int16_t n) override { return m_leds[Index(n)]; }
  void SetLED(int16_t n, bool on) override { m_leds[Index(n)] = on; }
  double GetDRO(int16_t n) override { return m_dros[Index(n)]; }
  void SetDRO(int16_t n, double v) override { m_dros[Index(n)] = v; }
  void DoButton(int16_t code) override { m_lastButton = code; }

  int LabelCount() const override { return kLabels; }
  std::string_view Label(int n) const override {
    // The view points into the table and has no terminator; a later SetLabel on the same n changes
    // the text beneath it.
    return {m_labels[static_cast<std::size_t>(n)].data(), m_labelSize[static_cast<std::size_t>(n)]};
  }
  void SetLabel(int n, std::string_view text) override {
    const auto i = static_cast<std::size_t>(n);
    // Longer text is cut: 450 characters store 400. Bytes left from a longer earlier label stay
    // behind the new size, unseen.
    m_labelSize[i] = std::min(text.size(), kLabelCapacity);
    std::copy_n(text.begin(), m_labelSize[i], m_labels[i].begin());
  }
  void SetStatusText(std::string_view) override {}
  std::string InstallFolder() const override { return {}; }

  InputSignal GetInputSignal(int i) const override { return m_inputs[Index(i)]; }
  void SetInputActivated(int i, bool a) override { m_activated[Index(i)] = a; }
  OutputSignal GetOutputSignal(int i) const override { return m_outputs[Index(i)]; }
  // Until claimed, an entry's port reads 0.
  void ClaimEncoder(int e) override { m_encoderPorts[Index(e)] = kPluginPort; }
  int32_t EncoderPort(int e) const override { return m_encoderPorts[Index(e)]; }
  void SetEncoderCount(int e, int32_t c) override { m_encoderCounts[Index(e)] = c; }
  uint16_t AnalogWord(int c) const override { return m_analog[Index(c)]; }
  void SetAnalogWord(int c, uint16_t v) override { m_analog[Index(c)] = v; }

  void SetInputSignal(int i, InputSignal s) { m_inputs[Index(i)] = s; }
  void SetOutputSignal(int i, OutputSignal s) { m_outputs[Index(i)] = s; }

 private:
  // Going through uint16_t maps negative numbers to the upper half, so -1 becomes slot 65535 and
  // every int16_t fits the 65536-entry tables.
  static std::size_t Index(int16_t n) { return static_cast<uint16_t>(n); }
  // No such wrap here: a negative int would index far outside the table.
  static std::size_t Index(int n) { return static_cast<std::size_t>(n); }

  std::array<bool, 65536> m_leds{};
  // At 8 bytes a double this takes 512 KiB, so the object belongs on the heap rather than the
  // stack.
  std::array<double, 65536> m_dros{};
  std::array<std::array<char, kLabelCapacity>, kLabels> m_labels{};
  std::array<std::size_t, kLabels> m_labelSize{};
  int16_t m_lastButton = 0;
  std::array<InputSignal, kInputSignalCount> m_inputs{};
  std::array<bool, kInputSignalCount> m_activated{};
  std::array<OutputSignal, kOutputSignalCount> m_outputs{};
  std::array<int32_t, kEncoderEntryCount> m_encoderPorts{};
  std::array<int32_t, kEncoderEntryCount> m_encoderCounts{};
  std::array<uint16_t, kAnalogWordCount> m_analog{};
};

}  // namespace quilex
