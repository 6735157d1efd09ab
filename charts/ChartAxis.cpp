/*
 * Holds the settings of one chart axis (fixed range, automatic flag, title, visibility, grid) and
 * converts between values and widget pixels. minimum() and maximum() read the limits back from the
 * chart through range(m_id), not from m_min/m_max. Every setter ends with axisChanged(), and the
 * two range setters first stop the zoom animation unless the chart has m_animating set. Label
 * texts are cached per value and locale.
 */
#include "ChartAxis.h"

#include "ChartView.h"

#include <QLocale>

#include <bit>
#include <cmath>

namespace dtmf {

ChartAxis::ChartAxis(ChartView* chart, AxisId id) : m_chart(chart), m_id(id) {}

double ChartAxis::minimum() const {
  return m_chart->range(m_id).min;
}

double ChartAxis::maximum() const {
  return m_chart->range(m_id).max;
}

void ChartAxis::setMinMax(double min, double max) {
  if (!std::isfinite(min) || !std::isfinite(max)) return;  // keep the last usable range
  // The negated test also catches an inverted range: min 5, max 5 gives max 5 + 1e-10, and min 3,
  // max 1 gives max 3 + 1e-10.
  if (!(max - min >= 1e-10)) max = min + 1e-10;
  if (!m_chart->m_animating) m_chart->stopZoomAnimation();
  m_min = min;
  m_max = max;
  m_automatic = false;
  m_chart->axisChanged();
}

void ChartAxis::setAutomatic(bool automatic) {
  if (automatic == m_automatic) return;
  if (!automatic) {
    // Freezes whatever range the chart currently shows, which may be the automatic one, so
    // switching off keeps the view steady.
    const auto r = m_chart->range(m_id);
    m_min = r.min;
    m_max = r.max;
  }
  if (!m_chart->m_animating) m_chart->stopZoomAnimation();
  m_automatic = automatic;
  m_chart->axisChanged();
}

QString ChartAxis::labelValue(double value) const {
  // The same ticks are labelled at every paint: each text is made once.
  const QLocale chartLocale = m_chart->locale();
  // The cache is dropped when the locale changes and once it reaches 1024 entries, so it stays
  // bounded.
  if (chartLocale != m_labelLocale || m_labelTexts.size() >= 1024) {
    m_labelTexts.clear();
    m_labelLocale = chartLocale;
  }
  // Keyed by the bit pattern, so 0.0 and -0.0 get separate entries.
  const quint64 key = std::bit_cast<quint64>(value);
  if (const auto it = m_labelTexts.constFind(key); it != m_labelTexts.cend()) return *it;
  QString text = formatLabel(chartLocale, value);
  m_labelTexts.insert(key, text);
  return text;
}

// The locale is taken by value, so changing its number options leaves the caller's copy alone.
QString ChartAxis::formatLabel(QLocale locale, double value) {
  // "#,##0.###": thousands always grouped, even where the locale omits them by default (C).
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  if (!std::isfinite(value)) return locale.toString(value);
  QString text = locale.toString(value, 'f', 3);
  const QString point = locale.decimalPoint();
  const QString zero = locale.zeroDigit();
  const qsizetype at = text.lastIndexOf(point);
  if (at >= 0) {
    while (text.endsWith(zero) && text.size() > at + point.size()) text.chop(zero.size());
    if (text.size() == at + point.size()) text.chop(point.size());
  }
  // For example, -0.0004 prints as "-0.000", trims to "-0" and is shown as "0".
  if (text == locale.negativeSign() + zero) text = zero;
  return text;
}

double ChartAxis::valueAtPixel(double pixel) const {
  const QRect plot = m_chart->plotRect();
  const auto r = m_chart->range(m_id);
  if (isHorizontal()) {
    // The length is at least 1 pixel, so a collapsed plot cannot cause a division by zero. With
    // left 10, right 110 and range 0..50, pixel 60 maps to 25.
    const double len = std::max(1, plot.right() - plot.left());
    return r.min + (pixel - plot.left()) / len * (r.max - r.min);
  }
  const double len = std::max(1, plot.bottom() - plot.top());
  // Vertical axes grow upward: the bottom edge is the minimum.
  return r.min + (plot.bottom() - pixel) / len * (r.max - r.min);
}

double ChartAxis::pixelOfValue(double value) const {
  const QRect plot = m_chart->plotRect();
  const auto r = m_chart->range(m_id);
  if (isHorizontal()) {
    const double len = std::max(1, plot.right() - plot.left());
    return plot.left() + (value - r.min) / (r.max - r.min) * len;
  }
  const double len = std::max(1, plot.bottom() - plot.top());
  return plot.bottom() - (value - r.min) / (r.max - r.min) * len;
}

void ChartAxis::setTitle(const QString& title) {
  m_title = title;
  m_chart->axisChanged();
}

void ChartAxis::setVisible(bool visible) {
  m_visible = visible;
  m_chart->axisChanged();
}

void ChartAxis::setGridVisible(bool visible) {
  m_grid = visible;
  m_chart->axisChanged();
}

}  // namespace dtmf
