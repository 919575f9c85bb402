// SPDX-License-Identifier: GPL-2.0-or-later
// Assembles the views into the host's main window and keeps them current
// from two timers on the GUI thread.
#include "sim/host/gui/host_gui.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "sim/device/emulated_board.h"
#include "sim/host/demo_boards.h"
#include "sim/host/gui/board_panel.h"
#include "sim/host/gui/table_models.h"
#include "sim/host/host_state.h"
#include "sim/host/main_window.h"

namespace vexasim {

namespace {

// The list keeps the newest presses; older ones stay in the host state.
constexpr int kButtonsKept = 500;

// The view comes back without a parent and does not own its model; the tab widget, dock or layout
// it is put into takes it over. Callers override single settings afterwards.
QTableView* MakeTable(QAbstractItemModel* model, const QString& name) {
  auto* view = new QTableView;
  view->setObjectName(name);
  view->setModel(model);
  view->setAlternatingRowColors(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A key press on a selected cell starts an edit at once. Which cells really open an editor is
  // still decided by the model's flags().
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->horizontalHeader()->setStretchLastSection(true);
  return view;
}

// The window owns the dock and the dock owns its content. The object name is what
// QMainWindow::saveState() uses to tell docks apart, so it must be unique in the window.
QDockWidget* Dock(HostMainWindow& window, const QString& title, const QString& name,
                  QWidget* content, Qt::DockWidgetArea area) {
  auto* dock = new QDockWidget(title, &window);
  dock->setObjectName(name);
  // DockWidgetClosable is left out, so a dock has no close button and a view cannot be lost by a
  // click.
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dock->setWidget(content);
  window.addDockWidget(area, dock);
  return dock;
}

}  // namespace

// Builds models, docks and board panels, then sizes the window, fills the views once and starts
// the timers. As a child of the window, this object is destroyed with it.
HostGui::HostGui(HostMainWindow& window, HostState& state,
                 std::vector<quilexsim::EmulatedBoard*> boards, DemoBoards* demo)
    : QObject(&window), m_window(window), m_state(state) {
  // The three engine tables keep this pointer for their whole life. The host values model takes
  // the state instead and asks it for the planner on each collection.
  void* engine = m_state.blocks.Engine();
  m_inputs = new SignalTableModel(SignalTableModel::Kind::Inputs, engine, this);
  m_outputs = new SignalTableModel(SignalTableModel::Kind::Outputs, engine, this);
  m_encoders = new EncoderTableModel(engine, this);
  m_values = new HostValuesModel(m_state, this);

  // Signals: both tables, one tab each; entries served by a plug-in (port 10) are tinted.
  auto* signalTabs = new QTabWidget;
  signalTabs->addTab(MakeTable(m_inputs, QStringLiteral("inputSignals")),
                     QStringLiteral("Input signals"));
  signalTabs->addTab(MakeTable(m_outputs, QStringLiteral("outputSignals")),
                     QStringLiteral("Output signals"));
  QDockWidget* signalsDock =
      Dock(m_window, QStringLiteral("Signals (port 10 = plug-in)"), QStringLiteral("signalsDock"),
           signalTabs, Qt::LeftDockWidgetArea);

  auto* encoderView = MakeTable(m_encoders, QStringLiteral("encoders"));
  encoderView->setMinimumHeight(encoderView->verticalHeader()->defaultSectionSize() * 8 + 4);
  // Replaces the fit-to-contents mode from MakeTable: the columns share the width evenly, so a
  // running count does not shift them.
  encoderView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  QDockWidget* encodersDock =
      Dock(m_window, QStringLiteral("Encoders and MPGs"), QStringLiteral("encodersDock"),
           encoderView, Qt::BottomDockWidgetArea);

  // LEDs, DROs and labels with a filter over every column.
  auto* proxy = new QSortFilterProxyModel(this);
  proxy->setSourceModel(m_values);
  // Column -1 makes the proxy search every column, so "dro" finds the rows of that kind and "12"
  // finds numbers as well as values.
  proxy->setFilterKeyColumn(-1);
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  m_filtered = proxy;
  m_filter = new QLineEdit;
  m_filter->setObjectName(QStringLiteral("valueFilter"));
  m_filter->setPlaceholderText(QStringLiteral("Filter: LED, DRO, Label, number, text"));
  m_filter->setClearButtonEnabled(true);
  // The text is matched literally, not as a pattern: "1.5" does not find "125".
  connect(m_filter, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterFixedString);
  auto* valuesView = MakeTable(proxy, QStringLiteral("hostValues"));
  // The values are only shown here, so the edit triggers set by MakeTable are taken off again.
  valuesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  valuesView->verticalHeader()->hide();
  auto* values = new QWidget;
  auto* valuesLayout = new QVBoxLayout(values);
  valuesLayout->setContentsMargins(2, 2, 2, 2);
  valuesLayout->addWidget(m_filter);
  valuesLayout->addWidget(valuesView);
  QDockWidget* valuesDock = Dock(m_window, QStringLiteral("LEDs, DROs and labels"),
                                 QStringLiteral("valuesDock"), values, Qt::RightDockWidgetArea);

  m_buttons = new QListWidget;
  m_buttons->setObjectName(QStringLiteral("buttons"));
  QDockWidget* buttonsDock =
      Dock(m_window, QStringLiteral("Buttons pressed (newest last)"), QStringLiteral("buttonsDock"),
           m_buttons, Qt::BottomDockWidgetArea);
  // The side docks run the full height; the bottom ones sit under the boards.
  m_window.setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
  m_window.setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
  // Both docks are already in the bottom area; this puts the buttons to the right of the encoders.
  m_window.splitDockWidget(encodersDock, buttonsDock, Qt::Horizontal);

  // The boards side by side in the host view, under the plug-ins' hidden windows.
  auto* strip = new QWidget;
  auto* stripLayout = new QHBoxLayout(strip);
  for (quilexsim::EmulatedBoard* board : boards) {
    auto* panel = new BoardPanel(*board);
    // Without a demo no handler is set, and a click sets the pin on the board directly. The
    // handler keeps both pointers, so demo and board must outlive the panel.
    if (demo != nullptr)
      panel->SetPinClickHandler(
          [demo, board](int pin, bool high) { demo->PinClicked(*board, pin, high); });
    m_panels.push_back(panel);
    stripLayout->addWidget(panel, 0, Qt::AlignTop);
  }
  if (boards.empty())
    stripLayout->addWidget(
        new QLabel(QStringLiteral("No emulated board. Start vexa-sim with --emulate ID to see "
                                  "one here.")));
  stripLayout->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("boards"));
  scroll->setWidget(strip);
  // Lets the strip grow with the scroll area; otherwise it would keep its own size and the stretch
  // after the panels would have no spare width to take.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  if (QLayout* viewLayout = m_window.HostView()->layout()) viewLayout->addWidget(scroll);

  // Room for two board panels between the docks, as far as the screen has it.
  const QSize wanted(boards.size() > 1 ? 1880 : 1400, 1000);
  // expandedTo takes the larger value in each direction, so this step never shrinks the window:
  // with one board, 1600 x 900 becomes 1600 x 1000. Fitting to the screen must follow it.
  m_window.resize(m_window.size().expandedTo(wanted));
  m_window.FitToScreen();
  // Wide enough that every column of the tables shows without scrolling sideways.
  m_window.resizeDocks({signalsDock, valuesDock}, {350, 300}, Qt::Horizontal);
  m_window.resizeDocks({encodersDock, buttonsDock}, {700, 500}, Qt::Horizontal);

  connect(&m_hostTimer, &QTimer::timeout, this, &HostGui::RefreshHost);
  connect(&m_boardTimer, &QTimer::timeout, this, &HostGui::RefreshBoards);
  // Fills the views before the first timer tick, so that they do not start out empty.
  Refresh();
  m_hostTimer.start(kHostRefreshMs);
  // Without panels there is nothing to poll, so the board timer stays off.
  if (!m_panels.empty()) m_boardTimer.start(kBoardRefreshMs);
}

HostGui::~HostGui() = default;

void HostGui::Refresh() {
  RefreshHost();
  RefreshBoards();
}

void HostGui::RefreshHost() {
  m_inputs->Refresh();
  m_outputs->Refresh();
  m_encoders->Refresh();
  m_values->Refresh();
  RefreshButtons();
}

void HostGui::RefreshBoards() {
  for (BoardPanel* panel : m_panels) panel->Refresh();
}

// Appends the presses added since the last call. m_buttonsShown counts entries of the host's list
// already handled, not items in the widget, so it may exceed kButtonsKept.
void HostGui::RefreshButtons() {
  const std::vector<int>& pressed = m_state.buttons;
  if (pressed.size() < m_buttonsShown) m_buttonsShown = 0;  // the host's list was cleared
  // The hint goes only into an empty widget. Presses shown before the host cleared its list stay
  // until the next press.
  if (pressed.empty()) {
    if (m_buttons->count() == 0) {
      m_buttons->addItem(QStringLiteral("No button pressed yet"));
      m_buttons->item(0)->setFlags(Qt::NoItemFlags);
    }
    return;
  }
  // Returning here also leaves the user's scroll position alone while nothing new arrives.
  if (pressed.size() == m_buttonsShown) return;
  if (m_buttonsShown == 0) m_buttons->clear();  // the hint, or a list the host cleared
  // Only the newest kButtonsKept can stay, so older new ones are not added at all.
  std::size_t from = m_buttonsShown;
  // With 100 shown and 1200 pressed, from becomes 700: entries #701 to #1200 are added and the
  // trim below drops the 100 old ones.
  if (pressed.size() - from > std::size_t(kButtonsKept)) from = pressed.size() - kButtonsKept;
  for (std::size_t i = from; i < pressed.size(); ++i)
    m_buttons->addItem(QStringLiteral("#%1  button %2").arg(i + 1).arg(pressed[i]));
  // takeItem hands the item to the caller, so the unique_ptr deletes it at the end of each pass.
  while (m_buttons->count() > kButtonsKept)
    std::unique_ptr<QListWidgetItem> dropped(m_buttons->takeItem(0));
  m_buttonsShown = pressed.size();
  m_buttons->scrollToBottom();
}

// Refreshing first keeps the picture from lagging behind the state by up to a timer period.
bool HostGui::SaveScreenshot(const QString& file) {
  Refresh();
  return m_window.grab().save(file);
}

}  // namespace vexasim
