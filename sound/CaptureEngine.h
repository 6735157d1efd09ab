#pragma once
// One capture engine: a block capture of its own (format and block size fixed
// per run), the consumer's work run on the capture's notification thread for
// every filled block, and the work's results handed on by signal.
//
// Each consumer of the sound input owns an instance: the live analysis of the
// analyser window, the decoder component, the capture into a file. The work
// turns a block into a plain value without touching widgets; the owner takes
// the values on its own thread when resultReady() arrives, or at its own pace.
//
//   CaptureEngine engine({22050, 2, 2050});
//   engine.setWork([](const CapturedBlock& b) -> std::any { return Analyse(b.values, b.format); });
//   engine.setHandOver(CaptureEngine::HandOver::Latest);
//   connect(&engine, &CaptureEngine::resultReady, this, [&] { if (auto r = engine.takeResult()) show(*r); });
//   engine.start();

#include "CaptureFormat.h"
#include "ChunkSource.h"

#include <QObject>

#include <any>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace dtmf {

class BlockCapture;

// One filled block as the engine hands it to its work.
struct CapturedBlock {
  std::span<const std::int16_t>
      values;                // format.blockFrames frames (fewer in the last block of finish()), channels interleaved
  CaptureFormat format;      // the format the values were recorded in
  std::uint64_t number = 0;  // blocks of this run before it
};

class CaptureEngine : public QObject {
  Q_OBJECT

 public:
  // The consumer's work on one block. Called on the notification thread, one
  // block at a time, in recording order; the values stay valid until it
  // returns. Returns the result to hand on; an empty value hands on nothing.
  // It must not wait for the engine's owner thread (stop() waits for it).
  using Work = std::function<std::any(const CapturedBlock& block)>;
  // A consumer that hands its results on by itself (a typed hand-over of its
  // own): called like Work, and nothing goes through the engine's results.
  using Consumer = std::function<void(const CapturedBlock& block)>;
  // Makes the input for each start; an empty factory means the default sound input.
  using SourceFactory = std::function<std::unique_ptr<ChunkSource>()>;

  // How results wait for the owner.
  enum class HandOver {
    Queue,   // every result, oldest first; while maxPending wait, blocks are not worked on
    Latest,  // one slot: a new result replaces the waiting one unseen
  };

  explicit CaptureEngine(const CaptureFormat& format, QObject* parent = nullptr);
  ~CaptureEngine() override;  // stops

  // Setters: owner thread, while stopped.
  void setFormat(const CaptureFormat& format);
  void setWork(Work work);
  // In place of a work; a consumer set is called instead of the work.
  void setConsumer(Consumer consumer);
  void setSourceFactory(SourceFactory factory);
  void setHandOver(HandOver policy, std::size_t maxPending = 64);
  // Keeps the sound recorded before a loss of the input in the block being
  // filled, which fills on after the return (see BlockCapture). For
  // captures that keep every frame; off by default.
  void setKeepAcrossLoss(bool keep) { m_keepAcrossLoss = keep; }

  // Opens the input and starts capturing; results of an earlier run still
  // waiting are dropped. False, quietly, when the input cannot be opened (no
  // sound server, no device, format refused): nothing arrives then, and stop()
  // is still safe. Owner thread.
  bool start();
  // Stops the input, waits for a work call still running, and drops the
  // results still waiting. Afterwards no work runs. Owner thread; safe when stopped.
  void stop();
  // Stops the input after the work has had all the sound recorded so far: the
  // filled blocks not yet worked on, then the whole frames of the block being
  // filled (a shorter block). Otherwise as stop(). Owner thread.
  void finish();

  bool started() const { return m_capture != nullptr; }
  // True while the input records (false when stopped, refused, lost or ended).
  bool recording() const;
  const CaptureFormat& format() const { return m_format; }
  // Blocks reported in this run (worked on or skipped).
  std::uint64_t blocksReported() const { return m_blocks.load(); }

  // The next waiting result (Queue: the oldest; Latest: the newest), or none.
  // Any thread.
  std::optional<std::any> takeResult();
  std::size_t pendingResults() const;

 signals:
  // A result is waiting. Emitted on the notification thread; receivers on
  // the owner's thread get it queued, one signal per result.
  void resultReady();
  // The input of a started capture was lost (the sound server went away): no
  // blocks arrive until inputRestored(). The capture stays started and
  // reconnects by itself; stop() ends that. Emitted on the input's thread;
  // receivers on the owner's thread get it queued.
  void inputLost();
  // The lost input records again; blocks follow on in the same run.
  void inputRestored();

 private:
  void onBlock(std::span<const std::int16_t> values);  // notification thread

  CaptureFormat m_format;
  Work m_work;
  Consumer m_consumer;
  SourceFactory m_sourceFactory;
  HandOver m_policy = HandOver::Queue;
  std::size_t m_maxPending = 64;
  bool m_keepAcrossLoss = false;
  std::unique_ptr<BlockCapture> m_capture;  // owner thread
  std::atomic<std::uint64_t> m_blocks{0};

  mutable std::mutex m_mutex;
  std::deque<std::any> m_results;  // guarded by m_mutex
};

}  // namespace dtmf
