// Live analysis through the analyser window, offscreen.
//
//   test_window_live fake     [Qt Test arguments]  a fake input that injects faults
//   test_window_live pulse    [Qt Test arguments]  the test sound server (DTMF_PULSE_DIR)
//   test_window_live noserver [Qt Test arguments]  no sound server at all
//
// Qt connects to a sound server once per process, so each mode is a process
// of its own, pointed at its server before the application object exists.
#include "ChartView.h"
#include "FakeChunkSource.h"
#include "LiveAnalysis.h"
#include "RECUNIT.h"
#include "SpinEdit.h"
#include "TestServer.h"
#include "ToneClips.h"
#include "ToneGenerator.h"
#include "ToolImage.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using dtmf::ChartSeries;
using dtmf::TForm1;
namespace fx = dtmf::testing;
using namespace std::chrono_literals;

namespace {

constexpr double kBinHz = 44100.0 / 1024;

// Stereo 16-bit values at 44100 Hz, both channels alike.
std::vector<std::int16_t> tones(double lowHz, double highHz, int ms) {
  return fx::tonePair(lowHz, highHz, 44100, std::size_t(44.1 * ms), 2, 8000.0);
}
std::vector<std::int16_t> silence(int ms) {
  return std::vector<std::int16_t>(std::size_t(2 * 44.1 * ms), 0);
}
std::vector<std::int16_t> keyTones(char key, int ms) {
  const auto i = dtmf::kDtmfKeys.find(key);
  return tones(dtmf::dtmf_low[i], dtmf::dtmf_high[i], ms);
}

using Player = dtmf::test::BackgroundPlayer;

// The window, shown, with a record of the live blocks it showed.
struct LiveWindow {
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
  int shown = 0;
  QStringList keys;                        // dtmf_key after each shown block
  std::vector<std::uint64_t> firstFrames;  // first frame of each shown block (fake input)

  LiveWindow() {
    form->openFileName = [](QWidget*, const QString&) { return QString(); };
    QObject::connect(form.get(), &TForm1::liveBlockShown, form.get(), [this] {
      ++shown;
      keys << form->dtmf_key;
      const ChartSeries& w = *form->Series6;
      if (w.count() >= 2) firstFrames.push_back(dtmf::test::FrameNumber(std::int16_t(w.y(0)), std::int16_t(w.y(1))));
    });
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
  }
  ~LiveWindow() {
    if (form) form->liveAnalysisStarted = nullptr;
  }
  Ui::TForm1& ui() { return *form->ui; }
  QString report() { return form->ui->ch->titleLine(0); }
  // F4 with the focus where it is now.
  void f4() {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form.get(), Qt::Key_F4, Qt::NoModifier);
  }
  // The keys seen, "not" left out and repeats folded.
  QString keySequence() const {
    QString seq;
    for (const QString& k : keys)
      if (k != "not" && (seq.isEmpty() || !seq.endsWith(k))) seq += k;
    return seq;
  }
};

std::vector<double> ys(const ChartSeries& s) {
  std::vector<double> v(s.count());
  for (size_t i = 0; i < v.size(); ++i) v[i] = s.y(i);
  return v;
}

// A file analysis of a short key-5 file, for the series it leaves.
void loadKey5File(LiveWindow& w, const fx::TempDir& dir) {
  const auto path = dir / "key5.wav";
  fx::WavBuilder().header().fmt(2, 44100, 16).data(fx::tonePair(770, 1336, 44100, 4410, 2)).save(path);
  w.form->openFileName = [path](QWidget*, const QString&) { return QString::fromStdString(path.string()); };
  w.form->trd_loadClick();
  w.form->openFileName = [](QWidget*, const QString&) { return QString(); };
}

// Series1 to Series4: what a file analysis left.
std::vector<std::vector<double>> fileSeries(TForm1& f) {
  return {ys(*f.Series1), ys(*f.Series2), ys(*f.Series3), ys(*f.Series4)};
}

}  // namespace

// --- fault cases on a fake input ---

class TestLiveFake : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void showsOneBlock_data();
  void showsOneBlock();
  void fastBlocksShownWholeAndInOrder();
  void fileLoadedDuringLiveAnalysis();
  void toggledOnAndOffAtOnce();
  void blocksAtAnotherRateDecidedAtTheirRate();
  void stopOrCloseDuringAnAnalysis_data();
  void stopOrCloseDuringAnAnalysis();
  void lostInputIsShownAndItsReturn();

 private:
  // Blocks as fast as the analysis takes them, from chunks of odd sizes.
  static void useFastFakeInput(LiveWindow& w) {
    w.form->liveCapture().setSourceFactory([] {
      dtmf::test::FakeChunkSource::Options options;
      options.chunkBytes = {4096, 1000, 36060, 7};
      return std::make_unique<dtmf::test::FakeChunkSource>(options);
    });
  }
  fx::TempDir m_dir;
};

void TestLiveFake::cleanup() {
  dtmf::ReleaseLiveCapture();
}

// One block's result reaches the charts: Series5 and Series6, live_wave,
// live_bins, dtmf_key and the report; the file's series stay.
void TestLiveFake::showsOneBlock_data() {
  QTest::addColumn<std::vector<std::int16_t>>("block");
  QTest::addColumn<int>("fftPoints");
  QTest::addColumn<QString>("reportStart");  // empty: no decision, the report stays
  QTest::addColumn<int>("bars");
  QTest::addColumn<QString>("contains");

  const auto key5 = tones(770, 1336, 69);
  QTest::newRow("key 5") << key5 << 2048 << "DTMF(5):  A1= " << 1024 << "[775 Hz]";
  QTest::newRow("silence") << silence(69) << 2048 << "DTMF(not):  A1= -145.00 [0 Hz]" << 1024 << "";
  QTest::newRow("256 points: 128 bars") << key5 << 256 << "DTMF(" << 128 << "";
  QTest::newRow("16384 points: as 2048") << key5 << 16384 << "DTMF(5):  " << 1024 << "[1335 Hz]";
  QTest::newRow("no values: no spectrum") << std::vector<std::int16_t>() << 2048 << "" << 0 << "";
}

void TestLiveFake::showsOneBlock() {
  QFETCH(std::vector<std::int16_t>, block);
  QFETCH(int, fftPoints);
  QFETCH(QString, reportStart);
  QFETCH(int, bars);
  QFETCH(QString, contains);

  LiveWindow w;
  loadKey5File(w, m_dir);
  w.form->Series6->add(1);  // left-overs of an earlier block go
  w.form->Series5->add(1);
  w.ui().ch->setTitleLine(0, "earlier report");
  w.form->dtmf_key = "x";
  const auto before = fileSeries(*w.form);

  const dtmf::LiveAnalysis a = dtmf::ComputeLiveAnalysis(block, 3005, fftPoints, TForm1::numberFormat());
  w.form->ShowLiveAnalysis(a);

  const std::size_t values = std::min<std::size_t>(3005, block.size());
  QCOMPARE(w.form->Series6->count(), values);
  QCOMPARE(w.form->live_wave->count(), values);
  for (std::size_t i = 0; i < values; i += 97) {
    QCOMPARE(w.form->Series6->y(i), double(block[i]));
    QCOMPARE(w.form->Series6->x(i), double(i));
    QCOMPARE(w.form->live_wave->y(i), double(block[i]));
  }
  QCOMPARE(int(w.form->Series5->count()), bars);
  QCOMPARE(int(w.form->live_bins->count()), bars);
  for (int k = 0; k < bars; ++k) {
    QCOMPARE(w.form->Series5->x(size_t(k)), k * 44100.0 / bars);
    QCOMPARE(w.form->Series5->y(size_t(k)), std::max(0.0, w.form->live_bins->y(size_t(k))));
  }
  QCOMPARE(fileSeries(*w.form), before);
  if (reportStart.isEmpty()) {
    QCOMPARE(w.report(), QStringLiteral("earlier report"));
    QCOMPARE(w.form->dtmf_key, QStringLiteral("x"));
    return;
  }
  QVERIFY2(w.report().startsWith(reportStart), qPrintable(w.report()));
  QVERIFY2(w.report().contains(contains), qPrintable(w.report()));
  QCOMPARE(w.form->dtmf_key, w.report().section(u'(', 1).section(u')', 0, 0));
  QCOMPARE(w.report(), QString::fromStdString(a.report));
  QCOMPARE(w.ui().ch->titleLines().size(), 1);
}

// An input faster than real time: every block shown is one whole block of
// the stream, in stream order; the transform size is read at each block;
// after the toggle off nothing more arrives and the last block stays.
void TestLiveFake::fastBlocksShownWholeAndInOrder() {
  LiveWindow w;
  useFastFakeInput(w);
  w.f4();
  QVERIFY(dtmf::live_on);
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 30, 10000);
  w.ui().fftc->setValue(256);
  QTRY_COMPARE_WITH_TIMEOUT(w.form->Series5->count(), size_t(128), 5000);
  const int at256 = w.shown;
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= at256 + 5, 5000);
  w.f4();
  QVERIFY(!dtmf::live_on);
  QVERIFY(!dtmf::LiveCaptureRecording());
  const int atStop = w.shown;
  const auto lastWave = ys(*w.form->Series6);
  const QString lastReport = w.report();
  QTest::qWait(200);
  QCOMPARE(w.shown, atStop);
  QCOMPARE(ys(*w.form->Series6), lastWave);
  QCOMPARE(w.report(), lastReport);

  // The last block shown holds 1502.5 consecutive frames of the stream.
  QCOMPARE(lastWave.size(), size_t(3005));
  const auto first = dtmf::test::FrameNumber(std::int16_t(lastWave[0]), std::int16_t(lastWave[1]));
  for (std::size_t i = 0; i + 1 < lastWave.size(); i += 2)
    QCOMPARE(dtmf::test::FrameNumber(std::int16_t(lastWave[i]), std::int16_t(lastWave[i + 1])), first + i / 2);
  QCOMPARE(ys(*w.form->live_wave), lastWave);
  // Blocks in stream order, none overlapping the one before.
  for (std::size_t b = 1; b < w.firstFrames.size(); ++b)
    QVERIFY2(w.firstFrames[b] >= w.firstFrames[b - 1] + 3005, qPrintable(QString::number(b)));
}

// A file loaded while live analysis runs: its series appear, the live series
// are cleared, and the next block refills them and takes the report over.
void TestLiveFake::fileLoadedDuringLiveAnalysis() {
  LiveWindow w;
  useFastFakeInput(w);
  w.form->Image2Click();
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 2, 10000);
  loadKey5File(w, m_dir);
  QCOMPARE(w.form->Series5->count(), size_t(0));
  QCOMPARE(w.form->Series6->count(), size_t(0));
  QCOMPARE(w.form->dtmf_key, QStringLiteral("5"));
  QVERIFY(w.report().startsWith("DTMF(5):  "));
  const auto file = fileSeries(*w.form);
  QCOMPARE(file[3].size(), size_t(8820));

  const int atLoad = w.shown;
  QTRY_VERIFY_WITH_TIMEOUT(w.shown > atLoad, 5000);
  QCOMPARE(w.form->Series6->count(), size_t(3005));
  QCOMPARE(w.form->Series5->count(), size_t(1024));
  QVERIFY(!w.report().startsWith("DTMF(5):  "));  // the counting stream is no key
  QCOMPARE(fileSeries(*w.form), file);
  w.form->Image2Click();
}

// On and off without a pause, or with a short one during which blocks are
// analysed: nothing analysed before the toggle off is shown after it.
void TestLiveFake::toggledOnAndOffAtOnce() {
  LiveWindow w;
  useFastFakeInput(w);
  for (int round = 0; round < 40; ++round) {
    w.form->Image2Click();
    QVERIFY(dtmf::live_on);
    if (round % 2) QTest::qSleep(3);  // no events handled meanwhile
    w.form->Image2Click();
    QVERIFY(!dtmf::live_on);
  }
  QTest::qWait(100);
  QCOMPARE(w.shown, 0);
  QCOMPARE(w.form->Series6->count(), size_t(0));
  QCOMPARE(w.report(), QStringLiteral("FFT"));

  // Off and on again at once: blocks of the first run (analysed at 256
  // points) still queued are not shown in the second (at 2048).
  w.ui().fftc->setValue(256);
  w.form->Image2Click();
  QTest::qSleep(30);
  w.form->Image2Click();
  w.ui().fftc->setValue(2048);
  w.form->Image2Click();
  std::vector<std::size_t> bars;
  connect(w.form.get(), &TForm1::liveBlockShown, w.form.get(), [&] { bars.push_back(w.form->Series5->count()); });
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 3, 5000);
  w.form->Image2Click();
  QCOMPARE(bars, std::vector<std::size_t>(bars.size(), 1024));
}

// An input that records at 48000 frames per second: each block carries its
// format into the analysis, whose bars and decision use that rate. (Decided at
// 44100 instead, the key-1 tones would fall on 646 Hz and 1120 Hz: no key.)
void TestLiveFake::blocksAtAnotherRateDecidedAtTheirRate() {
  constexpr int kRate = 48000;
  LiveWindow w;
  w.form->liveCapture().setFormat({kRate, 2, dtmf::kLiveFrames});
  w.form->liveCapture().setSourceFactory([] {
    dtmf::test::FakeChunkSource::Options options;
    options.chunkBytes = {4096, 1000, 36060, 7};
    options.frameValue = [](std::uint64_t frame, int) {
      const double t = double(frame) / kRate;
      return std::int16_t(
          std::lround(4000 * (std::sin(2 * std::numbers::pi * 697 * t) + std::sin(2 * std::numbers::pi * 1209 * t))));
    };
    return std::make_unique<dtmf::test::FakeChunkSource>(options);
  });
  w.f4();
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 3, 10000);
  w.f4();
  QVERIFY(!dtmf::live_on);
  QCOMPARE(w.form->Series6->count(), size_t(dtmf::kLiveFrames));
  QCOMPARE(w.form->Series5->count(), size_t(1024));
  QCOMPARE(w.form->Series5->x(1), kRate / 1024.0);
  QCOMPARE(w.keys, QStringList(w.keys.size(), QStringLiteral("1")));
  QVERIFY2(w.report().startsWith("DTMF(1):  ") && w.report().contains("[703 Hz]") && w.report().contains("[1219 Hz]"),
           qPrintable(w.report()));
}

// The input going away while F4 is on (the sound server stopped): the title
// says so, the bars empty and the key is "not"; once it records again a
// balloon says it is back and the blocks are shown again.
void TestLiveFake::lostInputIsShownAndItsReturn() {
  LiveWindow w;
  w.form->liveCapture().setSourceFactory([] {
    dtmf::test::FakeChunkSource::Options options;
    options.chunkBytes = {4096};
    options.pause = std::chrono::milliseconds(23);  // about the pace of the real input
    options.frameValue = [](std::uint64_t frame, int) {
      const double t = double(frame) / 44100;
      return std::int16_t(
          std::lround(4000 * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t))));
    };
    options.loseAtByte = 4096 * 20;
    options.lostFor = std::chrono::milliseconds(1500);
    return std::make_unique<dtmf::test::FakeChunkSource>(options);
  });
  w.f4();
  QTRY_VERIFY_WITH_TIMEOUT(w.report().startsWith("DTMF(5)"), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(w.report(), QStringLiteral("Нет звукового входа"), 10000);
  QCOMPARE(w.form->dtmf_key, QStringLiteral("not"));
  QCOMPARE(w.form->Series5->count(), size_t(0));
  QCOMPARE(dtmf::tray_record().balloonText, QStringLiteral("Нет звукового входа"));
  QCOMPARE(dtmf::tray_record().balloonIcon, QSystemTrayIcon::Warning);
  const int shownWhileLost = w.shown;
  QTRY_COMPARE_WITH_TIMEOUT(dtmf::tray_record().balloonText, QStringLiteral("Звуковой вход восстановлен"), 10000);
  QCOMPARE(dtmf::tray_record().balloonTitle, dtmf::about_title);
  QTRY_VERIFY_WITH_TIMEOUT(w.shown > shownWhileLost && w.report().startsWith("DTMF(5)"), 10000);
  QCOMPARE(w.form->dtmf_key, QStringLiteral("5"));
  w.f4();
  QVERIFY(!dtmf::live_on);
}

// The toggle off, the window's closing and its destruction while a block is
// being analysed on the notification thread: each waits for that analysis,
// whose result is then dropped; no analysis starts afterwards.
void TestLiveFake::stopOrCloseDuringAnAnalysis_data() {
  QTest::addColumn<QString>("action");
  QTest::newRow("toggle off") << "off";
  QTest::newRow("close") << "close";
  QTest::newRow("destroy") << "destroy";
}

void TestLiveFake::stopOrCloseDuringAnAnalysis() {
  QFETCH(QString, action);
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  LiveWindow w;
  useFastFakeInput(w);
  // Holds the first block's analysis until released (or for 5 s at most, so
  // that a failing test still ends).
  w.form->liveAnalysisStarted = [&] {
    if (++started == 1)
      for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
  };
  w.f4();
  QTRY_VERIFY_WITH_TIMEOUT(started == 1, 5000);

  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);
    release = true;
  });
  QElapsedTimer timer;
  timer.start();
  if (action == "off") w.f4();
  if (action == "close") w.ui()._cls->click();
  if (action == "destroy") w.form.reset();
  const bool waited = release;
  const qint64 ms = timer.elapsed();
  releaser.join();
  QVERIFY2(waited, qPrintable(QString("returned after %1 ms, before the analysis ended").arg(ms)));
  QVERIFY(!dtmf::live_on);
  QVERIFY(!dtmf::LiveCaptureRecording());

  QTest::qWait(150);  // the held block's result, if posted, is delivered or dropped here
  QCOMPARE(started.load(), 1);
  QCOMPARE(w.shown, 0);
  if (action == "close") {
    QVERIFY(w.form->closing);
    QVERIFY(!w.form->live_wave && !w.form->live_bins);
    // No live analysis starts once the window is closing.
    w.form->Image2Click();
    QVERIFY(!dtmf::live_on);
    QTest::qWait(50);
    QCOMPARE(started.load(), 1);
  }
}

// --- the test sound server ---

class TestLivePulse : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void keyFiveThenSilence();
  void keySequenceInOrder();
  void generatorHeardLive();
  void generatorOutputClosesWhenIdle();
};

void TestLivePulse::initTestCase() {
  if (qEnvironmentVariableIsEmpty("DTMF_PULSE_DIR")) QSKIP("DTMF_PULSE_DIR is not set; run these tests through ctest");
}

// A key-5 tone pair played into the server's sink is decoded live, and the
// silence after it shows as silence.
void TestLivePulse::keyFiveThenSilence() {
  LiveWindow w;
  w.f4();
  QVERIFY(dtmf::LiveCaptureRecording());
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 1, 10000);

  Player player(tones(770, 1336, 700));
  QTRY_VERIFY_WITH_TIMEOUT(w.report().startsWith("DTMF(5):  "), 10000);
  QVERIFY2(w.report().contains("[775 Hz]") && w.report().contains("[1335 Hz]"), qPrintable(w.report()));
  QCOMPARE(w.form->dtmf_key, QStringLiteral("5"));
  QCOMPARE(w.form->Series6->count(), size_t(3005));
  QCOMPARE(w.form->Series5->count(), size_t(1024));

  QTRY_VERIFY_WITH_TIMEOUT(player.done(), 10000);
  QVERIFY(player.ok());
  // A block that straddles the end of the tone reads "not" with the tone's
  // rest in it; silence itself follows (later on a loaded machine).
  QTRY_VERIFY2_WITH_TIMEOUT(w.report().startsWith("DTMF(not):  A1= -145.00 [0 Hz]"), qPrintable(w.report()), 10000);
  for (double v : ys(*w.form->Series5)) QCOMPARE(v, 0.0);
  for (double v : ys(*w.form->Series6)) QCOMPARE(v, 0.0);

  w.f4();
  QVERIFY(!dtmf::live_on);
  QVERIFY(!dtmf::LiveCaptureRecording());
}

// Several keys played one after another are seen key by key, in order.
void TestLivePulse::keySequenceInOrder() {
  LiveWindow w;
  w.f4();
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 1, 10000);
  const QString keys = QStringLiteral("159#0d*a");
  std::vector<std::int16_t> clip;
  for (QChar k : keys) {
    const auto t = keyTones(char(k.unicode()), 250);
    const auto s = silence(150);
    clip.insert(clip.end(), t.begin(), t.end());
    clip.insert(clip.end(), s.begin(), s.end());
  }
  {
    Player player(clip);
    QTRY_VERIFY_WITH_TIMEOUT(player.done(), 20000);
    QVERIFY(player.ok());
  }
  // The analysis may lag behind the player on a loaded machine: the silence
  // between two keys reads "not" too, so wait for the keys themselves.
  QTRY_COMPARE_WITH_TIMEOUT(w.keySequence(), keys, 10000);
  w.f4();
  QCOMPARE(w.keySequence(), keys);
}

// Records the server's sink monitor for a fixed time on a thread of its own.
class MonitorRecording {
 public:
  explicit MonitorRecording(int seconds)
      : m_thread([this, seconds] {
          const std::string command = "timeout -s INT " + std::to_string(seconds) +
                                      " parec --device=dtmf_sink.monitor --raw --format=s16le --rate=44100"
                                      " --channels=2 --latency-msec=20 2>/dev/null";
          FILE* pipe = popen(command.c_str(), "r");
          if (!pipe) return;
          std::int16_t buffer[4096];
          std::size_t n = 0;
          while ((n = std::fread(buffer, sizeof(std::int16_t), 4096, pipe)) > 0)
            m_values.insert(m_values.end(), buffer, buffer + n);
          pclose(pipe);
          m_done = true;
        }) {}
  ~MonitorRecording() { m_thread.join(); }
  bool done() const { return m_done; }
  // Valid once done.
  const std::vector<std::int16_t>& values() const { return m_values; }

 private:
  std::atomic<bool> m_done{false};
  std::vector<std::int16_t> m_values;
  std::thread m_thread;
};

// Where the first `frames` frames of a clip occur in interleaved stereo
// values, searching from frame `from` on; npos when nowhere.
std::size_t findClip(const std::vector<std::int16_t>& values, const dtmf::ToneClip& clip, std::size_t frames,
                     std::size_t from) {
  std::vector<std::int16_t> head(2 * frames);
  for (std::size_t i = 0; i < head.size(); ++i) {
    const std::uint8_t* p = clip.data() + dtmf::kToneClipHeaderBytes + 2 * i;
    head[i] = std::int16_t(std::uint16_t(p[0] | p[1] << 8));
  }
  if (values.size() < head.size()) return std::string::npos;
  for (std::size_t f = from; 2 * f + head.size() <= values.size(); ++f)
    if (std::equal(head.begin(), head.end(), values.begin() + std::ptrdiff_t(2 * f))) return f;
  return std::string::npos;
}

// F5 sounds the generator's keys into the server's sink; the live analysis
// of the sink's monitor decodes all sixteen, in order, and a recording of the
// monitor holds the keys' clips as they are, in order.
void TestLivePulse::generatorHeardLive() {
  LiveWindow w;
  w.f4();
  QTRY_VERIFY_WITH_TIMEOUT(w.shown >= 1, 10000);
  MonitorRecording recording(8);
  QTest::qWait(300);  // the recorder is listening
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : w.form.get(), Qt::Key_F5);
  QVERIFY(w.form->tmr_dxw->isActive());
  QTRY_VERIFY_WITH_TIMEOUT(!w.form->tmr_dxw->isActive(), 10000);
  QVERIFY(w.form->dxw->outputOpen());
  QTRY_VERIFY_WITH_TIMEOUT(recording.done(), 10000);
  w.f4();
  QCOMPARE(w.keySequence(), QStringLiteral("1234567890*#abcd"));

  // Each key's clip, its first 20 ms value for value, in order. (Where in
  // time each begins is a matter of the tick that started it and of the
  // mixer, whose placement is tested on its own; a machine too busy to feed
  // the output in time would break a tone later on.)
  const std::vector<std::int16_t>& values = recording.values();
  const dtmf::ToneClips& clips = w.form->dxw->clips();
  std::size_t at = 0;
  for (std::size_t k = 0; k < clips.size(); ++k) {
    at = findClip(values, clips[k], 882, at);
    QVERIFY2(at != std::string::npos, qPrintable(QString("key %1 not found").arg(k)));
  }
}

// The generator's output opens ahead of the first key, closes a few seconds
// after the last clip has ended, and opens again for the next clip.
void TestLivePulse::generatorOutputClosesWhenIdle() {
  dtmf::ToneGenerator generator;
  QVERIFY(!generator.outputOpen());
  generator.prepare();
  QVERIFY(generator.outputOpen());
  generator.play(4);
  QTRY_VERIFY_WITH_TIMEOUT(!generator.outputOpen(), 8000);
  generator.play(5);
  QVERIFY(generator.outputOpen());
}

// --- no sound server ---

class TestLiveNoServer : public QObject {
  Q_OBJECT

 private slots:
  void togglesDoNothingVisible();
};

// F4, the tool image and the menu item turn live analysis on without a
// server: nothing is shown, nothing changes, no message; the next toggle
// turns it off.
void TestLiveNoServer::togglesDoNothingVisible() {
  LiveWindow w;
  const std::function<void()> toggles[] = {
      [&] { w.f4(); },
      [&] { QTest::mouseClick(w.ui().Image2, Qt::LeftButton); },
      [&] { w.form->N4->trigger(); },
  };
  for (const auto& toggle : toggles) {
    toggle();
    QVERIFY(dtmf::live_on);
    QVERIFY(!dtmf::LiveCaptureRecording());
    QTest::qWait(300);
    QCOMPARE(w.shown, 0);
    QCOMPARE(w.report(), QStringLiteral("FFT"));
    QCOMPARE(w.form->Series5->count(), size_t(0));
    QCOMPARE(w.form->Series6->count(), size_t(0));
    for (QWidget* top : QApplication::topLevelWidgets())  // no message box or the like
      QVERIFY(top == w.form.get() || !top->isVisible());
    toggle();
    QVERIFY(!dtmf::live_on);
  }
  // The window closes as usual.
  w.ui()._cls->click();
  QVERIFY(w.form->closing);
}

// --- entry ---

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (mode != "fake" && mode != "pulse" && mode != "noserver") {
    std::fprintf(stderr, "usage: %s fake|pulse|noserver [Qt Test arguments]\n", argv[0]);
    return 2;
  }
  // The test server for "pulse", else an empty runtime folder: no server anywhere.
  const std::filesystem::path noServer = dtmf::test::UseTestServerOrNone(mode == "pulse", "dtmf-live-none-");

  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  int qtArgc = int(args.size());
  args.push_back(nullptr);

  QApplication app(qtArgc, args.data());
  QLocale::setDefault(QLocale::c());  // "-145.00", "[1335 Hz]" whatever the user's locale
  int result = 0;
  if (mode == "fake") {
    TestLiveFake t;
    result = QTest::qExec(&t, qtArgc, args.data());
  } else if (mode == "pulse") {
    TestLivePulse t;
    result = QTest::qExec(&t, qtArgc, args.data());
  } else {
    TestLiveNoServer t;
    result = QTest::qExec(&t, qtArgc, args.data());
  }
  // Every window has closed and stopped its capture.
  dtmf::ReleaseLiveCapture();
  if (!noServer.empty()) std::filesystem::remove_all(noServer);
  return result;
}

#include "test_window_live.moc"
