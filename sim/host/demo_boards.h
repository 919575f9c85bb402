// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated boards that vexa-sim starts for --emulate: their start-up with
// the trace files and the preset inputs of the command line, the demo's
// animation of their inputs, and the picture of them printed to the terminal.
#pragma once

#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

namespace quilexsim {
class EmulatedBoard;
}

namespace vexasim {

// A preset input state of one emulated board, by device ID.
struct BoardInput {
  int id = 0;
  enum class Kind { Pins, Analog, Encoder } kind = Kind::Pins;
  uint64_t mask = 0;             // Pins
  std::vector<uint16_t> analog;  // Analog: channels 0..3
  int encoder = 0;               // Encoder: 1..7
  int32_t count = 0;
};

class DemoBoards {
 public:
  DemoBoards();
  ~DemoBoards();
  DemoBoards(const DemoBoards&) = delete;
  DemoBoards& operator=(const DemoBoards&) = delete;

  // One board per device ID, in the order given; each writes its trace to
  // <traceDir>/board<ID>.trace when traceDir is set, and starts with the
  // presets for its ID. False, with the reason printed, when a preset names a
  // board that is not started or a board cannot start.
  bool Start(const QVector<int>& ids, const QString& traceDir,
             const std::vector<BoardInput>& presets);
  // Unplugs and removes every board.
  void Stop();
  bool Empty() const { return m_boards.empty(); }
  std::vector<quilexsim::EmulatedBoard*> Boards() const;

  // The demo's inputs after `passes` host passes. Pins the user clicked are
  // left alone.
  void Animate(int passes);
  // The user clicked an input pin of one of these boards: it goes to `high`
  // and the animation leaves it there; a second click hands it back.
  void PinClicked(quilexsim::EmulatedBoard& board, int pin, bool high);
  // Each board's LCD, input and output pins and encoders, after a header with
  // the pass count and the host's status text.
  void PrintPicture(int passes, const QString& status) const;

 private:
  std::vector<std::unique_ptr<quilexsim::EmulatedBoard>> m_boards;
  std::vector<uint64_t> m_held;  // per board, bit p-1: pin p is the user's
};

}  // namespace vexasim
