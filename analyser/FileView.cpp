#include "FileView.h"

#include "ChartView.h"
#include "FFT_Func.h"
#include "FileAnalysis.h"
#include "KeyMarks.h"
#include "MappedWav.h"
#include "WavFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <filesystem>
#include <span>

namespace dtmf {

namespace {
const QColor kSmoothedColour(105, 9, 223);
}

FileView::FileView() = default;
FileView::~FileView() = default;

void FileView::bind(const Window& window) {
  m_window = window;
  m_hz = std::make_unique<ChartSeries>(SeriesKind::Line);
  m_bins = std::make_unique<ChartSeries>(SeriesKind::Line);
}

void FileView::release() {
  m_hz.reset();
  m_bins.reset();
}

// Holds the user-interface thread until it is done. Every byte of the data
// chunk becomes a chart point: the first byte of each pair (as a signed
// value) in Series3, the second in Series4. A regular file is mapped, and the
// two series read their points from the mapping for as long as they show
// them; other files (pipes, devices) are read into memory.
void FileView::load(const QString& fileName, bool mapFile, int fftPoints, const NumberFormat& format, double factor) {
  ChartSeries* const* series = m_window.series;
  ChartSeries* const Series3 = series[2];
  ChartSeries* const Series4 = series[3];
  TWavInfo info;
  try {
    for (int i = 0; i < 6; ++i) series[i]->clear();
    m_hz->clear();
    m_bins->clear();

    const std::filesystem::path path(QFile::encodeName(fileName).toStdString());
    std::shared_ptr<const MappedWav> mapping;
    if (mapFile) mapping = MappedWav::Open(path, info);
    if (!mapping) ReadWav(path, info);
    const std::span<const std::uint8_t> data = mapping ? mapping->data() : info.Data.bytes();
    const std::string name = QFile::encodeName(QFileInfo(fileName).fileName()).toStdString();
    m_window.waveformChart->setTitleLine(0, QString::fromStdString(FileTitleLine(name, info.SampleRate)));

    if (data.size() >= 2) {
      const size_t pairs = data.size() / 2;
      const auto* bytes = reinterpret_cast<const int8_t*>(data.data());
      if (mapping) {
        ChartSeries* const waveform[] = {Series3, Series4};
        ChartSeries::showInterleaved(mapping, bytes, pairs, waveform);
      } else {
        Series3->addValues(bytes, pairs, 2);
        Series4->addValues(bytes + 1, pairs, 2);
      }

      // The spectrum takes the first values of Series4, which are the second
      // bytes of the first pairs: they are read straight from the data.
      Series bins;
      Series hz;
      const auto result = AnalyseFileBytes(data, info.SampleRate, fftPoints, format, bins, hz);
      m_bins->reserve(bins.count());
      for (size_t i = 0; i < bins.count(); ++i) m_bins->add(bins.y(i));
      for (size_t i = 0; i < hz.count(); ++i) m_hz->addXY(hz.x(i), hz.y(i));
      if (result) {
        *m_window.key = QString::fromStdString(result->decision.key);
        m_window.spectrumChart->setTitleLine(0, QString::fromStdString(result->report));
      }
    }
  } catch (...) {
    // Out of memory or the like: the charts keep what they received so far.
  }
  // A copy read into memory goes before the charts draw their summaries of it.
  info.Data.reset();
  smooth(factor);
  // Every key of the whole file, found on a thread of its own and then marked;
  // the search starts once the charts have painted, so that it never slows them.
  // Only a regular file can be read a second time (a pipe's bytes are gone).
  if (!m_keyMarks) m_keyMarks = new KeyMarks(m_window.waveformChart, Series3, m_window.owner);
  m_keyMarks->clear();
  if (QFileInfo(fileName).isFile())
    QMetaObject::invokeMethod(
        m_keyMarks, [marks = m_keyMarks, fileName] { marks->start(fileName); }, Qt::QueuedConnection);
}

void FileView::smooth(double factor) {
  if (!m_bins || !m_hz) return;  // the window has closed
  ChartSeries* const Series1 = m_window.series[0];
  ChartSeries* const Series2 = m_window.series[1];
  try {
    m_bins->clear();
    FilterSeries(*m_hz, *m_bins, factor);
    m_bins->setColor(kSmoothedColour);
    Series1->assign(*m_bins);
    Series2->assign(*m_bins);
    Series1->setActive(false);
    Series2->setActive(true);
  } catch (...) {
    // What was done stays; no message.
  }
}

void FileView::showAsLine(bool line) {
  m_window.series[0]->setActive(!line);
  m_window.series[1]->setActive(line);
}

}  // namespace dtmf
