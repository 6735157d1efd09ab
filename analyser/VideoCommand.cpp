// Recording the spectrum chart as a video with the input sound: F9 or the
// menu item N7 starts and ends it, by the window's video recording
// (VideoRecording); the timers tavi (frame grabs) and Timer1 (the frame
// counter IND) tick here. At the start, the recordings an earlier run left
// unfinished in the output folder are finished here and named in a balloon.
#include "ChartView.h"
#include "RECUNIT.h"
#include "RecoverRecording.h"
#include "Unit1.h"
#include "VideoRecording.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QFile>
#include <QStringList>
#include <QTimer>

#include <filesystem>

namespace dtmf {

std::int64_t TForm1::tickCount() {
  return VideoRecording::tickCount();
}

QString TForm1::videoWavName() const {
  return m_video.wavName();
}

// Binds the video recording to the window; its sound capture becomes the
// program's capture into a file (RECUNIT's names act on it).
void TForm1::setUpVideo() {
  VideoRecording::Window window;
  window.chart = ui->ch;
  window.counter = ui->IND;
  window.frameTimer = tavi;
  window.outDir = &out_dir;
  window.showFailure = [this](const QString& text) {
    if (showMessage) showMessage(QStringLiteral("dtmf"), text);
    regainFocus();
  };
  window.folderReady = [this] { return outputFolderReady(); };
  m_video.bind(window);
  UseFileCapture(&m_video.sound());
  connect(tavi, &QTimer::timeout, this, &TForm1::taviTimer);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::N7Click() {
  m_video.toggle();
}

void TForm1::recoverRecordings() {
  if (out_dir.isEmpty()) return;
  const auto name = [](const std::filesystem::path& file) {
    return QFile::decodeName(QByteArray::fromStdString(file.filename().string()));
  };
  QStringList lines;
  for (const RecoveredRecording& r : RecoverRecordings(QFile::encodeName(out_dir).toStdString())) {
    if (!r.video.empty()) lines << name(r.video);
    if (!r.keptSound.empty()) lines << name(r.keptSound);
    if (!r.problem.empty()) lines << QString::fromLocal8Bit(r.problem);
  }
  if (!lines.isEmpty()) TrayBalloon(1, lines.join(u'\n'), QStringLiteral("Восстановлено в каталоге OUT..."));
}

void TForm1::taviTimer() {
  m_video.frameTick();
}

void TForm1::AviWriterProgress(std::int64_t FrameCount, bool& abort) {
  m_video.progress(FrameCount, abort);
}

void TForm1::Timer1Timer() {
  m_video.counterTick();
}

}  // namespace dtmf
