#include "RECUNIT.h"

#include "BlockCapture.h"

namespace dtmf {

std::atomic<bool> live_on{false};
std::atomic<std::int32_t> live_frames{kLiveFrames};

namespace {

// Set on the user-interface thread while the capture is off; read by the
// notification thread only while it runs.
const std::atomic<bool>* g_closing = nullptr;
LiveAnalysisHook g_analyse;
ChunkSourceFactory g_sourceFactory;

// The open capture; owned and touched by the user-interface thread only.
std::unique_ptr<BlockCapture> g_capture;

void stopCapture()
{
    if (g_capture) {
        g_capture->stop(); // waits for a running notification
        g_capture.reset(); // releases both blocks
    }
}

} // namespace

void SetLiveAnalysis(const std::atomic<bool>* closing, LiveAnalysisHook analyse)
{
    g_closing = closing;
    g_analyse = std::move(analyse);
}

void SetLiveSourceFactory(ChunkSourceFactory factory) { g_sourceFactory = std::move(factory); }

void ToggleLiveCapture()
{
    const bool on = !live_on.load();
    live_on.store(on);
    try {
        if (on) {
            stopCapture();
            live_frames.store(kLiveFrames);
            const CaptureFormat format{kLiveSampleRate, kLiveChannels, kLiveFrames};
            g_capture = std::make_unique<BlockCapture>(
                format, [](std::span<const std::int16_t> block) { LiveCaptureCallback(block); },
                g_sourceFactory ? g_sourceFactory() : nullptr);
            // A capture that cannot start stays in place until the next toggle,
            // like one that ends on its own.
            g_capture->start();
        } else {
            stopCapture();
        }
    } catch (...) {
        // Starting and stopping fail quietly.
    }
}

void LiveCaptureCallback(std::span<const std::int16_t> block)
{
    if (!live_on.load())
        return;
    if (g_closing && g_closing->load())
        return;
    if (!g_analyse)
        return;
    try {
        g_analyse(block);
    } catch (...) {
        // The next block is analysed afresh.
    }
}

void ReleaseLiveCapture()
{
    live_on.store(false);
    try {
        stopCapture();
    } catch (...) {
    }
}

bool LiveCaptureRecording() { return g_capture && g_capture->capturing(); }

} // namespace dtmf
