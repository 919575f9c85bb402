// SPDX-License-Identifier: GPL-2.0-or-later
// One pass of the update cycle: the poll of this pass (input and encoder poll
// alternate), the receive step, then the host's state pushed to the device.
// The steps themselves live one per file beside this one.

#include "device/reports.h"
#include "engine/engine.h"
#include "engine/steps.h"
#include "settings/plugin_settings.h"

namespace quilex {

Engine::Engine(PluginSettings& settings, HostInterface& host, ReportLink& link,
               CycleCounters& counters)
    : m_settings(settings), m_host(host), m_link(link), m_counters(counters) {}

void Engine::UpdateCycle() {
  // Without a bound device a pass is empty and the cadence is frozen, so it
  // resumes where it stopped when the device comes back.
  if (!m_link.Active()) return;
  m_link.BeginPass();

  const int32_t pollPhase = m_counters.PollPhase;
  if (pollPhase == 0) {
    m_link.SendShortReport(BuildInputPoll());
    m_link.ReceiveReplies(kReadWaitMs);
  } else if (pollPhase == 1) {
    m_link.SendShortReport(BuildEncoderPoll());
    m_link.ReceiveReplies(kReadWaitMs);
  }
  // Both tests above read the phase from before this step, so exactly one
  // poll goes out per pass and the input poll comes first. Written as "add
  // 1, past 1 back to 0" rather than as a toggle: a phase outside 0..1 (none
  // is ever stored here) would send no poll and count back into the cadence
  // instead of sticking.
  m_counters.PollPhase = pollPhase + 1 > 1 ? 0 : pollPhase + 1;

  WriteOutputs(m_settings, m_host, m_link);
  if (m_settings.UsingAQuilexPendant != 0) UpdatePendant(m_settings, m_host, m_pendant);
  // Sent on every pass, also with no channel enabled.
  WritePwm(m_settings, m_host, m_link);
  if (m_counters.LcdPhase == 0 && m_settings.QuilexUSELCD != 0)
    RefreshLcd(m_settings, m_host, m_link);

  // The LCD is rewritten on one pass in four: 0, 1, 2, 3, then 0 again.
  const int16_t lcdPhase = static_cast<int16_t>(m_counters.LcdPhase + 1);
  m_counters.LcdPhase = lcdPhase >= 4 ? int16_t{0} : lcdPhase;
}

}  // namespace quilex
