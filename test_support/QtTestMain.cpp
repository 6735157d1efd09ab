// Test entry for the tests that use the sound server: they need an
// application object, and a capture left open stops while it still exists.

#include "RECUNIT.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // A capture a test left open stops before the application object goes.
  dtmf::ReleaseLiveCapture();
  return result;
}
