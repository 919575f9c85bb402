// SPDX-License-Identifier: GPL-2.0-or-later
// The live board page. Two timers on the UI thread: one lets the chooser's
// look at the boards run for kListenForHost while the window stays live, the
// other runs a pass of the test session every kPassMs. The session reads only
// what is queued, so neither ever waits for a board.
#include "config/live_board_page.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/system_hid.h"

namespace quilex::config {

namespace {

// Every pass sends the whole output state again, so a switch, slider or percent changed on the
// page reaches the board at the next pass, about 50 ms later at most while the UI thread is free.
constexpr int kPassMs = 50;
// Collect takes at most 64 reports per board and call, so the look at the boards is cut into short
// ticks: 500 ms of listening gives about 20 of them.
constexpr int kProbeTickMs = 25;
constexpr int kPinsPerRow = 8;
// Rounded up so that a part-filled last row counts: 55 pins give (55 + 7) / 8 = 7 rows, the last
// one holding pins 49 to 55.
constexpr int kPinRows = (kBoardPinCount + kPinsPerRow - 1) / kPinsPerRow;

// Indexed by PWM channel number, so the order must stay that of the session's channels; channel 0
// is the spindle's.
constexpr std::array<const char*, kPwmChannelCount> kPwmNames = {
    "Spindle PWM (pin 22)", "LCD text contrast (pin 21)", "LCD back-light (pin 20)"};

// For display and for comparing with text in the list. The session is opened with the untouched
// bytes of BoardChoice::path, not with this converted text.
QString PathText(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

// Starts in lower case without an article because callers put it into sentences such as "The %1
// was put back". The two-argument arg() fills both places in one step, so a percent sign and digit
// inside a path are not taken for a place to fill.
QString BoardName(const BoardChoice& board) {
  if (!board.deviceId) return QStringLiteral("board at %1").arg(PathText(board.path));
  return QStringLiteral("board with device ID %1 at %2")
      .arg(QString::number(*board.deviceId), PathText(board.path));
}

// The first reason that applies wins: a board that could not be opened also has no ID, and would
// otherwise read as one that does not answer. ProbeDone puts this text after the board's name, so
// each result must also read as the end of a sentence.
QString StateText(const BoardChoice& board) {
  if (!board.problem.empty())
    return QStringLiteral("cannot be opened: %1").arg(QString::fromStdString(board.problem));
  if (board.inUse) return QStringLiteral("in use by a host");
  if (!board.deviceId) return QStringLiteral("does not answer");
  return QStringLiteral("free");
}

// The "lit" property carries the state for PinLit, which then need not read it back out of the
// style sheet; both must be set together.
void Light(QLabel& led, bool on) {
  led.setProperty("lit", on);
  led.setStyleSheet(on ? QStringLiteral("background:#2ecc40;border:1px solid #1a7a26;"
                                        "border-radius:7px;")
                       : QStringLiteral("background:palette(base);border:1px solid "
                                        "palette(mid);border-radius:7px;"));
}

}  // namespace

// An empty platform factory means the system's HID platform. The probe and each later session hold
// a reference to *m_hid, so it has to outlive them. The timers are only set up here; nothing is
// opened or sent until showEvent starts the first look.
LiveBoardPage::LiveBoardPage(SettingsSource settings, QWidget* parent, PlatformFactory platform)
    : QWidget(parent), m_settingsSource(std::move(settings)) {
  setObjectName(QStringLiteral("liveBoardPage"));
  m_hid = platform ? platform() : CreateSystemHidPlatform();
  m_probe = std::make_unique<BoardProbe>(*m_hid);

  auto* layout = new QVBoxLayout(this);
  m_message = new QLabel(this);
  m_message->setWordWrap(true);
  m_message->setObjectName(QStringLiteral("liveMessage"));
  m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_message);
  m_stack = new QStackedWidget(this);
  layout->addWidget(m_stack, 1);
  // The order fixes the stack's indexes: the chooser becomes page 0 and the live view page 1,
  // which ShowChooser and StartTest use as plain numbers.
  BuildChooser();
  BuildLive();

  m_probeTimer.setInterval(kProbeTickMs);
  connect(&m_probeTimer, &QTimer::timeout, this, [this] { ProbeTick(); });
  m_sessionTimer.setInterval(kPassMs);
  connect(&m_sessionTimer, &QTimer::timeout, this, [this] { SessionTick(); });
  // Closing the program puts the board back too, whoever deletes the page.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Leave(); });

  ShowChooser(QString());
}

// The session's destructor still writes its switch-off reports through *m_hid, and the probe's
// closes its handles there, so both are let go here explicitly while the platform exists. Stopping
// the timers first keeps a tick from reaching either of them.
LiveBoardPage::~LiveBoardPage() {
  m_sessionTimer.stop();
  m_probeTimer.stop();
  m_session.reset();  // puts the board back
  m_probe.reset();
}

// Builds the list of boards. The button and a double click both end in TestBoard, which looks
// again before it starts anything, so the rows may be out of date without harm.
void LiveBoardPage::BuildChooser() {
  auto* page = new QWidget(m_stack);
  auto* layout = new QVBoxLayout(page);
  auto* hint = new QLabel(
      QStringLiteral("Choose a connected board to test the settings on it without a host. "
                     "Leaving the test switches its outputs and PWM off and clears its LCD."),
      page);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  m_list = new QTableWidget(0, 3, page);
  m_list->setHorizontalHeaderLabels(
      {QStringLiteral("Device ID"), QStringLiteral("Interface path"), QStringLiteral("State")});
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->verticalHeader()->hide();
  m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  m_list->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  layout->addWidget(m_list, 1);
  auto* buttons = new QHBoxLayout;
  m_refresh = new QPushButton(QStringLiteral("&Refresh"), page);
  m_test = new QPushButton(QStringLiteral("&Test this board"), page);
  buttons->addWidget(m_refresh);
  buttons->addStretch(1);
  buttons->addWidget(m_test);
  layout->addLayout(buttons);
  connect(m_refresh, &QPushButton::clicked, this, [this] { Refresh(); });
  // With nothing selected currentRow() is -1, which TestBoard turns away.
  connect(m_test, &QPushButton::clicked, this, [this] { TestBoard(m_list->currentRow()); });
  connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { TestBoard(row); });
  m_stack->addWidget(page);
}

// Builds the controls once, for the most pins, channels and lines a board can have;
// LayoutForSession then shows or enables those the settings use. The controls outlive each
// session, so every handler that talks to the session checks m_session first.
void LiveBoardPage::BuildLive() {
  auto* scroll = new QScrollArea(m_stack);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* layout = new QVBoxLayout(page);
  m_boardTitle = new QLabel(page);
  m_boardTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_boardTitle);

  auto* columns = new QHBoxLayout;
  layout->addLayout(columns);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 3);
  columns->addLayout(right, 2);

  // Inputs: as the board reports them, no inversion or mapping applied.
  auto* inputs = new QGroupBox(QStringLiteral("Inputs (as the board reports them)"), page);
  auto* inputGrid = new QGridLayout(inputs);
  for (int row = 0; row < kPinRows; ++row) {
    const int first = row * kPinsPerRow + 1;
    // The last row is cut at the board's last pin: row 6 starts at 6 * 8 + 1 = 49 and would run to
    // 56, but ends at 55.
    const int last = std::min(first + kPinsPerRow - 1, kBoardPinCount);
    inputGrid->addWidget(new QLabel(QStringLiteral("%1-%2").arg(first).arg(last), inputs), row, 0);
    for (int pin = first; pin <= last; ++pin) {
      auto* led = new QLabel(inputs);
      led->setFixedSize(14, 14);
      led->setToolTip(QStringLiteral("Pin %1").arg(pin));
      Light(*led, false);
      m_pins[static_cast<std::size_t>(pin - 1)] = led;
      // Column 0 holds the row's pin range, so the first pin of a row goes into column 1.
      inputGrid->addWidget(led, row, 1 + pin - first);
    }
  }
  // The empty column after the lights takes the spare width, which keeps the lights close together
  // when the window is wide.
  inputGrid->setColumnStretch(kPinsPerRow + 1, 1);
  left->addWidget(inputs);

  // Outputs: only the pins the settings make digital outputs.
  auto* outputs = new QGroupBox(QStringLiteral("Outputs (pins the settings make outputs)"), page);
  // Kept as a member because LayoutForSession places the boxes anew for each test.
  m_outputGrid = new QGridLayout(outputs);
  QGridLayout* outputGrid = m_outputGrid;
  for (int pin = 1; pin <= kBoardPinCount; ++pin) {
    auto* box = new QCheckBox(QString::number(pin), outputs);
    box->setToolTip(QStringLiteral("Switch pin %1").arg(pin));
    m_outputs[static_cast<std::size_t>(pin - 1)] = box;
    outputGrid->addWidget(box, (pin - 1) / kPinsPerRow, (pin - 1) % kPinsPerRow);
    // SetOutput only records the state; the next Pass sends it. The toggled signal also comes when
    // code changes the box, which is why LayoutForSession blocks signals while it resets them.
    connect(box, &QCheckBox::toggled, this, [this, pin](bool on) {
      if (m_session) m_session->SetOutput(pin, on);
    });
  }
  m_noOutputs = new QLabel(
      QStringLiteral("No pin is a digital output under these settings (no output range is on)."),
      outputs);
  m_noOutputs->setWordWrap(true);
  // Pin rows use 0 to kPinRows - 1 at most, so this row below them stays free however the boxes
  // are placed.
  outputGrid->addWidget(m_noOutputs, kPinRows, 0, 1, kPinsPerRow);
  left->addWidget(outputs);
  left->addStretch(1);

  auto* counts = new QGroupBox(QStringLiteral("Encoders and analog inputs"), page);
  auto* countForm = new QFormLayout(counts);
  for (int n = 1; n <= kBoardEncoderCount; ++n) {
    auto* value = new QLabel(QStringLiteral("-"), counts);
    m_encoders[static_cast<std::size_t>(n - 1)] = value;
    countForm->addRow(QStringLiteral("Encoder %1:").arg(n), value);
  }
  for (int c = 0; c < kAnalogInputCount; ++c) {
    auto* value = new QLabel(QStringLiteral("-"), counts);
    m_analog[static_cast<std::size_t>(c)] = value;
    countForm->addRow(QStringLiteral("Analog %1:").arg(c + 1), value);
  }
  m_keys = new QLabel(QStringLiteral("-"), counts);
  m_keys->setWordWrap(true);
  countForm->addRow(QStringLiteral("Keys pressed:"), m_keys);
  right->addWidget(counts);

  auto* drive = new QGroupBox(QStringLiteral("Spindle analog output and PWM"), page);
  auto* driveForm = new QFormLayout(drive);
  auto* analogRow = new QHBoxLayout;
  m_analogOut = new QSlider(Qt::Horizontal, drive);
  m_analogOut->setRange(0, kAnalogOutputFullScale);
  m_analogOutValue = new QLabel(QStringLiteral("0"), drive);
  // Room for five digits from the start, so the slider does not change its length while the number
  // grows.
  m_analogOutValue->setMinimumWidth(m_analogOutValue->fontMetrics().horizontalAdvance("00000"));
  analogRow->addWidget(m_analogOut, 1);
  analogRow->addWidget(m_analogOutValue);
  driveForm->addRow(QStringLiteral("Analog out (pin 43):"), analogRow);
  // This handler also keeps the number beside the slider up to date, so code that moves the slider
  // with its signals blocked must set the number itself.
  connect(m_analogOut, &QSlider::valueChanged, this, [this](int level) {
    m_analogOutValue->setNum(level);
    if (m_session) m_session->SetAnalogOutput(static_cast<uint16_t>(level));
  });
  for (int c = 0; c < kPwmChannelCount; ++c) {
    auto* spin = new QSpinBox(drive);
    spin->setRange(0, 100);
    spin->setSuffix(QStringLiteral(" %"));
    m_pwm[static_cast<std::size_t>(c)] = spin;
    driveForm->addRow(QStringLiteral("%1:").arg(kPwmNames[static_cast<std::size_t>(c)]), spin);
    connect(spin, &QSpinBox::valueChanged, this, [this, c](int percent) {
      if (m_session) m_session->SetPwmPercent(c, percent);
    });
  }
  right->addWidget(drive);

  auto* lcd = new QGroupBox(QStringLiteral("LCD"), page);
  auto* lcdLayout = new QVBoxLayout(lcd);
  m_lcdNote = new QLabel(lcd);
  m_lcdNote->setWordWrap(true);
  lcdLayout->addWidget(m_lcdNote);
  for (int line = 1; line <= kLcdMaxLines; ++line) {
    auto* edit = new QLineEdit(lcd);
    // The widest a line may ever be; LayoutForSession narrows it to the columns of the display in
    // the settings.
    edit->setMaxLength(static_cast<int>(kLcdTextMax));
    edit->setPlaceholderText(QStringLiteral("Line %1").arg(line));
    m_lcdLines[static_cast<std::size_t>(line - 1)] = edit;
    lcdLayout->addWidget(edit);
    // The button is created after this loop. That works because the handler reads m_lcdSend when
    // Return is pressed, not when it is connected. Going through click() also means that a
    // disabled button sends nothing.
    connect(edit, &QLineEdit::returnPressed, this, [this] { m_lcdSend->click(); });
  }
  m_lcdSend = new QPushButton(QStringLiteral("&Send to LCD"), lcd);
  lcdLayout->addWidget(m_lcdSend, 0, Qt::AlignRight);
  connect(m_lcdSend, &QPushButton::clicked, this, [this] {
    if (!m_session) return;
    std::vector<std::string> lines;
    // Every field is taken, hidden and disabled ones too, so that position in the list stays equal
    // to line number; the session writes only as many lines as its model has. Text sent twice
    // before a pass goes out once, as the later version.
    for (QLineEdit* edit : m_lcdLines) lines.push_back(edit->text().toStdString());
    m_session->SetLcdText(std::move(lines));
  });
  right->addWidget(lcd);
  right->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  m_leave = new QPushButton(QStringLiteral("&Leave the test (put the board back)"), page);
  bottom->addWidget(m_leave);
  layout->addLayout(bottom);
  connect(m_leave, &QPushButton::clicked, this, [this] { Leave(); });

  scroll->setWidget(page);
  m_stack->addWidget(scroll);
}

QString LiveBoardPage::Message() const { return m_message->text(); }

// Reads what the page shows, not the session. Pins count from 1; a number outside the board gives
// false, the same as an unlit pin.
bool LiveBoardPage::PinLit(int pin) const {
  if (pin < 1 || pin > kBoardPinCount) return false;
  return m_pins[static_cast<std::size_t>(pin - 1)]->property("lit").toBool();
}

// Null only for a pin number outside the board. A pin that is not an output still has its box,
// which LayoutForSession hides.
QCheckBox* LiveBoardPage::OutputSwitch(int pin) const {
  if (pin < 1 || pin > kBoardPinCount) return nullptr;
  return m_outputs[static_cast<std::size_t>(pin - 1)];
}

QString LiveBoardPage::EncoderText(int encoder) const {
  if (encoder < 1 || encoder > kBoardEncoderCount) return {};
  return m_encoders[static_cast<std::size_t>(encoder - 1)]->text();
}

// Channels count from 0 here, while encoders and the labels on the page count from 1: channel 0 is
// the row "Analog 1".
QString LiveBoardPage::AnalogText(int channel) const {
  if (channel < 0 || channel >= kAnalogInputCount) return {};
  return m_analog[static_cast<std::size_t>(channel)]->text();
}

QString LiveBoardPage::KeysText() const { return m_keys->text(); }

// Lines count from 1. A line beyond the display's still returns its field, hidden or disabled.
QLineEdit* LiveBoardPage::LcdLine(int line) const {
  if (line < 1 || line > kLcdMaxLines) return nullptr;
  return m_lcdLines[static_cast<std::size_t>(line - 1)];
}

QSpinBox* LiveBoardPage::PwmPercent(int channel) const {
  if (channel < 0 || channel >= kPwmChannelCount) return nullptr;
  return m_pwm[static_cast<std::size_t>(channel)];
}

// A spontaneous event comes from the window system, as when a minimised window is restored; it
// starts no new look. Switching to this tab is not spontaneous and does.
void LiveBoardPage::showEvent(QShowEvent* event) {
  // Boards are looked at only once the page is seen: opening the program to
  // edit settings sends nothing to any board.
  if (!event->spontaneous() && !m_session) Refresh();
  QWidget::showEvent(event);
}

// Changing to another tab or hiding the window from the program ends the test. Minimising is
// spontaneous, so the test goes on through it.
void LiveBoardPage::hideEvent(QHideEvent* event) {
  // A page that is no longer seen does not keep driving the board.
  if (!event->spontaneous()) Leave();
  QWidget::hideEvent(event);
}

// Begin throws away the candidates of a look that is still running, along with the replies counted
// so far, so a second call during one does nothing. TestBoard relies on this: a request made
// meanwhile is served when the running look ends.
void LiveBoardPage::Refresh() {
  if (m_probing) return;
  m_probing = true;
  m_refresh->setEnabled(false);
  m_test->setEnabled(false);
  m_probe->Begin();
  // Started after Begin, so the time spent opening the boards is not taken from the time spent
  // listening.
  m_probeClock.start();
  m_probeTimer.start();
}

// Collects before it checks the clock, so what arrived up to the last tick still counts. The look
// ends at the first tick at or after 500 ms.
void LiveBoardPage::ProbeTick() {
  m_probe->Collect();
  if (m_probeClock.elapsed() >= kListenForHost.count()) ProbeDone();
}

// Ends a look: shows the list, then carries out a test that was waiting for it. Finish closes the
// probe's handles first, so a session started below opens its board after the probe has let go of
// it.
void LiveBoardPage::ProbeDone() {
  m_probeTimer.stop();
  m_boards = m_probe->Finish();
  m_probing = false;
  m_refresh->setEnabled(true);
  m_test->setEnabled(true);

  // The selection is remembered by path because a board that came or went shifts the rows. It has
  // to be read before setRowCount, which deletes the items of rows that fall away.
  const QString previous =
      m_list->currentRow() >= 0 && m_list->item(m_list->currentRow(), 1) != nullptr
          ? m_list->item(m_list->currentRow(), 1)->text()
          : QString();
  m_list->setRowCount(static_cast<int>(m_boards.size()));
  // Without a match for the earlier path the first board is selected; -1 stands for an empty list.
  int select = m_boards.empty() ? -1 : 0;
  for (std::size_t i = 0; i < m_boards.size(); ++i) {
    const BoardChoice& b = m_boards[i];
    const int row = static_cast<int>(i);
    m_list->setItem(
        row, 0,
        new QTableWidgetItem(b.deviceId ? QString::number(*b.deviceId) : QStringLiteral("-")));
    m_list->setItem(row, 1, new QTableWidgetItem(PathText(b.path)));
    m_list->setItem(row, 2, new QTableWidgetItem(StateText(b)));
    if (PathText(b.path) == previous) select = row;
  }
  if (select >= 0) m_list->selectRow(select);

  if (m_testAfterProbe) {
    const std::string path = *m_testAfterProbe;
    // The request is used up before the outcome is known, so a board that is gone or busy is not
    // tried again by the next Refresh.
    m_testAfterProbe.reset();
    // The decision rests on this fresh look, not on the row the user clicked: a host started since
    // the list was last shown is noticed here, before any set-up is sent.
    const auto it = std::find_if(m_boards.begin(), m_boards.end(),
                                 [&](const BoardChoice& b) { return b.path == path; });
    if (it == m_boards.end()) {
      ShowChooser(QStringLiteral("The board at %1 is no longer connected.").arg(PathText(path)));
    } else if (it->inUse) {
      ShowChooser(QStringLiteral("The %1 is in use by a host, which polls it: stop the host "
                                 "first. The board was left alone (only its ID was asked).")
                      .arg(BoardName(*it)));
    } else if (!it->problem.empty() || !it->deviceId) {
      // The tests above leave only a problem or a missing ID, so StateText cannot say "free" here;
      // the result reads, for example, "The board at P does not answer."
      ShowChooser(QStringLiteral("The %1 %2.").arg(BoardName(*it), StateText(*it)));
    } else {
      StartTest(*it);
    }
    // Each branch has set its own message, which the text for an empty list must not replace.
    return;
  }
  // When boards are found the message is left alone, so the reason a test ended stays readable
  // after the refresh that follows it.
  if (m_boards.empty()) {
    QString text = QStringLiteral("No board is connected.");
    if (!m_probe->EnumerationProblem().empty())
      text += QStringLiteral(" ") + QString::fromStdString(m_probe->EnumerationProblem());
    m_message->setText(text);
  }
}

// Only notes the wish and starts a look; ProbeDone starts the test. The path is kept, not the row,
// because m_boards is replaced in between. A double click can arrive while a look is running:
// Refresh then returns at once and that look answers the request.
void LiveBoardPage::TestBoard(int row) {
  if (m_session || row < 0 || row >= static_cast<int>(m_boards.size())) return;
  m_testAfterProbe = m_boards[static_cast<std::size_t>(row)].path;
  m_message->setText(QStringLiteral("Looking at the %1...")
                         .arg(BoardName(m_boards[static_cast<std::size_t>(row)])));
  Refresh();
}

// Asks for the settings at this moment and hands them to the session, which works on its own copy.
// The session also copies the board, so a later look may replace m_boards during the test.
void LiveBoardPage::StartTest(const BoardChoice& board) {
  m_session = std::make_unique<LiveBoardSession>(*m_hid, m_settingsSource(), board);
  if (m_session->Start() != LiveBoardSession::State::Running) {
    QString text = QStringLiteral("The %1 did not answer as that board.").arg(BoardName(board));
    // The problems belong to the session, so they are gathered before it is reset.
    for (const std::string& problem : m_session->Problems())
      text += QStringLiteral(" ") + QString::fromStdString(problem);
    m_session.reset();
    ShowChooser(text);
    return;
  }
  // Needs the model, which Start fills only when it ends in Running; done before the page is
  // switched so that the controls of an earlier test are not shown.
  LayoutForSession();
  m_stack->setCurrentIndex(1);
  m_message->setText(
      QStringLiteral("The set-up at connect went out with the settings being "
                     "edited; settings changed from now on are used at the next "
                     "test."));
  m_sessionTimer.start();
}

// Fits the controls to the session's model and resets their values. Signals are blocked
// throughout, so that none of these changes is passed to the session as if the user had made it.
void LiveBoardPage::LayoutForSession() {
  const BoardModel& model = m_session->Model();
  const PluginSettings& settings = m_session->Settings();
  m_boardTitle->setText(
      QStringLiteral("<b>Testing the %1</b>").arg(BoardName(m_session->Board()).toHtmlEscaped()));
  // The output pins in order, eight to a row, without gaps for the others.
  int shown = 0;
  for (int pin = 1; pin <= kBoardPinCount; ++pin) {
    const auto i = static_cast<std::size_t>(pin - 1);
    QCheckBox* box = m_outputs[i];
    const QSignalBlocker block(box);
    box->setChecked(false);
    // Taken out of the old cell first, since the same box may move to another one. With pins 17 to
    // 25 as the outputs, 17 to 24 fill row 0 and pin 25, with shown at 8, goes to row 1, column 0.
    m_outputGrid->removeWidget(box);
    box->setVisible(model.output[i]);
    if (!model.output[i]) continue;
    m_outputGrid->addWidget(box, shown / kPinsPerRow, shown % kPinsPerRow);
    ++shown;
  }
  m_noOutputs->setVisible(shown == 0);
  for (int n = 1; n <= kBoardEncoderCount; ++n) {
    QLabel* label = m_encoders[static_cast<std::size_t>(n - 1)];
    label->setText(QStringLiteral("-"));
    // An entry of 0 in QuilexEnc greys the count out, but ShowInputs still updates it with each
    // encoder reply.
    label->setEnabled(settings.QuilexEnc[static_cast<std::size_t>(n - 1)] != 0);
    label->setToolTip(label->isEnabled() ? QString() : QStringLiteral("Not used by the settings"));
  }
  for (QLabel* label : m_analog) label->setText(QStringLiteral("-"));
  m_keys->setText(model.keyboard ? QStringLiteral("-")
                                 : QStringLiteral("the settings use no matrix keyboard"));
  m_keys->setEnabled(model.keyboard);
  {
    const QSignalBlocker block(m_analogOut);
    m_analogOut->setValue(0);
    // Set by hand because the blocked signal does not reach the handler that normally writes it.
    m_analogOutValue->setNum(0);
  }
  m_analogOut->setEnabled(model.spindleAnalog);
  m_analogOut->setToolTip(model.spindleAnalog
                              ? QString()
                              : QStringLiteral("Pin 43 is not the spindle's analog output"));
  for (int c = 0; c < kPwmChannelCount; ++c) {
    QSpinBox* spin = m_pwm[static_cast<std::size_t>(c)];
    const QSignalBlocker block(spin);
    spin->setEnabled(model.pwm.Enabled(c));
    // An enabled channel starts from the duty in the settings, except the spindle's, which Start
    // sets to 0. The division drops fractions: a duty of 2.5 times kDutyPerPercent shows as 2 %.
    // Because the signal is blocked the session keeps the exact duty until the user changes the
    // field.
    spin->setValue(static_cast<int>(m_session->PwmDuty(c) / kDutyPerPercent));
  }
  for (int line = 1; line <= kLcdMaxLines; ++line) {
    QLineEdit* edit = m_lcdLines[static_cast<std::size_t>(line - 1)];
    // One field stays visible, though disabled, when the settings give no line, so the group does
    // not look empty.
    edit->setVisible(line <= std::max(model.lcdLines, 1));
    edit->setEnabled(model.lcd && line <= model.lcdLines);
    // Held to at least 1 for settings without columns and to kLcdTextMax at most. Text left from
    // an earlier test is cut if the display is now narrower.
    edit->setMaxLength(std::clamp(model.lcdColumns, 1, static_cast<int>(kLcdTextMax)));
  }
  m_lcdSend->setEnabled(model.lcd && model.lcdLines > 0);
  // Three cases: no LCD at all, an LCD whose row count gives no line to write, and a usable one.
  // The middle case also has its fields and button disabled above.
  if (!model.lcd)
    m_lcdNote->setText(QStringLiteral("The settings do not use an LCD."));
  else if (model.lcdLines == 0)
    m_lcdNote->setText(
        QStringLiteral("%1 rows: the plug-in writes no line for this count.").arg(model.lcdRows));
  else
    m_lcdNote->setText(QStringLiteral("%1 x %2 characters; the text replaces what is shown.")
                           .arg(model.lcdRows)
                           .arg(model.lcdColumns));
}

// One pass of the test. From a running session Pass returns Running, InUse or Vanished; in the
// last two the session has already dropped its link, so destroying it here sends nothing to the
// board, unlike Leave.
void LiveBoardPage::SessionTick() {
  if (!m_session) return;
  const LiveBoardSession::State state = m_session->Pass();
  if (state == LiveBoardSession::State::Running) {
    ShowInputs();
    return;
  }
  // Copied out before the reset, because Board() refers into the session.
  const QString name = BoardName(m_session->Board());
  m_sessionTimer.stop();
  m_session.reset();
  if (state == LiveBoardSession::State::InUse)
    ShowChooser(QStringLiteral("The %1 is now in use by a host, which polls it: the test "
                               "stopped and left the board to it.")
                    .arg(name));
  else
    ShowChooser(QStringLiteral("The %1 has gone (unplugged, or it stopped answering).").arg(name));
  // Comes after the reset so that the new look finds the session gone; the list then shows whether
  // the board is still there or in use.
  Refresh();
}

// Shows the latest values the session holds, new or not. Input and encoder replies arrive
// separately, so each has its own flag, and its fields keep their "-" until the first such reply.
void LiveBoardPage::ShowInputs() {
  const LiveInputs& inputs = m_session->Inputs();
  if (inputs.haveInputs) {
    // Pin p is bit p - 1 of a 64-bit word: pin 1 is bit 0 and pin 33 is bit 32.
    for (int pin = 1; pin <= kBoardPinCount; ++pin)
      Light(*m_pins[static_cast<std::size_t>(pin - 1)], ((inputs.pins >> (pin - 1)) & 1U) != 0);
    const bool spindle = m_session->Model().spindleAnalog;
    for (int c = 0; c < kAnalogInputCount; ++c) {
      // The channel that shares pin 43 with the spindle output has no input value to show while
      // the settings use it as an output, so a text stands in place of a number.
      m_analog[static_cast<std::size_t>(c)]->setText(
          AnalogChannelIsInput(c, spindle)
              ? QString::number(inputs.analog[static_cast<std::size_t>(c)])
              : QStringLiteral("pin 43 is the spindle output"));
    }
    const BoardModel& model = m_session->Model();
    if (model.keyboard) {
      // Row and column as the keyboard's settings count them, from 1.
      QStringList pressed;
      for (int r = 0; r < KeyboardLinesRead(model.keyboardRows); ++r) {
        for (int c = 0; c < KeyboardLinesRead(model.keyboardColumns); ++c) {
          // Bits and rows count from 0, the text from 1: bit 4 of keyRows[2] reads "row 3 column
          // 5".
          if (((inputs.keyRows[static_cast<std::size_t>(r)] >> c) & 1U) != 0)
            pressed << QStringLiteral("row %1 column %2").arg(r + 1).arg(c + 1);
        }
      }
      m_keys->setText(pressed.isEmpty() ? QStringLiteral("none") : pressed.join(", "));
    }
  }
  if (inputs.haveEncoders) {
    for (int n = 1; n <= kBoardEncoderCount; ++n)
      m_encoders[static_cast<std::size_t>(n - 1)]->setNum(
          inputs.encoders[static_cast<std::size_t>(n - 1)]);
  }
}

// The message label sits above the stack, so the text set here stays until something replaces it,
// whichever page is in front.
void LiveBoardPage::ShowChooser(const QString& message) {
  m_stack->setCurrentIndex(0);
  m_message->setText(message);
}

// Called by the button, on hiding and at the program's end, so it must also work without a
// session. It then only cancels a waiting test: a look in progress still finishes and fills the
// list, but starts nothing. The message is left as it was.
void LiveBoardPage::Leave() {
  const bool wasTesting = m_session != nullptr;
  m_sessionTimer.stop();
  m_testAfterProbe.reset();
  if (!wasTesting) return;
  const QString name = BoardName(m_session->Board());
  m_session.reset();  // puts the board back
  ShowChooser(QStringLiteral("The %1 was put back: outputs off, analog output 0, PWM off, "
                             "LCD cleared.")
                  .arg(name));
}

}  // namespace quilex::config
