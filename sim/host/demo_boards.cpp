// SPDX-License-Identifier: GPL-2.0-or-later
// vexa-sim's emulated boards: start-up with presets, animation, terminal picture.
#include "sim/host/demo_boards.h"

#include <QDir>
#include <QTextStream>

#include "sim/device/emulated_board.h"

namespace vexasim {

DemoBoards::DemoBoards() = default;
DemoBoards::~DemoBoards() = default;

std::vector<quilexsim::EmulatedBoard*> DemoBoards::Boards() const {
  std::vector<quilexsim::EmulatedBoard*> boards;
  for (const auto& board : m_boards) boards.push_back(board.get());
  return boards;
}

void DemoBoards::Stop() { m_boards.clear(); }

bool DemoBoards::Start(const QVector<int>& ids, const QString& traceDir,
                       const std::vector<BoardInput>& presets) {
  QTextStream err(stderr);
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
      err << "vexa-sim: cannot start the emulated board " << id << Qt::endl;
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
  }
  return true;
}

// What a machinist would do to a board on the bench, slowed to the eye: a
// lit input walks along pins 1 to 8, analog channel 1 sweeps up and down,
// encoder 1 turns one way and encoder 2 the other.
void DemoBoards::Animate(int passes) {
  const int step = passes / 5;
  const int sweep = (passes * 16) % 2046;
  for (const auto& board : m_boards) {
    board->SetInputMask(uint64_t{1} << (step % 8));
    board->SetAnalog(1, static_cast<uint16_t>(sweep <= 1023 ? sweep : 2046 - sweep));
    board->SetEncoder(1, passes * 4);
    board->SetEncoder(2, -passes * 2);
  }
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
