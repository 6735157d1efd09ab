// The component with no sound server at all: the empty events fire, Key never,
// keys are walked silently, nothing crashes or hangs.
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "PulseTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

namespace dtmf {
namespace {

using test::EventLog;
using test::Spin;
using test::SpinUntil;

TEST(ComponentNoServer, EmptyEventsFireKeysWalkSilently) {
  const std::string dir = "/tmp/dtmf-component-noserver-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  test::UseServerAt(dir);
  {
    TDTMF c;
    EventLog log(c);
    int buffers = 0;
    c.bufferPlayed = [&](const std::vector<std::uint8_t>&) { ++buffers; };
    c.SetDTMF_keys("12");
    ASSERT_TRUE(SpinUntil([&] { return !c.Playing(); }, 3000));
    EXPECT_EQ(buffers, 2);
    EXPECT_FALSE(c.OutputOpen());
    Spin(300);
    EXPECT_GE(log.spektra, 4);
    EXPECT_EQ(log.dataOsc, log.spektra);
    EXPECT_TRUE(log.keys.empty());
    EXPECT_EQ(c.WaveSeries().count(), 0u);
    EXPECT_EQ(c.BarSeries().count(), 0u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dtmf
