// SPDX-License-Identifier: GPL-2.0-or-later
// The host's blocks and callbacks seen as a HostInterface.
#include "plugin/block_host.h"

namespace quilex {

// Turns each HostInterface call into a call through a host callback or a load or store at an sdk
// offset inside a host block. Signals and encoders are reached from engineBlock; labels, status
// text, install folder and analog words from plannerBlock. Callbacks and blocks are held by
// reference and looked up on every call, so a callback registered after construction takes effect
// at once. The asserts stop the build when the interface's table sizes differ from the sdk's,
// because callers such as ClaimMappedEncoders check their indexes against the interface's.
static_assert(kInputSignalCount == vexa::kInputSignalCount);
static_assert(kOutputSignalCount == vexa::kOutputSignalCount);
static_assert(kEncoderEntryCount == vexa::kEncoderCount);
static_assert(kAnalogWordCount == vexa::kAnalogWordCount);

bool BlockHost::GetLED(int16_t number) {
  return m_callbacks.GetLED != nullptr && m_callbacks.GetLED(number);
}
void BlockHost::SetLED(int16_t number, bool on) {
  if (m_callbacks.SetLED != nullptr) m_callbacks.SetLED(number, on);
}
// Without the callback the result is 0.0, which a caller cannot tell from a DRO that really holds
// zero.
double BlockHost::GetDRO(int16_t number) {
  return m_callbacks.GetDRO != nullptr ? m_callbacks.GetDRO(number) : 0.0;
}
void BlockHost::SetDRO(int16_t number, double value) {
  if (m_callbacks.SetDRO != nullptr) m_callbacks.SetDRO(number, value);
}
void BlockHost::DoButton(int16_t code) {
  if (m_callbacks.DoButton != nullptr) m_callbacks.DoButton(code);
}

int BlockHost::LabelCount() const {
  return m_blocks.plannerBlock != nullptr ? vexa::kUserLabelCount : 0;
}

// The view owns no text, so copy it if it must outlast a change to the label; InstallFolder
// returns its own copy instead.
std::string_view BlockHost::Label(int number) const {
  const vexa::HostString* label = vexa::UserLabel(m_blocks.plannerBlock, number);
  return label != nullptr ? vexa::HostStringText(*label) : std::string_view();
}

void BlockHost::SetLabel(int number, std::string_view text) {
  if (vexa::HostString* label = vexa::UserLabel(m_blocks.plannerBlock, number))
    vexa::AssignHostString(*label, text);
}

void BlockHost::SetStatusText(std::string_view text) {
  if (vexa::HostString* status = vexa::StatusMessage(m_blocks.plannerBlock))
    vexa::AssignHostString(*status, text);
}

std::string BlockHost::InstallFolder() const {
  const vexa::HostString* folder = vexa::InstallFolder(m_blocks.plannerBlock);
  return folder != nullptr ? std::string(vexa::HostStringText(*folder)) : std::string();
}

// An index without an entry yields a default-built InputSignal. The activated byte is not loaded
// here: for inputs this class only writes it, in SetInputActivated.
InputSignal BlockHost::GetInputSignal(int index) const {
  InputSignal s;
  if (const unsigned char* e = vexa::InputSignalAt(m_blocks.engineBlock, index)) {
    s.active = vexa::LoadU8(e + vexa::kInputActive);
    s.pin = vexa::LoadI8(e + vexa::kInputPin);
    s.port = vexa::LoadI8(e + vexa::kInputPort);
    s.activeLow = vexa::LoadU8(e + vexa::kInputActiveLow);
  }
  return s;
}

void BlockHost::SetInputActivated(int index, bool activated) {
  if (unsigned char* e = vexa::InputSignalAt(m_blocks.engineBlock, index))
    vexa::StoreU8(e + vexa::kInputActivated, activated ? 1 : 0);
}

// Unlike the input form, this also loads activated, the output state that the plug-in reads from
// the host.
OutputSignal BlockHost::GetOutputSignal(int index) const {
  OutputSignal s;
  if (const unsigned char* e = vexa::OutputSignalAt(m_blocks.engineBlock, index)) {
    s.active = vexa::LoadU8(e + vexa::kOutputActive);
    s.pin = vexa::LoadI8(e + vexa::kOutputPin);
    s.port = vexa::LoadI8(e + vexa::kOutputPort);
    s.activeLow = vexa::LoadU8(e + vexa::kOutputActiveLow);
    s.activated = vexa::LoadU8(e + vexa::kOutputActivated);
  }
  return s;
}

// Sets both port fields to kPluginPort, though EncoderPort reads back only the first; the count is
// left as it was.
void BlockHost::ClaimEncoder(int entry) {
  if (unsigned char* e = vexa::EncoderAt(m_blocks.engineBlock, entry)) {
    vexa::StoreU8(e + vexa::kEncoderEnabled, 1);
    vexa::StoreI32(e + vexa::kEncoderPort, kPluginPort);
    vexa::StoreI32(e + vexa::kEncoderPort2, kPluginPort);
  }
}

int32_t BlockHost::EncoderPort(int entry) const {
  const unsigned char* e = vexa::EncoderAt(m_blocks.engineBlock, entry);
  return e != nullptr ? vexa::LoadI32(e + vexa::kEncoderPort) : 0;
}

void BlockHost::SetEncoderCount(int entry, int32_t count) {
  if (unsigned char* e = vexa::EncoderAt(m_blocks.engineBlock, entry))
    vexa::StoreI32(e + vexa::kEncoderCountField, count);
}

// The channel is checked here because it indexes kAnalogWordOffsets directly: a channel equal to
// kAnalogWordCount would already read past that table.
uint16_t BlockHost::AnalogWord(int channel) const {
  if (channel < 0 || channel >= vexa::kAnalogWordCount) return 0;
  const unsigned char* record = vexa::AnalogRecord(m_blocks.plannerBlock);
  return record != nullptr ? vexa::LoadU16(record + vexa::kAnalogWordOffsets[channel]) : 0;
}

void BlockHost::SetAnalogWord(int channel, uint16_t value) {
  if (channel < 0 || channel >= vexa::kAnalogWordCount) return;
  if (unsigned char* record = vexa::AnalogRecord(m_blocks.plannerBlock))
    vexa::StoreU16(record + vexa::kAnalogWordOffsets[channel], value);
}

}  // namespace quilex
