/*
 * Draws a chart widget that shows a list of owned ChartSeries against four axes, and turns mouse
 * presses and drags into series clicks and zooms. Every paint, export and coordinate query
 * rebuilds a Layout from a size. The Layout holds the axis ranges (fixed per axis, or found from
 * the active series), the plot rectangle left after titles, tick labels and axis titles, and the
 * tick values; it then maps values to pixels and back. Line series are drawn as one batch of
 * clipped segments, thinned to a per-pixel-column low-to-high outline when many points are in
 * view, using the series' summary and X search. Zooming sets axis ranges at once or moves them in
 * timer steps, and the destructor clears each series' chart pointer.
 */
#include "ChartView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dtmf {

namespace {

constexpr int kMargin = 4;      // pixels between the chart's edge and its contents
constexpr int kTickLength = 4;  // pixels
constexpr int kHitPixels = 3;   // a press this close to a point hits it
// Timer interval of the zoom animation; with 10 steps an animated zoom lasts about 150 ms.
constexpr int kZoomStepMs = 15;

bool isHorizontal(AxisId id) {
  return id == AxisId::Bottom || id == AxisId::Top;
}

AxisId opposite(AxisId id) {
  switch (id) {
    case AxisId::Left:
      return AxisId::Right;
    case AxisId::Right:
      return AxisId::Left;
    case AxisId::Bottom:
      return AxisId::Top;
    case AxisId::Top:
      break;
  }
  // Top leaves the switch with break and takes this return, so every id yields a value.
  return AxisId::Bottom;
}

// Tick values at a round step (1, 2 or 5 times a power of ten), at least
// minSpacing pixels apart on an axis lengthPx long.
std::vector<double> tickValues(double min, double max, double lengthPx, double minSpacing) {
  std::vector<double> ticks;
  const double span = max - min;
  if (!(span > 0.0) || !std::isfinite(span) || lengthPx < 1.0) return ticks;
  // How many ticks fit along the axis, e.g. 400 px at 30 px spacing gives 13, and never fewer than
  // 1.
  const double count = std::max(1.0, std::floor(lengthPx / std::max(1.0, minSpacing)));
  const double raw = span / count;
  // Worked example: span 100 over 13 ticks gives raw 7.69, magnitude 1, norm 7.69, step 10; span 1
  // over 4 ticks gives raw 0.25, magnitude 0.1, norm 2.5, step 0.5.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double step = (norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0) * magnitude;
  if (!(step > 0.0) || !std::isfinite(step)) return ticks;
  // The first multiple of step at or above min, so ticks sit on round values rather than on the
  // range's ends.
  const double first = std::ceil(min / step) * step;
  // At most 500 ticks, whatever the inputs.
  for (int k = 0; k < 500; ++k) {
    double v = first + k * step;
    // The tolerance of 1e-9 steps keeps a tick that lands on max but drifts just above it through
    // accumulated rounding.
    if (v > max + step * 1e-9) break;
    // Snaps a residue such as 1e-17 to an exact 0 so the label reads 0 and not a tiny exponent.
    if (std::fabs(v) < step * 1e-9) v = 0.0;
    ticks.push_back(v);
  }
  return ticks;
}

// Clips segment a-b to r (Liang-Barsky); false when nothing is left.
bool clipSegment(QPointF& a, QPointF& b, const QRectF& r) {
  // [t0, t1] is the part of the segment, as a fraction from a to b, still inside r; each edge
  // narrows it.
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // A zero p means the segment runs parallel to this edge; a negative q then puts it wholly
    // outside.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    // Where the line crosses this edge: a negative p means it enters there (raising t0), a
    // positive p means it leaves (lowering t1).
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  // a is overwritten before b is computed, so both ends are taken from this copy.
  const QPointF a0 = a;
  a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
  b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
  return true;
}

bool finitePoint(const QPointF& p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace

// Geometry of one paint: the plot rectangle, the axis ranges and ticks.
struct ChartView::Layout {
  QSize size;
  QRect plot;
  // Indexed by the numeric value of AxisId, as are shown and ticks.
  std::array<AxisRange, 4> ranges{};
  std::array<bool, 4> shown{};
  std::array<std::vector<double>, 4> ticks;
  // Y pixel of the first title line.
  int titleTop = kMargin;

  // Linear map from a value to a pixel; vertical axes are flipped so larger values go up. Example:
  // plot left 50, right 450 (len 400), range 0 to 10, v = 2.5 gives pixel 150. The length is at
  // least 1.
  double toPixel(AxisId id, double v) const {
    const AxisRange& r = ranges[static_cast<size_t>(id)];
    if (isHorizontal(id)) {
      const double len = std::max(1, plot.right() - plot.left());
      return plot.left() + (v - r.min) / (r.max - r.min) * len;
    }
    const double len = std::max(1, plot.bottom() - plot.top());
    return plot.bottom() - (v - r.min) / (r.max - r.min) * len;
  }
  // Inverse of toPixel with the same length and flip, so toValue(id, toPixel(id, v)) returns v up
  // to rounding.
  double toValue(AxisId id, double px) const {
    const AxisRange& r = ranges[static_cast<size_t>(id)];
    if (isHorizontal(id)) {
      const double len = std::max(1, plot.right() - plot.left());
      return r.min + (px - plot.left()) / len * (r.max - r.min);
    }
    const double len = std::max(1, plot.bottom() - plot.top());
    return r.min + (plot.bottom() - px) / len * (r.max - r.min);
  }
};

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  // One axis per AxisId value, indexed the same way as Layout's arrays.
  for (size_t i = 0; i < m_axes.size(); ++i) m_axes[i] = std::make_unique<ChartAxis>(this, static_cast<AxisId>(i));
  m_titleFont = font();
  m_titleColor = QColor(0, 0, 128);
  m_axisFont = font();
  // Mouse tracking makes mouseMoveEvent run, and mouseMoved be emitted, with no button held.
  setMouseTracking(true);
  // paintChart fills the whole widget, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  m_zoomTimer = new QTimer(this);
  m_zoomTimer->setInterval(kZoomStepMs);
  connect(m_zoomTimer, &QTimer::timeout, this, &ChartView::zoomAnimationStep);
}

ChartView::~ChartView() {
  // Each series' back pointer is cleared before the owning vector destroys the series.
  for (auto& s : m_series) s->m_chart = nullptr;
}

// --- series ---

ChartSeries* ChartView::addSeries(SeriesKind kind, const QColor& color) {
  auto s = std::make_unique<ChartSeries>(kind);
  // Colour and chart are set on the fields directly, not through the setters, before the series is
  // shown.
  s->m_color = color;
  s->m_chart = this;
  m_series.push_back(std::move(s));
  update();
  // The view keeps ownership; the pointer stays valid until removeSeries or the view's
  // destruction.
  return m_series.back().get();
}

void ChartView::removeSeries(ChartSeries* series) {
  // A pointer that is not one of this view's series is ignored.
  const int i = seriesIndex(series);
  if (i < 0) return;
  // Erasing the owning pointer destroys the series, so the caller's pointer must not be used after
  // this.
  m_series.erase(m_series.begin() + i);
  update();
}

int ChartView::seriesIndex(const ChartSeries* series) const {
  for (size_t i = 0; i < m_series.size(); ++i)
    if (m_series[i].get() == series) return static_cast<int>(i);
  return -1;
}

void ChartView::seriesChanged(ChartSeries*) {
  // Which series changed is not used: the whole widget is repainted.
  update();
}

void ChartView::axisChanged() {
  update();
}

// --- ranges ---

ChartView::AxisRange ChartView::range(AxisId id) const {
  const ChartAxis& a = *axis(id);
  // A fixed axis returns its stored range; an automatic one is computed from the data on each
  // call.
  if (!a.m_automatic) return {a.m_min, a.m_max};
  return autoRange(id, 0);
}

// depth allows one step to the opposite axis only, so two automatic axes with no data cannot
// recurse into each other; they end at 0 to 1.
ChartView::AxisRange ChartView::autoRange(AxisId id, int depth) const {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  const bool horizontal = isHorizontal(id);
  for (const auto& sp : m_series) {
    const ChartSeries& s = *sp;
    // Hidden and empty series take no part in scaling.
    if (!s.isActive() || s.count() == 0) continue;
    if ((horizontal ? s.horizontalAxis() : s.verticalAxis()) != id) continue;
    double a = horizontal ? s.minX() : s.minY();
    double b = horizontal ? s.maxX() : s.maxY();
    if (std::isnan(a) || std::isnan(b)) continue;
    if (s.kind() == SeriesKind::Bar) {
      if (horizontal) {
        // Room for half a bar at each end.
        const double half = s.count() > 1 ? (b - a) / static_cast<double>(s.count() - 1) / 2.0 : 0.5;
        a -= half;
        b += half;
      } else {
        // Bars grow from Y = 0, so zero is always inside a bar series' vertical range.
        a = std::min(a, 0.0);
        b = std::max(b, 0.0);
      }
    }
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
  // lo and hi stay at their infinities when no series matched, which this catches.
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) {
    // No data: an unused axis follows its opposite one.
    if (depth == 0) {
      const ChartAxis& other = *axis(opposite(id));
      if (!other.m_automatic) return {other.m_min, other.m_max};
      return autoRange(opposite(id), 1);
    }
    return {0.0, 1.0};
  }
  // Flat data gets a visible span: all Y = 200 gives d = 2 and 198 to 202; all Y = 0 gives -1 to
  // 1.
  if (hi - lo < 1e-10) {
    const double d = std::max(1.0, std::fabs(lo) * 0.01);
    lo -= d;
    hi += d;
  }
  return {lo, hi};
}

// --- layout ---

ChartView::Layout ChartView::layoutFor(const QSize& size) const {
  Layout L;
  L.size = size;
  const QFontMetrics fm(m_axisFont);
  const QFontMetrics tfm(m_titleFont);
  // Ranges come first; the margins below depend on the width of their tick labels.
  for (size_t i = 0; i < 4; ++i) L.ranges[i] = range(static_cast<AxisId>(i));
  for (size_t i = 0; i < 4; ++i) {
    const AxisId id = static_cast<AxisId>(i);
    // Left and bottom always count as used; the others only when an active series is drawn against
    // them. The axis must also be visible.
    bool used = id == AxisId::Left || id == AxisId::Bottom;
    if (!used) {
      for (const auto& s : m_series)
        if (s->isActive() && (s->horizontalAxis() == id || s->verticalAxis() == id)) used = true;
    }
    L.shown[i] = used && m_axes[i]->isVisible();
  }
  auto idx = [](AxisId id) { return static_cast<size_t>(id); };
  // Widest tick label of a vertical axis, measured over an estimated length, since the plot height
  // depends on margins not yet known.
  auto labelWidth = [&](AxisId id, double length) {
    const AxisRange r = L.ranges[idx(id)];
    int w = 0;
    for (double v : tickValues(r.min, r.max, length, fm.height() * 1.5))
      w = std::max(w, axisTextWidth(fm, m_axes[idx(id)]->labelValue(v)));
    return w;
  };
  // Width of the wider of the labels at the two ends of an axis' range.
  auto widestEnd = [&](AxisId id) {
    const AxisRange r = L.ranges[idx(id)];
    const ChartAxis& a = *m_axes[idx(id)];
    return std::max(axisTextWidth(fm, a.labelValue(r.min)), axisTextWidth(fm, a.labelValue(r.max)));
  };

  L.titleTop = kMargin;
  int top = kMargin + static_cast<int>(m_titleLines.size()) * tfm.height();
  // A 2-pixel gap below the title, only when there is a title.
  if (!m_titleLines.isEmpty()) top += 2;
  int bottom = kMargin;
  int left = kMargin;
  int right = kMargin;
  // Guess of the plot height: the widget minus the title part, three label lines and two margins,
  // at least 10 px.
  const double estHeight = std::max(10, size.height() - top - 3 * fm.height() - 2 * kMargin);

  if (L.shown[idx(AxisId::Top)]) {
    top += kTickLength + 2 + fm.height();
    if (!axis(AxisId::Top)->title().isEmpty()) top += fm.height() + 2;
  } else {
    top += fm.height() / 2;  // room for the top label of a vertical axis
  }
  if (L.shown[idx(AxisId::Bottom)]) {
    bottom += kTickLength + 2 + fm.height();
    if (!axis(AxisId::Bottom)->title().isEmpty()) bottom += fm.height() + 2;
  } else {
    bottom += fm.height() / 2;
  }
  if (L.shown[idx(AxisId::Left)]) {
    left += kTickLength + 3 + labelWidth(AxisId::Left, estHeight);
    if (!axis(AxisId::Left)->title().isEmpty()) left += fm.height() + 2;
  }
  if (L.shown[idx(AxisId::Right)]) {
    right += kTickLength + 3 + labelWidth(AxisId::Right, estHeight);
    if (!axis(AxisId::Right)->title().isEmpty()) right += fm.height() + 2;
  }
  // Half of the widest end label of a horizontal axis must fit at each side.
  int halfEnd = 0;
  if (L.shown[idx(AxisId::Bottom)]) halfEnd = std::max(halfEnd, widestEnd(AxisId::Bottom) / 2 + 1);
  if (L.shown[idx(AxisId::Top)]) halfEnd = std::max(halfEnd, widestEnd(AxisId::Top) / 2 + 1);
  left = std::max(left, kMargin + halfEnd);
  right = std::max(right, kMargin + halfEnd);

  // At least 2 pixels each way, so the value-pixel maps never get a zero length.
  const int w = std::max(2, size.width() - left - right);
  const int h = std::max(2, size.height() - top - bottom);
  L.plot = QRect(left, top, w, h);

  for (size_t i = 0; i < 4; ++i) {
    if (!L.shown[i]) continue;
    const AxisId id = static_cast<AxisId>(i);
    const AxisRange r = L.ranges[i];
    if (isHorizontal(id)) {
      // Horizontal ticks are kept at least the widest end label plus three digit widths apart, so
      // their labels never touch.
      const double spacing = widestEnd(id) + 3.0 * fm.horizontalAdvance(QLatin1Char('0'));
      L.ticks[i] = tickValues(r.min, r.max, L.plot.width(), spacing);
    } else {
      // Vertical ticks are 1.5 text lines apart, matching the estimate used for the left and right
      // margins.
      L.ticks[i] = tickValues(r.min, r.max, L.plot.height(), fm.height() * 1.5);
    }
  }
  return L;
}

QRect ChartView::plotRect() const {
  // Builds a whole Layout, including ranges and ticks, on each call.
  return layoutFor(size()).plot;
}

QPointF ChartView::valuesAt(const ChartSeries* series, const QPointF& pixel) const {
  // A null series maps through the bottom and left axes.
  const AxisId h = series ? series->horizontalAxis() : AxisId::Bottom;
  const AxisId v = series ? series->verticalAxis() : AxisId::Left;
  const Layout L = layoutFor(size());
  return {L.toValue(h, pixel.x()), L.toValue(v, pixel.y())};
}

QPointF ChartView::pixelOf(const ChartSeries* series, double x, double y) const {
  const AxisId h = series ? series->horizontalAxis() : AxisId::Bottom;
  const AxisId v = series ? series->verticalAxis() : AxisId::Left;
  const Layout L = layoutFor(size());
  return {L.toPixel(h, x), L.toPixel(v, y)};
}

// --- zoom ---

void ChartView::zoomPercent(double percent) {
  // Any running animation is stopped first so its next step cannot overwrite the ranges set here.
  stopZoomAnimation();
  // Read every range first: an unused axis follows its opposite one.
  std::array<AxisRange, 4> ranges{};
  for (size_t i = 0; i < 4; ++i) ranges[i] = range(static_cast<AxisId>(i));
  for (size_t i = 0; i < 4; ++i) {
    const AxisRange r = ranges[i];
    const double d = (r.max - r.min) * (percent - 100.0) * 0.01;
    m_axes[i]->setMinMax(r.min + d, r.max - d);
  }
  update();
}

void ChartView::undoZoom() {
  stopZoomAnimation();
  // Every axis goes back to automatic scaling, dropping any fixed range.
  for (auto& a : m_axes) a->setAutomatic(true);
  update();
}

void ChartView::setAnimatedZoom(bool on) {
  m_animatedZoom = on;
}

void ChartView::setAnimatedZoomSteps(int steps) {
  // At least one step; zoomTo treats one step as no animation.
  m_zoomSteps = std::max(1, steps);
}

bool ChartView::isZoomAnimating() const {
  return m_zoomTimer->isActive();
}

void ChartView::setZoomMinimumPixels(int pixels) {
  m_zoomMinPixels = std::max(1, pixels);
}

void ChartView::stopZoomAnimation() {
  m_zoomTimer->stop();
}

void ChartView::zoomTo(const std::array<AxisRange, 4>& target) {
  stopZoomAnimation();
  m_zoomTarget = target;
  // The current ranges, automatic or fixed, are the start of the interpolation.
  for (size_t i = 0; i < 4; ++i) m_zoomFrom[i] = range(static_cast<AxisId>(i));
  m_zoomStep = 0;
  // Without animation the step counter is set one short of the end, so the single call below is
  // the last step and lands on the target.
  if (!m_animatedZoom || m_zoomSteps <= 1) {
    m_zoomStep = m_zoomSteps - 1;
    zoomAnimationStep();
    return;
  }
  // The timer drives the later steps; the first is taken at once so the view moves without waiting
  // one interval.
  m_zoomTimer->start();
  zoomAnimationStep();
}

void ChartView::zoomAnimationStep() {
  // Example with 10 steps: the first call uses f = 0.1; the tenth is the last, sets the target and
  // stops the timer.
  ++m_zoomStep;
  const bool last = m_zoomStep >= m_zoomSteps;
  const double f = last ? 1.0 : static_cast<double>(m_zoomStep) / m_zoomSteps;
  // True only while this step sets the axis ranges.
  m_animating = true;
  for (size_t i = 0; i < 4; ++i) {
    const AxisRange& a = m_zoomFrom[i];
    const AxisRange& b = m_zoomTarget[i];
    // The last step sets the target itself, not an interpolated value, so no rounding is left
    // over.
    if (last)
      m_axes[i]->setMinMax(b.min, b.max);
    else
      m_axes[i]->setMinMax(a.min + (b.min - a.min) * f, a.max + (b.max - a.max) * f);
  }
  m_animating = false;
  if (last) m_zoomTimer->stop();
  update();
}

// --- titles and look ---

void ChartView::setTitleLines(const QStringList& lines) {
  m_titleLines = lines;
  update();
}

void ChartView::setTitleLine(int index, const QString& text) {
  // Negative indexes are ignored; a larger index pads with empty lines, e.g. index 2 on an empty
  // list gives three lines.
  if (index < 0) return;
  while (m_titleLines.size() <= index) m_titleLines.append(QString());
  m_titleLines[index] = text;
  update();
}

void ChartView::setTitleFont(const QFont& font) {
  m_titleFont = font;
  update();
}

void ChartView::setTitleColor(const QColor& color) {
  m_titleColor = color;
  update();
}

void ChartView::setPanelColor(const QColor& color) {
  m_panelColor = color;
  update();
}

void ChartView::setPanelGradient(const QColor& top, const QColor& bottom) {
  m_gradientTop = top;
  m_gradientBottom = bottom;
  update();
}

void ChartView::setPlotColor(const QColor& color) {
  m_plotColor = color;
  update();
}

// The width of a text in the axis font (fm), remembered per text: tick labels
// repeat from paint to paint, and measuring one means shaping it.
int ChartView::axisTextWidth(const QFontMetrics& fm, const QString& text) const {
  // The cache is keyed on the text alone, so it holds only for the axis font; setAxisFont empties
  // it.
  if (const auto it = m_axisTextWidths.constFind(text); it != m_axisTextWidths.cend()) return *it;
  // The cache is emptied whole once it holds 1024 texts, which bounds its size.
  if (m_axisTextWidths.size() >= 1024) m_axisTextWidths.clear();
  const int width = fm.horizontalAdvance(text);
  m_axisTextWidths.insert(text, width);
  return width;
}

void ChartView::setAxisFont(const QFont& font) {
  m_axisFont = font;
  // Widths depend on the font, so cached ones are dropped.
  m_axisTextWidths.clear();
  update();
}

void ChartView::setLegendVisible(bool visible) {
  m_legendVisible = visible;
  update();
}

// --- painting ---

void ChartView::paintEvent(QPaintEvent*) {
  // Cleared on each on-screen paint, so a series changed after this paint tells the chart again.
  for (auto& s : m_series) s->m_chartNotified = false;
  QPainter p(this);
  // onScreen adds the drag rectangle, which render and renderToImage leave out.
  paintChart(p, size(), true);
}

void ChartView::render(QPainter& painter, const QRect& target) {
  painter.save();
  // Translating and clipping make the chart draw inside target at its size; save and restore hand
  // the painter back unchanged.
  painter.translate(target.topLeft());
  painter.setClipRect(QRect(QPoint(0, 0), target.size()), Qt::IntersectClip);
  paintChart(painter, target.size(), false);
  painter.restore();
}

QImage ChartView::renderToImage(const QSize& size) {
  // An empty size means the widget's current size.
  const QSize s = size.isEmpty() ? this->size() : size;
  QImage image(s, QImage::Format_ARGB32_Premultiplied);
  image.fill(m_panelColor);
  QPainter p(&image);
  paintChart(p, s, false);
  p.end();
  return image;
}

void ChartView::paintChart(QPainter& p, const QSize& size, bool onScreen) {
  const Layout L = layoutFor(size);
  // Antialiasing off keeps one-pixel lines, ticks and grid crisp; text stays antialiased.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.fillRect(QRect(QPoint(0, 0), size), m_panelColor);
  // The gradient, when its top colour is valid, is painted over the panel colour.
  if (m_gradientTop.isValid()) {
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, m_gradientTop);
    gradient.setColorAt(1, m_gradientBottom);
    p.fillRect(QRect(QPoint(0, 0), size), gradient);
  }

  // Title lines.
  p.setFont(m_titleFont);
  p.setPen(m_titleColor);
  const QFontMetrics tfm(m_titleFont);
  int y = L.titleTop;
  for (const QString& line : m_titleLines) {
    p.drawText(QRect(0, y, size.width(), tfm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
    y += tfm.height();
  }

  p.fillRect(L.plot, m_plotColor);
  drawAxes(p, L);

  p.save();
  p.setClipRect(L.plot, Qt::IntersectClip);
  // Series are drawn in list order, so later ones lie on top; mousePressEvent tests them in
  // reverse for the same reason.
  for (const auto& s : m_series)
    if (s->isActive() && s->count() > 0) drawSeries(p, L, *s);
  p.restore();

  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::NoBrush);
  // Shifted by one pixel so the frame lies just outside the area that the series are clipped to.
  p.drawRect(L.plot.adjusted(-1, -1, 0, 0));
  if (m_legendVisible) drawLegend(p, L);

  // afterDraw handlers get a painter with a known pen, brush and font, and whatever they change is
  // undone by the restore.
  p.save();
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.setFont(m_axisFont);
  emit afterDraw(&p, QRect(QPoint(0, 0), size));
  p.restore();

  // Only on screen: exports never show the drag rectangle.
  if (onScreen && m_dragging) {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(m_dragStart, m_dragEnd).normalized());
  }
}

void ChartView::drawAxes(QPainter& p, const Layout& L) {
  const QFontMetrics fm(m_axisFont);
  p.setFont(m_axisFont);
  const QRect& r = L.plot;
  const QPen gridPen(QColor(200, 200, 200), 1, Qt::DotLine);
  const QPen axisPen(QColor(96, 96, 96));
  const QColor textColor(0, 0, 0);

  for (size_t i = 0; i < 4; ++i) {
    if (!L.shown[i]) continue;
    const AxisId id = static_cast<AxisId>(i);
    const ChartAxis& a = *m_axes[i];
    const bool horizontal = isHorizontal(id);
    // The grid is drawn only from the left and bottom axes, so right and top axes add no second
    // grid.
    if (a.isGridVisible() && (id == AxisId::Left || id == AxisId::Bottom)) {
      p.setPen(gridPen);
      for (double v : L.ticks[i]) {
        const int px = static_cast<int>(std::lround(L.toPixel(id, v)));
        if (horizontal) {
          // Grid lines on the plot's border are skipped; only those strictly inside are drawn.
          if (px > r.left() && px < r.right()) p.drawLine(px, r.top(), px, r.bottom());
        } else if (px > r.top() && px < r.bottom()) {
          p.drawLine(r.left(), px, r.right(), px);
        }
      }
    }
    p.setPen(axisPen);
    int maxLabel = 0;
    for (double v : L.ticks[i]) {
      const int px = static_cast<int>(std::lround(L.toPixel(id, v)));
      const QString text = a.labelValue(v);
      const int tw = axisTextWidth(fm, text);
      maxLabel = std::max(maxLabel, tw);
      p.setPen(axisPen);
      switch (id) {
        case AxisId::Left:
          // Ticks and labels lie outside the plot, starting one pixel beyond its edge where the
          // frame is drawn.
          p.drawLine(r.left() - 1 - kTickLength, px, r.left() - 1, px);
          p.setPen(textColor);
          p.drawText(QRect(r.left() - kTickLength - 3 - tw, px - fm.height() / 2, tw, fm.height()),
                     Qt::AlignRight | Qt::AlignVCenter, text);
          break;
        case AxisId::Right:
          p.drawLine(r.right() + 1, px, r.right() + 1 + kTickLength, px);
          p.setPen(textColor);
          p.drawText(QRect(r.right() + kTickLength + 3, px - fm.height() / 2, tw, fm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
          break;
        case AxisId::Bottom:
          p.drawLine(px, r.bottom() + 1, px, r.bottom() + 1 + kTickLength);
          p.setPen(textColor);
          p.drawText(QRect(px - tw / 2 - 1, r.bottom() + kTickLength + 2, tw + 2, fm.height()),
                     Qt::AlignHCenter | Qt::AlignTop, text);
          break;
        case AxisId::Top:
          p.drawLine(px, r.top() - 1 - kTickLength, px, r.top() - 1);
          p.setPen(textColor);
          p.drawText(QRect(px - tw / 2 - 1, r.top() - kTickLength - 2 - fm.height(), tw + 2, fm.height()),
                     Qt::AlignHCenter | Qt::AlignBottom, text);
          break;
      }
    }
    if (a.title().isEmpty()) continue;
    p.setPen(textColor);
    const int tw = axisTextWidth(fm, a.title());
    switch (id) {
      case AxisId::Bottom:
        p.drawText(QRect(r.left(), r.bottom() + kTickLength + 4 + fm.height(), r.width(), fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, a.title());
        break;
      case AxisId::Top:
        p.drawText(QRect(r.left(), r.top() - kTickLength - 4 - 2 * fm.height(), r.width(), fm.height()),
                   Qt::AlignHCenter | Qt::AlignBottom, a.title());
        break;
      case AxisId::Left:
      case AxisId::Right: {
        p.save();
        const bool leftSide = id == AxisId::Left;
        // A vertical axis title sits beyond the widest tick label drawn on that axis, measured in
        // the loop above.
        const int x = leftSide ? r.left() - kTickLength - 5 - maxLabel - fm.descent()
                               : r.right() + kTickLength + 5 + maxLabel + fm.descent();
        p.translate(x, r.center().y());
        // After rotating, the title reads bottom-to-top on the left and top-to-bottom on the
        // right, centred on the plot's middle.
        p.rotate(leftSide ? -90 : 90);
        p.drawText(QRect(-tw / 2 - 1, -fm.ascent(), tw + 2, fm.height()), Qt::AlignCenter, a.title());
        p.restore();
        break;
      }
    }
  }
}

void ChartView::drawSeries(QPainter& p, const Layout& L, const ChartSeries& s) {
  if (s.kind() == SeriesKind::Bar)
    drawBarSeries(p, L, s);
  else
    drawLineSeries(p, L, s);
}

void ChartView::drawLineSeries(QPainter& p, const Layout& L, const ChartSeries& s) {
  const size_t n = s.count();
  const AxisId hId = s.horizontalAxis();
  const AxisId vId = s.verticalAxis();
  // The clip is the plot grown by the line width plus 2, so wide pens still draw their ends at the
  // edge while far-off pixel values never reach the painter; the painter clip cuts at the plot.
  const QRectF clip =
      QRectF(L.plot).adjusted(-2 - s.lineWidth(), -2 - s.lineWidth(), 2 + s.lineWidth(), 2 + s.lineWidth());
  p.setPen(QPen(s.color(), s.lineWidth(), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  std::vector<QLineF> lines;
  auto point = [&](size_t i) { return QPointF(L.toPixel(hId, s.rawX(i)), L.toPixel(vId, s.rawY(i))); };
  auto addLine = [&](QPointF a, QPointF b) {
    // A point with a non-finite pixel (for example a NaN value) breaks the line at that point.
    if (!finitePoint(a) || !finitePoint(b)) return;
    if (clipSegment(a, b, clip)) lines.emplace_back(a, b);
  };

  size_t i0 = 0;
  size_t i1 = n;
  // With ascending X only points inside the horizontal range are visited; nextafter makes the end
  // include points lying exactly at the maximum.
  if (s.isXAscending()) {
    const AxisRange& r = L.ranges[static_cast<size_t>(hId)];
    i0 = s.lowerBoundX(r.min);
    i1 = s.lowerBoundX(std::nextafter(r.max, std::numeric_limits<double>::infinity()));
  }
  const size_t width = static_cast<size_t>(std::max(1, L.plot.width()));
  // At most two points per pixel column in view: the plain polyline is cheap enough.
  if (!s.isXAscending() || i1 - std::min(i0, i1) <= 2 * width) {
    // Few points in view: the polyline itself, with one neighbour on each side.
    const size_t a = i0 > 0 ? i0 - 1 : 0;
    const size_t b = std::min(n, i1 + 1);
    // A single point becomes a zero-length line, which the square cap draws as a dot.
    if (b - a == 1) {
      QPointF pt = point(a);
      addLine(pt, pt);
    }
    lines.reserve(b - a);
    for (size_t i = a + 1; i < b; ++i) addLine(point(i - 1), point(i));
  } else {
    // Many points per pixel column (column c takes the points drawn at c <= px < c + 1,
    // as the rasteriser places them): per column a vertical line from the lowest
    // to the highest value, and the real segment from the previous column's
    // last point to this column's first: what the full polyline would cover.
    lines.reserve(2 * width + 2);
    bool havePrev = i0 > 0;
    QPointF prev = havePrev ? point(i0 - 1) : QPointF();
    size_t a = i0;
    const int left = L.plot.left();
    const int right = L.plot.right();
    for (int c = left; c <= right && a < i1; ++c) {
      // b is the first index whose X falls at or past the next column; max(a, ...) keeps b from
      // going backwards and the last column takes all the rest.
      const size_t b = c == right ? i1 : std::min(i1, std::max(a, s.lowerBoundX(L.toValue(hId, c + 1.0))));
      if (b <= a) continue;
      if (b - a == 1) {
        const QPointF pt = point(a);
        if (havePrev) addLine(prev, pt);
        prev = pt;
        havePrev = true;
      } else {
        double lo = 0.0;
        double hi = 0.0;
        // The range query uses the series' summary, so a column costs about the logarithm of the
        // points in it.
        s.minMaxY(a, b, lo, hi);
        if (havePrev) addLine(prev, point(a));
        if (!std::isnan(lo)) addLine(QPointF(c, L.toPixel(vId, lo)), QPointF(c, L.toPixel(vId, hi)));
        // The next column's connecting segment starts from this column's last real point.
        prev = point(b - 1);
        havePrev = true;
      }
      a = b;
    }
    // The segment to the first point past the view, so the line runs out to the plot's edge.
    if (havePrev && i1 < n) addLine(prev, point(i1));
  }
  if (!lines.empty()) p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void ChartView::drawBarSeries(QPainter& p, const Layout& L, const ChartSeries& s) {
  const size_t n = s.count();
  const AxisId hId = s.horizontalAxis();
  const AxisId vId = s.verticalAxis();
  size_t i0 = 0;
  size_t i1 = n;
  const AxisRange& r = L.ranges[static_cast<size_t>(hId)];
  // A single bar is given half the plot width as its spacing.
  double spacingPx = L.plot.width() / 2.0;
  if (n > 1) {
    const double dataSpan = s.maxX() - s.minX();
    // Spacing is the mean X gap in pixels. Example: 11 bars at X 0 to 10 on a range of -0.5 to
    // 10.5 over 440 px give 40 px; at 70 per cent a bar is 28 px wide.
    spacingPx = std::fabs(dataSpan / static_cast<double>(n - 1) / (r.max - r.min)) * L.plot.width();
  }
  const double barWidth = std::max(1.0, spacingPx * s.barWidthPercent() / 100.0);
  if (s.isXAscending()) {
    // Half a bar plus one pixel, in values, so bars only partly in view are still drawn.
    const double halfValue = (barWidth / 2.0 + 1.0) / std::max(1, L.plot.width()) * (r.max - r.min);
    i0 = s.lowerBoundX(r.min - halfValue);
    i1 = s.lowerBoundX(std::nextafter(r.max + halfValue, std::numeric_limits<double>::infinity()));
  }
  // The origin and each bar's top are clamped to 2 px beyond the plot, so huge values round to
  // small rectangles that the clip then trims.
  const double origin = std::clamp(L.toPixel(vId, 0.0), L.plot.top() - 2.0, L.plot.bottom() + 2.0);
  // pointColor is only consulted once some point colour has been set; otherwise every bar uses the
  // series colour.
  const bool ownColors = !s.m_colors.empty();
  const QColor seriesColor = s.color();
  for (size_t i = i0; i < i1; ++i) {
    const double px = L.toPixel(hId, s.rawX(i));
    const double py = std::clamp(L.toPixel(vId, s.rawY(i)), L.plot.top() - 2.0, L.plot.bottom() + 2.0);
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    const int x0 = static_cast<int>(std::lround(px - barWidth / 2.0));
    const int w = std::max(1, static_cast<int>(std::lround(barWidth)));
    const int y0 = static_cast<int>(std::lround(std::min(py, origin)));
    const int h = static_cast<int>(std::lround(std::max(py, origin))) - y0;
    // A bar with zero height, such as Y = 0, is not drawn.
    if (h <= 0) continue;
    p.fillRect(QRect(x0, y0, w, h), ownColors ? s.pointColor(i) : seriesColor);
  }
}

void ChartView::drawLegend(QPainter& p, const Layout& L) {
  const QFontMetrics fm(m_axisFont);
  int rows = 0;
  int width = 0;
  for (const auto& s : m_series) {
    if (!s->isActive()) continue;
    ++rows;
    width = std::max(width, axisTextWidth(fm, s->title()));
  }
  if (rows == 0) return;
  const int box = fm.height() - 4;
  // The legend sits inside the plot's top-right corner, one row per active series in list order.
  const QRect area(L.plot.right() - width - box - 14, L.plot.top() + 4, width + box + 10, rows * fm.height() + 4);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  p.drawRect(area);
  p.setFont(m_axisFont);
  int y = area.top() + 2;
  for (const auto& s : m_series) {
    if (!s->isActive()) continue;
    p.fillRect(QRect(area.left() + 4, y + 2, box, box), s->color());
    p.setPen(Qt::black);
    p.drawText(QRect(area.left() + box + 8, y, width + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, s->title());
    y += fm.height();
  }
}

// --- hit testing ---

long long ChartView::hitTest(const ChartSeries& s, const QPoint& pixel) const {
  const size_t n = s.count();
  // Returns the index of the point hit, or -1.
  if (n == 0 || !s.isActive()) return -1;
  const Layout L = layoutFor(size());
  // Presses more than kHitPixels outside the plot hit nothing.
  if (!L.plot.adjusted(-kHitPixels, -kHitPixels, kHitPixels, kHitPixels).contains(pixel)) return -1;
  const AxisId hId = s.horizontalAxis();
  const AxisId vId = s.verticalAxis();
  const double px = pixel.x();
  const double py = pixel.y();

  if (s.kind() == SeriesKind::Bar) {
    const AxisRange& r = L.ranges[static_cast<size_t>(hId)];
    double spacingPx = L.plot.width() / 2.0;
    if (n > 1)
      spacingPx = std::fabs((s.maxX() - s.minX()) / static_cast<double>(n - 1) / (r.max - r.min)) * L.plot.width();
    // Half of a bar's hit width, at least 2 px (3 / 2 + 0.5), so even thin bars can be pressed.
    const double half = std::max(kHitPixels / 2.0 + 0.5, spacingPx * s.barWidthPercent() / 200.0);
    const double origin = L.toPixel(vId, 0.0);
    size_t a = 0;
    size_t b = n;
    if (s.isXAscending()) {
      // min and max are taken because the two values swap when an axis range runs from high to
      // low.
      a = s.lowerBoundX(std::min(L.toValue(hId, px - half), L.toValue(hId, px + half)));
      b = s.lowerBoundX(std::nextafter(std::max(L.toValue(hId, px - half), L.toValue(hId, px + half)),
                                       std::numeric_limits<double>::infinity()));
    }
    long long best = -1;
    double bestDx = std::numeric_limits<double>::infinity();
    for (size_t i = a; i < b; ++i) {
      const double bx = L.toPixel(hId, s.rawX(i));
      const double by = L.toPixel(vId, s.rawY(i));
      const double dx = std::fabs(bx - px);
      if (dx > half) continue;
      const double top = std::min(by, origin) - 1.0;
      const double bottom = std::max(by, origin) + 1.0;
      // A bar is hit across its height plus one pixel above and below.
      if (py < top || py > bottom) continue;
      // Of overlapping bars, the one whose centre is nearest the press horizontally wins.
      if (dx < bestDx) {
        bestDx = dx;
        best = static_cast<long long>(i);
      }
    }
    return best;
  }

  // Line: the nearest point within kHitPixels, else a segment passing that close
  // (its nearer end is the point hit).
  size_t a = 0;
  size_t b = n;
  if (s.isXAscending()) {
    a = s.lowerBoundX(L.toValue(hId, px - kHitPixels));
    b = s.lowerBoundX(std::nextafter(L.toValue(hId, px + kHitPixels), std::numeric_limits<double>::infinity()));
    a = a > 0 ? a - 1 : 0;  // the segments that enter the window from either side
    b = std::min(n, b + 1);
  }
  long long best = -1;
  double bestDist = kHitPixels + 0.5;
  // Y limits, in values, of the band the pointer covers; used to skip whole ranges.
  const double yA = L.toValue(vId, py - kHitPixels - 0.5);
  const double yB = L.toValue(vId, py + kHitPixels + 0.5);
  const double yLo = std::min(yA, yB);
  const double yHi = std::max(yA, yB);
  constexpr size_t kChunk = 256;
  // Chunks of 256 points: a chunk whose Y range misses the band is skipped without visiting its
  // points.
  for (size_t c = a; c < b; c += kChunk) {
    const size_t e = std::min(b, c + kChunk);
    double lo = 0.0;
    double hi = 0.0;
    s.minMaxY(c, e, lo, hi);
    if (std::isnan(lo) || hi < yLo || lo > yHi) continue;
    for (size_t i = c; i < e; ++i) {
      const QPointF q(L.toPixel(hId, s.rawX(i)), L.toPixel(vId, s.rawY(i)));
      // Distance is the larger of the X and Y gaps, so the hit area around a point is a square.
      const double d = std::max(std::fabs(q.x() - px), std::fabs(q.y() - py));
      if (d < bestDist) {
        bestDist = d;
        best = static_cast<long long>(i);
      }
    }
  }
  // A point hit ends the search; the segment pass is skipped when the window holds more than
  // 100000 points, which bounds its cost.
  if (best >= 0 || b - a > 100000) return best;
  for (size_t i = a + 1; i < b; ++i) {
    const QPointF p0(L.toPixel(hId, s.rawX(i - 1)), L.toPixel(vId, s.rawY(i - 1)));
    const QPointF p1(L.toPixel(hId, s.rawX(i)), L.toPixel(vId, s.rawY(i)));
    if (!finitePoint(p0) || !finitePoint(p1)) continue;
    const double dx = p1.x() - p0.x();
    const double dy = p1.y() - p0.y();
    const double len2 = dx * dx + dy * dy;
    // t is the projection of the press onto the segment, clamped to it, so d is the distance to
    // the nearest point of the segment.
    double t = len2 > 0.0 ? ((px - p0.x()) * dx + (py - p0.y()) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double d = std::hypot(p0.x() + t * dx - px, p0.y() + t * dy - py);
    if (d < bestDist) {
      bestDist = d;
      // The segment's nearer end is reported, by the clamped projection.
      best = static_cast<long long>(t < 0.5 ? i - 1 : i);
    }
  }
  return best;
}

// --- mouse ---

void ChartView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const Qt::MouseButton button = event->button();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // mouseDown is emitted for every press, before any hit test.
  emit mouseDown(button, mods, pos.x(), pos.y());
  // The topmost (last drawn) series first.
  for (int i = seriesCount() - 1; i >= 0; --i) {
    ChartSeries* s = series(i);
    if (!s->isActive()) continue;
    const long long hit = hitTest(*s, pos);
    if (hit >= 0) {
      // The first series hit takes the press: clickSeries is emitted and no drag starts.
      emit clickSeries(s, static_cast<int>(hit), button, mods, pos.x(), pos.y());
      return;
    }
  }
  // Only a left press that hits no series starts a zoom rectangle.
  if (button == Qt::LeftButton) {
    m_dragging = true;
    m_dragStart = m_dragEnd = pos;
  }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  emit mouseMoved(event->buttons(), event->modifiers(), pos.x(), pos.y());
  if (m_dragging) {
    m_dragEnd = pos;
    // Repaints so the dashed rectangle follows the pointer.
    update();
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_dragging || event->button() != Qt::LeftButton) return;
  m_dragging = false;
  m_dragEnd = event->position().toPoint();
  const int dx = m_dragEnd.x() - m_dragStart.x();
  const int dy = m_dragEnd.y() - m_dragStart.y();
  update();
  if (dx < 0 || dy < 0) {
    // Dragged up or left: back to the automatic view.
    if (std::max(std::abs(dx), std::abs(dy)) >= m_zoomMinPixels) undoZoom();
    return;
  }
  // A zoom needs the drag to reach the minimum in both directions.
  if (dx < m_zoomMinPixels || dy < m_zoomMinPixels) return;
  const Layout L = layoutFor(size());
  std::array<AxisRange, 4> target{};
  for (size_t i = 0; i < 4; ++i) {
    const AxisId id = static_cast<AxisId>(i);
    // Every axis, hidden ones included, gets the dragged rectangle as its target; vertical ones
    // take the lower screen edge (larger y) as their minimum.
    if (isHorizontal(id))
      target[i] = {L.toValue(id, m_dragStart.x()), L.toValue(id, m_dragEnd.x())};
    else
      target[i] = {L.toValue(id, m_dragEnd.y()), L.toValue(id, m_dragStart.y())};
  }
  zoomTo(target);
}

void ChartView::changeEvent(QEvent* event) {
  // Locale and font changes can alter label text and widths, so the chart is redrawn.
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange) update();
  QWidget::changeEvent(event);
}

}  // namespace dtmf
