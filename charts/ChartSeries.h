#pragma once

#include "ChartAxis.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace dtmf {

class ChartView;

namespace detail {
// Leaves new elements of a resize uninitialised, so that a bulk fill writes
// each byte once (the values are copied in right after).
template <class T>
struct UninitAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using PointVector = std::vector<T, UninitAllocator<T>>;
}  // namespace detail

// How a series is drawn.
enum class SeriesKind {
  Line,  // a fast line through the points in index order, no point symbols
  Bar,   // one vertical bar per point, from Y = 0 to the point's Y
};

// The narrowest type that holds every Y value of a series exactly.
enum class YStorage { Int8, Int16, Float, Double };

// An ordered list of points (X, Y as 64-bit values, an optional label and an
// optional colour per point) that a ChartView draws, or a plain work list that
// belongs to no chart.
//
// Storage is compact so that tens of millions of points fit: X is not stored
// while every X equals its index (appending by Y alone keeps it so), and Y is
// kept in the narrowest exact type, promoted int8 -> int16 -> float -> double
// when a value does not fit exactly. Labels and point colours take memory only
// once one is set. Values read back are always exactly the values appended.
//
// Threads: a series shown in a chart is used on the user-interface thread
// only. A series that belongs to no chart may be used on any one thread at a
// time.
class ChartSeries {
 public:
  explicit ChartSeries(SeriesKind kind = SeriesKind::Line);
  ~ChartSeries();
  ChartSeries(const ChartSeries&) = delete;
  ChartSeries& operator=(const ChartSeries&) = delete;

  SeriesKind kind() const { return m_kind; }
  // The chart that shows this series, or nullptr for a work list.
  ChartView* chart() const { return m_chart; }

  // --- points (names shared with the analysis routines) ---
  size_t count() const { return m_count; }
  // X and Y of point i; throw std::out_of_range when i >= count().
  double x(size_t i) const;
  double y(size_t i) const;
  // Appends Y; the point's X is the number of points before the append.
  void add(double y);
  void addXY(double x, double y);
  void addXY(double x, double y, const QString& label, const QColor& color = QColor());
  // Removes every point and releases their memory; the Y storage goes back to
  // int8 and X back to implicit. Colour, title, kind and activity stay.
  void clear();
  // Copies points, X values, labels, point colours, series colour, title and
  // (line to line) the line width from other. The kind and the chart stay.
  void assign(const ChartSeries& other);

  // --- bulk appends, for loading sound data fast ---
  // Appends n values taken from values[0], values[stride], values[2*stride],
  // ... each by Y alone. With an int8 source and int8 storage this is a plain
  // strided copy.
  void addValues(const int8_t* values, size_t n, size_t stride = 1);
  void addValues(const int16_t* values, size_t n, size_t stride = 1);
  void addValues(const double* values, size_t n, size_t stride = 1);
  // Appends n points (xs[0], ys[0]), (xs[stride], ys[stride]), ... as that
  // many addXY calls would, in one step.
  void addXYValues(const double* xs, const double* ys, size_t n, size_t stride = 1);
  // Reserves room for n points in the current storage (int8 for a new series).
  void reserve(size_t n);

  // --- values shown in place ---
  // Replaces the points of every series in `channels` by a read-only view of
  // interleaved 8-bit values: series k shows data[k], data[k + c],
  // data[k + 2c], ... (c = channels.size(), `frames` values each), X implicit.
  // Nothing is copied: the values are read from `data` whenever they are
  // needed, and `owner` (which keeps `data` valid) is held until the last
  // series that shows it is cleared, refilled or destroyed. The drawing
  // summaries of all the series are built in one pass over the data. Any later
  // append first copies a series' values into storage of its own.
  static void showInterleaved(std::shared_ptr<const void> owner, const int8_t* data, size_t frames,
                              std::span<ChartSeries* const> channels);
  // True while the series shows values in place (see showInterleaved).
  bool isView() const { return m_view != nullptr; }

  // --- per-point extras ---
  QString label(size_t i) const;  // empty when none was set
  void setLabel(size_t i, const QString& text);
  // The point's own colour, or the series colour when none was set.
  QColor pointColor(size_t i) const;
  void setPointColor(size_t i, const QColor& color);

  // --- look ---
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  // Shown (true) or hidden. A hidden series is not drawn, not hit by presses
  // and not counted by automatic axis scaling.
  bool isActive() const { return m_active; }
  void setActive(bool active);
  QString title() const { return m_title; }
  void setTitle(const QString& title);
  int lineWidth() const { return m_lineWidth; }  // pixels, line series only
  void setLineWidth(int pixels);
  // Per-cent of the space between neighbouring bars that a bar fills (bars only).
  int barWidthPercent() const { return m_barWidthPercent; }
  void setBarWidthPercent(int percent);
  // Axes the series is drawn against (default bottom and left).
  AxisId horizontalAxis() const { return m_hAxis; }
  AxisId verticalAxis() const { return m_vAxis; }
  void setAxes(AxisId horizontal, AxisId vertical);

  // --- storage facts ---
  YStorage yStorage() const { return m_yType; }
  bool hasExplicitX() const { return !m_xImplicit; }
  // True while every X is >= the X before it (implicit X always is).
  bool isXAscending() const { return m_xAscending; }
  // Bytes held by points, labels, colours and the drawing summary; values
  // shown in place belong to their owner and are not counted.
  size_t memoryBytes() const;

  // Smallest and largest X and Y of all points (NaN values ignored). Cached
  // until the next change. Undefined (NaN) for an empty series.
  double minX() const;
  double maxX() const;
  double minY() const;
  double maxY() const;

  // Smallest and largest Y over points [first, last) (NaN if the range is
  // empty). Uses the summary: cost grows with the range only logarithmically
  // in the series size per pixel column.
  void minMaxY(size_t first, size_t last, double& lo, double& hi) const;
  // First index whose X is >= value (count() if none). X must be ascending.
  size_t lowerBoundX(double value) const;

 private:
  friend class ChartView;
  struct Summary;

  void changed();      // points changed: the summary goes
  void lookChanged();  // only how they are drawn changed
  void materialiseView();
  template <class F>
  decltype(auto) visitY(F&& f) const;
  void truncateTo(size_t n);
  void finishBulkAppend(size_t before, size_t n);
  double rawY(size_t i) const;
  double rawX(size_t i) const { return m_xImplicit ? static_cast<double>(i) : m_x[i]; }
  void promoteTo(YStorage type);
  // Appends n values (src[0], src[stride], ...) in the current Y storage.
  template <class S>
  void appendToStorage(const S* values, size_t n, size_t stride);
  void materialiseX();
  void pushX(double x);
  void pushY(double y);
  void growExtras();
  const Summary& summary() const;

  SeriesKind m_kind;
  ChartView* m_chart = nullptr;
  size_t m_count = 0;

  YStorage m_yType = YStorage::Int8;
  detail::PointVector<int8_t> m_y8;
  detail::PointVector<int16_t> m_y16;
  detail::PointVector<float> m_yf;
  detail::PointVector<double> m_yd;
  // Int8 values read in place instead of m_y8: m_view[i * m_viewStride].
  const int8_t* m_view = nullptr;
  size_t m_viewStride = 1;
  std::shared_ptr<const void> m_viewOwner;

  bool m_xImplicit = true;  // X(i) == i for every point
  bool m_xAscending = true;
  detail::PointVector<double> m_x;  // filled only once X stops being implicit

  std::vector<QString> m_labels;  // empty until a label is set
  std::vector<QColor> m_colors;   // empty until a point colour is set

  QColor m_color = Qt::red;
  bool m_active = true;
  QString m_title;
  int m_lineWidth = 1;
  int m_barWidthPercent = 70;
  AxisId m_hAxis = AxisId::Bottom;
  AxisId m_vAxis = AxisId::Left;

  mutable std::unique_ptr<Summary> m_summary;  // built lazily, dropped on change
  bool m_chartNotified = false;                // the chart knows of a change since its last paint
};

}  // namespace dtmf
