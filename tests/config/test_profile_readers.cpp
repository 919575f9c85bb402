// SPDX-License-Identifier: GPL-2.0-or-later
// Every program that reads a profile refuses one that is no regular file at
// once, with a message naming it and exit status 1: a named pipe nobody
// writes (which would block a plain read for ever) and /dev/zero (which never
// ends). The programs: vexa-sim with a module, quilex-config, quilex-hal.
// And two hosts started together on one profile keep each other's section.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

struct Program {
  const char* name;
  const char* path;             // empty: not built here
  std::vector<QString> before;  // arguments before --profile FILE
  std::vector<QString> after;
};

std::vector<Program> Programs() {
  return {
      {"vexa-sim",
       VEXA_SIM_PATH,
       {"--plugin", QUILEX1_PATH, "--headless", "--quiet"},
       {"--passes", "1"}},
      {"quilex-config", QUILEX_CONFIG_PATH, {}, {}},
      {"quilex-hal", QUILEX_HAL_PATH, {"--id", "1"}, {}},
  };
}

TEST(ProfileReaders, EveryProgramRefusesAPipeAndADeviceAtOnce) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  for (const Program& p : Programs()) {
    if (std::string(p.path).empty()) {
      std::printf("%s is not built here (LinuxCNC's development files are missing)\n", p.name);
      continue;
    }
    for (const QString& profile : {fifo, QStringLiteral("/dev/zero")}) {
      QStringList args;
      for (const QString& a : p.before) args << a;
      args << QStringLiteral("--profile") << profile;
      for (const QString& a : p.after) args << a;
      QProcess program;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      program.setProcessEnvironment(env);
      QElapsedTimer clock;
      clock.start();
      program.start(QString::fromLocal8Bit(p.path), args);
      // A program that read the pipe or the device would still be running.
      const bool finished = program.waitForFinished(10000);
      const qint64 ms = clock.elapsed();
      if (!finished) {
        program.kill();
        program.waitForFinished();
      }
      const std::string err = program.readAllStandardError().toStdString();
      const std::string what = std::string(p.name) + " on " + profile.toStdString();
      ASSERT_TRUE(finished) << what << " still runs after 10 s";
      std::printf("%s: exit %d after %lld ms\n", what.c_str(), program.exitCode(),
                  static_cast<long long>(ms));
      EXPECT_EQ(program.exitCode(), 1) << what << ": " << err;
      EXPECT_NE(err.find("'" + profile.toStdString() + "' is not a regular file"),
                std::string::npos)
          << what << ": " << err;
    }
  }
}

// vexa-sim with Quilex1 and a second vexa-sim with Quilex3, each on its own
// emulated board, started at the same moment on one profile, many times: at
// the end both sections and the host's own data are there every time.
TEST(ProfileReaders, TwoHostsStartedTogetherKeepBothSectionsAndTheHostData) {
  constexpr int kRuns = 25;
  int lost = 0;
  for (int run = 0; run < kRuns; ++run) {
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("p.xml"));
    {
      QFile f(profile);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      std::string host = "<?xml version=\"1.0\"?>\n<profile>\n  <Host>\n";
      for (int i = 0; i < 2000; ++i) {
        host += "    <V" + std::to_string(i) + ">value " + std::to_string(i) + "</V" +
                std::to_string(i) + ">\n";
      }
      host += "  </Host>\n</profile>\n";
      f.write(host.data(), static_cast<qint64>(host.size()));
    }
    QProcess hosts[2];
    const char* modules[2] = {QUILEX1_PATH, QUILEX3_PATH};
    const char* boards[2] = {"1", "3"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A bus of this run's own: an emulator refuses a board name that another
    // test's emulator serves on the shared bus.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    for (int h = 0; h < 2; ++h) {
      hosts[h].setProcessEnvironment(env);
      hosts[h].setProgram(QString::fromLocal8Bit(VEXA_SIM_PATH));
      hosts[h].setArguments(
          {"--headless", "--quiet", "--plugin", QString::fromLocal8Bit(modules[h]), "--emulate",
           QString::fromLatin1(boards[h]), "--profile", profile, "--passes", "3"});
    }
    hosts[0].start();
    hosts[1].start();
    for (QProcess& h : hosts) {
      ASSERT_TRUE(h.waitForFinished(30000));
      EXPECT_EQ(h.exitCode(), 0) << h.readAllStandardError().toStdString();
    }
    pugi::xml_document doc;
    const bool parsed = static_cast<bool>(doc.load_file(profile.toLocal8Bit().constData()));
    const pugi::xml_node root = doc.child("profile");
    const bool whole = parsed && root.child("Preferences1").child("QuilexNumCols") &&
                       root.child("Preferences3").child("QuilexNumCols") &&
                       std::string(root.child("Host").child("V1999").text().get()) == "value 1999";
    if (!whole) ++lost;
  }
  std::printf("two hosts on one profile: %d runs, %d with a section or the host data lost\n", kRuns,
              lost);
  EXPECT_EQ(lost, 0);
}

// A profile the module refuses, and one it recovers from the copy an
// interrupted save left: vexa-sim's status text says so after the start-up.
TEST(ProfileReaders, ThePluginShowsARefusedOrRecoveredProfileInTheStatusText) {
  QTemporaryDir dir;
  const QString profile = dir.filePath(QStringLiteral("p.xml"));
  const QString state = dir.filePath(QStringLiteral("state.json"));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  const auto statusAfterRun = [&] {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QString::fromLocal8Bit(VEXA_SIM_PATH),
               {"--headless", "--quiet", "--plugin", QString::fromLocal8Bit(QUILEX1_PATH),
                "--profile", profile, "--passes", "1", "--state-json", state});
    EXPECT_TRUE(host.waitForFinished(30000));
    QFile f(state);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray json = f.readAll();
    const qsizetype at = json.indexOf("\"status\"");
    return at < 0 ? std::string() : json.mid(at, 400).toStdString();
  };
  write(profile, "QuilexEnc1=1\n");
  std::string status = statusAfterRun();
  EXPECT_NE(status.find("is not a well-formed XML document"), std::string::npos) << status;
  QFile plain(profile);
  ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
  EXPECT_EQ(plain.readAll(), QByteArray("QuilexEnc1=1\n"));  // never written

  write(profile, QByteArray("\0<profile><Host>data", 21));
  write(profile + ".quilex-copy", "<profile><Host>data</Host></profile>");
  status = statusAfterRun();
  EXPECT_NE(status.find("was left broken by an interrupted save"), std::string::npos) << status;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(profile.toLocal8Bit().constData()));
  EXPECT_STREQ(doc.child("profile").child("Host").text().get(), "data");
}

}  // namespace
