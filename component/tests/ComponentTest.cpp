// The decoder component on fake inputs: properties, events, and the fault
// cases of the hand-over between the capture thread and the events
// (these also run under ThreadSanitizer).
#include "BlockAnalysis.h"
#include "ComponentTestSupport.h"
#include "DTMF.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

#include <atomic>
#include <chrono>
#include <thread>

namespace dtmf {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::KeyToneInput;
using test::NoInput;
using test::Spin;
using test::SpinUntil;

TEST(Properties, DefaultsWindowsAndAbout) {
  TDTMF c(nullptr, NoInput());
  EXPECT_EQ(c.DTMF_volume(), 100);
  EXPECT_EQ(c.DTMF_duration_ms(), 250);
  EXPECT_EQ(c.FFT_point(), 2048);
  EXPECT_EQ(c.FFT_window(), TDTMF::dB_0);
  EXPECT_EQ(c.WindowSelector(), 5);
  EXPECT_EQ(c.DTMF_keys(), "");

  const std::pair<TDTMF::Twindow, int> windows[] = {
      {TDTMF::dB_92, 3}, {TDTMF::dB_54, 2}, {TDTMF::dB_67, 1}, {TDTMF::dB_72, 4}, {TDTMF::dB_0, 5}};
  for (const auto& [w, type] : windows) {
    c.SetFFT_window(w);
    EXPECT_EQ(c.WindowSelector(), type) << int(w);
  }
  c.SetFFT_window(TDTMF::dB_92);
  c.SetFFT_window(static_cast<TDTMF::Twindow>(7));
  EXPECT_EQ(int(c.FFT_window()), 7);
  EXPECT_EQ(c.WindowSelector(), 3) << "out of range leaves the window";

  // Through the property system, as a form loader would set them.
  EXPECT_TRUE(c.setProperty("FFT_window", QVariant::fromValue(TDTMF::dB_54)));
  EXPECT_EQ(c.WindowSelector(), 2);
  EXPECT_TRUE(c.setProperty("FFT_point", 1000));
  EXPECT_EQ(c.TransformSize(), 1000);
  EXPECT_STREQ(QMetaEnum::fromType<TDTMF::Twindow>().valueToKey(4), "dB_92");

  for (const QString& text : {QString(), QString("mine")}) {
    c.setProperty("About", text);
    EXPECT_EQ(c.About(), TDTMF::CreditText());
  }
  EXPECT_FALSE(c.About().isEmpty());
}

// No input device: Spektra and DataOsc fire at every tick with empty series,
// Key never.
TEST(NoInputDevice, EmptyEventsKeepFiring) {
  TDTMF c(nullptr, NoInput());
  EventLog log(c);
  Spin(1100);
  EXPECT_GE(log.spektra, 4);
  EXPECT_LE(log.spektra, 6);
  EXPECT_EQ(log.dataOsc, log.spektra);
  EXPECT_TRUE(log.keys.empty());
  for (std::size_t n : log.barCounts) EXPECT_EQ(n, 0u);
  for (std::size_t n : log.waveCounts) EXPECT_EQ(n, 0u);
}

// A key at the input: Key at every tick with its peaks, in the argument order a1, a2, f1, f2.
TEST(KeyInput, KeyAtEveryTick) {
  TDTMF c(nullptr, KeyToneInput('5'));
  EventLog log(c);
  ASSERT_TRUE(SpinUntil([&] { return log.keys.size() >= 3; }, 5000));
  EXPECT_EQ(log.sequence(), "5");
  const auto& [a1, a2, f1, f2] = log.peaks.back();
  EXPECT_GT(a1, a2);
  EXPECT_NEAR(std::min(f1, f2), 770, 770 * 0.04);
  EXPECT_NEAR(std::max(f1, f2), 1336, 1336 * 0.04);
  EXPECT_EQ(log.barCounts.back(), 512u);
  EXPECT_EQ(log.waveCounts.back(), 2050u);
  EXPECT_EQ(c.BarSeries().colour(), 0xffff0000u);
  EXPECT_EQ(c.WaveSeries().colour(), 0xff0000ffu);
  EXPECT_FALSE(c.BarSeries().marksVisible());
  EXPECT_TRUE(c.BarSeries().title().starts_with("DTMF(5):  A1= "));
}

// However the deliveries fall between the capture thread's analyses, each one
// hands out the waveform, bars and report of one and the same block.
TEST(HandOver, DeliveryNeverSeesAHalfBuiltResult) {
  TDTMF c(nullptr, [] {
    test::FakeChunkSource::Options options;  // a numbered frame stream, as fast as it goes
    options.chunkBytes = {1000, 4100, 8200};
    return std::make_unique<test::FakeChunkSource>(options);
  });
  int checked = 0;
  std::uint64_t lastFirst = 0;
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7)));
    c.DeliverEvents();
    const TFastLineSeries& w = c.WaveSeries();
    if (w.count() == 0) continue;
    ASSERT_EQ(w.count(), 2050u);
    const std::uint64_t first = test::FrameNumber(std::int16_t(w.y(0)), std::int16_t(w.y(1)));
    for (std::size_t k = 0; k + 1 < w.count(); k += 2)
      ASSERT_EQ(test::FrameNumber(std::int16_t(w.y(k)), std::int16_t(w.y(k + 1))), first + k / 2);
    EXPECT_GE(first, lastFirst);
    lastFirst = first;
    // The bars and the report are those of this waveform.
    std::vector<std::int16_t> values(w.ys().begin(), w.ys().end());
    BlockAnalysis again;
    AnalyseBlock(kComponentProfile, values, kComponentSampleRate, kDefaultTransformSize, kWindowRectangular, {}, again);
    ASSERT_EQ(c.BarSeries().count(), again.bars.size());
    for (std::size_t k = 0; k < again.bars.size(); ++k) ASSERT_EQ(c.BarSeries().y(k), again.bars[k].level);
    ASSERT_EQ(c.BarSeries().title(), again.report);
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// Destroying the component while a block is being analysed waits for that
// analysis; nothing runs afterwards.
TEST(HandOver, DestroyDuringAnAnalysisWaitsForIt) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  auto c = std::make_unique<TDTMF>(nullptr, KeyToneInput('1'));
  c->setAnalysisStarted([&] {
    if (++started == 1)
      for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(SpinUntil([&] { return started >= 1; }, 5000));
  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);
    release = true;
  });
  c.reset();
  const bool waited = release;
  releaser.join();
  EXPECT_TRUE(waited) << "the component went while its analysis ran";
  const int after = started;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, after);
  EXPECT_EQ(after, 1);
}

// A handler that throws ends its delivery only: Delivering is cleared and the
// blocks go on being analysed.
TEST(HandOver, FailingHandlerDoesNotStopTheAnalysis) {
  TDTMF c(nullptr, KeyToneInput('8'));
  std::atomic<int> analysed{0};
  c.setAnalysisStarted([&] { ++analysed; });
  int calls = 0;
  QObject::connect(&c, &TDTMF::Spektra, &c, [&](TDTMF*, const TBarSeries&) {
    if (++calls <= 2) throw std::runtime_error("handler failed");
  });
  for (int i = 0; i < 2; ++i) {
    c.DeliverEvents();
    EXPECT_FALSE(c.Delivering());
  }
  const int before = analysed;
  ASSERT_TRUE(SpinUntil([&] { return analysed >= before + 3; }, 5000));
  EventLog log(c);
  ASSERT_TRUE(SpinUntil([&] { return !log.keys.empty(); }, 5000));
  EXPECT_EQ(log.keys.back(), "8");
}

// Two components alive at once each keep their own capture, results and settings.
// The input lost while a key sounds: the component says so, reports no key
// and shows empty series while it is gone, and hears the key again once the
// input is back.
TEST(InputLoss, NoKeyWhileLostKeysAgainOnceBack) {
  // Lost after about 1.2 s of sound (0.3 s of running), for 1.5 s.
  TDTMF c(nullptr, KeyToneInput('8', 6000.0, 22050 * 4 * 12 / 10 + 2, 1500ms));
  EventLog log(c);
  ASSERT_TRUE(SpinUntil([&] { return log.inputLost == 1; }, 5000));
  EXPECT_FALSE(log.keys.empty()) << "the key was heard before the loss";
  EXPECT_FALSE(c.CaptureRunning());
  EXPECT_FALSE(c.InputAvailable());
  const std::size_t atLoss = log.keys.size();
  const int ticks = log.spektra;
  Spin(700);
  EXPECT_EQ(log.keys.size(), atLoss) << "no Key while the input is lost";
  EXPECT_GE(log.spektra, ticks + 2) << "the other events go on";
  EXPECT_EQ(log.barCounts.back(), 0u);
  EXPECT_EQ(log.waveCounts.back(), 0u);
  EXPECT_EQ(c.BarSeries().title(), "");
  EXPECT_TRUE(c.KeyText().isEmpty());
  EXPECT_EQ(log.inputRestored, 0);

  ASSERT_TRUE(SpinUntil([&] { return log.inputRestored == 1; }, 5000));
  EXPECT_TRUE(c.CaptureRunning());
  EXPECT_TRUE(c.InputAvailable());
  ASSERT_TRUE(SpinUntil([&] { return log.keys.size() >= atLoss + 2; }, 5000));
  EXPECT_EQ(log.sequence(), "8");
  EXPECT_EQ(log.inputLost, 1);
}

// A key held across a loss of the input is two keys: the first ends at the
// loss (it is decided with the first block after the return), the second
// starts after the gap.
TEST(InputLoss, NoDetectedKeySpansTheLoss) {
  TDTMF c(nullptr, KeyToneInput('8', 6000.0, 22050 * 4 * 12 / 10 + 2, 1500ms));
  std::vector<DetectedKey> keys;
  QObject::connect(&c, &TDTMF::KeyDetected, &c, [&](TDTMF*, const DetectedKey& k) { keys.push_back(k); });
  ASSERT_TRUE(SpinUntil([&] { return !keys.empty(); }, 8000));
  Spin(300);
  ASSERT_EQ(keys.size(), 1u) << "the key goes on after the return: not yet decided";
  EXPECT_EQ(keys[0].key, '8');
  EXPECT_NEAR(keys[0].startSeconds, 0.0, 0.05);
  // 1.2 s of sound, less the block being filled at the loss (dropped).
  EXPECT_GT(keys[0].durationSeconds, 1.0);
  EXPECT_LT(keys[0].durationSeconds, 1.25);
  EXPECT_NEAR(keys[0].lowHz, 852, 852 * 0.015);
  EXPECT_NEAR(keys[0].highHz, 1336, 1336 * 0.015);
}

TEST(Instances, TwoComponentsDoNotShareState) {
  auto a = std::make_unique<TDTMF>(nullptr, KeyToneInput('2'));
  TDTMF b(nullptr, KeyToneInput('c'));
  a->SetFFT_point(1000);
  EventLog logA(*a);
  EventLog logB(b);
  ASSERT_TRUE(SpinUntil([&] { return logA.keys.size() >= 2 && logB.keys.size() >= 2; }, 5000));
  EXPECT_EQ(logA.sequence(), "2");
  EXPECT_EQ(logB.sequence(), "c");
  EXPECT_EQ(logA.barCounts.back(), 256u);
  EXPECT_EQ(logB.barCounts.back(), 512u);
  EXPECT_EQ(b.TransformSize(), 2048);

  a.reset();  // the other one goes on capturing
  const std::size_t before = logB.keys.size();
  ASSERT_TRUE(SpinUntil([&] { return logB.keys.size() >= before + 2; }, 5000));
  EXPECT_TRUE(b.CaptureRunning());
}

}  // namespace
}  // namespace dtmf
