#pragma once

#include "ChartAxis.h"
#include "ChartSeries.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QPainter;
class QTimer;

namespace dtmf {

// A two-dimensional chart drawn with QPainter: title lines, four axes, line
// and bar series in a fixed order, drag-rectangle zoom, percent zoom, hit
// testing of presses on series points and an after-paint hook. Rendering to an
// image or printer goes through the same paint code as the screen.
//
// Mouse: a press first emits mouseDown; if it hit a point of an active series
// it then emits clickSeries and nothing else happens. Otherwise a left-button
// drag draws a rectangle: released down-right of its start it zooms into that
// rectangle (animated in animatedZoomSteps() steps when animatedZoom() is on),
// released up or left of its start it returns every axis to automatic scaling.
// Mouse tracking is on: every move emits mouseMoved.
//
// update() repaints later, QWidget::repaint() at once; both end with afterDraw.
// Series are drawn without point symbols or value marks, and the legend is
// off unless switched on.
//
// Everything here runs on the user-interface thread.
class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);
  ~ChartView() override;

  // --- series, drawn in the order they were added ---
  // Creates a series owned by the chart and appends it to the drawing order.
  ChartSeries* addSeries(SeriesKind kind, const QColor& color = Qt::red);
  // Removes and deletes a series of this chart.
  void removeSeries(ChartSeries* series);
  int seriesCount() const { return static_cast<int>(m_series.size()); }
  ChartSeries* series(int index) const { return m_series.at(static_cast<size_t>(index)).get(); }
  int seriesIndex(const ChartSeries* series) const;  // -1 when not in this chart

  // --- axes ---
  ChartAxis* axis(AxisId id) const { return m_axes[static_cast<size_t>(id)].get(); }
  ChartAxis* leftAxis() const { return axis(AxisId::Left); }
  ChartAxis* bottomAxis() const { return axis(AxisId::Bottom); }
  ChartAxis* rightAxis() const { return axis(AxisId::Right); }
  ChartAxis* topAxis() const { return axis(AxisId::Top); }

  // The values on a series' horizontal and vertical axes at a widget pixel.
  QPointF valuesAt(const ChartSeries* series, const QPointF& pixel) const;
  // The widget pixel of a point given by values on a series' axes.
  QPointF pixelOf(const ChartSeries* series, double x, double y) const;
  // The rectangle, in widget coordinates, inside the axes where series are drawn.
  QRect plotRect() const;

  // --- zoom ---
  // Every axis gets the limits min + d and max - d with
  // d = (max - min) * (percent - 100) * 0.01, then the chart repaints:
  // 120 keeps the middle 60 % of each span, 80 widens each span to 140 %.
  void zoomPercent(double percent);
  // Every axis back to automatic scaling, then repaint.
  void undoZoom();
  bool animatedZoom() const { return m_animatedZoom; }
  void setAnimatedZoom(bool on);
  int animatedZoomSteps() const { return m_zoomSteps; }
  void setAnimatedZoomSteps(int steps);
  // True while an animated drag zoom is still moving the axes.
  bool isZoomAnimating() const;
  // A drag shorter than this (pixels, in both directions) does not zoom.
  int zoomMinimumPixels() const { return m_zoomMinPixels; }
  void setZoomMinimumPixels(int pixels);

  // --- titles ---
  // Title lines, centred above the plot; line 0 is the main one.
  QStringList titleLines() const { return m_titleLines; }
  void setTitleLines(const QStringList& lines);
  // Sets one line, adding empty lines before it when needed.
  void setTitleLine(int index, const QString& text);
  QString titleLine(int index) const { return m_titleLines.value(index); }
  QFont titleFont() const { return m_titleFont; }
  void setTitleFont(const QFont& font);
  QColor titleColor() const { return m_titleColor; }
  void setTitleColor(const QColor& color);

  // --- look ---
  // Colour of the whole chart surface (around and behind the plot).
  QColor panelColor() const { return m_panelColor; }
  // A vertical gradient from top to bottom in place of the panel colour (an
  // invalid top colour turns it off again).
  void setPanelGradient(const QColor& top, const QColor& bottom);
  void setPanelColor(const QColor& color);
  // Colour inside the plot rectangle.
  QColor plotColor() const { return m_plotColor; }
  void setPlotColor(const QColor& color);
  // Font of axis labels and axis titles.
  QFont axisFont() const { return m_axisFont; }
  void setAxisFont(const QFont& font);
  // A box with the titles and colours of the active series (off by default).
  bool isLegendVisible() const { return m_legendVisible; }
  void setLegendVisible(bool visible);

  // --- painting ---
  // Draws the chart as it would appear at size `target.size()` into painter,
  // with the chart's top-left corner at target.topLeft(); emits afterDraw.
  void render(QPainter& painter, const QRect& target);
  // The chart drawn at the given size (the widget's size when empty).
  QImage renderToImage(const QSize& size = QSize());

 signals:
  // After every paint, on the chart's painter. Coordinates are chart pixels:
  // (0, 0) is the chart's top-left corner, bounds its whole rectangle (the
  // widget rectangle on screen, the image rectangle when rendering to one).
  void afterDraw(QPainter* painter, const QRect& bounds);
  // Any mouse button pressed over the chart (widget pixels).
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // A press that hit point valueIndex of an active series; comes after mouseDown.
  void clickSeries(dtmf::ChartSeries* series, int valueIndex, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                   int x, int y);
  // The pointer moved over the chart, with or without buttons held.
  void mouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class ChartAxis;
  friend class ChartSeries;
  struct Layout;
  struct AxisRange {
    double min = 0.0;
    double max = 1.0;
  };

  void seriesChanged(ChartSeries* series);
  void axisChanged();
  void stopZoomAnimation();
  AxisRange range(AxisId id) const;
  AxisRange autoRange(AxisId id, int depth) const;
  Layout layoutFor(const QSize& size) const;
  int axisTextWidth(const QFontMetrics& fm, const QString& text) const;
  void paintChart(QPainter& painter, const QSize& size, bool onScreen);
  void drawAxes(QPainter& painter, const Layout& layout);
  void drawSeries(QPainter& painter, const Layout& layout, const ChartSeries& series);
  void drawLineSeries(QPainter& painter, const Layout& layout, const ChartSeries& series);
  void drawBarSeries(QPainter& painter, const Layout& layout, const ChartSeries& series);
  void drawLegend(QPainter& painter, const Layout& layout);
  // The index of the point of series hit at pixel, or -1.
  long long hitTest(const ChartSeries& series, const QPoint& pixel) const;
  void zoomTo(const std::array<AxisRange, 4>& target);
  void zoomAnimationStep();

  std::vector<std::unique_ptr<ChartSeries>> m_series;
  std::array<std::unique_ptr<ChartAxis>, 4> m_axes;

  QStringList m_titleLines;
  QFont m_titleFont;
  QColor m_titleColor;
  QColor m_panelColor = Qt::white;
  QColor m_gradientTop;  // invalid: no gradient
  QColor m_gradientBottom;
  QColor m_plotColor = Qt::white;
  QFont m_axisFont;
  mutable QHash<QString, int> m_axisTextWidths;  // in m_axisFont
  bool m_legendVisible = false;

  bool m_animatedZoom = true;
  int m_zoomSteps = 5;
  int m_zoomMinPixels = 16;
  bool m_dragging = false;
  QPoint m_dragStart;
  QPoint m_dragEnd;
  QTimer* m_zoomTimer = nullptr;
  int m_zoomStep = 0;
  std::array<AxisRange, 4> m_zoomFrom{};
  std::array<AxisRange, 4> m_zoomTarget{};
  bool m_animating = false;  // the zoom animation is setting the axes
};

}  // namespace dtmf
