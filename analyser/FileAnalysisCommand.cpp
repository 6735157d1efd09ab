// The file analysis command: a WAV file's waveform, the dB spectrum of its
// beginning, the key decision and its report.
#include "ChartView.h"
#include "FileAnalysis.h"
#include "KeyMarks.h"
#include "LocaleNumberFormat.h"
#include "MappedWav.h"
#include "Unit1.h"
#include "WavFile.h"
#include "ui_Unit1.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <filesystem>
#include <memory>
#include <span>

namespace dtmf {

NumberFormat TForm1::numberFormat() {
  const QLocale locale;
  return LocaleNumberFormat(locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString());
}

// Runs on the user-interface thread and holds the window until it is done.
// Every byte of the data chunk becomes a chart point: the first byte of each
// pair (as a signed value) in Series3, the second in Series4. A regular file
// is mapped, and the two series read their points from the mapping for as long
// as they show them; other files (pipes, devices) are read into memory.
void TForm1::trd_loadClick() {
  const QString fileName = openFileName ? openFileName(this, openFilter()) : QString();
  if (fileName.isEmpty()) return;
  if (closing) return;

  TWavInfo info;
  try {
    for (ChartSeries* s : {Series1, Series2, Series3, Series4, Series5, Series6}) s->clear();
    spec_hz->clear();
    spec_bins->clear();

    const std::filesystem::path path(QFile::encodeName(fileName).toStdString());
    std::shared_ptr<const MappedWav> mapping;
    if (mapWavFiles) mapping = MappedWav::Open(path, info);
    if (!mapping) ReadWav(path, info);
    const std::span<const std::uint8_t> data = mapping ? mapping->data() : info.Data.bytes();
    const std::string name = QFile::encodeName(QFileInfo(fileName).fileName()).toStdString();
    ui->Chart1->setTitleLine(0, QString::fromStdString(FileTitleLine(name, info.SampleRate)));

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
      const auto result = AnalyseFileBytes(data, info.SampleRate, fft_points, numberFormat(), bins, hz);
      spec_bins->reserve(bins.count());
      for (size_t i = 0; i < bins.count(); ++i) spec_bins->add(bins.y(i));
      for (size_t i = 0; i < hz.count(); ++i) spec_hz->addXY(hz.x(i), hz.y(i));
      if (result) {
        dtmf_key = QString::fromStdString(result->decision.key);
        ui->ch->setTitleLine(0, QString::fromStdString(result->report));
      }
    }
  } catch (...) {
    // Out of memory or the like: the charts keep what they received so far.
  }
  // A copy read into memory goes before the charts draw their summaries of it.
  info.Data.reset();
  kfChange();
  // Every key of the whole file, found on a thread of its own and then marked;
  // the search starts once the charts have painted, so that it never slows them.
  // Only a regular file can be read a second time (a pipe's bytes are gone).
  if (!keyMarks) keyMarks = new KeyMarks(ui->Chart1, Series3, this);
  keyMarks->clear();
  if (QFileInfo(fileName).isFile())
    QMetaObject::invokeMethod(
        keyMarks, [marks = keyMarks, fileName] { marks->start(fileName); }, Qt::QueuedConnection);
}

}  // namespace dtmf
