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
#include <system_error>

namespace dtmf {

namespace {

constexpr WavCaptureFormat kVideoSound{};
constexpr int kVideoSampleRate = static_cast<int>(kVideoSound.sampleRate);
constexpr auto kVideoChannels = static_cast<std::int16_t>(kVideoSound.channels);
constexpr auto kVideoBits = static_cast<std::int16_t>(kVideoSound.bitsPerSample);

// Said when the sound input went away during the recording.
QString soundGapText() {
  return QStringLiteral("Звук с пропуском: звуковой вход пропадал");
}

std::filesystem::path fsPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

VideoRecording::VideoRecording(QObject* parent) : QObject(parent) {
  connect(&m_sound.recorder(), &WavRecorder::stoppedEarly, this, &VideoRecording::soundStopped);
  connect(&m_sound.recorder(), &WavRecorder::inputLost, this, [this] {
    if (m_on) m_soundLost = true;
  });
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
  const auto fail = [this, tavi](const QString& text) {
    m_on = false;
    tavi->stop();
    m_window.counter->hide();
    m_window.showFailure(text);
  };
  // No output folder: nothing is written anywhere, the message says where it was looked for.
  if (m_window.folderReady && !m_window.folderReady()) {
    m_on = false;
    return;
  }
  m_window.counter->show();
  m_soundLost = false;
  // The sound first: the recorder takes a name of its own when ~AWTemp.wav is
  // there (a file or a link), and the video reads the file it actually writes.
  const QString stem = VideoFileTime(QLocale(), QTime::currentTime());
  try {
    m_sound.record(fsPath(wavName()), kVideoSampleRate, kVideoChannels, kVideoBits);
  } catch (const std::system_error& e) {
    // Where the sound cannot be written the video cannot be either (a folder
    // gone, no permission): said as the video's failure, as the writer says it.
    fail(QStringLiteral("Failed to create AVI video file %1/%2.avi (%3)")
             .arg(outDir, stem, QString::fromLocal8Bit(e.code().message())));
    return;
  } catch (const std::exception& e) {
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  const std::filesystem::path soundFile = m_sound.recorder().fileName();
  auto writer = std::make_unique<AviWriter>();
  writer->Width = chart->width();
  writer->Height = chart->height();
  writer->FrameTime = tavi->interval();
  writer->WavFileName = soundFile;
  writer->SampleRate = kVideoSampleRate;
  writer->Channels = kVideoChannels;
  writer->Quality = kVideoQuality;
  writer->OnProgress = [this](std::int64_t count, bool& abort) { progress(count, abort); };
  try {
    // The time of day names the video; a name taken (an older video of
    // another day, a second recording in the same second, a link) gets a suffix.
    const std::filesystem::path video = writer->openNew(fsPath(outDir), QFile::encodeName(stem).toStdString());
    m_name = QFile::decodeName(QByteArray::fromStdString(video.stem().string()));
  } catch (const std::exception& e) {
    // Without its video the sound is not kept.
    m_sound.record(soundFile, kVideoSampleRate, kVideoChannels, kVideoBits);
    std::error_code ec;
    std::filesystem::remove(soundFile, ec);
    fail(QString::fromLocal8Bit(e.what()));
    return;
  }
  m_writer = std::move(writer);
  m_frames = 0;
  counterTick();  // the counter shows 0 from the first frame on, not the last recording's count
  tavi->start();
  m_start = tickCount();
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
  const std::filesystem::path soundFile = m_sound.recorder().fileName();
  if (m_sound.on()) m_sound.record(soundFile, kVideoSampleRate, kVideoChannels, kVideoBits);
  const QString soundFailure = m_sound.recorder().failure();
  if (!soundFailure.isEmpty() && !problems.contains(soundFailure)) problems << soundFailure;
  m_window.frameTimer->stop();
  const std::int64_t seconds = (tickCount() - m_start) / 1000;
  bool kept = false;
  bool soundInVideo = true;
  if (m_writer) {
    try {
      m_writer->finish();  // the rest of the sound, then the index
      kept = true;
    } catch (const std::exception& e) {
      // The writer keeps the video up to the failure and says so; the sound
      // file stays for the next start to recover what the video lacks.
      problems << QString::fromLocal8Bit(e.what());
      kept = QFile::exists(*m_window.outDir + u'/' + m_name + QStringLiteral(".avi"));
      soundInVideo = false;
    }
    m_writer.reset();
  }
  m_window.counter->hide();
  if (soundInVideo && !soundFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(soundFile, ec);  // the recorder's own file, never a link planted at the fixed name
  }
  if (problems.isEmpty()) {
    TrayBalloon(1,
                QStringLiteral("Cохранен...  ") + m_name + QStringLiteral(".avi\nВремя записи... ") +
                    QString::number(seconds) + QStringLiteral(" сек") +
                    (m_soundLost ? QStringLiteral("\n") + soundGapText() : QString()),
                about_title);
    return;
  }
  if (m_soundLost) problems << soundGapText();
  if (kept) problems << QStringLiteral("Записанное сохранено в %1.avi").arg(m_name);
  m_window.showFailure(problems.join(u'\n'));
}

}  // namespace dtmf
