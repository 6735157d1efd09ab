// The tone generator, offscreen and without a sound server: the sequence
// driven tick by tick through the window's handlers, and the clip mixer on a
// simulated output clock. The sound itself is heard through the test sound
// server in test_window_live; a private server that dies and comes back here.
#include "ClipMixer.h"
#include "TestServer.h"
#include "ToneClips.h"
#include "ToneGenerator.h"
#include "ToolImage.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

using dtmf::ClipMixer;
using dtmf::TForm1;
using namespace std::chrono_literals;

namespace {

constexpr int kSilent = -1;
// The empty runtime folder the tests use (no sound server).
std::filesystem::path g_noServer;

// The window, shown, with the clips each tick started.
struct GeneratorWindow {
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
  std::vector<int> started;

  GeneratorWindow() {
    QObject::connect(form->dxw, &dtmf::ToneGenerator::clipStarted, form.get(),
                     [this](int index) { started.push_back(index); });
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
  }
  QTimer& timer() { return *form->tmr_dxw; }
  // One tick of the generator's timer: the clip it started, kSilent for a
  // silent slot; the timer must be running.
  int tick() {
    if (!timer().isActive()) {
      QTest::qFail("tick while the timer is stopped", __FILE__, __LINE__);
      return -2;
    }
    const std::size_t before = started.size();
    form->tmr_dxwTimer();
    if (started.size() == before) return kSilent;
    if (started.size() > before + 1) return -3;
    return started.back();
  }
  // Ticks until the timer stops (at most limit); the clips of all ticks but the last.
  std::vector<int> tickToEnd(int limit = 100) {
    std::vector<int> clips;
    for (int i = 0; i < limit && timer().isActive(); ++i) {
      const int clip = tick();
      if (timer().isActive())
        clips.push_back(clip);
      else if (clip != kSilent)
        clips.push_back(-4);  // the stopping tick played something
    }
    return clips;
  }
};

// The frames of clip index from its first frame, interleaved left and right.
std::vector<std::int16_t> clipValues(const dtmf::ToneClips& clips, int index) {
  const auto& c = clips[std::size_t(index)];
  std::vector<std::int16_t> v((c.size() - dtmf::kToneClipHeaderBytes) / 2);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint8_t* p = c.data() + dtmf::kToneClipHeaderBytes + 2 * i;
    v[i] = std::int16_t(std::uint16_t(p[0] | p[1] << 8));
  }
  return v;
}

}  // namespace

class TestToneGenerator : public QObject {
  Q_OBJECT

 private slots:
  void sequence_data();
  void sequence();
  void startedByEachCommand_data();
  void startedByEachCommand();
  void pauseAndResume();
  void textShortenedWhilePlaying();
  void noOutputDevice();
  void soundsAgainAfterServerRestart();
  void mixerPlacesClipsByTheirStartTime();
  void mixerOverlapsAndHolds();
  void mixerClosedOrIdle();
};

// A text played to its end: one slot per character (a clip, or silence for a
// character without one), then the tick that stops, and the position back at 0.
void TestToneGenerator::sequence_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<std::vector<int>>("expected");
  QTest::newRow("default text") << "1234567890*#abcd"
                                << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  QTest::newRow("upper case as lower") << "ABCD" << std::vector<int>{12, 13, 14, 15};
  QTest::newRow("blank between") << "1 2" << std::vector<int>{0, kSilent, 1};
  QTest::newRow("characters without a clip")
      << QString::fromUtf8("-eZ5яＡ*") << std::vector<int>{kSilent, kSilent, kSilent, 4, kSilent, kSilent, 10};
  QTest::newRow("empty") << "" << std::vector<int>{};
}

void TestToneGenerator::sequence() {
  QFETCH(QString, text);
  QFETCH(std::vector<int>, expected);
  GeneratorWindow w;
  QCOMPARE(w.form->ui->dp->text(), QStringLiteral("1234567890*#abcd"));
  w.form->ui->dp->setText(text);
  // One character every 350 ms, and nothing at the click itself.
  QCOMPARE(w.timer().interval(), 350);
  QCOMPARE(w.timer().timerType(), Qt::PreciseTimer);
  w.form->trd_playClick();
  QVERIFY(w.timer().isActive());
  QVERIFY(!w.timer().isSingleShot());
  QVERIFY(w.started.empty());
  QCOMPARE(w.tickToEnd(), expected);
  QCOMPARE(w.form->dxw_pos, 0);
  QVERIFY(!w.timer().isActive());
  // Started again at once: from the first character.
  if (!expected.empty()) {
    w.form->trd_playClick();
    QCOMPARE(w.tick(), expected.front());
    QCOMPARE(w.form->dxw_pos, 1);
  }
}

// F5 on whatever has the focus, the play image and the menu item each start
// and stop the generator.
void TestToneGenerator::startedByEachCommand_data() {
  QTest::addColumn<QString>("command");
  QTest::newRow("F5 in the chart") << "F5 chart";
  QTest::newRow("F5 in the text") << "F5 dp";
  QTest::newRow("play image") << "trd_play";
  QTest::newRow("menu item") << "gen";
}

void TestToneGenerator::startedByEachCommand() {
  QFETCH(QString, command);
  GeneratorWindow w;
  auto run = [&] {
    if (command.startsWith("F5")) {
      QWidget* target =
          command.endsWith("dp") ? static_cast<QWidget*>(w.form->ui->dp) : static_cast<QWidget*>(w.form->ui->ch);
      target->setFocus();
      QTRY_VERIFY(target->hasFocus());
      QTest::keyClick(target, Qt::Key_F5);
    } else if (command == "trd_play") {
      QTest::mouseClick(w.form->ui->trd_play, Qt::LeftButton);
    } else {
      w.form->gen->trigger();
    }
  };
  run();
  QVERIFY(w.timer().isActive());
  QCOMPARE(w.tick(), 0);
  run();
  QVERIFY(!w.timer().isActive());
  QCOMPARE(w.form->dxw_pos, 1);
  QCOMPARE(w.form->ui->dp->text(), QStringLiteral("1234567890*#abcd"));  // F5 typed nothing
}

// A click while playing pauses; the next goes on with the character after the
// one played last, counted in the text as it is then.
void TestToneGenerator::pauseAndResume() {
  GeneratorWindow w;
  w.form->trd_playClick();
  QCOMPARE(w.tick(), 0);
  QCOMPARE(w.tick(), 1);
  QCOMPARE(w.tick(), 2);
  w.form->trd_playClick();
  QVERIFY(!w.timer().isActive());
  QCOMPARE(w.form->dxw_pos, 3);
  w.form->ui->dp->setText("xyzD5");
  w.form->trd_playClick();
  QVERIFY(w.timer().isActive());
  QCOMPARE(w.tickToEnd(), (std::vector<int>{15, 4}));
  QCOMPARE(w.started, (std::vector<int>{0, 1, 2, 15, 4}));
}

// A text shortened below the position stops the sequence at the next tick;
// the next start begins with the first character.
void TestToneGenerator::textShortenedWhilePlaying() {
  GeneratorWindow w;
  w.form->trd_playClick();
  for (int i = 0; i < 5; ++i) w.tick();
  w.form->ui->dp->setText("#9");
  QCOMPARE(w.tick(), kSilent);
  QVERIFY(!w.timer().isActive());
  QCOMPARE(w.form->dxw_pos, 0);
  w.form->trd_playClick();
  QCOMPARE(w.tickToEnd(), (std::vector<int>{11, 8}));
}

// No sound server: the sequence is walked as usual, nothing is opened,
// nothing sounds and no message appears.
void TestToneGenerator::noOutputDevice() {
  GeneratorWindow w;
  w.form->ui->dp->setText("15");
  w.form->trd_playClick();
  QCOMPARE(w.tickToEnd(), (std::vector<int>{0, 4}));
  QVERIFY(!w.form->dxw->outputOpen());
  for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(top == w.form.get() || !top->isVisible());
  // The real timer runs the sequence too.
  w.form->trd_playClick();
  QTRY_VERIFY_WITH_TIMEOUT(!w.timer().isActive(), 5000);
  QCOMPARE(w.started, (std::vector<int>{0, 4, 0, 4}));
}

// A private server dies while the output is open: the output closes, and
// the next clip opens one on the restarted server.
void TestToneGenerator::soundsAgainAfterServerRestart() {
  const std::string dir = dtmf::test::PrivateRuntimeDir();
  QVERIFY(!dir.empty());
  QVERIFY(dtmf::test::PulseScript("start", dir));
  dtmf::test::UseServerAt(dir);
  {
    dtmf::ToneGenerator generator;
    generator.play(4);
    QVERIFY(generator.outputOpen());
    QCOMPARE(::kill(dtmf::test::ServerPid(dir), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!generator.outputOpen(), 1000);
    QVERIFY(dtmf::test::PulseScript("start", dir));
    generator.play(5);
    QVERIFY(generator.outputOpen());
    QCOMPARE(dtmf::test::ServerListMentions("sink-inputs", "application.name = \"DTMF analyser\""), 1);
  }
  dtmf::test::PulseScript("stop", dir);
  dtmf::test::UseServerAt(g_noServer.string());
}

// An output taking chunks of 882 frames every 20 ms, one of them 40 ms late
// and the next at once: each clip begins at the frame of its start time, and
// the frames around it are the other clip's or silence.
void TestToneGenerator::mixerPlacesClipsByTheirStartTime() {
  ClipMixer mixer(dtmf::MakeToneClips());
  mixer.open();
  const auto t0 = ClipMixer::Clock::now();
  constexpr std::size_t kChunk = 882;
  std::vector<std::int16_t> stream;
  std::vector<std::int16_t> chunk(2 * kChunk);
  auto take = [&](std::chrono::microseconds at) {
    mixer.mix(chunk, t0 + at);
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  };
  // Three chunks at once fill the output's buffer: 2646 frames ahead of time.
  for (int i = 0; i < 3; ++i) take(0us);
  std::vector<std::pair<int, double>> starts = {{4, 0.0315}, {9, 0.3815}};  // clip, seconds after t0
  std::size_t next = 0;
  for (int i = 1; i < 60; ++i) {
    // Chunk 17 is taken 20 ms late, together with chunk 18.
    const auto at = std::chrono::microseconds(i * 20000 + (i == 17 ? 20000 : 0));
    while (next < starts.size() && t0 + std::chrono::duration<double>(starts[next].second) < t0 + at) {
      QVERIFY(mixer.start(starts[next].first, t0 + std::chrono::duration_cast<std::chrono::microseconds>(
                                                       std::chrono::duration<double>(starts[next].second))));
      ++next;
    }
    take(at);
  }
  for (const auto& [clip, seconds] : starts) {
    const std::size_t first = 2646 + std::size_t(std::lround(seconds * 44100));
    const auto values = clipValues(mixer.clips(), clip);
    QCOMPARE(stream[2 * (first - 1)], std::int16_t(0));
    for (std::size_t i = 0; i < 2 * 8900; ++i)
      if (stream[2 * first + i] != values[i]) QFAIL(qPrintable(QString("clip %1, value %2").arg(clip).arg(i)));
  }
  QCOMPARE(mixer.sounding(), std::size_t(0));
}

// Copies of one clip started 100 ms apart sound together, their sum held
// within 16 bits; four at once clip at full scale.
void TestToneGenerator::mixerOverlapsAndHolds() {
  ClipMixer mixer(dtmf::MakeToneClips());
  mixer.open();
  const auto values = clipValues(mixer.clips(), 4);
  const auto t0 = ClipMixer::Clock::now();
  // The output holds one chunk (100 ms) ahead: a copy started when the
  // second chunk is taken begins with the third.
  std::vector<std::int16_t> out(2 * 4410);
  QVERIFY(mixer.start(4, t0));
  mixer.mix(out, t0);
  QVERIFY(mixer.start(4, t0 + 100ms));
  QCOMPARE(mixer.sounding(), std::size_t(2));
  mixer.mix(out, t0 + 100ms);
  for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(out[i], values[i + out.size()]);
  mixer.mix(out, t0 + 200ms);
  for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(out[i], std::int16_t(values[i + 2 * out.size()] + values[i]));

  ClipMixer loud(dtmf::MakeToneClips());
  loud.open();
  for (int i = 0; i < 4; ++i) loud.start(4, t0);
  loud.mix(out, t0);
  for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(out[i], std::int16_t(std::clamp(4 * values[i], -32768, 32767)));
  QCOMPARE(*std::max_element(out.begin(), out.end()), std::int16_t(32767));
  QCOMPARE(*std::min_element(out.begin(), out.end()), std::int16_t(-32768));
}

// Closed, the mixer starts nothing and gives silence; closing drops what
// sounds; it closes itself only after the idle time without sound.
void TestToneGenerator::mixerClosedOrIdle() {
  ClipMixer mixer(dtmf::MakeToneClips());
  const auto t0 = ClipMixer::Clock::now();
  QVERIFY(!mixer.start(0, t0));
  mixer.open();
  QVERIFY(mixer.start(0, t0));
  mixer.close();
  QCOMPARE(mixer.sounding(), std::size_t(0));
  std::vector<std::int16_t> out(200, 7);
  mixer.mix(out, t0);
  QCOMPARE(out, std::vector<std::int16_t>(200, 0));

  mixer.open();
  const auto t1 = ClipMixer::Clock::now();
  QVERIFY(mixer.start(0, t1));
  QVERIFY(!mixer.closeIfIdle(1s, t1 + 10s));  // a clip still to sound
  std::vector<std::int16_t> all(2 * 13230);
  mixer.mix(all, t1);
  QCOMPARE(mixer.sounding(), std::size_t(0));
  QVERIFY(!mixer.closeIfIdle(3s, t1 + 2s));
  QVERIFY(mixer.closeIfIdle(3s, t1 + 3s));
  QVERIFY(!mixer.isOpen());
}

int main(int argc, char** argv) {
  // An empty runtime folder: no sound server to be found.
  const std::filesystem::path empty = dtmf::test::UseTestServerOrNone(false, "dtmf-gen-none-");
  g_noServer = empty;

  QApplication app(argc, argv);
  TestToneGenerator t;
  const int result = QTest::qExec(&t, argc, argv);
  std::filesystem::remove_all(empty);
  return result;
}

#include "test_tone_generator.moc"
