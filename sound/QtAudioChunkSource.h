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

} // namespace dtmf
