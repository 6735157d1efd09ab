/*
 * Finds every key of a file on a worker thread and draws each as a band over a chart's plot area.
 * start clears the old marks, bumps a generation counter and launches a thread that runs the
 * search and queues its result to this object's thread, where show accepts it only while the
 * generation still matches. stop sets the shared cancel flag and joins the worker; clear and the
 * destructor call it, so the thread never outlives the object. paint runs on each afterDraw of the
 * chart and maps each key's seconds to byte-pair positions of the reference series.
 */
#include "KeyMarks.h"

#include "ChartView.h"
#include "KeySearch.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace dtmf {
namespace {

// The tooltip holds the header line plus at most this many key lines: with 45 keys it shows 30 of
// them and then "... 15 more".
constexpr int kMaxToolTipLines = 30;
// Alpha 60 keeps the band translucent, so the waveform shows through it.
const QColor kBandColour(255, 170, 0, 60);
const QColor kEdgeColour(230, 120, 0);
const QColor kTextColour(90, 30, 0);
const QColor kLabelColour(255, 225, 150);
constexpr int kStripHeight = 3;

}  // namespace

// Filled on the worker thread and handed over in a shared pointer, which keeps it alive until the
// queued show has run.
struct KeyMarks::Result {
  std::vector<DetectedKey> keys;
  double pairsPerSecond = 0.0;
  QString error;
};

KeyMarks::KeyMarks(ChartView* chart, ChartSeries* reference, QObject* parent)
    : QObject(parent), m_chart(chart), m_reference(reference) {
  connect(m_chart, &ChartView::afterDraw, this, &KeyMarks::paint);
}

KeyMarks::~KeyMarks() {
  stop();
}

void KeyMarks::stop() {
  // The worker holds its own reference to the flag, so it stays valid there even after it is reset
  // below.
  if (m_cancel) m_cancel->store(true);
  if (m_worker.joinable()) m_worker.join();
  m_cancel.reset();
}

void KeyMarks::clear() {
  stop();
  // A show already queued by an earlier start carries the old generation and is ignored.
  ++m_generation;
  m_keys.clear();
  m_chart->setToolTip(QString());
  m_chart->update();
}

void KeyMarks::start(const QString& fileName) {
  clear();
  const unsigned generation = m_generation;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  m_cancel = cancel;
  const std::string path = QFile::encodeName(fileName).toStdString();
  // Runs on the worker thread: searches the file, all channels mixed, and hands
  // the keys to the user-interface thread.
  m_worker = std::thread([this, generation, cancel, path] {
    auto result = std::make_shared<Result>();
    try {
      KeySearch search(TimelineChannels::Mix);
      if (search.open(path)) {
        const WavStreamFormat& format = search.format();
        // Byte pairs per second, the unit of the reference series' X: 8000 Hz with a block
        // alignment of 4 gives 16000 pairs a second.
        result->pairsPerSecond = static_cast<double>(format.sampleRate) * format.blockAlign / 2.0;
        search.run([&result](const DetectedKey& k, std::size_t) { result->keys.push_back(k); }, cancel.get());
      }
      // Taken even after a successful search; it may be empty.
      result->error = QString::fromStdString(search.error());
    } catch (const std::exception& e) {
      result->error = QString::fromLocal8Bit(e.what());
    }
    // A cancelled search posts nothing, so its keys are dropped here.
    if (cancel->load()) return;
    QMetaObject::invokeMethod(
        this, [this, generation, result] { show(generation, result); }, Qt::QueuedConnection);
  });
}

void KeyMarks::show(unsigned generation, const std::shared_ptr<Result>& result) {
  if (generation != m_generation) return;
  // The worker has already queued this call, so the join waits only for its lambda to return.
  if (m_worker.joinable()) m_worker.join();
  m_cancel.reset();
  m_keys = result->keys;
  m_pairsPerSecond = result->pairsPerSecond;
  QString tip = toolTip();
  // The error shows only when no key was found.
  if (m_keys.empty() && !result->error.isEmpty()) tip += QStringLiteral(" (%1)").arg(result->error);
  m_chart->setToolTip(tip);
  m_chart->update();
  emit keysShown();
}

QString KeyMarks::toolTip() const {
  QString sequence;
  for (const DetectedKey& k : m_keys) sequence += QChar::fromLatin1(k.key);
  QStringList lines{QStringLiteral("Keys: %1").arg(m_keys.empty() ? QStringLiteral("none") : sequence)};
  for (const DetectedKey& k : m_keys) {
    if (lines.size() > kMaxToolTipLines) {
      lines << QStringLiteral("... %1 more").arg(m_keys.size() - static_cast<std::size_t>(kMaxToolTipLines));
      break;
    }
    lines << QStringLiteral("%1 s  %2  %3 s  %4/%5 Hz  %6/%7 dBFS")
                 .arg(k.startSeconds, 0, 'f', 3)
                 .arg(QChar::fromLatin1(k.key))
                 .arg(k.durationSeconds, 0, 'f', 3)
                 .arg(k.lowHz, 0, 'f', 0)
                 .arg(k.highHz, 0, 'f', 0)
                 .arg(k.lowDbfs, 0, 'f', 1)
                 .arg(k.highDbfs, 0, 'f', 1);
  }
  return lines.join(QLatin1Char('\n'));
}

// Each key as a band over its duration with its character at the top left.
void KeyMarks::paint(QPainter* painter, const QRect& bounds) {
  // Draws only when the painted area has the chart's full size.
  if (m_keys.empty() || bounds.size() != m_chart->size()) return;
  const QRect plot = m_chart->plotRect();
  painter->save();
  painter->setClipRect(plot);
  QFont font = painter->font();
  font.setBold(true);
  painter->setFont(font);
  const QFontMetrics metrics(font);
  // Starts two pixels left of the plot, so a label whose box begins at the plot's left edge still
  // passes the test below.
  int textRight = plot.left() - 1 - 1;
  for (const DetectedKey& k : m_keys) {
    const double x0 = m_chart->pixelOf(m_reference, k.startSeconds * m_pairsPerSecond, 0).x();
    const double x1 = m_chart->pixelOf(m_reference, (k.startSeconds + k.durationSeconds) * m_pairsPerSecond, 0).x();
    // Keys lying wholly outside the visible range are skipped.
    if (x1 < plot.left() || x0 > plot.right()) continue;
    const int left = static_cast<int>(std::floor(x0));
    // At least one pixel wide: x0 = 100.4 and x1 = 100.6 give left 100 and width 1.
    const int width = std::max(1, static_cast<int>(std::ceil(x1)) - left);
    painter->fillRect(QRect(left, plot.top(), width, plot.height()), kBandColour);
    painter->setPen(kEdgeColour);
    painter->drawLine(left, plot.top(), left, plot.bottom());
    // A strip along the top stays visible over a dense waveform.
    painter->fillRect(QRect(left, plot.top(), width, kStripHeight), kEdgeColour);
    const QString text(QChar::fromLatin1(k.key));
    const QRect box(left + 1, plot.top() + kStripHeight, metrics.horizontalAdvance(text) + 4, metrics.height());
    // textRight is the right edge of the last drawn box; a box that would start at or before it is
    // skipped.
    if (box.left() > textRight) {  // the characters of keys closer than a box apart are left out
      painter->fillRect(box, kLabelColour);
      painter->setPen(kTextColour);
      painter->drawText(box, Qt::AlignCenter, text);
      textRight = box.right();
    }
  }
  // Restores the clip, font and pen, so whatever draws after this is unaffected.
  painter->restore();
}

}  // namespace dtmf
