// SPDX-License-Identifier: GPL-2.0-or-later
// vexa-sim's emulated boards: start-up with presets, animation, terminal picture.
#include "sim/host/demo_boards.h"

#include <QDir>
#include <QTextStream>

#include "sim/device/emulated_board.h"

namespace vexasim {

// Starts the emulated boards, owns them and plays the demo on them. Start checks the presets, then
// builds, starts and presets one board per ID; Animate and PinClicked write inputs afterwards, and
// PrintPicture reads each board's state back to stdout. m_boards and m_held run in parallel, index
// for index, so code that adds or removes a board must change both.
DemoBoards::DemoBoards() = default;
// Defined here, where EmulatedBoard is a complete type: the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
DemoBoards::~DemoBoards() = default;

// Borrowed pointers: m_boards stays the owner, and Stop() leaves them dangling.
std::vector<quilexsim::EmulatedBoard*> DemoBoards::Boards() const {
  std::vector<quilexsim::EmulatedBoard*> boards;
  for (const auto& board : m_boards) boards.push_back(board.get());
  return boards;
}

void DemoBoards::Stop() {
  m_boards.clear();
  m_held.clear();
}

bool DemoBoards::Start(const QVector<int>& ids, const QString& traceDir,
                       const std::vector<BoardInput>& presets) {
  QTextStream err(stderr);
  // Checked before a board is started, so a preset for an unknown ID fails with nothing begun.
  for (const BoardInput& in : presets) {
    if (!ids.contains(in.id)) {
      err << "vexa-sim: no emulated board " << in.id << " for its input state" << Qt::endl;
      return false;
    }
  }
  for (int id : ids) {
    quilexsim::BoardOptions options;
    options.deviceId = static_cast<uint8_t>(id);
    if (!traceDir.isEmpty()) {
      QDir().mkpath(traceDir);
      options.traceFile =
          QDir(traceDir).filePath(QStringLiteral("board%1.trace").arg(id)).toStdString();
    }
    auto board = std::make_unique<quilexsim::EmulatedBoard>(options);
    if (!board->Start()) {
      err << "vexa-sim: cannot start the emulated board " << id << ": "
          << QString::fromStdString(board->StartError()) << Qt::endl;
      return false;
    }
    for (const BoardInput& in : presets) {
      if (in.id != id) continue;
      switch (in.kind) {
        case BoardInput::Kind::Pins:
          board->SetInputMask(in.mask);
          break;
        case BoardInput::Kind::Analog:
          for (std::size_t c = 0; c < in.analog.size(); ++c)
            board->SetAnalog(static_cast<int>(c), in.analog[c]);
          break;
        case BoardInput::Kind::Encoder:
          board->SetEncoder(in.encoder, in.count);
          break;
      }
    }
    m_boards.push_back(std::move(board));
    m_held.push_back(0);
  }
  return true;
}

// What a machinist would do to a board on the bench, slowed to the eye: a
// lit input walks along pins 1 to 8, analog channel 1 sweeps up and down,
// encoder 1 turns one way and encoder 2 the other.
void DemoBoards::Animate(int passes) {
  const int step = passes / 5;
  // One sweep is 2046 counts, up to 1023 and back: pass 63 gives 1008, pass 64 gives 1024 and so
  // 2046 - 1024 = 1022.
  const int sweep = (passes * 16) % 2046;
  for (std::size_t i = 0; i < m_boards.size(); ++i) {
    const auto& board = m_boards[i];
    const uint64_t held = m_held[i];
    const uint64_t walk = uint64_t{1} << (step % 8);
    // Clicked pins keep the level the board has now, and the walk skips them. Pass 12 has step 2,
    // so pin 3 is lit unless it is held; other unheld pins, preset ones included, go low.
    const uint64_t kept = held != 0 ? board->State().inputs.inputMask & held : 0;
    board->SetInputMask(kept | (walk & ~held));
    board->SetAnalog(1, static_cast<uint16_t>(sweep <= 1023 ? sweep : 2046 - sweep));
    board->SetEncoder(1, passes * 4);
    board->SetEncoder(2, -passes * 2);
  }
}

void DemoBoards::PinClicked(quilexsim::EmulatedBoard& board, int pin, bool high) {
  if (pin < 1 || pin > quilexsim::kPinCount) return;
  board.SetPin(pin, high);
  // XOR, so a second click clears the bit and the next Animate sets the pin's level again.
  for (std::size_t i = 0; i < m_boards.size(); ++i)
    if (m_boards[i].get() == &board) m_held[i] ^= uint64_t{1} << (pin - 1);
}

void DemoBoards::PrintPicture(int passes, const QString& status) const {
  QTextStream out(stdout);
  out << "---- pass " << passes << "  status: " << status << '\n';
  for (const auto& board : m_boards) {
    const quilexsim::BoardState s = board->State();
    out << "board " << s.deviceId << '\n';
    for (const std::string& line : s.lcd)
      out << "  |" << QString::fromLatin1(line.c_str()) << "|\n";
    QString in, outs;
    for (int pin = 1; pin <= quilexsim::kPinCount; ++pin) {
      in += (s.inputs.inputMask >> (pin - 1)) & 1 ? QLatin1Char('1') : QLatin1Char('.');
      // Pins 1 to 32 are bits 0 to 31 of outputsLow; pin 33 is bit 0 of outputsHigh.
      const bool high = pin <= 32 ? ((s.outputsLow >> (pin - 1)) & 1) != 0
                                  : ((s.outputsHigh >> (pin - 33)) & 1) != 0;
      outs += high ? QLatin1Char('1') : QLatin1Char('.');
    }
    out << "  in  " << in << "\n  out " << outs << "\n  enc";
    for (int32_t count : s.inputs.encoder) out << ' ' << count;
    out << '\n';
  }
  out.flush();
}

}  // namespace vexasim
