// A recording that an earlier run left unfinished in the output folder (the
// program was killed while recording) is finished when the window starts and
// named in a balloon, offscreen and without a sound server.
//
// The window's output folder is "out" beside its executable: this test is
// built into a folder of its own, so that no other test's window finishes the
// recording first.
#include "AviWriter.h"
#include "FakeChunkSource.h"
#include "TestServer.h"
#include "Unit1.h"
#include "WavRecorder.h"
#include "to_tray.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dtmf::TForm1;

namespace {

fs::path g_out;         // the window's output folder
fs::path g_video;       // the video left unfinished there
bool g_killed = false;  // the recording process was killed while recording
constexpr int kFrames = 25;

// Records about a second of video with its sound from a fake input at the
// input's pace, then dies without finishing either file. In a child process:
// its locks go with it, as a crashed program's do.
[[noreturn]] void recordAndDie(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  dtmf::WavRecorder recorder;
  recorder.setSourceFactory([] {
    dtmf::test::FakeChunkSource::Options options;
    options.chunkBytes = {4096};
    options.pause = std::chrono::milliseconds(23);
    return std::make_unique<dtmf::test::FakeChunkSource>(options);
  });
  try {
    recorder.start(g_out / "~AWTemp.wav", 44100, 2, 16);
    dtmf::AviWriter writer;
    writer.Width = 64;
    writer.Height = 48;
    writer.WavFileName = recorder.fileName();
    writer.openNew(g_out, "12-00-00");
    const std::vector<std::uint8_t> grey(64 * 48 * 3, 128);
    for (int frame = 0; frame < kFrames; ++frame) {
      writer.addFrame({grey.data(), 64, 48, 64 * 3, dtmf::PixelOrder::Rgb}, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the frame timer's pace
    }
    ::raise(SIGKILL);  // with the writer and the recorder open
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recording failed: %s\n", e.what());
  }
  ::_exit(1);
}

// What ffprobe (warnings) and a full decode by ffmpeg (errors) say: nothing for a good file.
QString complaints(const QString& file) {
  const auto run = [](const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(args[0], args.mid(1));
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll()).trimmed();
  };
  return run({"ffprobe", "-v", "warning", file}) +
         run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
}

// Packets of one stream ("v:0", "a:0") that ffprobe reads; 0 when none or unreadable.
int streamFrames(const QString& file, const QString& stream) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", stream, "-show_entries",
                      "stream=nb_read_packets", "-of", "default=nw=1:nk=1", file});
  p.waitForFinished(60000);
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().toInt();
}

}  // namespace

class TestWindowRecovery : public QObject {
  Q_OBJECT

 private slots:
  void unfinishedRecordingIsFinishedAndNamed();
};

// The window finds the killed recording, finishes the video with its sound,
// removes the temporary sound file and names the video once: a second window
// finds nothing more.
void TestWindowRecovery::unfinishedRecordingIsFinishedAndNamed() {
  QVERIFY(g_killed);
  const QString out = QString::fromStdString(g_out.string());
  const QString video = QString::fromStdString(g_video.string());
  QVERIFY(QFile::exists(video));
  QVERIFY(complaints(video) != QString());  // unfinished: no index, its sizes not written
  const int balloons = dtmf::tray_record().balloons;
  {
    TForm1 form;
    QCOMPARE(form.out_dir, out);
    QCOMPARE(dtmf::tray_record().balloons, balloons + 1);
    QCOMPARE(dtmf::tray_record().balloonText, QStringLiteral("12-00-00.avi"));
    QCOMPARE(dtmf::tray_record().balloonTitle, QStringLiteral("Восстановлено в каталоге OUT..."));
  }
  // Finished: read back with its frames and its sound.
  QVERIFY(streamFrames(video, "v:0") > 0);
  QVERIFY(streamFrames(video, "a:0") > 0);
  QCOMPARE(QDir(out).entryList({"~AWTemp*"}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
  {
    TForm1 form;
    QCOMPARE(dtmf::tray_record().balloons, balloons + 1);
  }
}

int main(int argc, char** argv) {
  // No sound server: the window's captures stay idle.
  const fs::path noServer = dtmf::test::UseTestServerOrNone(false, "dtmf-recovery-none-");
  g_out = fs::read_symlink("/proc/self/exe").parent_path() / "out";
  fs::remove_all(g_out);
  fs::create_directories(g_out);
  g_video = g_out / "12-00-00.avi";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) recordAndDie(argc, argv);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child) g_killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

  QApplication app(argc, argv);
  TestWindowRecovery t;
  const int result = QTest::qExec(&t, argc, argv);
  fs::remove_all(noServer);
  return result;
}

#include "test_window_recovery.moc"
