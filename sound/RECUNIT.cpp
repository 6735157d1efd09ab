#include "RECUNIT.h"

namespace dtmf {

std::atomic<bool> live_on{false};
std::atomic<std::int32_t> live_frames{kLiveFrames};

namespace {

// Set on the user-interface thread while the capture is off; read by the
// notification thread only while it runs.
const std::atomic<bool>* g_closing = nullptr;
LiveAnalysisHook g_analyse;

}  // namespace

CaptureEngine& LiveCaptureEngine() {
  // Never destroyed: the window stops it when it closes, and no engine is
  // left to a destructor that runs after the application object is gone.
  static CaptureEngine* engine = [] {
    auto* e = new CaptureEngine({kLiveSampleRate, kLiveChannels, kLiveFrames});
    e->setWork([](const CapturedBlock& block) { return LiveCaptureCallback(block.values); });
    return e;
  }();
  return *engine;
}

void SetLiveAnalysis(const std::atomic<bool>* closing, LiveAnalysisHook analyse) {
  g_closing = closing;
  g_analyse = std::move(analyse);
}

void SetLiveSourceFactory(ChunkSourceFactory factory) {
  LiveCaptureEngine().setSourceFactory(std::move(factory));
}

void ToggleLiveCapture() {
  const bool on = !live_on.load();
  live_on.store(on);
  try {
    CaptureEngine& engine = LiveCaptureEngine();
    if (on) {
      live_frames.store(kLiveFrames);
      engine.setFormat({kLiveSampleRate, kLiveChannels, kLiveFrames});
      // A capture that cannot start stays in place until the next toggle,
      // like one that ends on its own.
      engine.start();
    } else {
      engine.stop();  // waits for a running analysis
    }
  } catch (...) {
    // Starting and stopping fail quietly.
  }
}

std::any LiveCaptureCallback(std::span<const std::int16_t> block) {
  if (!live_on.load()) return {};
  if (g_closing && g_closing->load()) return {};
  if (!g_analyse) return {};
  try {
    return g_analyse(block);
  } catch (...) {
    // The next block is analysed afresh.
  }
  return {};
}

void ReleaseLiveCapture() {
  live_on.store(false);
  try {
    LiveCaptureEngine().stop();
  } catch (...) {
  }
}

bool LiveCaptureRecording() {
  return LiveCaptureEngine().recording();
}

// --- capture into a WAV file ---

std::atomic<bool> rec_on{false};

WavRecorder& FileRecorder() {
  // Kept for the program's life, like the live capture's engine.
  static WavRecorder* recorder = new WavRecorder;
  return *recorder;
}

void SetRecordSourceFactory(ChunkSourceFactory factory) {
  FileRecorder().setSourceFactory(std::move(factory));
}

void RecordWav(const std::filesystem::path& fileName, int sampleRate, std::int16_t channels,
               std::int16_t bitsPerSample) {
  const bool on = !rec_on.load();
  rec_on.store(on);
  if (!on) {
    FileRecorder().stop();
    return;
  }
  try {
    FileRecorder().start(fileName, sampleRate, channels, bitsPerSample);
  } catch (...) {
    rec_on.store(false);  // nothing was started: the next call starts again
    throw;
  }
}

void ReleaseRecordWav() {
  rec_on.store(false);
  FileRecorder().stop();
}

}  // namespace dtmf
