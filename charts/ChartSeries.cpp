/*
 * Stores the points of one chart series and answers range queries on them. Y values are kept in
 * the narrowest type that holds every value exactly (int8, int16, float, double), and the storage
 * only widens. An int8 series can instead be a strided view into a shared interleaved buffer,
 * which is copied into the series' own storage before any write. X is the point index until a
 * point breaks that rule. A summary of per-bucket Y minima and maxima is built on first use and
 * dropped by changed(); lookChanged() only notifies the chart.
 */
#include "ChartSeries.h"

#include "ChartView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace dtmf {

namespace {

// minMaxY() takes whole buckets from the summary and scans only the partial ones at each end.
constexpr size_t kBucket = 256;            // points per summary bucket
// Below this count the summary keeps no per-bucket arrays.
constexpr size_t kSummaryMinCount = 4096;  // smaller series are scanned directly

// -0.0 compares equal to 0.0; only the sign bit tells them apart, and integer storage would lose
// it.
bool isNegativeZero(double v) {
  return v == 0.0 && std::signbit(v);
}

// The narrowest storage that keeps v exactly (the sign of zero included).
YStorage neededStorage(double v) {
  // For example, 100 gives Int8, 200 gives Int16, 0.5 gives Float, and 0.1 gives Double because
  // float(0.1) differs from 0.1. -0.0 fails both integer tests and ends up in Float.
  if (v >= -128.0 && v <= 127.0 && v == std::trunc(v) && !isNegativeZero(v)) return YStorage::Int8;
  if (v >= -32768.0 && v <= 32767.0 && v == std::trunc(v) && !isNegativeZero(v)) return YStorage::Int16;
  // Without this test NaN and infinities would fail the FLT_MAX test and be sent to Double,
  // although float holds them.
  if (std::isnan(v) || std::isinf(v)) return YStorage::Float;
  if (std::fabs(v) <= static_cast<double>(FLT_MAX) && static_cast<double>(static_cast<float>(v)) == v)
    return YStorage::Float;
  return YStorage::Double;
}

// The narrowest storage, at least from, that keeps n strided values exactly.
YStorage neededStorage(YStorage from, const double* values, size_t n, size_t stride) {
  // The loop stops early once Double is reached, since nothing is wider. This relies on the
  // enumerators being ordered from narrow to wide.
  for (size_t i = 0; i < n && from != YStorage::Double; ++i) from = std::max(from, neededStorage(values[i * stride]));
  return from;
}

template <class V>
void releaseVector(V& v) {
  // Swapping with a fresh vector gives up the old buffer, which clear() would keep.
  V().swap(v);
}

// Every stride-th value from p, indexed like a plain array: the values a view
// shows.
struct Strided {
  const int8_t* p;
  size_t stride;
  int8_t operator[](size_t i) const { return p[i * stride]; }
  // Offsets a view by i elements, so summary() can write data + b * kBucket for both pointers and
  // views.
  Strided operator+(size_t i) const { return {p + i * stride, stride}; }
};

// Min and max over data[first, last), NaN ignored; lo > hi when none.
template <class D>
void scanMinMax(const D& data, size_t first, size_t last, double& lo, double& hi) {
  using T = std::remove_cvref_t<decltype(data[0])>;
  // Integers cannot be NaN, so they are compared in their own type and converted once. The empty
  // range returns first because data[first] is read.
  if constexpr (std::is_integral_v<T>) {
    if (first >= last) return;
    T a = data[first];
    T b = data[first];
    for (size_t i = first + 1; i < last; ++i) {
      a = std::min(a, data[i]);
      b = std::max(b, data[i]);
    }
    lo = std::min(lo, static_cast<double>(a));
    hi = std::max(hi, static_cast<double>(b));
  } else {
    // Comparisons with NaN are false, so NaN values leave lo and hi untouched.
    for (size_t i = first; i < last; ++i) {
      const double v = static_cast<double>(data[i]);
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
}

// Min and max of one whole bucket; the fixed length lets integer scans vectorise.
template <class D>
void bucketMinMax(const D& data, double& lo, double& hi) {
  using T = std::remove_cvref_t<decltype(data[0])>;
  if constexpr (std::is_integral_v<T>) {
    // Needs kBucket readable elements. Unlike scanMinMax, the integer path overwrites lo and hi
    // instead of merging into them.
    T a = data[0];
    T b = data[0];
    for (size_t i = 0; i < kBucket; ++i) {
      a = data[i] < a ? data[i] : a;
      b = data[i] > b ? data[i] : b;
    }
    lo = static_cast<double>(a);
    hi = static_cast<double>(b);
  } else {
    scanMinMax(data, 0, kBucket, lo, hi);
  }
}

// Running minima and maxima of bytes read as signed values, kept in lanes:
// lane j takes bytes j, j + kFoldLanes, j + 2 kFoldLanes, ... of p[0, bytes)
// (bytes a multiple of kFoldLanes). The results are in offset order (value
// XOR 0x80), which orders signed bytes as unsigned ones and so lets the scan
// use the unsigned byte minimum and maximum of every vector unit (SSE2 has
// no signed one). The scan is bound by memory, not by the vector width.
constexpr size_t kFoldLanes = 32;
// Needs bytes >= kFoldLanes, because the first 32 bytes seed the lanes. In offset order -128
// (0x80) becomes 0x00, -1 becomes 0x7F and 127 becomes 0xFF, so the order of the values is kept.
void foldLanes(const uint8_t* p, size_t bytes, uint8_t lo[kFoldLanes], uint8_t hi[kFoldLanes]) {
  uint8_t l[kFoldLanes];
  uint8_t h[kFoldLanes];
  for (size_t j = 0; j < kFoldLanes; ++j) l[j] = h[j] = p[j] ^ 0x80;
  for (size_t off = kFoldLanes; off < bytes; off += kFoldLanes) {
    for (size_t j = 0; j < kFoldLanes; ++j) {
      const uint8_t v = p[off + j] ^ 0x80;
      l[j] = v < l[j] ? v : l[j];
      h[j] = v > h[j] ? v : h[j];
    }
  }
  std::memcpy(lo, l, kFoldLanes);
  std::memcpy(hi, h, kFoldLanes);
}

}  // namespace

// Per-bucket minima and maxima of Y, plus the extremes of both coordinates.
struct ChartSeries::Summary {
  // A float bucket made only of NaN holds +infinity in lo and -infinity in hi.
  std::vector<double> lo;  // one entry per full or partial bucket; empty for small series
  std::vector<double> hi;
  // These stay NaN for an empty series, or when no value is a number.
  double minX = std::numeric_limits<double>::quiet_NaN();
  double maxX = std::numeric_limits<double>::quiet_NaN();
  double minY = std::numeric_limits<double>::quiet_NaN();
  double maxY = std::numeric_limits<double>::quiet_NaN();
};

ChartSeries::ChartSeries(SeriesKind kind) : m_kind(kind) {}

ChartSeries::~ChartSeries() = default;

// Calls f with the Y values as an array (a pointer, or a Strided view).
template <class F>
decltype(auto) ChartSeries::visitY(F&& f) const {
  // Only Int8 can be a view. Double falls through the switch to the last return, so every path
  // returns.
  switch (m_yType) {
    case YStorage::Int8:
      if (m_view) return f(Strided{m_view, m_viewStride});
      return f(m_y8.data());
    case YStorage::Int16:
      return f(m_y16.data());
    case YStorage::Float:
      return f(m_yf.data());
    case YStorage::Double:
      break;
  }
  return f(m_yd.data());
}

double ChartSeries::rawY(size_t i) const {
  switch (m_yType) {
    case YStorage::Int8:
      return m_view ? m_view[i * m_viewStride] : m_y8[i];
    case YStorage::Int16:
      return m_y16[i];
    case YStorage::Float:
      return static_cast<double>(m_yf[i]);
    case YStorage::Double:
      break;
  }
  return m_yd[i];
}

double ChartSeries::x(size_t i) const {
  // Bounds-checked access; rawX and rawY do no checking.
  if (i >= m_count) throw std::out_of_range("ChartSeries::x: point index out of range");
  return rawX(i);
}

double ChartSeries::y(size_t i) const {
  if (i >= m_count) throw std::out_of_range("ChartSeries::y: point index out of range");
  return rawY(i);
}

void ChartSeries::changed() {
  // Changes to the data make the cached summary stale; appearance changes go through lookChanged()
  // alone and keep it.
  m_summary.reset();
  lookChanged();
}

void ChartSeries::lookChanged() {
  // While m_chartNotified is set, further changes send no second notice.
  if (m_chart && !m_chartNotified) {
    m_chartNotified = true;
    m_chart->seriesChanged(this);
  }
}

// The values of a view copied into storage of the series' own; the summary
// stays valid (the values are the same).
void ChartSeries::materialiseView() {
  if (!m_view) [[likely]]
    return;
  detail::PointVector<int8_t> v(m_count);
  // Copies the values out of the interleaved buffer; after this the series drops its share of the
  // buffer's owner.
  for (size_t i = 0; i < m_count; ++i) v[i] = m_view[i * m_viewStride];
  m_y8.swap(v);
  m_view = nullptr;
  m_viewStride = 1;
  m_viewOwner.reset();
}

void ChartSeries::promoteTo(YStorage type) {
  // Storage never narrows. The view is copied first because the Int16 branch reads m_y8 directly.
  if (type <= m_yType) return;
  materialiseView();
  const size_t n = m_count;
  switch (type) {
    case YStorage::Int8:
      return;
    case YStorage::Int16: {
      // Int16 is reached only from Int8, since any wider type returned above, so the values come
      // from m_y8.
      detail::PointVector<int16_t> v(m_y8.begin(), m_y8.begin() + static_cast<std::ptrdiff_t>(n));
      m_y16.swap(v);
      break;
    }
    case YStorage::Float: {
      detail::PointVector<float> v;
      v.reserve(n);
      // The old type is still set here, so rawY reads the narrower storage. Every int8 and int16
      // value converts to float exactly.
      for (size_t i = 0; i < n; ++i) v.push_back(static_cast<float>(rawY(i)));
      m_yf.swap(v);
      break;
    }
    case YStorage::Double: {
      detail::PointVector<double> v;
      v.reserve(n);
      for (size_t i = 0; i < n; ++i) v.push_back(rawY(i));
      m_yd.swap(v);
      break;
    }
  }
  // Release the narrower storage only once the wider one holds every value.
  if (m_yType == YStorage::Int8) releaseVector(m_y8);
  if (m_yType == YStorage::Int16) releaseVector(m_y16);
  if (m_yType == YStorage::Float) releaseVector(m_yf);
  // The type changes last, only after the old vector has been released.
  m_yType = type;
}

void ChartSeries::pushY(double y) {
  const YStorage need = neededStorage(y);
  // After widening, the casts below are exact, because neededStorage chose a type that holds y.
  if (need > m_yType) promoteTo(need);
  switch (m_yType) {
    case YStorage::Int8:
      m_y8.push_back(static_cast<int8_t>(y));
      break;
    case YStorage::Int16:
      m_y16.push_back(static_cast<int16_t>(y));
      break;
    case YStorage::Float:
      m_yf.push_back(static_cast<float>(y));
      break;
    case YStorage::Double:
      m_yd.push_back(y);
      break;
  }
}

void ChartSeries::materialiseX() {
  if (!m_xImplicit) return;
  detail::PointVector<double> v(m_count);
  // The explicit X becomes 0, 1, ..., m_count - 1.
  std::iota(v.begin(), v.end(), 0.0);
  m_x.swap(v);
  m_xImplicit = false;
}

void ChartSeries::pushX(double x) {
  if (m_xImplicit) {
    // For example, with 3 points an X of 3 keeps X implicit. An X of 5 writes 0, 1, 2 and then
    // appends 5. An X of -0.0 at index 0 also makes X explicit.
    if (x == static_cast<double>(m_count) && !isNegativeZero(x)) return;
    materialiseX();
  }
  // The negated comparison also marks NaN as out of order. The first point has no back() to
  // compare with, so NaN is checked again on the next line.
  if (m_count > 0 && !(x >= m_x.back())) m_xAscending = false;
  if (std::isnan(x)) m_xAscending = false;
  m_x.push_back(x);
}

void ChartSeries::growExtras() {
  // Labels and colours are sized only once one is set; until then they stay empty.
  if (!m_labels.empty()) m_labels.resize(m_count);
  if (!m_colors.empty()) m_colors.resize(m_count);
}

void ChartSeries::add(double y) {
  // With X equal to the count, X stays implicit.
  addXY(static_cast<double>(m_count), y);
}

void ChartSeries::addXY(double x, double y) {
  materialiseView();
  const size_t n = m_count;
  // Y goes in first; if pushing X throws, truncateTo removes that Y again and the count stays n. A
  // widening done by pushY remains, which still holds every value exactly.
  pushY(y);
  try {
    pushX(x);
    m_count = n + 1;
    growExtras();
  } catch (...) {
    truncateTo(n);
    throw;
  }
  changed();
}

// Each vector is shrunk only down to n and never grown, so the same call undoes partly done
// appends.
void ChartSeries::truncateTo(size_t n) {
  m_count = n;
  switch (m_yType) {
    case YStorage::Int8:
      m_y8.resize(std::min(n, m_y8.size()));
      break;
    case YStorage::Int16:
      m_y16.resize(std::min(n, m_y16.size()));
      break;
    case YStorage::Float:
      m_yf.resize(std::min(n, m_yf.size()));
      break;
    case YStorage::Double:
      m_yd.resize(std::min(n, m_yd.size()));
      break;
  }
  if (!m_xImplicit && m_x.size() > n) m_x.resize(n);
  if (m_labels.size() > n) m_labels.resize(n);
  if (m_colors.size() > n) m_colors.resize(n);
}

void ChartSeries::addXY(double x, double y, const QString& label, const QColor& color) {
  addXY(x, y);
  // An empty label or an invalid colour does not allocate the per-point arrays.
  if (!label.isEmpty()) setLabel(m_count - 1, label);
  if (color.isValid()) setPointColor(m_count - 1, color);
}

void ChartSeries::clear() {
  m_view = nullptr;
  m_viewStride = 1;
  m_viewOwner.reset();
  releaseVector(m_y8);
  releaseVector(m_y16);
  releaseVector(m_yf);
  releaseVector(m_yd);
  releaseVector(m_x);
  releaseVector(m_labels);
  releaseVector(m_colors);
  // Back to the state of a new series: int8, implicit and ascending X, no points.
  m_yType = YStorage::Int8;
  m_xImplicit = true;
  m_xAscending = true;
  m_count = 0;
  changed();
}

void ChartSeries::assign(const ChartSeries& other) {
  if (&other == this) return;
  clear();
  m_yType = other.m_yType;
  m_y8 = other.m_y8;
  m_y16 = other.m_y16;
  m_yf = other.m_yf;
  m_yd = other.m_yd;
  m_view = other.m_view;
  m_viewStride = other.m_viewStride;
  // A view is shared rather than copied: both series then keep the same buffer alive. The kind is
  // not copied, and the line width only between two line series.
  m_viewOwner = other.m_viewOwner;
  m_xImplicit = other.m_xImplicit;
  m_xAscending = other.m_xAscending;
  m_x = other.m_x;
  m_labels = other.m_labels;
  m_colors = other.m_colors;
  m_count = other.m_count;
  m_color = other.m_color;
  m_title = other.m_title;
  if (m_kind == SeriesKind::Line && other.m_kind == SeriesKind::Line) m_lineWidth = other.m_lineWidth;
  changed();
}

template <class T>
static void appendConverted(detail::PointVector<T>& dst, size_t count, const auto* src, size_t n, size_t stride) {
  // The caller has already widened dst so each static_cast is exact. The memcpy path needs the
  // same element type and a stride of 1.
  dst.resize(count + n);
  T* out = dst.data() + count;
  if constexpr (std::is_same_v<T, std::remove_cv_t<std::remove_reference_t<decltype(*src)>>>) {
    if (stride == 1) {
      std::memcpy(out, src, n * sizeof(T));
      return;
    }
  }
  if (stride == 2) {  // one channel byte of sample pairs: a constant stride vectorises
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<T>(src[2 * i]);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<T>(src[i * stride]);
}

// After n Y values were appended behind `before` points: their X values and
// extras, undone whole if memory runs out.
void ChartSeries::finishBulkAppend(size_t before, size_t n) {
  try {
    if (!m_xImplicit) {
      m_x.reserve(before + n);
      // Points added by value get their index as X, which is written out when X is already
      // explicit.
      for (size_t i = 0; i < n; ++i) pushX(static_cast<double>(before + i));
    }
    m_count = before + n;
    growExtras();
  } catch (...) {
    truncateTo(before);
    throw;
  }
  changed();
}

template <class S>
void ChartSeries::appendToStorage(const S* values, size_t n, size_t stride) {
  switch (m_yType) {
    case YStorage::Int8:
      appendConverted(m_y8, m_count, values, n, stride);
      break;
    case YStorage::Int16:
      appendConverted(m_y16, m_count, values, n, stride);
      break;
    case YStorage::Float:
      appendConverted(m_yf, m_count, values, n, stride);
      break;
    case YStorage::Double:
      appendConverted(m_yd, m_count, values, n, stride);
      break;
  }
}

void ChartSeries::addValues(const int8_t* values, size_t n, size_t stride) {
  if (n == 0) return;
  // A stride of 0 is treated as 1.
  if (stride == 0) stride = 1;
  materialiseView();
  const size_t before = m_count;
  appendToStorage(values, n, stride);
  finishBulkAppend(before, n);
}

void ChartSeries::addValues(const int16_t* values, size_t n, size_t stride) {
  if (n == 0) return;
  if (stride == 0) stride = 1;
  materialiseView();
  if (m_yType == YStorage::Int8) {
    // One value outside -128..127 is enough to widen to Int16; Int16 and wider types already hold
    // every int16.
    for (size_t i = 0; i < n; ++i) {
      const int16_t v = values[i * stride];
      if (v < -128 || v > 127) {
        promoteTo(YStorage::Int16);
        break;
      }
    }
  }
  const size_t before = m_count;
  appendToStorage(values, n, stride);
  finishBulkAppend(before, n);
}

void ChartSeries::addValues(const double* values, size_t n, size_t stride) {
  if (n == 0) return;
  if (stride == 0) stride = 1;
  materialiseView();
  // One storage that holds every value exactly, then a plain converting copy.
  promoteTo(neededStorage(m_yType, values, n, stride));
  const size_t before = m_count;
  appendToStorage(values, n, stride);
  finishBulkAppend(before, n);
}

void ChartSeries::addXYValues(const double* xs, const double* ys, size_t n, size_t stride) {
  if (n == 0) return;
  if (stride == 0) stride = 1;
  materialiseView();
  promoteTo(neededStorage(m_yType, ys, n, stride));
  const size_t before = m_count;
  // For example, 3 points added behind 10 with X values 10, 11, 12 keep X implicit. Any other
  // value, or -0.0 at index 0, makes X explicit.
  bool byIndex = m_xImplicit;  // X stays implicit while every X is its index
  for (size_t i = 0; i < n && byIndex; ++i) {
    const double x = xs[i * stride];
    byIndex = x == static_cast<double>(before + i) && !isNegativeZero(x);
  }
  appendToStorage(ys, n, stride);
  try {
    if (!byIndex) {
      materialiseX();
      m_x.reserve(before + n);
      for (size_t i = 0; i < n; ++i) pushX(xs[i * stride]);
    }
    m_count = before + n;
    growExtras();
  } catch (...) {
    truncateTo(before);
    throw;
  }
  changed();
}

void ChartSeries::reserve(size_t n) {
  materialiseView();
  switch (m_yType) {
    case YStorage::Int8:
      m_y8.reserve(n);
      break;
    case YStorage::Int16:
      m_y16.reserve(n);
      break;
    case YStorage::Float:
      m_yf.reserve(n);
      break;
    case YStorage::Double:
      m_yd.reserve(n);
      break;
  }
  if (!m_xImplicit) m_x.reserve(n);
}

QString ChartSeries::label(size_t i) const {
  if (i >= m_count) throw std::out_of_range("ChartSeries::label: point index out of range");
  // Empty m_labels means no point has a label.
  return m_labels.empty() ? QString() : m_labels[i];
}

void ChartSeries::setLabel(size_t i, const QString& text) {
  if (i >= m_count) throw std::out_of_range("ChartSeries::setLabel: point index out of range");
  if (m_labels.empty()) {
    if (text.isEmpty()) return;
    m_labels.resize(m_count);
  }
  m_labels[i] = text;
  lookChanged();
}

QColor ChartSeries::pointColor(size_t i) const {
  if (i >= m_count) throw std::out_of_range("ChartSeries::pointColor: point index out of range");
  // A point without a valid colour of its own uses the series colour.
  if (m_colors.empty() || !m_colors[i].isValid()) return m_color;
  return m_colors[i];
}

void ChartSeries::setPointColor(size_t i, const QColor& color) {
  if (i >= m_count) throw std::out_of_range("ChartSeries::setPointColor: point index out of range");
  if (m_colors.empty()) {
    if (!color.isValid()) return;
    m_colors.resize(m_count);
  }
  m_colors[i] = color;
  lookChanged();
}

void ChartSeries::setColor(const QColor& color) {
  m_color = color;
  lookChanged();
}

void ChartSeries::setActive(bool active) {
  if (m_active == active) return;
  m_active = active;
  lookChanged();
}

void ChartSeries::setTitle(const QString& title) {
  m_title = title;
  lookChanged();
}

void ChartSeries::setLineWidth(int pixels) {
  // Line widths are at least 1 pixel; bar widths are clamped to 1..100 percent below.
  m_lineWidth = std::max(1, pixels);
  lookChanged();
}

void ChartSeries::setBarWidthPercent(int percent) {
  m_barWidthPercent = std::clamp(percent, 1, 100);
  lookChanged();
}

void ChartSeries::setAxes(AxisId horizontal, AxisId vertical) {
  if (horizontal == AxisId::Left || horizontal == AxisId::Right)
    throw std::invalid_argument("ChartSeries::setAxes: horizontal axis must be bottom or top");
  if (vertical == AxisId::Bottom || vertical == AxisId::Top)
    throw std::invalid_argument("ChartSeries::setAxes: vertical axis must be left or right");
  m_hAxis = horizontal;
  m_vAxis = vertical;
  lookChanged();
}

size_t ChartSeries::memoryBytes() const {
  // An estimate from vector capacities, counting 2 bytes per UTF-16 character of each label. A
  // view buffer is not counted.
  size_t bytes = m_y8.capacity() + m_y16.capacity() * 2 + m_yf.capacity() * 4 + m_yd.capacity() * 8 +
                 m_x.capacity() * 8 + m_labels.capacity() * sizeof(QString) + m_colors.capacity() * sizeof(QColor);
  for (const QString& s : m_labels) bytes += static_cast<size_t>(s.capacity()) * 2;
  if (m_summary) bytes += (m_summary->lo.capacity() + m_summary->hi.capacity()) * 8;
  return bytes;
}

const ChartSeries::Summary& ChartSeries::summary() const {
  // Built on first use and cached until changed() resets it.
  if (m_summary) return *m_summary;
  auto s = std::make_unique<Summary>();
  const size_t n = m_count;
  if (n > 0) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    if (n >= kSummaryMinCount) {
      // For example, n = 5000 gives 20 buckets: 19 full ones of 256 points and a last one of 136.
      const size_t buckets = (n + kBucket - 1) / kBucket;
      s->lo.resize(buckets);
      s->hi.resize(buckets);
      visitY([&](const auto& data) {
        for (size_t b = 0; b < buckets; ++b) {
          double bl = std::numeric_limits<double>::infinity();
          double bh = -bl;
          if ((b + 1) * kBucket <= n)
            bucketMinMax(data + b * kBucket, bl, bh);
          else
            scanMinMax(data, b * kBucket, n, bl, bh);
          s->lo[b] = bl;
          s->hi[b] = bh;
          lo = std::min(lo, bl);
          hi = std::max(hi, bh);
        }
      });
    } else {
      visitY([&](const auto& data) { scanMinMax(data, 0, n, lo, hi); });
    }
    // lo > hi means no value was a number (only possible for float or double), so minY and maxY
    // stay NaN.
    if (lo <= hi) {
      s->minY = lo;
      s->maxY = hi;
    }
    // Implicit X runs from 0 to n - 1. Ascending X needs only its ends; otherwise X is scanned.
    // NaN clears m_xAscending, so an X with NaN is always scanned.
    if (m_xImplicit) {
      s->minX = 0.0;
      s->maxX = static_cast<double>(n - 1);
    } else if (m_xAscending) {
      s->minX = m_x.front();
      s->maxX = m_x.back();
    } else {
      double xl = std::numeric_limits<double>::infinity();
      double xh = -xl;
      scanMinMax(m_x.data(), 0, n, xl, xh);
      if (xl <= xh) {
        s->minX = xl;
        s->maxX = xh;
      }
    }
  }
  m_summary = std::move(s);
  return *m_summary;
}

double ChartSeries::minX() const {
  return summary().minX;
}
double ChartSeries::maxX() const {
  return summary().maxX;
}
double ChartSeries::minY() const {
  return summary().minY;
}
double ChartSeries::maxY() const {
  return summary().maxY;
}

void ChartSeries::minMaxY(size_t first, size_t last, double& lo, double& hi) const {
  // last is clamped to the count. An empty range returns NaN in both lo and hi.
  last = std::min(last, m_count);
  double l = std::numeric_limits<double>::infinity();
  double h = -l;
  if (first < last) {
    const Summary& s = summary();
    visitY([&](const auto& data) {
      // For example, first 100 and last 1000 give buckets 1 and 2 (points 256..767) from the
      // summary, plus scans of 100..255 and 768..999.
      const size_t firstFull = (first + kBucket - 1) / kBucket;  // first bucket wholly inside
      const size_t lastFull = last / kBucket;                    // one past the last whole bucket
      // Falls back to a direct scan when the series is small (no bucket arrays) or no whole bucket
      // lies inside the range.
      if (s.lo.empty() || firstFull >= lastFull) {
        scanMinMax(data, first, last, l, h);
        return;
      }
      scanMinMax(data, first, firstFull * kBucket, l, h);
      for (size_t b = firstFull; b < lastFull; ++b) {
        if (s.lo[b] < l) l = s.lo[b];
        if (s.hi[b] > h) h = s.hi[b];
      }
      scanMinMax(data, lastFull * kBucket, last, l, h);
    });
  }
  if (l <= h) {
    lo = l;
    hi = h;
  } else {
    lo = hi = std::numeric_limits<double>::quiet_NaN();
  }
}

// Channel k becomes a view of every c-th byte, starting at byte k; owner keeps the buffer alive
// while any view uses it.
void ChartSeries::showInterleaved(std::shared_ptr<const void> owner, const int8_t* data, size_t frames,
                                  std::span<ChartSeries* const> channels) {
  const size_t c = channels.size();
  for (size_t k = 0; k < c; ++k) {
    ChartSeries& s = *channels[k];
    s.clear();
    if (frames == 0) continue;
    s.m_view = data + k;
    s.m_viewStride = c;
    s.m_viewOwner = owner;
    s.m_count = frames;
    s.changed();
  }
  // Small series are scanned directly; a channel count that does not divide
  // the lanes gets its summaries built at the first paint.
  constexpr size_t kLanes = 32;
  // Needs c to divide 32 (1, 2, 4, 8, 16 or 32 channels). A bucket starts at a multiple of c and
  // spans 256 * c bytes, a multiple of 32, so lane j always holds channel j % c. For example, with
  // c = 2 the even lanes hold channel 0.
  if (c == 0 || frames < kSummaryMinCount || kLanes % c != 0) return;

  // Each bucket is kBucket frames, kBucket * c bytes: its bytes are folded
  // into kLanes running minima and maxima, lane j holding channel j % c.
  static_assert(kLanes == kFoldLanes);
  const size_t buckets = (frames + kBucket - 1) / kBucket;
  const size_t fullBuckets = frames / kBucket;
  std::vector<std::unique_ptr<Summary>> sums(c);
  for (auto& s : sums) {
    s = std::make_unique<Summary>();
    s->lo.resize(buckets);
    s->hi.resize(buckets);
  }
  for (size_t b = 0; b < fullBuckets; ++b) {
    uint8_t lo[kLanes];
    uint8_t hi[kLanes];
    foldLanes(reinterpret_cast<const uint8_t*>(data) + b * kBucket * c, kBucket * c, lo, hi);
    for (size_t k = 0; k < c; ++k) {
      uint8_t l = lo[k];
      uint8_t h = hi[k];
      for (size_t j = k + c; j < kLanes; j += c) {
        l = std::min(l, lo[j]);
        h = std::max(h, hi[j]);
      }
      // Back from the offset order to signed values.
      sums[k]->lo[b] = static_cast<int8_t>(l ^ 0x80);
      sums[k]->hi[b] = static_cast<int8_t>(h ^ 0x80);
    }
  }
  for (size_t k = 0; k < c; ++k) {
    Summary& s = *sums[k];
    if (fullBuckets < buckets) {
      double l = std::numeric_limits<double>::infinity();
      double h = -l;
      scanMinMax(Strided{data + k, c}, fullBuckets * kBucket, frames, l, h);
      // The partial bucket holds at least one frame, and int8 values are never NaN, so l and h are
      // real values.
      s.lo[fullBuckets] = l;
      s.hi[fullBuckets] = h;
    }
    s.minY = *std::min_element(s.lo.begin(), s.lo.end());
    s.maxY = *std::max_element(s.hi.begin(), s.hi.end());
    s.minX = 0.0;
    s.maxX = static_cast<double>(frames - 1);
    // This replaces the summary that changed() reset above. frames >= 4096 guarantees at least 16
    // full buckets, so the min_element and max_element calls never see an empty range.
    channels[k]->m_summary = std::move(sums[k]);
  }
}

size_t ChartSeries::lowerBoundX(double value) const {
  // Returns the first index whose X is not below value, or m_count when there is none. A NaN value
  // returns m_count.
  if (std::isnan(value)) return m_count;
  if (m_xImplicit) {
    if (value <= 0.0) return 0;
    // For example, with 10 points a value of 2.3 gives 3, and any value at or below 0 gives 0.
    const double c = std::ceil(value);
    if (c >= static_cast<double>(m_count)) return m_count;
    return static_cast<size_t>(c);
  }
  // A binary search: the result is meaningful only while the explicit X values are ascending.
  return static_cast<size_t>(std::lower_bound(m_x.begin(), m_x.end(), value) - m_x.begin());
}

}  // namespace dtmf
