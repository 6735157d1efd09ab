// Test entry for the tests that use Qt Multimedia: they need an application
// object, and the sound system is finished while it still exists.

#include "QtAudioChunkSource.h"
#include "RECUNIT.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // A capture a test left open stops on its own thread, then the server's
  // last answers are taken in before the application object goes.
  dtmf::ReleaseLiveCapture();
  dtmf::FinishSoundSystem();
  return result;
}
