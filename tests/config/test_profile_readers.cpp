// SPDX-License-Identifier: GPL-2.0-or-later
// Every program that reads a profile refuses one that is no regular file at
// once, with a message naming it and exit status 1: a named pipe nobody
// writes (which would block a plain read for ever) and /dev/zero (which never
// ends). The programs: vexa-sim with a module, quilex-config, quilex-hal.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
