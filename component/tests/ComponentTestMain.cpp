// Entry of the component tests that need no sound server: an application
// object (for the component's timers), pointed at an empty runtime folder so
// that no sound server is reachable whatever the machine runs.
#include "TestServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::filesystem::path empty = dtmf::test::UseTestServerOrNone(false, "dtmf-component-none-");
  QCoreApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(empty);
  return result;
}
