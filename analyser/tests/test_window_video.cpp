// The spectrum video through the analyser window, offscreen, read back by
// ffprobe and ffmpeg.
//
//   test_window_video pulse    [Qt Test arguments]  the test sound server (DTMF_PULSE_DIR)
//   test_window_video noserver [Qt Test arguments]  no sound server at all
//
// Qt connects to a sound server once per process, so each mode is a process
// of its own, pointed at its server before the application object exists.
#include "ChartView.h"
#include "FakeChunkSource.h"
#include "LiveAnalysis.h"
#include "OutputFolder.h"
#include "RECUNIT.h"
#include "ScrnCap.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

using dtmf::TForm1;

namespace {

// Output of a program, stderr included.
QString run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
  QProcess p;
  p.setProcessChannelMode(out ? QProcess::SeparateChannels : QProcess::MergedChannels);
  p.start(program, args);
  p.waitForFinished(60000);
  if (out) {
    *out = p.readAllStandardOutput();
    return QString::fromLocal8Bit(p.readAllStandardError());
  }
  return QString::fromLocal8Bit(p.readAll());
}

// key=value of one stream ("v:0", "a:0").
QMap<QString, QString> probe(const QString& file, const QString& stream) {
  QMap<QString, QString> values;
  const QString text =
      run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames,nb_frames,sample_rate,channels",
                      "-of", "default=nw=1", file});
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
    const int eq = line.indexOf('=');
    if (eq > 0) values[line.left(eq)] = line.mid(eq + 1);
  }
  return values;
}

// What ffprobe (warnings) and a full decode by ffmpeg (errors) say: nothing for a good file.
QString complaints(const QString& file) {
  return run("ffprobe", {"-v", "warning", file}).trimmed() +
         run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}).trimmed();
}

// The keys heard in the video's sound, repeats folded, "not" left out.
QString keysInSound(const QString& file) {
  QByteArray raw;
  run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-"}, &raw);
  const auto* values = reinterpret_cast<const std::int16_t*>(raw.constData());
  const std::size_t count = std::size_t(raw.size()) / 2;
  QString keys;
  for (std::size_t at = 0; at + 6010 <= count; at += 6010) {
    const auto a = dtmf::ComputeLiveAnalysis({values + at, 6010}, 3005, 2048);
    const QString k = QString::fromStdString(a.decision.key);
    if (k != "not" && !keys.endsWith(k)) keys += k;
  }
  return keys;
}

using Player = dtmf::test::BackgroundPlayer;

// The window, shown, writing into a folder of its own; message boxes recorded.
struct VideoWindow {
  QTemporaryDir dir;
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
  QStringList messages;

  VideoWindow() {
    form->showMessage = [this](const QString&, const QString& text) { messages << text; };
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
    form->out_dir = dir.path();
  }
  void key(Qt::Key k) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form.get(), k, Qt::NoModifier);
  }
  QString video() const { return form->out_dir + '/' + form->video_name + ".avi"; }
  // A temporary sound file left in the folder, under any of its names (a link is not one).
  bool tempLeft() const {
    return !QDir(form->out_dir)
                .entryList({"~AWTemp*.wav"}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)
                .isEmpty();
  }
  QLabel* IND() const { return form->ui->IND; }
};

// A recording of `ms` while the window runs; returns the elapsed milliseconds.
qint64 record(VideoWindow& w, int ms, const std::function<void()>& meanwhile = {}) {
  QElapsedTimer clock;
  w.key(Qt::Key_F9);
  clock.start();
  if (meanwhile) meanwhile();
  QTest::qWait(ms - int(clock.elapsed()));
  w.key(Qt::Key_F9);
  return clock.elapsed();
}

// The checks every finished recording passes: streams, length, a clean decode,
// no temporary sound file, the end balloon; returns the frame count.
int checkVideo(VideoWindow& w, QSize frameSize, qint64 elapsedMs) {
  const QString file = w.video();
  if (!QFile::exists(file)) {
    qWarning("no video file %s", qPrintable(file));
    return -1;
  }
  const auto v = probe(file, "v:0");
  const auto a = probe(file, "a:0");
  const int frames = v.value("nb_read_frames").toInt();
  const double videoSeconds = frames / 25.0;
  const double soundSeconds = a.value("nb_frames").toDouble() / 44100;
  [&] {
    QCOMPARE(v.value("codec_name"), QStringLiteral("mjpeg"));
    QCOMPARE(v.value("r_frame_rate"), QStringLiteral("25/1"));
    QCOMPARE(v.value("width").toInt(), frameSize.width());
    QCOMPARE(v.value("height").toInt(), frameSize.height());
    QVERIFY2(std::abs(frames - elapsedMs / 40.0) <= 3,
             qPrintable(QString("%1 frames in %2 ms").arg(frames).arg(elapsedMs)));
    QCOMPARE(a.value("codec_name"), QStringLiteral("pcm_s16le"));
    QCOMPARE(a.value("sample_rate"), QStringLiteral("44100"));
    QCOMPARE(a.value("channels"), QStringLiteral("2"));
    QVERIFY2(std::abs(soundSeconds - videoSeconds) <= 0.2,
             qPrintable(QString("sound %1 s, video %2 s").arg(soundSeconds).arg(videoSeconds)));
    QCOMPARE(complaints(file), QString());
    QVERIFY(!w.tempLeft());
    QVERIFY(!w.form->video_on);
    QVERIFY(!w.IND()->isVisible());
    QCOMPARE(dtmf::tray_record().balloonText,
             QString("Cохранен...  %1.avi\nВремя записи... %2 сек").arg(w.form->video_name).arg(elapsedMs / 1000));
    QCOMPARE(dtmf::tray_record().balloonTitle, dtmf::about_title);
  }();
  return frames;
}

}  // namespace

// --- the test sound server ---

class TestVideoPulse : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void spectrumWithSoundOfKeyFive();
};

void TestVideoPulse::initTestCase() {
  if (qEnvironmentVariableIsEmpty("DTMF_PULSE_DIR")) QSKIP("DTMF_PULSE_DIR is not set; run these tests through ctest");
}

// About two seconds while key 5 is played and live analysis runs, the window
// resized halfway: the video keeps its first frame size and the pace of the
// clock, its sound is as long and decodes as key 5. A second, short recording
// counts its frames from 0 again and reports 0 seconds.
void TestVideoPulse::spectrumWithSoundOfKeyFive() {
  VideoWindow w;
  w.key(Qt::Key_F4);
  QTRY_VERIFY_WITH_TIMEOUT(w.form->dtmf_key != QString() && dtmf::LiveCaptureRecording(), 10000);
  const QSize frameSize = w.form->ui->ch->size();
  std::unique_ptr<Player> player;
  const qint64 elapsed = record(w, 2300, [&] {
    QVERIFY(w.form->video_on);
    QVERIFY(w.IND()->isVisible());
    QCOMPARE(dtmf::tray_record().balloonText, QStringLiteral("Идет запись..."));
    player = std::make_unique<Player>(dtmf::testing::tonePair(770, 1336, 44100, 44100 * 3 / 2, 2, 8000.0));
    QTRY_VERIFY_WITH_TIMEOUT(w.form->ui->ch->titleLine(0).startsWith("DTMF(5)"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(w.IND()->text().toInt() > 10, 10000);  // the counter runs
    w.form->resize(w.form->size() + QSize(120, 60));
  });
  QVERIFY(w.messages.isEmpty());
  const int frames = checkVideo(w, frameSize, elapsed);
  QVERIFY(frames > 0);
  QCOMPARE(keysInSound(w.video()), QStringLiteral("5"));
  QVERIFY(player->ok());

  const QString first = w.video();
  const qint64 shortMs = record(w, 500, [&] {
    QCOMPARE(w.form->video_frames, 0);
    QCOMPARE(w.IND()->text(), QStringLiteral("0"));
  });
  QVERIFY(w.video() != first || shortMs >= 1000);
  checkVideo(w, w.form->ui->ch->size(), shortMs);
  w.key(Qt::Key_F4);
}

// --- no sound server ---

class TestVideoNoServer : public QObject {
  Q_OBJECT

 private slots:
  void silentSoundTrack();
  void missingFolderLeavesTheRecorderIdle();
  void closingWritesTheFiles();
  void soundStoppingEndsTheRecording();
  void noOutputFolderRecordsNothing();
  void twoRecordingsInOneSecondKeepBoth();
  void plantedLinksAreNotWrittenThrough();
  void lostSoundIsSaid();
};

// Without a server the video is made all the same, with silence as long as it.
void TestVideoNoServer::silentSoundTrack() {
  VideoWindow w;
  const QSize frameSize = w.form->ui->ch->size();
  const qint64 elapsed = record(w, 1200);
  QVERIFY(w.messages.isEmpty());
  QVERIFY(checkVideo(w, frameSize, elapsed) > 0);
  QCOMPARE(keysInSound(w.video()), QString());
}

// An output folder that has gone: the writer's message, the recorder idle, and
// the next F9 records again once the folder is back.
void TestVideoNoServer::missingFolderLeavesTheRecorderIdle() {
  VideoWindow w;
  const QString folder = w.form->out_dir;
  w.form->out_dir = folder + "/gone";
  w.key(Qt::Key_F9);
  QCOMPARE(w.messages.size(), 1);
  QVERIFY2(w.messages[0].startsWith("Failed to create AVI video file"), qPrintable(w.messages[0]));
  QVERIFY(!w.form->video_on);
  QVERIFY(!dtmf::rec_on);
  QVERIFY(!w.form->tavi->isActive());
  QVERIFY(!w.IND()->isVisible());
  w.form->out_dir = folder;
  const qint64 elapsed = record(w, 400);
  QVERIFY(checkVideo(w, w.form->ui->ch->size(), elapsed) > 0);
}

// Closing the window while it records ends the recording: a complete video, no
// temporary sound file.
void TestVideoNoServer::closingWritesTheFiles() {
  VideoWindow w;
  w.key(Qt::Key_F9);
  QTest::qWait(600);
  const QString file = w.video();
  w.form->close();
  QVERIFY(!w.form->video_on);
  QVERIFY(!dtmf::rec_on);
  QVERIFY(QFile::exists(file));
  QVERIFY(!w.tempLeft());
  QCOMPARE(complaints(file), QString());
}

// The sound file reaching its size limit (lowered here; a full disk takes the
// same way) ends the recording at once: a message says why and names the
// video, which is complete with the sound it got; no temporary file remains;
// the next F9 starts afresh.
void TestVideoNoServer::soundStoppingEndsTheRecording() {
  VideoWindow w;
  dtmf::test::FakeChunkSource::Options options;
  options.pause = std::chrono::milliseconds(2);  // about 2 MB/s
  dtmf::WavRecorder& recorder = w.form->videoSound().recorder();
  recorder.setSourceFactory([options] { return std::make_unique<dtmf::test::FakeChunkSource>(options); });
  recorder.setDataLimit(400000);
  w.key(Qt::Key_F9);
  QTRY_VERIFY_WITH_TIMEOUT(!w.form->video_on, 10000);
  recorder.setDataLimit(0);
  recorder.setSourceFactory({});
  QCOMPARE(w.messages.size(), 1);
  QVERIFY2(w.messages[0].contains("4 ГБ") && w.messages[0].contains(w.form->video_name + ".avi"),
           qPrintable(w.messages[0]));
  QVERIFY(!dtmf::rec_on);
  QVERIFY(!w.form->tavi->isActive());
  QVERIFY(!w.IND()->isVisible());
  QVERIFY(!w.tempLeft());
  QCOMPARE(complaints(w.video()), QString());
  QVERIFY(probe(w.video(), "a:0").value("nb_frames").toInt() >= 100000);
  const qint64 elapsed = record(w, 400);
  QVERIFY(checkVideo(w, w.form->ui->ch->size(), elapsed) > 0);
}

// No output folder could be made at the start: F9 says where it looked, as a
// snapshot does, and records nothing anywhere (not relative to "/" or the
// working folder).
void TestVideoNoServer::noOutputFolderRecordsNothing() {
  VideoWindow w;
  const QString tried = w.form->out_dir;
  w.form->out_dir.clear();
  w.form->output_folder = {QString(), {{tried + "/a/out", "Permission denied"}}};
  const QStringList rootBefore = QDir("/").entryList(QDir::Files | QDir::Hidden | QDir::System);
  const QStringList cwdBefore = QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System);
  const int balloons = dtmf::tray_record().balloons;
  w.key(Qt::Key_F9);
  QCOMPARE(w.messages, QStringList{dtmf::OutputFolderMissingText(w.form->output_folder)});
  QVERIFY(!w.form->video_on);
  QVERIFY(!dtmf::rec_on);
  QVERIFY(!w.form->tavi->isActive());
  QVERIFY(!w.IND()->isVisible());
  QCOMPARE(dtmf::tray_record().balloons, balloons);
  QCOMPARE(QDir("/").entryList(QDir::Files | QDir::Hidden | QDir::System), rootBefore);
  QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System), cwdBefore);
}

// Two recordings within one second: the second takes the name with a suffix,
// and both videos stay whole.
void TestVideoNoServer::twoRecordingsInOneSecondKeepBoth() {
  VideoWindow w;
  QString first, second;
  // Tried until both fall in the same second (a boundary may come between).
  for (int attempt = 0; attempt < 5; ++attempt) {
    record(w, 150);
    first = w.form->video_name;
    record(w, 150);
    second = w.form->video_name;
    if (second.startsWith(first + '-')) break;
  }
  QVERIFY2(second.startsWith(first + '-'), qPrintable(first + " " + second));
  QVERIFY(w.messages.isEmpty());
  for (const QString& name : {first, second}) {
    const QString file = w.form->out_dir + '/' + name + ".avi";
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(complaints(file), QString());
  }
  QCOMPARE(dtmf::tray_record().balloonText.section('\n', 0, 0), QString("Cохранен...  %1.avi").arg(second));
  QVERIFY(!w.tempLeft());
}

// Links planted in the output folder at the temporary sound file's name and
// at the video names of the next seconds: the recording writes through none of
// them, leaves them and their targets as they were, and names the video it wrote.
void TestVideoNoServer::plantedLinksAreNotWrittenThrough() {
  VideoWindow w;
  QTemporaryDir elsewhere;
  const QString out = w.form->out_dir;
  const QString soundTarget = elsewhere.path() + "/precious.txt";
  {
    QFile f(soundTarget);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  QVERIFY(QFile::link(soundTarget, out + "/~AWTemp.wav"));
  QStringList planted;
  const QTime now = QTime::currentTime();
  for (int s = 0; s < 6; ++s) {
    const QString name = dtmf::VideoFileTime(QLocale(), now.addSecs(s));
    QVERIFY(QFile::link(elsewhere.path() + '/' + name + ".avi", out + '/' + name + ".avi"));  // dangling
    planted << name;
  }
  const QSize frameSize = w.form->ui->ch->size();
  const qint64 elapsed = record(w, 600);
  QVERIFY(w.messages.isEmpty());
  QVERIFY2(!planted.contains(w.form->video_name), qPrintable(w.form->video_name));
  QVERIFY(checkVideo(w, frameSize, elapsed) > 0);
  QVERIFY(!QFileInfo(w.video()).isSymLink());
  QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"precious.txt"});
  QFile f(soundTarget);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("keep me"));
  QVERIFY(QFileInfo(out + "/~AWTemp.wav").isSymLink());
  for (const QString& name : planted) QVERIFY(QFileInfo(out + '/' + name + ".avi").isSymLink());
}

// The sound input going away during a recording (the sound server stopped):
// the recording goes on, and its end balloon says the sound has a gap.
void TestVideoNoServer::lostSoundIsSaid() {
  VideoWindow w;
  dtmf::test::FakeChunkSource::Options options;
  options.chunkBytes = {4096};
  options.pause = std::chrono::milliseconds(23);  // about the pace of the real input
  options.loseAtByte = 4096 * 8;
  options.lostFor = std::chrono::milliseconds(400);
  dtmf::WavRecorder& recorder = w.form->videoSound().recorder();
  recorder.setSourceFactory([options] { return std::make_unique<dtmf::test::FakeChunkSource>(options); });
  record(w, 1200);
  recorder.setSourceFactory({});
  QVERIFY(w.messages.isEmpty());
  QVERIFY(QFile::exists(w.video()));
  QVERIFY(!w.tempLeft());
  const QString balloon = dtmf::tray_record().balloonText;
  QVERIFY2(balloon.startsWith(QString("Cохранен...  %1.avi\n").arg(w.form->video_name)) &&
               balloon.endsWith("\nЗвук с пропуском: звуковой вход пропадал"),
           qPrintable(balloon));
  // The next recording without a loss says nothing of it.
  record(w, 300);
  QVERIFY(!dtmf::tray_record().balloonText.contains("пропуск"));
}

// --- entry ---

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (mode != "pulse" && mode != "noserver") {
    std::fprintf(stderr, "usage: %s pulse|noserver [Qt Test arguments]\n", argv[0]);
    return 2;
  }
  // The test server for "pulse", else an empty runtime folder: no server anywhere.
  const std::filesystem::path noServer = dtmf::test::UseTestServerOrNone(mode == "pulse", "dtmf-video-none-");
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  int qtArgc = int(args.size());
  args.push_back(nullptr);

  QApplication app(qtArgc, args.data());
  QLocale::setDefault(QLocale::c());
  int result = 0;
  if (mode == "pulse") {
    TestVideoPulse t;
    result = QTest::qExec(&t, qtArgc, args.data());
  } else {
    TestVideoNoServer t;
    result = QTest::qExec(&t, qtArgc, args.data());
  }
  if (!noServer.empty()) std::filesystem::remove_all(noServer);
  return result;
}

#include "test_window_video.moc"
