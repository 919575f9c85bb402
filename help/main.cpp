// SPDX-License-Identifier: GPL-2.0-or-later
// QuilexHELP: the help program the configuration dialog's "Quilex Help Me"
// button starts from the host's PlugIns folder. One window with the project's
// manual (compiled in from docs/manual.html), searchable with Ctrl+F.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <iostream>

// Checks the command line, then builds one window that shows the manual as rich text with a find
// field in a tool bar. Arguments are handled before any Qt object exists, so --help and the exit
// code 2 for an unknown argument need no display. After that the program either runs the event
// loop until the window is closed or, with --grab, saves one picture and returns 0, or 1 when the
// picture cannot be written.
int main(int argc, char** argv) {
  QString grabTo;  // --grab FILE: draw the window into FILE (PNG) and exit
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << "Usage: QuilexHELP [--grab FILE]\n"
                   "Shows the Quilex manual: what each field of the configuration dialog does,\n"
                   "quilex-config's pin map, and how the board is used with LinuxCNC.\n"
                   "--grab FILE draws the window into the PNG file FILE and exits.\n";
      return 0;
    }
    // A trailing --grab with no file after it fails this test and is reported as an unknown
    // argument. Taking the file name advances i, so the name is not read as an argument itself.
    if (arg == "--grab" && i + 1 < argc) {
      grabTo = QString::fromLocal8Bit(argv[++i]);
      continue;
    }
    std::cerr << "QuilexHELP: unknown argument '" << arg << "' (try --help)\n";
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuilexHELP"));

  QMainWindow window;
  window.setObjectName(QStringLiteral("QuilexHELP"));
  window.setWindowTitle(QStringLiteral("Quilex Help"));
  auto* text = new QTextBrowser(&window);
  text->setObjectName(QStringLiteral("manual"));
  text->setOpenExternalLinks(true);
  QFile manual(QStringLiteral(":/quilex/manual.html"));
  if (!manual.open(QIODevice::ReadOnly)) {
    std::cerr << "QuilexHELP: the manual is missing from the program\n";
    return 1;
  }
  text->setHtml(QString::fromUtf8(manual.readAll()));
  window.setCentralWidget(text);

  // Find: the next place that holds the typed text, from the top again at the end.
  auto* bar = window.addToolBar(QStringLiteral("Find"));
  bar->setMovable(false);
  auto* find = new QLineEdit(bar);
  find->setObjectName(QStringLiteral("find"));
  find->setPlaceholderText(QStringLiteral("Find in the manual (Enter: next)"));
  find->setClearButtonEnabled(true);
  bar->addWidget(find);
  QObject::connect(find, &QLineEdit::returnPressed, text, [text, find, &window] {
    if (find->text().isEmpty()) return;
    // The search runs forward from the cursor, and a hit selects the text, so the next Enter goes
    // on from there. Only after a miss does it retry from the start; a second miss means the text
    // is nowhere in the manual.
    if (!text->find(find->text())) {
      text->moveCursor(QTextCursor::Start);
      if (!text->find(find->text()))
        window.statusBar()->showMessage(QStringLiteral("Not found: ") + find->text(), 3000);
    }
  });
  auto* focusFind = new QAction(&window);
  focusFind->setShortcut(QKeySequence::Find);
  QObject::connect(focusFind, &QAction::triggered, find, [find] {
    find->setFocus();
    find->selectAll();
  });
  // The action is in no menu or tool bar; its shortcut works only because the window holds it.
  window.addAction(focusFind);

  // The margin leaves room for the window frame: with 1366x768 available the bound is 1350x720, so
  // the window becomes 820x720.
  QSize size(820, 900);
  if (QScreen* screen = window.screen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
  window.resize(size);
  window.show();
  if (!grabTo.isEmpty()) {
    // Handles the events that show() queued, so the window is laid out before it is drawn into the
    // picture.
    QApplication::processEvents();
    if (!window.grab().save(grabTo, "PNG")) {
      std::cerr << "QuilexHELP: cannot write " << grabTo.toStdString() << "\n";
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
