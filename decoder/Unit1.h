#pragma once
// The decoder's window: the spectrum the component TDTMF delivers, a list of
// every key it decodes at each event, a list of each key it hears once with
// its time, and an entry field whose text it sounds on Enter.

#include "CaptureEngine.h"
#include "DtmfSeries.h"
#include "KeyDetector.h"

#include <QString>
#include <QWidget>

namespace Ui {
class TForm1;
}

namespace dtmf {

class Anchors;
class ChartSeries;
class TDTMF;

namespace decoder {

class KeyList;

// The test window of the component. User-interface thread only.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // input: where the component records from; none means the default sound input.
  explicit TForm1(QWidget* parent = nullptr, CaptureEngine::SourceFactory input = {});
  ~TForm1() override;

  // The component; nullptr once the window has freed it on closing.
  TDTMF* DTMF1 = nullptr;
  Ui::TForm1* ui;
  ChartSeries* Series1 = nullptr;  // the component's bars
  ChartSeries* Series2 = nullptr;  // never filled
  KeyList* Memo2 = nullptr;        // each key heard once, with its start and duration

  // The caption without a key.
  static QString baseCaption();
  // What the caption and the chart's title say when the sound input goes away
  // (the sound server stopped) and when it is back.
  static QString inputLostText() { return QStringLiteral("Нет звукового входа"); }
  static QString inputRestoredText() { return QStringLiteral("Звуковой вход восстановлен"); }
  // The key list keeps this many of the newest lines.
  static constexpr int kMaxKeyLines = 10000;

  // --- handlers ---
  void FormActivate();
  void FormCloseQuery();  // frees the component, once
  void Edit1KeyPress();   // Enter: the component sounds the text of Edit1
  void DTMF1Spektra(TDTMF* sender, const TBarSeries& series);
  void DTMF1Key(TDTMF* sender, const QString& key, double a1, double a2, double f1, double f2);
  void DTMF1InputLost(TDTMF* sender);
  void DTMF1InputRestored(TDTMF* sender);
  void DTMF1KeyDetected(TDTMF* sender, const DetectedKey& key);

  // One line of the key list: "5 - A1= 12.30 [771 Hz]  A2= 3.10 [1336 Hz]",
  // numbers in the user's locale.
  static QString keyLine(const QString& key, double a1, double a2, double f1, double f2);
  // One line of the list of heard keys: "5  12.340 s  0.120 s" (the key, its
  // start since the capture started and its duration; numbers with a point).
  static QString detectedKeyLine(const DetectedKey& key);
  // Width of that list, in pixels.
  static constexpr int kDetectedListWidth = 160;

 signals:
  void formClosed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Anchors* m_anchors = nullptr;
};

}  // namespace decoder
}  // namespace dtmf
