#pragma once
// The default sound input (Qt Multimedia's QAudioSource on the system's
// default capture device) as a chunk source. The source records on a thread of
// its own with its own event loop, so the caller's thread may block freely.

#include "ChunkSource.h"

#include <atomic>
#include <memory>

namespace dtmf {

class QtAudioChunkSource final : public ChunkSource {
 public:
  // bufferMs: the input's buffer (0: Qt's choice). A short buffer hands the
  // sound over sooner, at the cost of more wake-ups of the record thread.
  explicit QtAudioChunkSource(int bufferMs = 0);
  ~QtAudioChunkSource() override;

  // Needs a QCoreApplication (or QApplication) to exist. Called on the
  // controlling thread (the user-interface thread in the program).
  bool start(const CaptureFormat& format, ChunkFn onChunk) override;
  void stop() override;
  bool active() const override;

 private:
  class RecordThread;
  int m_bufferMs = 0;
  std::unique_ptr<RecordThread> m_thread;
};

// Ends this process's use of the sound system in the order Qt Multimedia's
// PulseAudio backend needs, before the application object goes: waits until
// every recording thread has deleted its audio source (on that thread, with
// its deferred deletions run), runs this thread's deferred deletions and
// queued calls, and gives the sound server's answers to the closed streams
// time to arrive. The backend's exit-time teardown then finds its connection
// idle instead of still dispatching them.
// Call on the application's thread after every capture has stopped, while
// QCoreApplication exists; returns at once when no sound input was opened.
void FinishSoundSystem();

// Drops the one line Qt's PulseAudio backend logs when no sound server runs
// (capture and playback then simply stay silent); every other message goes on
// to the handler that was installed before. Call once at the start of main.
void DropSoundServerNoise();

}  // namespace dtmf
