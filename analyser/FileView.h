#pragma once
// The analyser window's file view: the F3 result. A WAV file's waveform in
// Series3 and Series4 (Chart1), the dB spectrum of its beginning in the work
// series spec_bins and spec_hz, its key in the window's dtmf_key and its
// report in title line 0 of ch; the spectrum smoothed with kf and shown as a
// line (Series2) or as bars (Series1) as typs says; every key of the whole
// file marked on Chart1. User-interface thread only.

#include "DtmfKey.h"

#include <QString>

#include <memory>

class QObject;

namespace dtmf {

class ChartSeries;
class ChartView;
class KeyMarks;

class FileView {
 public:
  // The window's charts and state the view fills, living as long as it.
  struct Window {
    ChartView* waveformChart = nullptr;  // Chart1: title line 0 names the file
    ChartView* spectrumChart = nullptr;  // ch: title line 0 gets the report
    // Series1 to Series6 of the window, in that order: a file clears them all.
    ChartSeries* series[6] = {};
    QString* key = nullptr;    // dtmf_key
    QObject* owner = nullptr;  // parent of the key marks
  };

  FileView();
  ~FileView();

  // Binds the view to the window and creates the work series. Once, at the window's creation.
  void bind(const Window& window);
  // For the window's closing: the work series go.
  void release();

  // Shows fileName: its waveform, the spectrum of fftPoints values of its
  // beginning (mapped in place when mapFile and the file is a regular one, else
  // read into memory), the key decision and its report in format, the smoothed
  // spectrum (factor), then the search for every key of the file.
  void load(const QString& fileName, bool mapFile, int fftPoints, const NumberFormat& format, double factor);
  // Smooths the last file's spectrum (spec_hz) into spec_bins with factor and
  // shows it as a line in ch, whatever typs says.
  void smooth(double factor);
  // The last file's spectrum as a line (true) or as bars.
  void showAsLine(bool line);

  // The state, for the window's names.
  std::unique_ptr<ChartSeries>& hz() { return m_hz; }      // spec_hz: dB spectrum, X in Hz
  std::unique_ptr<ChartSeries>& bins() { return m_bins; }  // spec_bins: by bin, then smoothed
  KeyMarks*& keyMarks() { return m_keyMarks; }             // made by the first load

 private:
  Window m_window;
  std::unique_ptr<ChartSeries> m_hz;
  std::unique_ptr<ChartSeries> m_bins;
  KeyMarks* m_keyMarks = nullptr;  // owned by the window (its QObject parent)
};

}  // namespace dtmf
