// SPDX-License-Identifier: GPL-2.0-or-later
// The chooser's probe and the live test session. The session binds its board
// through the plug-in's own device link (Quilex) over a view of the platform
// that shows only the chosen interface, so discovery and the set-up at
// connect are the plug-in's, byte for byte, and a second board with the same
// ID is never touched.
#include "config/live_board.h"

#include <poll.h>

#include <algorithm>

#include "device/quilex.h"
#include "engine/steps.h"
#include "host_api/device_host.h"
#include "ui/dialog_texts.h"

namespace quilex::config {

namespace {

bool OurReportInterface(const HidInterfaceInfo& info) {
  return info.interfaceNumber == kQuilexInterface && info.attributes &&
         info.attributes->vendorId == kQuilexVendorId &&
         info.attributes->productId == kQuilexProductId;
}

}  // namespace

BoardProbe::BoardProbe(HidPlatform& hid) : m_hid(hid) {}

BoardProbe::~BoardProbe() { CloseAll(); }

void BoardProbe::CloseAll() {
  for (Candidate& c : m_candidates) {
    if (c.read != kInvalidHandle) m_hid.Close(c.read);
    if (c.write != kInvalidHandle) m_hid.Close(c.write);
    c.read = kInvalidHandle;
    c.write = kInvalidHandle;
  }
}

void BoardProbe::Begin() {
  CloseAll();
  m_candidates.clear();
  const std::vector<HidInterfaceInfo> interfaces = m_hid.EnumerateInterfaces();
  m_enumerationProblem = m_hid.EnumerationProblem();
  for (const HidInterfaceInfo& info : interfaces) {
    if (!OurReportInterface(info)) continue;
    Candidate c;
    c.choice.path = info.path;
    // Read first: a reply to the query, or a host's traffic, is then seen.
    c.read = m_hid.Open(info.path, HidAccess::Read);
    if (c.read == kInvalidHandle) {
      c.choice.problem = m_hid.LastOpenError();
    } else {
      c.write = m_hid.Open(info.path, HidAccess::Write);
      if (c.write == kInvalidHandle) c.choice.problem = m_hid.LastOpenError();
    }
    if (c.read != kInvalidHandle && c.write != kInvalidHandle) {
      // The ID query is harmless to a host that runs: its receive step skips
      // the reply.
      if (m_hid.Write(c.write, FrameShort(BuildDeviceIdQuery()), 0) != WriteStatus::Written)
        c.choice.problem = "the board takes no reports";
    }
    if (c.choice.problem.empty() && (c.read == kInvalidHandle || c.write == kInvalidHandle))
      c.choice.problem = "cannot be opened";
    m_candidates.push_back(std::move(c));
  }
}

void BoardProbe::Collect() {
  for (Candidate& c : m_candidates) {
    if (c.read == kInvalidHandle) continue;
    // Bounded: a board that floods cannot hold the caller.
    for (int n = 0; n < 64; ++n) {
      HidBuffer buffer{};
      if (m_hid.Read(c.read, buffer, 0) != ReadStatus::Report) break;
      const Report report = StripReportId(buffer);
      const uint8_t code = ReplyCode(report);
      if (code == static_cast<uint8_t>(Command::DeviceIdQuery)) {
        if (!c.choice.deviceId) c.choice.deviceId = ParseDeviceIdReply(report);
      } else {
        // We sent nothing else: someone else talks to this board.
        if (++c.foreignReplies >= kForeignRepliesOfAHost) c.choice.inUse = true;
      }
    }
  }
}

std::vector<BoardChoice> BoardProbe::Finish() {
  Collect();
  CloseAll();
  std::vector<BoardChoice> choices;
  choices.reserve(m_candidates.size());
  for (Candidate& c : m_candidates) choices.push_back(std::move(c.choice));
  m_candidates.clear();
  return choices;
}

// The link's host: there is none, so no output signal is in use (the set-up
// at connect makes only the settings' output ranges outputs, as it does for
// the HAL component), and what discovery says is kept for the page.
class LiveBoardSession::Host final : public DeviceHost {
 public:
  void SetStatusText(std::string_view text) override { status.assign(text); }
  void ReportProblem(std::string_view line) override { problems.emplace_back(line); }
  OutputSignal GetOutputSignal(int) const override { return {}; }

  std::string status;
  std::vector<std::string> problems;
};

class LiveBoardSession::Replies final : public ReplyHandler {
 public:
  explicit Replies(LiveInputs& inputs) : m_inputs(inputs) {}
  void OnInputReply(const InputReply& reply) override {
    // Only the 55 pins: the high word's top bits carry no pin.
    m_inputs.pins = MonitorStates(reply.inputBitsLow, reply.inputBitsHigh);
    m_inputs.analog = reply.analog;
    m_inputs.keyRows = reply.keyRows;
    m_inputs.haveInputs = true;
    ++received;
  }
  void OnEncoderReply(const EncoderReply& reply) override {
    m_inputs.encoders = reply.counts;
    m_inputs.haveEncoders = true;
    ++received;
  }
  int64_t received = 0;

 private:
  LiveInputs& m_inputs;
};

// The platform as the session's link sees it: only the chosen interface is
// enumerated; everything else goes to the real platform.
class LiveBoardSession::OneBoard final : public HidPlatform {
 public:
  OneBoard(HidPlatform& hid, std::string path) : m_hid(hid), m_path(std::move(path)) {}
  std::vector<HidInterfaceInfo> EnumerateInterfaces() override {
    std::vector<HidInterfaceInfo> found;
    for (HidInterfaceInfo& info : m_hid.EnumerateInterfaces()) {
      if (info.path == m_path) found.push_back(std::move(info));
    }
    return found;
  }
  HidHandle Open(const std::string& path, HidAccess access) override {
    return m_hid.Open(path, access);
  }
  std::string LastOpenError() const override { return m_hid.LastOpenError(); }
  std::string EnumerationProblem() const override { return m_hid.EnumerationProblem(); }
  void Close(HidHandle handle) override { m_hid.Close(handle); }
  std::optional<HidAttributes> Attributes(HidHandle handle) override {
    return m_hid.Attributes(handle);
  }
  WriteStatus Write(HidHandle handle, std::span<const uint8_t, 65> buffer, int timeoutMs) override {
    return m_hid.Write(handle, buffer, timeoutMs);
  }
  ReadStatus Read(HidHandle handle, std::span<uint8_t, 65> buffer, int timeoutMs) override {
    return m_hid.Read(handle, buffer, timeoutMs);
  }
  void FlushInput(HidHandle handle) override { m_hid.FlushInput(handle); }
  bool StartHotPlug() override { return m_hid.StartHotPlug(); }
  void StopHotPlug() override { m_hid.StopHotPlug(); }
  std::vector<int> HotPlugFds() const override { return m_hid.HotPlugFds(); }
  std::vector<HotPlugEvent> TakeHotPlugEvents() override { return m_hid.TakeHotPlugEvents(); }

 private:
  HidPlatform& m_hid;
  std::string m_path;
};

LiveBoardSession::LiveBoardSession(HidPlatform& hid, const PluginSettings& settings,
                                   BoardChoice board)
    : m_hid(hid),
      m_settings(settings),
      m_board(std::move(board)),
      m_host(std::make_unique<Host>()),
      m_replies(std::make_unique<Replies>(m_inputs)),
      m_oneBoard(std::make_unique<OneBoard>(hid, m_board.path)) {}

LiveBoardSession::~LiveBoardSession() { Leave(); }

const std::string& LiveBoardSession::StatusText() const { return m_host->status; }

const std::vector<std::string>& LiveBoardSession::Problems() const { return m_host->problems; }

LiveBoardSession::State LiveBoardSession::Start() {
  Leave();
  m_inputs = {};
  m_outputs = {};
  m_analogOutput = 0;
  m_pollsSent = 0;
  m_replies->received = 0;
  m_lcdPending.reset();
  if (!m_board.deviceId) {
    m_state = State::NotBound;
    return m_state;
  }
  m_link = std::make_unique<Quilex>(m_settings, *m_host, *m_oneBoard, *m_board.deviceId);
  m_link->SetReplyHandler(m_replies.get());
  // The plug-in's connect: the ID query, then pins, LCD and keyboard. It may
  // raise an output range's ends to pin 1 in the session's copy, so the
  // model is taken after it.
  if (!m_link->DiscoverAndSetUp()) {
    m_link.reset();
    m_state = State::NotBound;
    return m_state;
  }
  m_model = BoardFromSettings(m_settings, kPlugInPercents);
  m_pwmDuty = m_model.pwm.duty;
  m_pwmDuty[0] = 0;  // the spindle's duty comes from the host, and there is none
  m_state = State::Running;
  return m_state;
}

void LiveBoardSession::Drop(State state) {
  // Nothing more is sent: a vanished board cannot take it, and a board that a
  // host drives is the host's.
  m_link.reset();
  m_state = state;
}

void LiveBoardSession::TakeHotPlugEvents() {
  std::vector<pollfd> fds;
  for (int fd : m_hid.HotPlugFds()) fds.push_back({fd, POLLIN, 0});
  if (fds.empty()) return;
  if (::poll(fds.data(), fds.size(), 0) <= 0) return;
  m_link->OnHotPlugReadable();
}

void LiveBoardSession::Poll() {
  // Everything queued, without waiting: the replies to the last pass's polls
  // and anything that came since.
  for (int n = 0; n < 64; ++n) {
    const int64_t before = m_replies->received;
    m_link->ReceiveReplies(0);
    if (m_replies->received == before) break;
  }
}

LiveBoardSession::State LiveBoardSession::Pass() {
  if (m_state != State::Running) return m_state;
  TakeHotPlugEvents();
  if (!m_link->Active()) {
    Drop(State::Vanished);
    return m_state;
  }
  m_link->BeginPass();
  Poll();
  // Every poll is answered once; more replies than polls come from the
  // polls of another program.
  if (m_replies->received - m_pollsSent > kForeignRepliesForInUse) {
    Drop(State::InUse);
    return m_state;
  }
  m_link->SendShortReport(BuildInputPoll());
  m_link->SendShortReport(BuildEncoderPoll());
  m_pollsSent += 2;
  SendOutputs();
  SendLcd();
  // A board that stopped taking reports for good is dropped by the link.
  if (!m_link->Active()) Drop(State::Vanished);
  return m_state;
}

void LiveBoardSession::SendOutputs() {
  m_link->SendShortReport(BuildDigitalOutputsLow(m_outputs.low));
  m_link->SendShortReport(BuildDigitalOutputsHigh(m_outputs.high));
  if (m_model.spindleAnalog) m_link->SendShortReport(BuildAnalogOutput(m_analogOutput));
  const auto duty = [&](int c) { return m_model.pwm.Enabled(c) ? m_pwmDuty[c] : 0U; };
  m_link->SendLongReport(BuildPwmSetup(m_model.pwm.mask, duty(0), duty(1), duty(2)), kPwmLength);
}

void LiveBoardSession::SendLcd() {
  if (!m_lcdPending || !m_model.lcd) return;
  const std::vector<std::string> lines = std::move(*m_lcdPending);
  m_lcdPending.reset();
  LcdClear(*m_link);
  for (int line = 1; line <= m_model.lcdLines; ++line) {
    const auto at = static_cast<std::size_t>(line - 1);
    const std::string text = at < lines.size() ? lines[at] : std::string();
    LcdGoto(*m_link, static_cast<uint8_t>(line), 1);
    LcdWriteLine(*m_link,
                 TooWideForLcd(text, m_model.lcdColumns) ? std::string(kLcdTooLongText) : text);
  }
}

void LiveBoardSession::Leave() {
  if (m_link && m_state == State::Running && m_link->Active()) {
    m_link->BeginPass();
    m_link->SendShortReport(BuildDigitalOutputsLow(0));
    m_link->SendShortReport(BuildDigitalOutputsHigh(0));
    if (m_model.spindleAnalog) m_link->SendShortReport(BuildAnalogOutput(0));
    m_link->SendLongReport(BuildPwmSetup(0, 0, 0, 0), kPwmLength);
    if (m_model.lcd) LcdClear(*m_link);
  }
  m_link.reset();
  if (m_state == State::Running) m_state = State::Idle;
}

bool LiveBoardSession::SetOutput(int pin, bool on) {
  if (pin < 1 || pin > kBoardPinCount || !m_model.output[static_cast<std::size_t>(pin - 1)])
    return false;
  uint32_t& word = pin <= 32 ? m_outputs.low : m_outputs.high;
  SetPinBit(word, on, pin <= 32 ? pin : pin - 32);
  return true;
}

bool LiveBoardSession::Output(int pin) const {
  if (pin < 1 || pin > kBoardPinCount) return false;
  const uint32_t word = pin <= 32 ? m_outputs.low : m_outputs.high;
  const int bit = pin <= 32 ? pin - 1 : pin - 33;
  return ((word >> bit) & 1U) != 0;
}

bool LiveBoardSession::SetPwmPercent(int channel, int percent) {
  if (channel < 0 || channel >= kPwmChannelCount || !m_model.pwm.Enabled(channel)) return false;
  m_pwmDuty[static_cast<std::size_t>(channel)] =
      PercentDuty(percent, PercentBeyondRange::HeldToPeriod);
  return true;
}

uint32_t LiveBoardSession::PwmDuty(int channel) const {
  if (channel < 0 || channel >= kPwmChannelCount) return 0;
  return m_model.pwm.Enabled(channel) ? m_pwmDuty[static_cast<std::size_t>(channel)] : 0;
}

void LiveBoardSession::SetLcdText(std::vector<std::string> lines) {
  m_lcdPending = std::move(lines);
}

}  // namespace quilex::config
