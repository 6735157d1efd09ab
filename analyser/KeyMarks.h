#pragma once
// Every key of a loaded WAV file marked on the waveform chart: the key
// timeline runs on a thread of its own after the file analysis, then each key
// is drawn at its place with its character and listed in the chart's tooltip.

#include "KeyDetector.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QPainter;
class QRect;

namespace dtmf {

class ChartSeries;
class ChartView;

class KeyMarks : public QObject {
  Q_OBJECT

 public:
  // Marks keys on chart along the horizontal axis of reference, whose X is the
  // index of a byte pair of the data chunk (the waveform series).
  KeyMarks(ChartView* chart, ChartSeries* reference, QObject* parent = nullptr);
  ~KeyMarks() override;

  // Drops the marks and finds the keys of fileName anew; a search still
  // running for an earlier file is stopped and its result never shown.
  void start(const QString& fileName);
  // Drops the marks and stops any search.
  void clear();

  const std::vector<DetectedKey>& keys() const { return m_keys; }
  // The chart's tooltip for the keys shown.
  QString toolTip() const;

 signals:
  // The keys of the last started file are on the chart (none is a result too).
  void keysShown();

 private:
  struct Result;
  void stop();
  void show(unsigned generation, const std::shared_ptr<Result>& result);
  void paint(QPainter* painter, const QRect& bounds);

  ChartView* m_chart;
  ChartSeries* m_reference;
  std::vector<DetectedKey> m_keys;
  double m_pairsPerSecond = 0.0;
  unsigned m_generation = 0;
  std::thread m_worker;
  std::shared_ptr<std::atomic<bool>> m_cancel;
};

}  // namespace dtmf
