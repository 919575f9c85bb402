// SPDX-License-Identifier: GPL-2.0-or-later
// The host window's views against the real host state and an emulated board
// on a private bus: edits reach the engine block, clicks reach the board, and
// what the plug-in or the board changed shows after a refresh.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <memory>
#include <string>

#include "device/reports.h"
#include "sdk/vexa_plugin.h"
#include "sim/device/emulated_board.h"
#include "sim/host/demo_boards.h"
#include "sim/host/gui/board_panel.h"
#include "sim/host/gui/host_gui.h"
#include "sim/host/gui/table_models.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"
#include "tests/sim/bus_test_support.h"

using vexasim::BoardPanel;
using vexasim::SignalTableModel;

// Runs the host window over a HostState and a started emulated board and checks both directions:
// edits and clicks on widgets are read back from the engine block or the board, and bytes or
// reports written underneath are read back from the models and widgets. For the second direction
// the tests call RefreshHost for the host's tables, or Refresh on a board's panel, before they
// look. init builds state, window, board and views anew and cleanup takes them down, so the tests
// share only the temporary directory. Reports reach the board through SendToBoard, which returns
// once they are counted.
class HostGuiTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls these slots by name: this one once before the tests, init and cleanup around each
  // test function and each of its data rows, and a slot ending in _data to fill the table of its
  // namesake.
  void initTestCase();
  void init();
  void cleanup();
  void signalEditsReachTheBlock_data();
  void signalEditsReachTheBlock();
  void signalEditThroughTheViewEditor();
  void pluginWritesShowAfterRefresh();
  void pinClicksDriveTheBoardInputs();
  void panelControlsSetTheBoardState();
  void writtenLabelAppearsInTheFilteredView();
  void lcdShowsTheBoardsLines();
  void demoLeavesAClickedPinAsClicked();
  void helpMenuShowsTheAboutBox();
  void windowFitsTheScreenWithItsFrame();
  void tintedRowsStayReadable_data();
  void tintedRowsStayReadable();

 private:
  // Sends reports to the board as the plug-in would (write access) and waits
  // until the board has taken them.
  void SendToBoard(const std::vector<quilex::HidBuffer>& messages);

  // As the first member it is destroyed last, and it removes the directory that holds the board's
  // bus folder.
  QTemporaryDir m_runtime;
  std::unique_ptr<vexasim::HostState> m_state;
  // Declared before the board, so plain member destruction would delete the board first; cleanup
  // therefore resets both by hand in the other order.
  std::unique_ptr<vexasim::HostMainWindow> m_window;
  std::unique_ptr<quilexsim::EmulatedBoard> m_board;
  vexasim::HostGui* m_gui = nullptr;  // child of the window
};

void HostGuiTest::initTestCase() {
  // A failure here makes QtTest skip the tests, so none runs without its private directory.
  QVERIFY(m_runtime.isValid());
  // Any bus lookup that ignores the board's own directory still stays private.
  qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
}

void HostGuiTest::init() {
  m_state = std::make_unique<vexasim::HostState>();
  m_window = std::make_unique<vexasim::HostMainWindow>();
  quilexsim::BoardOptions options;
  options.deviceId = 3;
  options.busDir = (m_runtime.path() + QStringLiteral("/vhid")).toStdString();
  m_board = std::make_unique<quilexsim::EmulatedBoard>(options);
  QVERIFY(m_board->Start());
  // The window owns the views, while the state and the board are only lent to them and must
  // outlive the window.
  m_gui = new vexasim::HostGui(*m_window, *m_state, {m_board.get()});
  m_window->show();
  // The clicks and the image grabs need a window that is really shown.
  QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void HostGuiTest::cleanup() {
  m_window.reset();  // deletes the views before the board they read
  // The views went with the window, so the pointer is cleared rather than left dangling.
  m_gui = nullptr;
  m_board.reset();
  m_state.reset();
}

void HostGuiTest::SendToBoard(const std::vector<quilex::HidBuffer>& messages) {
  // Taken before the first send, because the board counts on its own thread; a later reading could
  // already include some of these reports and make the wait below too long.
  const int before = m_board->TotalReports();
  quilexsim::testing::RawClient client(m_board->InterfacePath(), 3);
  QVERIFY(client.Connected());
  // A failed check returns from this helper only: the calling test is marked as failed but runs
  // on.
  for (const quilex::HidBuffer& m : messages) QVERIFY(client.Send(m.data(), m.size()));
  QVERIFY(m_board->WaitForReports(before + int(messages.size()), 2000));
}

// Each row names one cell, the value and role given to setData, whether the model must take it,
// and the byte that must then stand in the block. A refused edit expects 0, the byte's starting
// value.
void HostGuiTest::signalEditsReachTheBlock_data() {
  QTest::addColumn<bool>("inputs");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("role");
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("fieldOffset");
  QTest::addColumn<int>("expectedByte");  // the field afterwards (starts at 0)

  const int edit = Qt::EditRole, check = Qt::CheckStateRole;
  // Qt::Checked has the value 2, while the rows expect a byte of 1, so a model that stored the raw
  // check state would fail.
  const QVariant checked = int(Qt::Checked);
  QTest::newRow("input pin") << true << 3 << int(SignalTableModel::kPin) << edit << QVariant(40)
                             << true << int(vexa::kInputPin) << 40;
  // Port -1 is the byte 0xFF, since the test reads the table as unsigned bytes.
  QTest::newRow("input port, negative") << true << 52 << int(SignalTableModel::kPort) << edit
                                        << QVariant(-1) << true << int(vexa::kInputPort) << 0xFF;
  QTest::newRow("input active") << true << 0 << int(SignalTableModel::kActive) << check << checked
                                << true << int(vexa::kInputActive) << 1;
  QTest::newRow("input active-low") << true << 17 << int(SignalTableModel::kActiveLow) << check
                                    << checked << true << int(vexa::kInputActiveLow) << 1;
  // An input's activated flag cannot be edited, while the same column of an output can, as a later
  // row shows.
  QTest::newRow("input activated is the plug-in's")
      << true << 5 << int(SignalTableModel::kActivated) << check << checked << false
      << int(vexa::kInputActivated) << 0;
  // 200 does not fit a signed byte, whose top is 127; it must be refused, not wrapped to -56.
  QTest::newRow("pin beyond a signed byte") << true << 2 << int(SignalTableModel::kPin) << edit
                                            << QVariant(200) << false << int(vexa::kInputPin) << 0;
  QTest::newRow("pin that is no number")
      << false << 2 << int(SignalTableModel::kPin) << edit << QVariant(QStringLiteral("x")) << false
      << int(vexa::kOutputPin) << 0;
  QTest::newRow("output activated") << false << 29 << int(SignalTableModel::kActivated) << check
                                    << checked << true << int(vexa::kOutputActivated) << 1;
  QTest::newRow("output port") << false << 1 << int(SignalTableModel::kPort) << edit << QVariant(10)
                               << true << int(vexa::kOutputPort) << 10;
}

void HostGuiTest::signalEditsReachTheBlock() {
  QFETCH(bool, inputs);
  QFETCH(int, row);
  QFETCH(int, column);
  QFETCH(int, role);
  QFETCH(QVariant, value);
  QFETCH(bool, accepted);
  QFETCH(int, fieldOffset);
  QFETCH(int, expectedByte);
  SignalTableModel* model = inputs ? m_gui->InputSignals() : m_gui->OutputSignals();
  void* engine = m_state->blocks.Engine();
  const int stride = inputs ? int(vexa::kInputSignalStride) : int(vexa::kOutputSignalStride);
  // Both tables are addressed from entry 0, so a field lies at row * stride + fieldOffset, and the
  // loop below can walk the table as one run of bytes.
  unsigned char* table = inputs ? vexa::InputSignalAt(engine, 0) : vexa::OutputSignalAt(engine, 0);

  QCOMPARE(model->setData(model->index(row, column), value, role), accepted);
  QCOMPARE(int(table[row * stride + fieldOffset]), expectedByte);
  // Nothing else of the table moved.
  const int entries = inputs ? vexa::kInputSignalCount : vexa::kOutputSignalCount;
  // The bytes are unsigned, so their sum is 0 only if each one is 0; nothing can cancel out. This
  // relies on init giving every row a zeroed block.
  int others = 0;
  for (int i = 0; i < entries * stride; ++i)
    if (i != row * stride + fieldOffset) others += table[i];
  QCOMPARE(others, 0);
}

// Takes the user's path through the delegate's spin box, where the table test above calls setData
// directly.
void HostGuiTest::signalEditThroughTheViewEditor() {
  auto* view = m_window->findChild<QTableView*>(QStringLiteral("outputSignals"));
  QVERIFY(view);
  auto* tabs = m_window->findChild<QTabWidget*>();
  QVERIFY(tabs);
  // A tab widget shows only its current page, so the table is brought to the front before its
  // editor opens.
  tabs->setCurrentWidget(view);
  const QModelIndex pin = view->model()->index(7, SignalTableModel::kPin);
  view->setCurrentIndex(pin);
  view->edit(pin);
  // The search goes through all descendants, which matters because the editor is a child of the
  // view's viewport, not of the view itself.
  auto* editor = view->findChild<QSpinBox*>();
  QVERIFY(editor);
  editor->setValue(33);
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits on the next turn of the event loop.
  QTRY_COMPARE(vexa::LoadI8(vexa::OutputSignalAt(m_state->blocks.Engine(), 7) + vexa::kOutputPin),
               33);
}

void HostGuiTest::pluginWritesShowAfterRefresh() {
  SignalTableModel* model = m_gui->InputSignals();
  // The spy is attached before the first refresh, so that a needless signal from it would be
  // counted.
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  m_gui->RefreshHost();
  QCOMPARE(changed.count(), 0);  // nothing moved, nothing repainted

  // The plug-in's write into the activated byte of input 12.
  vexa::StoreU8(vexa::InputSignalAt(m_state->blocks.Engine(), 12) + vexa::kInputActivated, 1);
  m_gui->RefreshHost();
  // One changed byte must give one signal whose top-left index, its first argument, lies in row
  // 12; a model that reported the whole table would name row 0.
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 12);
  QCOMPARE(model->index(12, SignalTableModel::kActivated).data(Qt::CheckStateRole).toInt(),
           int(Qt::Checked));

  vexa::StoreI32(vexa::EncoderAt(m_state->blocks.Engine(), 4) + vexa::kEncoderCountField, -1234);
  m_gui->RefreshHost();
  QCOMPARE(m_gui->Encoders()->index(4, vexasim::EncoderTableModel::kCount).data().toInt(), -1234);
}

// Panel pins count from 1, while the report builders and the masks count from 0: panel pin 5 is
// pin function 4 and output bit 4.
void HostGuiTest::pinClicksDriveTheBoardInputs() {
  BoardPanel* panel = m_gui->Panels().at(0);
  // Pin 5 becomes an output and is driven high, as the plug-in's set-up and
  // output masks would do.
  SendToBoard({quilex::FrameShort(quilex::BuildPinFunction(4, quilex::kPinFunctionOutput)),
               quilex::FrameShort(quilex::BuildDigitalOutputsLow(1u << 4))});
  panel->Refresh();
  QCOMPARE(panel->RoleOf(5), BoardPanel::PinRole::Output);

  struct Click {
    int pin;
    uint64_t maskAfter;
  };
  // The clicks build on one another, with pin n at bit n - 1: 7 sets bit 6, 40 adds bit 39, the
  // second click on 7 clears bit 6 again, 5 changes nothing and 55 adds bit 54.
  const Click clicks[] = {{7, 1ull << 6},
                          {40, (1ull << 6) | (1ull << 39)},
                          {7, 1ull << 39},
                          {5, 1ull << 39},  // an output: the inputs stay as they are
                          {55, (1ull << 39) | (1ull << 54)}};
  for (const Click& c : clicks) {
    QTest::mouseClick(panel->PinButton(c.pin), Qt::LeftButton);
    // Read without waiting: a click must have changed the board by the time mouseClick returns.
    QCOMPARE(m_board->State().inputs.inputMask, c.maskAfter);
  }
  // Pins set on the board from elsewhere show as pressed inputs.
  m_board->SetPin(40, false);
  // Pin 40 was left high by the clicks and pin 9 low, so the refresh has to move one button each
  // way.
  m_board->SetPin(9, true);
  panel->Refresh();
  QVERIFY(panel->PinButton(9)->isChecked());
  QVERIFY(!panel->PinButton(40)->isChecked());
  // Pin 5 is an output and pin 6 was never set up, so the style has to tell them apart.
  QVERIFY(panel->PinButton(5)->styleSheet() != panel->PinButton(6)->styleSheet());
}

void HostGuiTest::panelControlsSetTheBoardState() {
  BoardPanel* panel = m_gui->Panels().at(0);
  // Sliders and keys are numbered from 0 but encoders from 1: slider 2 lands in analog[2], and
  // spin box 7 in encoder[6], the last one.
  panel->AnalogSlider(2)->setValue(700);
  panel->EncoderSpin(7)->setValue(-4200);
  QTest::mouseClick(panel->Key(2, 3), Qt::LeftButton);
  QTest::mouseClick(panel->Key(2, 7), Qt::LeftButton);
  QTest::mouseClick(panel->Key(0, 0), Qt::LeftButton);
  QTest::mouseClick(panel->Key(0, 0), Qt::LeftButton);  // released again
  const quilexsim::InputState in = m_board->State().inputs;
  QCOMPARE(in.analog, (std::array<uint16_t, 4>{0, 0, 700, 0}));
  QCOMPARE(in.encoder, (std::array<int32_t, 7>{0, 0, 0, 0, 0, 0, -4200}));
  // Each row is a byte with column c at bit c: columns 3 and 7 of row 2 give 0x08 + 0x80 = 0x88.
  // Key (0, 0) was clicked twice and is back at 0.
  QCOMPARE(in.keyRows, (std::array<uint8_t, 8>{0, 0, 0x88, 0, 0, 0, 0, 0}));

  // A key matrix set-up of 2 rows x 3 columns leaves only those keys to press.
  const std::array<uint8_t, 8> rowPins{1, 2}, columnPins{3, 4, 5};
  SendToBoard({quilex::FrameLong(quilex::BuildMatrixKeyboardSetup(2, 3, rowPins, columnPins),
                                 quilex::kMatrixKeyboardLength)});
  panel->Refresh();
  // With 2 rows and 3 columns, (1, 2) is the last key inside the matrix, (2, 0) the first row
  // outside it and (0, 3) the first column outside it.
  QVERIFY(panel->Key(1, 2)->isEnabled());
  QVERIFY(!panel->Key(2, 0)->isEnabled());
  QVERIFY(!panel->Key(0, 3)->isEnabled());

  QTest::mouseClick(panel->UnplugButton(), Qt::LeftButton);
  QVERIFY(!m_board->Plugged());
  QVERIFY(!panel->UnplugButton()->isEnabled());
  QTest::mouseClick(panel->PlugButton(), Qt::LeftButton);
  QVERIFY(m_board->Plugged());
}

void HostGuiTest::writtenLabelAppearsInTheFilteredView() {
  void* planner = m_state->blocks.Planner();
  // One LED, one DRO and two labels make the four rows that the unfiltered view must show at the
  // end. LED and label share the number 57 on purpose, for the filter by number.
  m_state->leds[57] = true;
  m_state->dros[99] = 0.5;
  *vexa::UserLabel(planner, 57) = "FEED 45%";
  *vexa::UserLabel(planner, 101) = "X 12.500";
  // The labels are written through a bare pointer, so the state is told about the writes before
  // the refresh that should show them.
  m_state->NoteLabelWrites();
  m_gui->RefreshHost();

  QLineEdit* filter = m_gui->ValueFilter();
  QAbstractItemModel* shown = m_gui->FilteredValues();
  // Typed in lower case while the label holds "FEED", so the match must ignore case.
  QTest::keyClicks(filter, QStringLiteral("feed"));
  QCOMPARE(shown->rowCount(), 1);
  QCOMPARE(shown->index(0, vexasim::HostValuesModel::kKind).data().toString(),
           QStringLiteral("Label"));
  QCOMPARE(shown->index(0, vexasim::HostValuesModel::kNumber).data().toInt(), 57);
  QCOMPARE(shown->index(0, vexasim::HostValuesModel::kValue).data().toString(),
           QStringLiteral("FEED 45%"));

  // A later write of the same label shows under the same filter.
  *vexa::UserLabel(planner, 57) = "FEED 50%";
  m_state->NoteLabelWrites();
  m_gui->RefreshHost();
  QCOMPARE(shown->rowCount(), 1);
  QCOMPARE(shown->index(0, vexasim::HostValuesModel::kValue).data().toString(),
           QStringLiteral("FEED 50%"));

  // The number matches the LED and the label both; the kind narrows it.
  filter->setText(QStringLiteral("57"));
  QCOMPARE(shown->rowCount(), 2);
  filter->setText(QStringLiteral("led"));
  // Matches the kind column alone, as neither "Label" nor any value here contains "led".
  QCOMPARE(shown->rowCount(), 1);
  QCOMPARE(shown->index(0, vexasim::HostValuesModel::kNumber).data().toInt(), 57);
  filter->clear();
  QCOMPARE(shown->rowCount(), 4);
}

void HostGuiTest::lcdShowsTheBoardsLines() {
  BoardPanel* panel = m_gui->Panels().at(0);
  vexasim::LcdWidget* lcd = panel->Lcd();
  // No set-up report has come yet, so the display has no rows; the image taken now is the baseline
  // for the pixel count.
  QCOMPARE(lcd->Rows(), 0);
  const QImage blank = lcd->grab().toImage();

  using namespace quilex;
  // The order matters to the board: the set-up gives the size, and each goto places the text that
  // follows it. Both texts fit the 16 columns.
  SendToBoard({FrameLong(BuildLcdSetup(2, 16), kLcdLength),
               FrameLong(BuildLcdOperation(kLcdSubClear), kLcdLength),
               FrameLong(BuildLcdGoto(1, 1), kLcdLength),
               FrameLong(BuildLcdText("SPINDLE 1200"), kLcdTextLength),
               FrameLong(BuildLcdGoto(2, 1), kLcdLength),
               FrameLong(BuildLcdText("FEED 45%"), kLcdTextLength)});
  panel->Refresh();

  const std::vector<std::string> board = m_board->LcdLines();
  QCOMPARE(int(board.size()), 2);
  QCOMPARE(lcd->Rows(), 2);
  QCOMPARE(lcd->Columns(), 16);
  QStringList expected;
  for (const std::string& line : board) expected.append(QString::fromStdString(line));
  QCOMPARE(lcd->Lines(), expected);
  // Equality with the board alone would also hold if both showed blank lines, so the texts
  // themselves are looked for.
  QVERIFY(lcd->Lines().join(QLatin1Char('|')).contains(QStringLiteral("SPINDLE 1200")));
  QVERIFY(lcd->Lines().join(QLatin1Char('|')).contains(QStringLiteral("FEED 45%")));

  // The glyphs are painted: light green pixels that the blank display lacks.
  auto glyphPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Keeps only bright pixels in which green clearly leads, which leaves out both a dark
        // background and white.
        if (c.green() > 180 && c.red() < 160 && c.blue() < 160) ++n;
      }
    return n;
  };
  QCOMPARE(glyphPixels(blank), 0);
  // A loose lower bound, since the exact count depends on the font and its smoothing.
  QVERIFY(glyphPixels(lcd->grab().toImage()) > 100);
}

// The demo's animation walks a lit input along pins 1 to 8 every 5 passes. A
// pin the user clicked stays as clicked until clicked again, which hands it
// back to the walk.
void HostGuiTest::demoLeavesAClickedPinAsClicked() {
  vexasim::DemoBoards demo;
  QVERIFY(demo.Start({7}, QString(), {}));
  // Declared after the demo and so destroyed before it: the views go before the boards they read.
  vexasim::HostMainWindow window;
  auto* gui = new vexasim::HostGui(window, *m_state, demo.Boards(), &demo);
  quilexsim::EmulatedBoard& board = *demo.Boards().at(0);
  BoardPanel* panel = gui->Panels().at(0);
  const auto mask = [&] { return board.State().inputs.inputMask; };
  const auto pinBit = [](int pin) { return uint64_t{1} << (pin - 1); };

  demo.Animate(0);  // pin 1 lit
  panel->Refresh();
  QCOMPARE(mask(), pinBit(1));
  QTest::mouseClick(panel->PinButton(20), Qt::LeftButton);  // high
  QTest::mouseClick(panel->PinButton(1), Qt::LeftButton);   // lit by the walk: now low
  QTest::mouseClick(panel->PinButton(3), Qt::LeftButton);   // high
  // Pin 1 was already lit, so its click cleared it, while pins 20 and 3 went from low to high.
  QCOMPARE(mask(), pinBit(20) | pinBit(3));
  // A full walk takes 8 * 5 = 40 passes; 45 takes it over all eight pins, back to pin 1 at pass 40
  // and on to pin 2.
  for (int passes = 1; passes <= 45; ++passes) {
    demo.Animate(passes);
    // Integer division holds a pin for five passes: pass 12 gives 12 / 5 = 2, so pin 3, and pass
    // 40 gives 8 % 8 = 0, so pin 1.
    const uint64_t walk = pinBit(passes / 5 % 8 + 1);
    const uint64_t mine = pinBit(1) | pinBit(3) | pinBit(20);
    // The walk's bit counts only where the user has not clicked: during passes 5 to 9 pin 2 lights
    // beside 3 and 20, but at pass 40 pin 1 stays low.
    QCOMPARE(mask(), (walk & ~mine) | pinBit(20) | pinBit(3));
  }
  panel->Refresh();
  QVERIFY(panel->PinButton(20)->isChecked());
  QVERIFY(!panel->PinButton(1)->isChecked());

  // Clicked again, pin 3 goes low and the walk has it again; pin 20 stays.
  QTest::mouseClick(panel->PinButton(3), Qt::LeftButton);
  QVERIFY((mask() & pinBit(3)) == 0);
  demo.Animate(10);  // step 2: pin 3
  QCOMPARE(mask(), pinBit(3) | pinBit(20));
  demo.Animate(15);  // step 3: pin 4; pin 1 is still the user's (low)
  // Pin 3 goes dark as the walk moves on, which shows that it is no longer held high by a click.
  QCOMPARE(mask(), pinBit(4) | pinBit(20));
  demo.Animate(40);  // step 8: pin 1, held low
  QCOMPARE(mask(), pinBit(20));
}

void HostGuiTest::helpMenuShowsTheAboutBox() {
  QAction* about = m_window->FindAction(QStringLiteral("About vexa-sim"));
  QVERIFY(about);
  QString title, text;
  bool shown = false;
  // Queued before the trigger, because the trigger blocks in the box's own event loop; the timer
  // fires inside that loop, reads the box and closes it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With no message box in front, shown stays false and the check after the trigger fails.
    if (box == nullptr) return;
    shown = true;
    // Copied out before accept, since the box may be gone once the trigger returns.
    title = box->windowTitle();
    text = box->text() + QLatin1Char('\n') + box->informativeText();
    box->accept();
  });
  about->trigger();  // returns when the box is closed
  QVERIFY(shown);
  QCOMPARE(title, QStringLiteral("About vexa-sim"));
  QVERIFY2(text.contains(QStringLiteral("vexa-sim")) && text.contains(QStringLiteral("7.")),
           qPrintable(text));
}

// The window with its frame inside the screen's available area, so that the
// status bar, which carries the plug-ins' messages, is on the screen; on a
// screen with room it keeps the size it asks for (1400 x 1000 for one board).
void HostGuiTest::windowFitsTheScreenWithItsFrame() {
  QTest::qWait(700);  // the second fit, after the frame is known
  const QRect room = m_window->screen()->availableGeometry();
  // The outer rectangle includes the title bar and borders, unlike size(), which is compared
  // further down.
  const QRect outer = m_window->frameGeometry();
  QVERIFY2(room.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                .arg(outer.x())
                                                .arg(outer.y())
                                                .arg(outer.width())
                                                .arg(outer.height())
                                                .arg(room.width())
                                                .arg(room.height())));
  QStatusBar* status = m_window->statusBar();
  QVERIFY(status->isVisible());
  // The status bar's own coordinates start at its corner, so it is mapped to the screen's before
  // being compared with the available area.
  const QRect statusOnScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
  QVERIFY(room.contains(statusOnScreen));
  const QMargins frame = m_window->windowHandle()->frameMargins();
  // The frame comes on top of the wanted size: with a 30 pixel title bar and no bottom border,
  // 1030 pixels of height are needed. With less room, the window must have shrunk in at least one
  // direction.
  if (room.width() >= 1400 + frame.left() + frame.right() &&
      room.height() >= 1000 + frame.top() + frame.bottom())
    QCOMPARE(m_window->size(), QSize(1400, 1000));
  else
    QVERIFY(m_window->width() < 1400 || m_window->height() < 1000);
}

namespace {
// WCAG's contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  // Relative luminance: each sRGB channel is made linear first, then the three are weighted by how
  // bright they look, with green counting most.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

void HostGuiTest::tintedRowsStayReadable_data() {
  QTest::addColumn<bool>("dark");
  QTest::newRow("light palette") << false;
  QTest::newRow("dark palette") << true;
}

// A served encoder row, a served signal row and an activated flag, under the
// palette's own text colour.
void HostGuiTest::tintedRowsStayReadable() {
  QFETCH(bool, dark);
  // The palette belongs to the whole application, so the old one is kept to be put back for the
  // tests that follow.
  const QPalette before = QApplication::palette();
  if (dark) {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(p);
  }
  void* engine = m_state->blocks.Engine();
  // An encoder row counts as served when it is enabled and its port is the plug-in's; the input
  // below needs its active flag and the same port.
  vexa::StoreU8(vexa::EncoderAt(engine, 2) + vexa::kEncoderEnabled, 1);
  vexa::StoreI32(vexa::EncoderAt(engine, 2) + vexa::kEncoderPort, vexa::kPluginPort);
  unsigned char* input = vexa::InputSignalAt(engine, 4);
  vexa::StoreU8(input + vexa::kInputActive, 1);
  vexa::StoreI8(input + vexa::kInputPort, vexa::kPluginPort);
  vexa::StoreU8(input + vexa::kInputActivated, 1);
  m_gui->RefreshHost();

  // Read after the palette change, so that the tints are measured against the text colour in
  // force.
  const QColor text = QApplication::palette().color(QPalette::Text);
  const struct {
    const char* what;
    QModelIndex index;
  } cells[] = {
      {"served encoder", m_gui->Encoders()->index(2, vexasim::EncoderTableModel::kCount)},
      {"served input", m_gui->InputSignals()->index(4, SignalTableModel::kPin)},
      {"activated input", m_gui->InputSignals()->index(4, SignalTableModel::kActivated)},
  };
  QStringList unreadable;
  for (const auto& cell : cells) {
    const QVariant brush = cell.index.data(Qt::BackgroundRole);
    // A cell without a background brush scores 0 and fails, so a tint that went missing is not
    // passed over.
    const double ratio =
        brush.canConvert<QBrush>() ? Contrast(brush.value<QBrush>().color(), text) : 0;
    // 4.5 is WCAG's minimum for normal-sized text at level AA. Failing cells are collected, so
    // that one run names all of them.
    if (ratio < 4.5) unreadable << QStringLiteral("%1: %2").arg(cell.what).arg(ratio);
  }
  // Restored before the check, because a failed QVERIFY2 returns at once and would leave the dark
  // palette behind.
  QApplication::setPalette(before);
  QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
}

// Supplies main with a QApplication, which widgets need. The include after it brings in the moc
// output for the Q_OBJECT class, which is defined in a source file and not in a header.
QTEST_MAIN(HostGuiTest)
#include "test_sim_host_gui.moc"
