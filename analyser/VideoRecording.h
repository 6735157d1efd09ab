#pragma once
// The analyser window's spectrum video: the recording's state, its AVI writer
// and its sound capture. A toggle starts and ends a recording; every tick of
// the frame timer (tavi) grabs the spectrum chart ch, with the frame counter
// IND drawn on it, into the video, keeping pace with the clock; the sound of
// the default input goes meanwhile to a temporary file in the output folder
// (~AWTemp.wav, or a unique name beside it when that is taken), which becomes
// the video's sound track when it ends. The video is named by the time of day,
// with a suffix when the name is taken: no file is ever replaced. Balloons of
// the notification-area icon announce the start and name the file; a sound
// input lost during the recording is said in the end balloon.
// Everything here runs on the user-interface thread; the sound capture writes
// its file on its own notification thread.

#include "FileCapture.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace dtmf {

class AviWriter;
class ChartView;

class VideoRecording : public QObject {
  Q_OBJECT

 public:
  // The window's parts the recording uses, living as long as it.
  struct Window {
    ChartView* chart = nullptr;       // ch: grabbed at each tick; its size at the start is the frame size
    QLabel* counter = nullptr;        // IND: shown while recording
    QTimer* frameTimer = nullptr;     // tavi: one grab per tick; its interval is the frame time
    const QString* outDir = nullptr;  // out_dir, read at each use
    // Shows a failure's text in a message box and gives the window the focus back.
    std::function<void(const QString& text)> showFailure;
    // False, after a message, when there is no output folder: nothing is recorded.
    std::function<bool()> folderReady;
  };

  explicit VideoRecording(QObject* parent = nullptr);
  ~VideoRecording() override;

  // Once, at the window's creation.
  void bind(const Window& window);

  // Starts a recording when none runs, ends it otherwise.
  void toggle();
  // The frame timer's tick: grabs the chart and adds it for the time the clock
  // runs ahead of the video; a frame that cannot be written ends the recording.
  void frameTick();
  // The writer's progress: frames written in this recording.
  void progress(std::int64_t frameCount, bool& abort);
  // The counter timer's tick: IND shows the frames written.
  void counterTick();

  // Milliseconds of a monotonic clock.
  static std::int64_t tickCount();
  // The name asked for the temporary sound file of the video; the file
  // actually written is sound().recorder().fileName().
  QString wavName() const;
  // The sound input went away during this recording (the sound has a gap).
  bool soundLost() const { return m_soundLost; }

  // The recording's state, for the window's names.
  bool& on() { return m_on; }                                // video_on
  std::int64_t& started() { return m_start; }                // video_start: tick count at the start
  std::int32_t& frames() { return m_frames; }                // video_frames: written in this recording
  QString& name() { return m_name; }                         // video_name: time text naming the file
  std::unique_ptr<AviWriter>& writer() { return m_writer; }  // open while recording
  // The sound capture into the temporary file.
  FileCapture& sound() { return m_sound; }

 private:
  void start();
  // Ends the recording and writes the files; `failure` (a writer's message)
  // goes to a message box instead of the end balloon, with what was kept.
  void end(const QString& failure = {});
  void soundStopped(const QString& reason);
  // Grabs the chart and adds it for the time the clock runs ahead of the
  // video; throws the writer's error.
  void addFrame();

  Window m_window;
  bool m_on = false;
  std::int64_t m_start = 0;
  std::int32_t m_frames = 0;
  QString m_name;
  bool m_soundLost = false;
  std::unique_ptr<AviWriter> m_writer;
  FileCapture m_sound;
};

}  // namespace dtmf
