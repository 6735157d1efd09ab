#include "VideoRecording.h"

#include "AviWriter.h"
#include "ChartView.h"
#include "ScrnCap.h"
#include "to_tray.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace dtmf {

namespace {

constexpr int kVideoSampleRate = 44100;
constexpr std::int16_t kVideoChannels = 2;
constexpr std::int16_t kVideoBits = 16;

std::filesystem::path fsPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

VideoRecording::VideoRecording(QObject* parent) : QObject(parent) {
  connect(&m_sound.recorder(), &WavRecorder::stoppedEarly, this, &VideoRecording::soundStopped);
}

VideoRecording::~VideoRecording() = default;

void VideoRecording::bind(const Window& window) {
  m_window = window;
}

std::int64_t VideoRecording::tickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QString VideoRecording::wavName() const {
  return *m_window.outDir + QStringLiteral("/~AWTemp.wav");
}

void VideoRecording::toggle() {
  m_on = !m_on;
  if (m_on)
    start();
  else
    end();
}

void VideoRecording::start() {
  const QString& outDir = *m_window.outDir;
  ChartView* chart = m_window.chart;
  QTimer* tavi = m_window.frameTimer;
  m_window.counter->show();
  m_name = VideoFileTime(QLocale(), QTime::currentTime());
  const QString fileName = outDir + u'/' + m_name + QStringLiteral(".avi");
  auto writer = std::make_unique<AviWriter>();
  writer->Width = chart->width();
  writer->Height = chart->height();
  writer->FrameTime = tavi->interval();
  writer->WavFileName = fsPath(wavName());
  writer->SampleRate = kVideoSampleRate;
  writer->Channels = kVideoChannels;
  writer->Quality = kVideoQuality;
  writer->OnProgress = [this](std::int64_t count, bool& abort) { progress(count, abort); };
  const auto fail = [this, tavi](const QString& text) {
    m_on = false;
    tavi->stop();
    m_window.counter->hide();
    m_window.showFailure(text);
  };
  try {
    writer->open(fsPath(fileName));
  } catch (const std::exception& e) {
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  m_writer = std::move(writer);
  m_frames = 0;
  counterTick();  // the counter shows 0 from the first frame on, not the last recording's count
  tavi->start();
  m_start = tickCount();
  try {
    m_sound.record(fsPath(wavName()), kVideoSampleRate, kVideoChannels, kVideoBits);
  } catch (const std::exception& e) {
    // Without its sound file the video is not made: nothing of it is kept.
    m_writer.reset();
    QFile::remove(fileName);
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  TrayBalloon(1, QStringLiteral("Идет запись..."), about_title);
}

void VideoRecording::frameTick() {
  if (!m_on || !m_writer) return;
  try {
    addFrame();
  } catch (const std::exception& e) {
    // A frame that cannot be written (a full disk) ends the recording.
    m_on = false;
    end(QString::fromLocal8Bit(e.what()));
  }
}

void VideoRecording::addFrame() {
  const QImage picture = CaptureWindow(m_window.chart, QImage::Format_RGB32);
  // How far the clock runs ahead of the video: a late tick repeats the picture.
  const int interval = m_window.frameTimer->interval();
  const double ahead = (tickCount() - m_start) / 1000.0 - m_frames * interval / 1000.0;
  const int delay = static_cast<int>(ahead * 1000);
  m_writer->addFrame(
      RgbPicture{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), RgbPicture::kNative32},
      delay);
}

void VideoRecording::progress(std::int64_t frameCount, bool& abort) {
  (void)abort;
  m_frames = static_cast<std::int32_t>(frameCount);
}

void VideoRecording::counterTick() {
  m_window.counter->setText(QString::number(m_frames));
}

void VideoRecording::soundStopped(const QString& reason) {
  if (!m_on) return;
  m_on = false;
  end(reason);
}

void VideoRecording::end(const QString& failure) {
  QStringList problems;
  if (!failure.isEmpty()) problems << failure;
  // The last picture holds up to the end: the video lasts as long as the
  // recording even when the last ticks came late.
  if (failure.isEmpty() && m_writer) {
    try {
      addFrame();
    } catch (const std::exception& e) {
      problems << QString::fromLocal8Bit(e.what());
    }
  }
  // The sound file is complete when the stopping call returns.
  if (m_sound.on()) m_sound.record(fsPath(wavName()), kVideoSampleRate, kVideoChannels, kVideoBits);
  const QString soundFailure = m_sound.recorder().failure();
  if (!soundFailure.isEmpty() && !problems.contains(soundFailure)) problems << soundFailure;
  m_window.frameTimer->stop();
  const std::int64_t seconds = (tickCount() - m_start) / 1000;
  bool kept = false;
  if (m_writer) {
    try {
      m_writer->finish();  // the rest of the sound, then the index
      kept = true;
    } catch (const std::exception& e) {
      problems << QString::fromLocal8Bit(e.what());
      kept = QFile::exists(*m_window.outDir + u'/' + m_name + QStringLiteral(".avi"));
    }
    m_writer.reset();
  }
  m_window.counter->hide();
  QFile::remove(wavName());
  if (problems.isEmpty()) {
    TrayBalloon(1,
                QStringLiteral("Cохранен...  ") + m_name + QStringLiteral(".avi\nВремя записи... ") +
                    QString::number(seconds) + QStringLiteral(" сек"),
                about_title);
    return;
  }
  if (kept) problems << QStringLiteral("Записанное сохранено в %1.avi").arg(m_name);
  m_window.showFailure(problems.join(u'\n'));
}

}  // namespace dtmf
