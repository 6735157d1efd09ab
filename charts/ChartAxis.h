#pragma once

#include <QFont>
#include <QHash>
#include <QLocale>
#include <QString>

namespace dtmf {

class ChartView;

// The four axes of a chart.
enum class AxisId { Left = 0, Bottom = 1, Right = 2, Top = 3 };

// One axis of a ChartView: its range (automatic from the active series that
// use it, or fixed by setMinMax), its title and the text of its labels.
// Owned by the chart; used on the user-interface thread.
class ChartAxis {
 public:
  ChartAxis(ChartView* chart, AxisId id);
  ChartAxis(const ChartAxis&) = delete;
  ChartAxis& operator=(const ChartAxis&) = delete;

  AxisId id() const { return m_id; }
  bool isHorizontal() const { return m_id == AxisId::Bottom || m_id == AxisId::Top; }
  ChartView* chart() const { return m_chart; }

  // Current limits. While automatic they follow the data of the active series
  // drawn against this axis; an axis no series uses follows its opposite axis.
  double minimum() const;
  double maximum() const;
  // Fixes the range and switches automatic scaling off. Keeps
  // maximum - minimum >= 1e-10 (max is moved up when needed); a NaN or
  // infinite limit leaves the axis unchanged. Repaints later.
  void setMinMax(double min, double max);
  void SetMinMax(double min, double max) { setMinMax(min, max); }
  // True while the range follows the data.
  bool isAutomatic() const { return m_automatic; }
  // true: the range follows the data again; false: the current range stays fixed.
  void setAutomatic(bool automatic);

  // The label text for value in the format "#,##0.###" of the chart's locale
  // (QWidget::locale(), the user's locale by default): thousands grouped, at
  // most three decimals, no trailing zeros, "0" for values that round to zero.
  QString labelValue(double value) const;
  QString LabelValue(double value) const { return labelValue(value); }

  // Conversions between a value and a pixel of the chart's current layout
  // (widget coordinates; x for horizontal axes, y for vertical ones).
  double valueAtPixel(double pixel) const;
  double pixelOfValue(double value) const;

  QString title() const { return m_title; }
  void setTitle(const QString& title);
  // A hidden axis draws neither line, labels, grid nor title; its range still
  // works. Left and bottom are visible; right and top are drawn only while a
  // series uses them.
  bool isVisible() const { return m_visible; }
  void setVisible(bool visible);
  bool isGridVisible() const { return m_grid; }
  void setGridVisible(bool visible);

 private:
  friend class ChartView;
  static QString formatLabel(QLocale locale, double value);

  ChartView* m_chart;
  AxisId m_id;
  bool m_automatic = true;
  double m_min = 0.0;  // fixed range (valid while not automatic)
  double m_max = 1.0;
  QString m_title;
  bool m_visible = true;
  bool m_grid = true;
  // Label texts already made, by the bits of their value, in m_labelLocale.
  mutable QHash<quint64, QString> m_labelTexts;
  mutable QLocale m_labelLocale;
};

}  // namespace dtmf
