#pragma once
// TDTMF: a non-visual DTMF decoder and encoder for Qt programs.
//
// From its creation it records the default sound input (16-bit stereo at
// 22050 frames per second, blocks of 2050 frames, about 93 ms), analyses every
// block on the capture's thread, and every 200 ms hands the latest block's
// results to its owner on the user-interface thread through three signals:
// Spektra (spectrum bars), DataOsc (waveform) and Key (the decoded key, only
// while the last block holds one). A text written to DTMF_keys is sounded on
// the default output, one character every 350 ms.
//
// When the sound server goes away the component says so (InputLost), reports
// no key and shows empty series until the input records again (InputRestored);
// the capture reconnects by itself.
//
// Beside that, every captured value goes in order through a key detector
// (KeyDetector), and each key it hears is reported once, when it has ended,
// through KeyDetected: a held key is one key, and keys too short for the
// 200 ms events are reported too.
//
// Every instance has its own capture, results and tone output; several may be
// alive at once. Create, use and destroy it on the user-interface thread.
// Connect to its signals directly (the series stay owned by the component and
// are valid during the call only).

#include "BlockAnalysis.h"
#include "CaptureEngine.h"
#include "DtmfSeries.h"
#include "KeyDetector.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class QTimer;

namespace dtmf {

class ToneOutput;

class TDTMF : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString About READ About WRITE SetAbout)
  Q_PROPERTY(QString DTMF_keys READ DTMF_keys WRITE SetDTMF_keys)
  Q_PROPERTY(int DTMF_volume READ DTMF_volume WRITE SetDTMF_volume)
  Q_PROPERTY(int DTMF_duration_ms READ DTMF_duration_ms WRITE SetDTMF_duration_ms)
  Q_PROPERTY(int FFT_point READ FFT_point WRITE SetFFT_point)
  Q_PROPERTY(Twindow FFT_window READ FFT_window WRITE SetFFT_window)

 public:
  // The window before the transform, by its side-lobe level.
  enum Twindow : std::uint8_t { dB_0, dB_54, dB_67, dB_72, dB_92 };
  Q_ENUM(Twindow)

  // Periods of the event and the key timers.
  static constexpr int kEventPeriodMs = 200;
  static constexpr int kPlayPeriodMs = kKeyPeriodMs;
  // Longest tone a key sounds for; longer DTMF_duration_ms values are cut to
  // it (22050 bytes a second), negative ones sound nothing.
  static constexpr int kMaxDurationMs = 60000;
  // The tone output's format: 8-bit unsigned mono.
  static constexpr int kToneSampleRate = 22050;
  static constexpr int kToneBits = 8;
  // Buffer of the default sound input, in milliseconds.
  static constexpr int kInputBufferMs = 20;
  // The capture's format: 16-bit stereo at kComponentSampleRate frames per
  // second, in blocks of kComponentBlockFrames frames (BlockProfile.h).
  static constexpr int kCaptureChannels = 2;

  // Starts capturing at once from the default sound input.
  explicit TDTMF(QObject* owner = nullptr);
  // The same from another input (a fake one in tests; none: the default input
  // with Qt's own buffer).
  TDTMF(QObject* owner, CaptureEngine::SourceFactory input);
  ~TDTMF() override;  // closes the tone output, stops the capture (waits for a running analysis)

  // --- properties ---
  QString About() const { return m_about; }
  void SetAbout(const QString& value);  // any value: About reads the credit text again
  QString DTMF_keys() const { return m_keys; }
  void SetDTMF_keys(const QString& value);  // a non-empty text starts sounding it
  int DTMF_volume() const { return m_volume; }
  void SetDTMF_volume(int percent) { m_volume = percent; }
  int DTMF_duration_ms() const { return m_durationMs; }
  void SetDTMF_duration_ms(int ms) { m_durationMs = ms; }
  int FFT_point() const { return m_fftPoint; }
  void SetFFT_point(int value);  // no range check: 2 or less gives no spectrum
  Twindow FFT_window() const { return m_fftWindow; }
  void SetFFT_window(Twindow value);  // outside dB_0..dB_92 leaves the window as it was

  // --- state, for the owner and tests (user-interface thread) ---
  int TransformSize() const { return m_transformSize.load(); }
  int WindowSelector() const { return m_windowSelector.load(); }  // window type 1..5
  bool Playing() const { return m_playing; }
  int PlayIndex() const { return m_playIndex; }
  bool Delivering() const { return m_delivering.load(); }
  bool OutputOpen() const;
  // The capture is on and its input not lost.
  bool CaptureRunning() const { return m_captureRunning && !m_inputLost; }
  // The capture is on and its input records (false without a sound server,
  // and while the input is lost).
  bool InputAvailable() const { return m_captureRunning && m_capture.recording(); }
  const TFastLineSeries& WaveSeries() const { return m_waveSeries; }
  const TBarSeries& BarSeries() const { return m_barSeries; }
  const DtmfSeries& DbSeries() const { return m_dbSeries; }
  QString KeyText() const { return m_keyText; }

  // The window type that a Twindow value selects; 0 for a value outside the enumeration.
  static int WindowTypeOf(int twindow);
  // The credit text of About.
  static QString CreditText();

  // --- handlers, public so that tests can drive the ticks ---
  void DeliverEvents();  // tick of EventTimer: the latest results to the three events
  void PlayNextKey();    // tick of PlayTimer: the next character of DTMF_keys
  void ToggleCapture();  // starts the capture when it is off, stops it when it is on
  // Sounds bytes of mono PCM at once on the default output (the call returns
  // while they play); the previous sound ends first. Without an output device
  // nothing sounds and nothing is reported.
  void PlayBuffer(int sampleRate, int bits, const std::vector<std::uint8_t>& bytes);
  void CloseOutput();  // ends the sound and releases the output

  // --- seams for tests ---
  // Called on the capture thread as each block's analysis begins; may be set
  // at any time.
  void setAnalysisStarted(std::function<void()> hook);
  // Called with the bytes of each PlayBuffer call, before they are played.
  std::function<void(const std::vector<std::uint8_t>& bytes)> bufferPlayed;

 signals:
  void Spektra(dtmf::TDTMF* Sender, const dtmf::TBarSeries& series);
  void DataOsc(dtmf::TDTMF* Sender, const dtmf::TFastLineSeries& series);
  void Key(dtmf::TDTMF* Sender, const QString& key, double a1, double a2, double f1, double f2);
  // The input went away (the sound server stopped): no Key until InputRestored.
  void InputLost(dtmf::TDTMF* Sender);
  // The lost input records again.
  void InputRestored(dtmf::TDTMF* Sender);
  // One key heard on the input, once, soon after it has ended (the detector
  // decides a key only at its end). key.startSeconds counts from the start of
  // the capture; a loss of the input ends the key being heard.
  void KeyDetected(dtmf::TDTMF* Sender, const dtmf::DetectedKey& key);

 private:
  std::any analyseBlock(const CapturedBlock& block);  // capture thread
  void detectKeys(const CapturedBlock& block);        // capture thread
  void handOverKeys();                                // capture thread
  void resetKeyDetection();
  Q_INVOKABLE void deliverHeardKeys();
  void takeLatestResults();
  void inputLost();
  void inputRestored();
  void emitEvents();

  // Properties.
  QString m_about;
  QString m_keys;
  int m_volume = 100;
  int m_durationMs = 250;
  int m_fftPoint = kDefaultTransformSize;
  Twindow m_fftWindow = dB_0;

  // Read by the capture thread, written by the user-interface thread.
  std::atomic<int> m_transformSize{kDefaultTransformSize};
  std::atomic<int> m_windowSelector{5};
  std::atomic<bool> m_delivering{false};
  std::mutex m_hookMutex;
  std::function<void()> m_analysisStarted;  // guarded by m_hookMutex

  // The capture and the results of the last analysed block as the capture
  // thread keeps them (touched by that thread only while the capture runs).
  NumberFormat m_numberFormat;
  CaptureEngine m_capture;
  bool m_captureRunning = false;
  bool m_inputLost = false;  // user-interface thread
  BlockAnalysis m_analysed;

  // The key detection on every captured value. The detector and what goes
  // with it are touched by the capture thread while the capture runs, by the
  // user-interface thread only while it is stopped.
  std::unique_ptr<KeyDetector> m_detector;
  double m_detectorRate = 0;
  double m_detectorOffset = 0;         // seconds of the run before the detector's first value
  std::uint64_t m_detectorFrames = 0;  // frames the detector has heard
  std::vector<float> m_mixed;
  std::chrono::steady_clock::time_point m_captureStart;
  unsigned m_detectorResetsSeen = 0;
  std::mutex m_heardMutex;
  std::vector<DetectedKey> m_heard;           // decided, not yet signalled; guarded by m_heardMutex
  std::atomic<unsigned> m_detectorResets{0};  // raised on the input's thread at each loss of the input

  // The results handed out, on the user-interface thread.
  TFastLineSeries m_waveSeries;
  DtmfSeries m_dbSeries;
  TBarSeries m_barSeries;
  QString m_keyText;
  double m_A1 = 0, m_F1 = 0, m_A2 = 0, m_F2 = 0;

  // Playback.
  QTimer* m_eventTimer = nullptr;
  QTimer* m_playTimer = nullptr;
  bool m_playing = false;
  int m_playIndex = 0;
  std::unique_ptr<ToneOutput> m_output;
};

}  // namespace dtmf

Q_DECLARE_METATYPE(dtmf::DetectedKey)
