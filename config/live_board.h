// SPDX-License-Identifier: GPL-2.0-or-later
// The board, live, without a host: finding the boards that are connected (with
// their device IDs, and whether a host already talks to one), and a test
// session on one of them through the plug-in's own device link and set-up at
// connect, with the settings being edited. Nothing here waits for the board:
// every read takes only what is queued, so a UI timer can drive it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/board.h"
#include "device/hid_platform.h"
#include "device/reports.h"
#include "settings/plugin_settings.h"

namespace quilex {
class Quilex;
}

namespace quilex::config {

// One board's report interface as the chooser shows it.
struct BoardChoice {
  std::string path;
  std::optional<int> deviceId;  // none: it did not answer the ID query
  // Reports came that nobody here asked for: a host polls this board.
  bool inUse = false;
  std::string problem;  // why it could not be opened (empty when it could)

  bool operator==(const BoardChoice&) const = default;
};

// How long the chooser listens to each board for the reports of a host that
// polls it, and how many replies nobody here asked for show one. A host
// polls on every cycle (10 per second and more), so a running one sends
// five or more within the time; a test left just before may still have its
// last two replies on the way.
inline constexpr std::chrono::milliseconds kListenForHost{500};
inline constexpr int kForeignRepliesOfAHost = 3;

// Finds the boards in two steps, so that the caller's loop goes on in
// between: Begin opens every report interface of our vendor and product and
// asks each for its ID; Collect takes what has arrived, without waiting;
// Finish closes everything and gives the list in enumeration order.
class BoardProbe {
 public:
  explicit BoardProbe(HidPlatform& hid);
  ~BoardProbe();
  BoardProbe(const BoardProbe&) = delete;
  BoardProbe& operator=(const BoardProbe&) = delete;

  void Begin();
  void Collect();
  std::vector<BoardChoice> Finish();
  // Why an enumeration left a place out (a bus folder that is not the user's).
  const std::string& EnumerationProblem() const { return m_enumerationProblem; }

 private:
  struct Candidate {
    BoardChoice choice;
    HidHandle read = kInvalidHandle;
    HidHandle write = kInvalidHandle;
    int foreignReplies = 0;
  };
  void CloseAll();

  HidPlatform& m_hid;
  std::vector<Candidate> m_candidates;
  std::string m_enumerationProblem;
};

// What a session shows of the board.
struct LiveInputs {
  uint64_t pins = 0;  // bit p-1 = pin p, as the last input reply had it
  std::array<uint16_t, kAnalogInputCount> analog{};
  std::array<int32_t, kBoardEncoderCount> encoders{};
  std::array<uint8_t, kKeyboardLines> keyRows{};  // bit c of row r: key (r, c) pressed
  bool haveInputs = false;                        // an input reply has come
  bool haveEncoders = false;                      // an encoder reply has come
};

// A test of the settings on one board. Start binds the chosen board by its
// path and device ID and sends the plug-in's set-up at connect; each Pass
// polls, reads what has come and sends the output state the user set;
// Leave puts the board back and lets go of it.
//
// "Back as it was": the board reports only its inputs, so its outputs, PWM
// and LCD cannot be read back. Leaving sends what a board nobody drives has:
// every digital output off, the analog output at 0, every PWM channel off
// and the LCD cleared (only where the settings use the LCD). The pin
// functions of the set-up stay: no command takes them back, and the next
// host's set-up at connect sends its own.
class LiveBoardSession {
 public:
  enum class State : uint8_t {
    Idle,      // not started, or left
    Running,   // bound and set up
    NotBound,  // the board did not answer as the chosen one (gone, or another ID)
    Vanished,  // it was unplugged or stopped answering while running
    InUse,     // a host polls it too: the session stopped sending at once
  };

  // hid must outlive the session.
  LiveBoardSession(HidPlatform& hid, const PluginSettings& settings, BoardChoice board);
  ~LiveBoardSession();  // Leave()
  LiveBoardSession(const LiveBoardSession&) = delete;
  LiveBoardSession& operator=(const LiveBoardSession&) = delete;

  State Start();
  // One round. Returns the state after it; anything but Running ends the
  // session (the board is let go; nothing is sent to it any more).
  State Pass();
  // Puts the board back (while it runs) and lets go of it.
  void Leave();

  State CurrentState() const { return m_state; }
  const BoardChoice& Board() const { return m_board; }
  // What the settings make of the board: which pins are outputs, which PWM
  // channels are in use, the LCD's size.
  const BoardModel& Model() const { return m_model; }
  const PluginSettings& Settings() const { return m_settings; }
  const LiveInputs& Inputs() const { return m_inputs; }
  // What the link's host was told (discovery's status text, problems).
  const std::string& StatusText() const;
  const std::vector<std::string>& Problems() const;

  // Only the pins the settings make digital outputs can be switched.
  bool SetOutput(int pin, bool on);
  bool Output(int pin) const;
  // 10-bit level of the analog spindle output (pin 43), when it is in use.
  void SetAnalogOutput(uint16_t level) { m_analogOutput = std::min<uint16_t>(level, 1023); }
  // Channel 0..2, a percent of the period (held to 0..100), for a channel
  // the settings enable.
  bool SetPwmPercent(int channel, int percent);
  uint32_t PwmDuty(int channel) const;
  // Lines for the LCD, sent at the next pass; a line wider than the display
  // shows "Error", as the plug-in shows it.
  void SetLcdText(std::vector<std::string> lines);

 private:
  class Host;
  class Replies;
  class OneBoard;
  void Poll();
  void SendOutputs();
  void SendLcd();
  void TakeHotPlugEvents();
  void Drop(State state);

  HidPlatform& m_hid;
  PluginSettings m_settings;  // a copy: the set-up may raise range ends in it
  BoardChoice m_board;
  BoardModel m_model;
  std::unique_ptr<Host> m_host;
  std::unique_ptr<Replies> m_replies;
  std::unique_ptr<OneBoard> m_oneBoard;
  std::unique_ptr<Quilex> m_link;
  State m_state = State::Idle;
  LiveInputs m_inputs;

  OutputMasks m_outputs;
  uint16_t m_analogOutput = 0;
  std::array<uint32_t, kPwmChannelCount> m_pwmDuty{};
  std::optional<std::vector<std::string>> m_lcdPending;
  // Poll replies beyond the polls sent: another program polls the board.
  int64_t m_pollsSent = 0;
};

// How many replies beyond our own polls show another poller for certain
// (a reply or two may still be on the way from the set-up).
inline constexpr int64_t kForeignRepliesForInUse = 4;

}  // namespace quilex::config
