// Recording the spectrum chart as a video with the input sound: F9 or the
// menu item N7 starts and ends it; every tick of tavi grabs ch (with the frame
// counter IND drawn on it) into the video; the sound goes to a temporary WAV
// file that becomes the video's sound track.
#include "AviWriter.h"
#include "ChartView.h"
#include "RECUNIT.h"
#include "ScrnCap.h"
#include "Unit1.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QFile>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <chrono>

namespace dtmf {

namespace {

constexpr int kVideoSampleRate = 44100;
constexpr std::int16_t kVideoChannels = 2;
constexpr std::int16_t kVideoBits = 16;

std::filesystem::path fsPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

std::int64_t TForm1::tickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString TForm1::videoWavName() const {
  return out_dir + QStringLiteral("/~AWTemp.wav");
}

void TForm1::setUpVideo() {
  connect(tavi, &QTimer::timeout, this, &TForm1::taviTimer);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(&FileRecorder(), &WavRecorder::stoppedEarly, this, &TForm1::videoSoundStopped);
}

void TForm1::N7Click() {
  video_on = !video_on;
  if (video_on)
    startVideo();
  else
    endVideo();
}

void TForm1::startVideo() {
  ui->IND->show();
  video_name = VideoFileTime(QLocale(), QTime::currentTime());
  const QString fileName = out_dir + u'/' + video_name + QStringLiteral(".avi");
  auto writer = std::make_unique<dtmf::AviWriter>();
  writer->Width = ui->ch->width();
  writer->Height = ui->ch->height();
  writer->FrameTime = tavi->interval();
  writer->WavFileName = fsPath(videoWavName());
  writer->SampleRate = kVideoSampleRate;
  writer->Channels = kVideoChannels;
  writer->Quality = kVideoQuality;
  writer->OnProgress = [this](std::int64_t count, bool& abort) { AviWriterProgress(count, abort); };
  const auto fail = [this](const QString& text) {
    video_on = false;
    tavi->stop();
    ui->IND->hide();
    if (showMessage) showMessage(QStringLiteral("dtmf"), text);
    regainFocus();
  };
  try {
    writer->open(fsPath(fileName));
  } catch (const std::exception& e) {
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  AviWriter = std::move(writer);
  video_frames = 0;
  Timer1Timer();  // the counter shows 0 from the first frame on, not the last recording's count
  tavi->start();
  video_start = tickCount();
  try {
    RecordWav(fsPath(videoWavName()), kVideoSampleRate, kVideoChannels, kVideoBits);
  } catch (const std::exception& e) {
    // Without its sound file the video is not made: nothing of it is kept.
    AviWriter.reset();
    QFile::remove(fileName);
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  TrayBalloon(1, QStringLiteral("Идет запись..."), about_title);
}

void TForm1::taviTimer() {
  if (!video_on || !AviWriter) return;
  try {
    addVideoFrame();
  } catch (const std::exception& e) {
    // A frame that cannot be written (a full disk) ends the recording.
    video_on = false;
    endVideo(QString::fromLocal8Bit(e.what()));
  }
}

void TForm1::addVideoFrame() {
  const QImage picture = CaptureWindow(ui->ch, QImage::Format_RGB32);
  // How far the clock runs ahead of the video: a late tick repeats the picture.
  const double ahead = (tickCount() - video_start) / 1000.0 - video_frames * tavi->interval() / 1000.0;
  const int delay = static_cast<int>(ahead * 1000);
  AviWriter->addFrame(
      RgbPicture{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), RgbPicture::kNative32},
      delay);
}

void TForm1::AviWriterProgress(std::int64_t FrameCount, bool& abort) {
  (void)abort;
  video_frames = static_cast<std::int32_t>(FrameCount);
}

void TForm1::Timer1Timer() {
  ui->IND->setText(QString::number(video_frames));
}

void TForm1::videoSoundStopped(const QString& reason) {
  if (!video_on) return;
  video_on = false;
  endVideo(reason);
}

void TForm1::endVideo(const QString& failure) {
  QStringList problems;
  if (!failure.isEmpty()) problems << failure;
  // The last picture holds up to the end: the video lasts as long as the
  // recording even when the last ticks came late.
  if (failure.isEmpty() && AviWriter) {
    try {
      addVideoFrame();
    } catch (const std::exception& e) {
      problems << QString::fromLocal8Bit(e.what());
    }
  }
  // The sound file is complete when the stopping call returns.
  if (rec_on) RecordWav(fsPath(videoWavName()), kVideoSampleRate, kVideoChannels, kVideoBits);
  const QString soundFailure = FileRecorder().failure();
  if (!soundFailure.isEmpty() && !problems.contains(soundFailure)) problems << soundFailure;
  tavi->stop();
  const std::int64_t seconds = (tickCount() - video_start) / 1000;
  bool kept = false;
  if (AviWriter) {
    try {
      AviWriter->finish();  // the rest of the sound, then the index
      kept = true;
    } catch (const std::exception& e) {
      problems << QString::fromLocal8Bit(e.what());
      kept = QFile::exists(out_dir + u'/' + video_name + QStringLiteral(".avi"));
    }
    AviWriter.reset();
  }
  ui->IND->hide();
  QFile::remove(videoWavName());
  if (problems.isEmpty()) {
    TrayBalloon(1,
                QStringLiteral("Cохранен...  ") + video_name + QStringLiteral(".avi\nВремя записи... ") +
                    QString::number(seconds) + QStringLiteral(" сек"),
                about_title);
    return;
  }
  if (kept) problems << QStringLiteral("Записанное сохранено в %1.avi").arg(video_name);
  if (showMessage) showMessage(QStringLiteral("dtmf"), problems.join(u'\n'));
  regainFocus();
}

}  // namespace dtmf
