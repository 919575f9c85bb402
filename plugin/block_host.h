// SPDX-License-Identifier: GPL-2.0-or-later
// HostInterface over the host's real blocks and callbacks: the one place in
// the plug-in that reads and writes host memory, always through the sdk
// accessors.
#pragma once

#include "host_api/host_interface.h"
// The host's contract of the platform: the 32-bit layout on Windows.
#ifdef _WIN32
#include "sdk/vexa_plugin32.h"
#else
#include "sdk/vexa_plugin.h"
#endif

namespace quilex {

struct HostCallbacks {
  vexa::GetMenuRangeFn GetMenuRange = nullptr;
  vexa::DoButtonFn DoButton = nullptr;
  vexa::SetDROFn SetDRO = nullptr;
  vexa::GetDROFn GetDRO = nullptr;
  vexa::GetLEDFn GetLED = nullptr;
  vexa::SetLEDFn SetLED = nullptr;
  vexa::CodeFn Code = nullptr;
};

struct HostBlocks {
  void* engineBlock = nullptr;
  void* setupBlock = nullptr;
  void* plannerBlock = nullptr;
  void* hostView = nullptr;
};

// Borrows both; a null callback or block reads as absent (off, 0, empty) and
// a write to it is dropped.
class BlockHost final : public HostInterface {
 public:
  BlockHost(const HostCallbacks& callbacks, const HostBlocks& blocks)
      : m_callbacks(callbacks), m_blocks(blocks) {}

  bool GetLED(int16_t number) override;
  void SetLED(int16_t number, bool on) override;
  double GetDRO(int16_t number) override;
  void SetDRO(int16_t number, double value) override;
  void DoButton(int16_t code) override;

  int LabelCount() const override;
  std::string_view Label(int number) const override;
  void SetLabel(int number, std::string_view text) override;

  void SetStatusText(std::string_view text) override;
  std::string InstallFolder() const override;

  InputSignal GetInputSignal(int index) const override;
  void SetInputActivated(int index, bool activated) override;
  OutputSignal GetOutputSignal(int index) const override;

  void ClaimEncoder(int entry) override;
  int32_t EncoderPort(int entry) const override;
  void SetEncoderCount(int entry, int32_t count) override;

  uint16_t AnalogWord(int channel) const override;
  void SetAnalogWord(int channel, uint16_t value) override;

 private:
  const HostCallbacks& m_callbacks;
  const HostBlocks& m_blocks;
};

}  // namespace quilex
