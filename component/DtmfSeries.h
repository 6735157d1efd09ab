#pragma once
// The series the decoder component hands to its events: plain point lists
// (analysis/Series.h) with a title and a point-mark switch, which a chart
// widget copies from. Colours are 0xAARRGGBB.

#include "Series.h"

#include <string>

namespace dtmf {

class DtmfSeries : public Series {
 public:
  using Series::Series;

  const std::string& title() const { return m_title; }
  void setTitle(std::string title) { m_title = std::move(title); }
  bool marksVisible() const { return m_marksVisible; }
  void setMarksVisible(bool visible) { m_marksVisible = visible; }

 private:
  std::string m_title;
  bool m_marksVisible = true;
};

// The waveform of the last analysed block: X = position, Y = the 16-bit value.
class TFastLineSeries : public DtmfSeries {};
// The spectrum bars of the last analysed block: X = Hz, Y = dB (0 or more);
// the title holds the key report.
class TBarSeries : public DtmfSeries {};

}  // namespace dtmf
