// Entry of the component tests that need no sound server: an application
// object (for the component's timers), pointed at an empty runtime folder so
// that no sound server is reachable whatever the machine runs.
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string empty = QDir::tempPath().toStdString() + "/dtmf-component-none-" + std::to_string(getpid());
  QDir().mkpath(QString::fromStdString(empty));
  setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + empty + "/pulse/native").c_str(), 1);
  QCoreApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  QDir(QString::fromStdString(empty)).removeRecursively();
  return result;
}
