// SPDX-License-Identifier: GPL-2.0-or-later
// An emulated board on the virtual HID bus: listening sockets for its HID
// interfaces, a thread that serves every client, and the board model behind
// them. Several boards can run at once when their serials differ.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/device/board_model.h"

namespace quilexsim {

struct BoardOptions {
  uint8_t deviceId = 1;
  std::string busDir;  // empty: quilex::DefaultBusDir()
  std::string serial;  // empty: "QXSIM" followed by the device ID; [A-Za-z0-9_-]
  // Also offer interface 0 (mi_00). The plug-in must never write to it; the
  // board records it if it does and never answers there.
  bool withInterface0 = false;
  uint16_t vendorId = 0x1dc3;
  uint16_t productId = 0x1001;
  std::string traceFile;  // when set, every received report is appended as a line
};

enum class ReplyMode : uint8_t { Normal, Slow, Silent };

// Thread-safe: every public member may be called from any thread while the
// board runs. Replies are 65-byte messages (report ID 0, then the report) sent
// to every client of interface 1 that asked for read access; messages are
// accepted only from clients that asked for write access.
class EmulatedBoard {
 public:
  explicit EmulatedBoard(BoardOptions options);
  ~EmulatedBoard();  // Stop()
  EmulatedBoard(const EmulatedBoard&) = delete;
  EmulatedBoard& operator=(const EmulatedBoard&) = delete;

  // Creates the bus directory when missing, plugs the board in and starts the
  // serving thread. False when the sockets cannot be created.
  bool Start();
  // Why Start failed: the bus folder refused (with the remedy), the name
  // already served by another board, the serial not one the bus allows.
  std::string StartError() const;
  void Stop();

  // Removes the socket files and closes every connection. What the board was
  // told stays recorded for inspection.
  void Unplug();
  // Creates the sockets again (bound under a temporary name, then renamed into
  // place, so that an observer sees one complete arrival).
  bool Plug();
  bool Plugged() const;

  void SetReplyMode(ReplyMode mode, int delayMs = 0);
  // Flood: besides its replies, the board sends an unrequested ack (of the
  // output-mask command 0x42) to every reader every intervalMs; 0 stops it.
  void SetFlood(int intervalMs);
  // Stall: the board stops taking messages from its clients, so their queues
  // fill and a writer finds no room, as when a board's firmware hangs; replies
  // already due and the flood still go out. ResumeReading takes the queued
  // messages in order and answers them.
  void StopReading();
  void ResumeReading();
  bool Reading() const;

  // Input state answered to the polls.
  void SetPin(int pin, bool high);  // pin 1-55
  void SetInputMask(uint64_t mask);
  void SetAnalog(int channel, uint16_t value);  // channel 0-3
  void SetEncoder(int encoder, int32_t count);  // encoder 1-7
  // The encoder counts countsPerSecond on from its count now (negative:
  // backwards, 0 stops it); each poll answered reads the count reached by
  // then. SetEncoder moves it and it turns on from there.
  void SetEncoderRate(int encoder, double countsPerSecond);
  void SetKeyRow(int row, uint8_t keys);  // row 0-7
  void SetDeviceId(uint8_t id);

  // Paths of the interfaces as they appear on the bus.
  std::string InterfacePath() const;   // mi_01
  std::string Interface0Path() const;  // mi_00 (only offered withInterface0)

  // What the board has been told. Each returns a copy taken under the lock.
  BoardState State() const;
  std::map<int, uint8_t> PinFunctions() const;
  uint32_t OutputsLow() const;
  uint32_t OutputsHigh() const;
  uint16_t AnalogOutput() const;
  std::optional<PwmSetup> Pwm() const;
  std::optional<KeyboardSetup> Keyboard() const;
  std::vector<std::string> LcdLines() const;
  int CommandCount(uint8_t code) const;
  int TotalReports() const;
  int RefusedMessages() const;   // from clients without write access
  int Interface0Writes() const;  // messages received on mi_00
  int DroppedReplies() const;    // a reader's queue was full
  int FloodAcks() const;         // unrequested acks sent by the flood
  int ClientCount() const;       // connections open now

  // One line per received report: its 64 bytes in lower-case hex, no spaces
  // (the report ID is not part of the line).
  std::vector<std::string> Trace() const;
  void ClearTrace();

  // Waits until `count` reports have been received in total, at most timeoutMs.
  bool WaitForReports(int count, int timeoutMs) const;

 private:
  class Server;
  std::unique_ptr<Server> m_server;
};

}  // namespace quilexsim
