#pragma once
// The analyser window's live view: the window's live capture, the analysis of
// each captured block on the capture's notification thread, the typed
// hand-over of its results to the user-interface thread, and their display:
// the block's values in Series6 (waveform chart Chart1) and live_wave, its
// dB spectrum in live_bins and as bars in Series5 (spectrum chart ch), its
// key in the window's dtmf_key and its report in title line 0 of ch.
//
// Painting and refilling never overlap: the notification thread computes a
// plain value (LiveAnalysis) and touches no widget; the value waits in a queue
// (at most kMaxPendingBlocks) and arrives on the user-interface thread by the
// typed signal analysed(), emitted only while the capture is on and the
// window is not closing.
//
// A sound input that goes away while the capture is on (the sound server
// stopped) is said in title line 0 of ch, the bars emptied and the key "not",
// and said again when it records again (the capture reconnects by itself).

#include "DtmfKey.h"
#include "LiveAnalysis.h"
#include "LiveCapture.h"
#include "ResultHandOver.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace dtmf {

class ChartSeries;
class ChartView;

class LiveView : public QObject {
  Q_OBJECT

 public:
  // Results waiting for the user-interface thread beyond which new blocks are
  // not analysed (about 4.4 s of sound): a user-interface thread held up, for
  // instance by a long file analysis, does not pile up results without bound.
  static constexpr std::size_t kMaxPendingBlocks = 64;

  // What the view fills and reads, all the window's and living as long as it.
  struct Window {
    ChartView* spectrum = nullptr;                // ch: title line 0 gets the report
    ChartSeries* wave = nullptr;                  // Series6
    ChartSeries* bars = nullptr;                  // Series5
    QString* key = nullptr;                       // dtmf_key
    const std::atomic<int>* fftPoints = nullptr;  // read at each block
    NumberFormat numberFormat;                    // of the reports, taken on the user-interface thread
  };

  explicit LiveView(QObject* parent = nullptr);
  ~LiveView() override;  // the capture stops first, waiting for a running analysis

  // Binds the view to the window's charts and state and creates the work
  // series. Once, at the window's creation, while the capture is off.
  void bind(const Window& window);

  // The window's live capture (on/off, closing gate, its input).
  LiveCapture& capture() { return m_capture; }

  // Live analysis on or off; the results of blocks analysed before the toggle
  // and still on their way are dropped.
  void toggle();
  // For the window's closing: the capture stops (a running analysis is waited
  // for), waiting results are dropped, and the work series go.
  void close();

  // The analysis of one filled block: the first blockFrames values of the
  // whole block (channels interleaved, not separated), decided at the block's
  // own frame rate. Called on the capture's notification thread, one block at
  // a time; touches no widget or series.
  LiveAnalysis AnalyseLiveBlock(const CapturedBlock& block);

  // The texts of title line 0 while the input is lost and once it is back.
  static QString inputLostText() { return QStringLiteral("Нет звукового входа"); }
  static QString inputRestoredText() { return QStringLiteral("Звуковой вход восстановлен"); }

  // Shows one block's analysis (see the header's comment). A block without
  // spectrum leaves the bars empty and the key and title as they were.
  // User-interface thread.
  void show(const LiveAnalysis& analysis);

  // Work series that belong to no chart, released when the window closes.
  std::unique_ptr<ChartSeries>& wave() { return m_wave; }  // values of the last block
  std::unique_ptr<ChartSeries>& bins() { return m_bins; }  // dB spectrum of the last block
  // Called on the notification thread as each block's analysis begins (tests
  // hold the analysis there). Set it while the capture is off.
  std::function<void()>& analysisStarted() { return m_analysisStarted; }

 signals:
  // One block's analysis has reached the user-interface thread while the
  // capture is on and the window is not closing; in recording order.
  void analysed(const dtmf::LiveAnalysis& analysis);
  // A result is waiting (emitted on the notification thread, one per result).
  void resultReady();
  // The input went away (false) or records again (true) while the capture is
  // on, after the title says so. User-interface thread.
  void inputChanged(bool available);

 private:
  void analyseBlock(const CapturedBlock& block);  // notification thread
  void deliver();                                 // user-interface thread
  void showInput(bool available);                 // user-interface thread

  Window m_window;
  std::unique_ptr<ChartSeries> m_wave;
  std::unique_ptr<ChartSeries> m_bins;
  std::function<void()> m_analysisStarted;
  ResultHandOver<LiveAnalysis> m_results{ResultHandOver<LiveAnalysis>::Policy::Queue, kMaxPendingBlocks};
  LiveCapture m_capture;  // last: stopped before what its analysis uses goes
};

}  // namespace dtmf
