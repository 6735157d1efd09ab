#pragma once
// Helpers of the tests of the component and its window: key tones as a fake input, the event loop
// spun for a while, and a record of the component's events.

#include "DTMF.h"
#include "FakeChunkSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace dtmf::test {

// A fake input that plays a key's two tones (both channels alike) at the
// component's frame rate, a little faster than real time. With loseAtByte, the
// input is lost there for lostFor and then comes back.
inline CaptureEngine::SourceFactory KeyToneInput(char key, double amplitude = 6000.0,
                                                 std::uint64_t loseAtByte = UINT64_MAX,
                                                 std::chrono::milliseconds lostFor = {}) {
  const auto i = kDtmfKeys.find(key);
  const double low = dtmf_low[i];
  const double high = dtmf_high[i];
  return [=] {
    FakeChunkSource::Options options;
    options.chunkBytes = {2048};
    options.pause = std::chrono::milliseconds(5);  // 512 frames = 23 ms of sound every 5 ms
    options.loseAtByte = loseAtByte;
    options.lostFor = lostFor;
    options.frameValue = [=](std::uint64_t frame, int) {
      const double t = static_cast<double>(frame) / kComponentSampleRate;
      return static_cast<std::int16_t>(std::lround(
          amplitude * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t))));
    };
    return std::make_unique<FakeChunkSource>(options);
  };
}

// No input device: the input refuses to open.
inline CaptureEngine::SourceFactory NoInput() {
  return [] {
    FakeChunkSource::Options options;
    options.refuse = true;
    return std::make_unique<FakeChunkSource>(options);
  };
}

// Handles events for ms milliseconds, or until pred holds.
template <class Pred>
bool SpinUntil(Pred pred, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}
inline void Spin(int ms) {
  SpinUntil([] { return false; }, ms);
}

// What a component's events delivered.
struct EventLog {
  int spektra = 0;
  int dataOsc = 0;
  std::vector<std::size_t> barCounts;
  std::vector<std::size_t> waveCounts;
  std::vector<QString> keys;
  std::vector<std::array<double, 4>> peaks;  // a1, a2, f1, f2
  int inputLost = 0;
  int inputRestored = 0;

  explicit EventLog(TDTMF& c) {
    QObject::connect(&c, &TDTMF::Spektra, &c, [this](TDTMF*, const TBarSeries& s) {
      ++spektra;
      barCounts.push_back(s.count());
    });
    QObject::connect(&c, &TDTMF::DataOsc, &c, [this](TDTMF*, const TFastLineSeries& s) {
      ++dataOsc;
      waveCounts.push_back(s.count());
    });
    QObject::connect(&c, &TDTMF::Key, &c,
                     [this](TDTMF*, const QString& key, double a1, double a2, double f1, double f2) {
                       keys.push_back(key);
                       peaks.push_back({a1, a2, f1, f2});
                     });
    QObject::connect(&c, &TDTMF::InputLost, &c, [this](TDTMF*) { ++inputLost; });
    QObject::connect(&c, &TDTMF::InputRestored, &c, [this](TDTMF*) { ++inputRestored; });
  }
  // The keys in order, repeats folded.
  QString sequence() const {
    QString seq;
    for (const QString& k : keys)
      if (seq.isEmpty() || !seq.endsWith(k)) seq += k;
    return seq;
  }
};

}  // namespace dtmf::test
