// Tests of the chart widget: series storage, axes, zoom, labels, mouse and drawing.
#include "ChartView.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using dtmf::AxisId;
using dtmf::ChartSeries;
using dtmf::ChartView;
using dtmf::SeriesKind;
using dtmf::YStorage;

// Registers YStorage with Qt's meta-type system so that QTest::addColumn and QFETCH can carry it
// as a column of a data-driven test.
Q_DECLARE_METATYPE(YStorage)

namespace {

// Compares the bit patterns, not the values: -0.0 differs from 0.0 and a NaN equals an identical
// NaN, so a stored value must come back exactly.
bool sameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Topmost and bottommost row of each column of rect that has the given colour (-1 when none).
std::vector<std::pair<int, int>> columnExtents(const QImage& image, const QRect& rect, QRgb color) {
  // One pair per column of rect, left to right; index 0 is rect.left() and the last is
  // rect.right(), both included.
  std::vector<std::pair<int, int>> out;
  for (int x = rect.left(); x <= rect.right(); ++x) {
    int top = -1;
    int bottom = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      // Only the RGB bits are compared; the alpha byte that QImage::pixel returns is masked off on
      // both sides.
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) {
        // Rows are scanned downward, so the first match fixes top and every later match moves
        // bottom.
        if (top < 0) top = y;
        bottom = y;
      }
    }
    out.emplace_back(top, bottom);
  }
  return out;
}

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows its namesake fetches
// with QFETCH.
class TestCharts : public QObject {
  Q_OBJECT

 private slots:
  void storageKeepsExactValues_data();
  void storageKeepsExactValues();
  void explicitXBreaksImplicitX();
  void bulkXYAppendMatchesOneByOne();
  void bulkAppendStrided();
  void hugeInt8SeriesStaysCompact();
  void valuesShownInPlace_data();
  void valuesShownInPlace();
  void viewOwnerHeldWhileShown();
  void assignCopiesEverything();
  void autoscaleAndSetMinMax();
  void percentZoom_data();
  void percentZoom();
  void labelValue_data();
  void labelValue();
  void pressOnPointReportsDownThenClick_data();
  void pressOnPointReportsDownThenClick();
  void pressElsewhereGivesNoClick();
  void dragZoomInAndRestore();
  void afterDrawRunsAfterEachPaint();
  void summaryDrawShowsSameExtremesAsNaiveDraw();
};

void TestCharts::storageKeepsExactValues_data() {
  QTest::addColumn<std::vector<double>>("values");
  QTest::addColumn<YStorage>("storage");
  // Each row gives the narrowest storage the whole list fits in. 128 overflows Int8, 0.5 needs a
  // fraction, -16777216 (-2^24) is exact in a float, while 16777217 (2^24 + 1), 0.1 and 1e300 are
  // not.
  QTest::newRow("int8 limits") << std::vector<double>{0, 1, -128, 127} << YStorage::Int8;
  QTest::newRow("int8 to int16") << std::vector<double>{5, -7, 128, -32768, 32767} << YStorage::Int16;
  QTest::newRow("int16 to float by fraction") << std::vector<double>{5, 300, 0.5, -1.25} << YStorage::Float;
  QTest::newRow("float by large integer") << std::vector<double>{3, 40000, -16777216} << YStorage::Float;
  QTest::newRow("int8 straight to double") << std::vector<double>{-3, 0.1, 2} << YStorage::Double;
  QTest::newRow("float to double") << std::vector<double>{0.5, 16777217, 7} << YStorage::Double;
  QTest::newRow("huge values") << std::vector<double>{1, 1e300, -1e-300} << YStorage::Double;
  QTest::newRow("negative zero") << std::vector<double>{1, -0.0} << YStorage::Float;
  QTest::newRow("infinity") << std::vector<double>{1, std::numeric_limits<double>::infinity()} << YStorage::Float;
}

void TestCharts::storageKeepsExactValues() {
  QFETCH(std::vector<double>, values);
  QFETCH(YStorage, storage);
  // One by one, and in bulk (one value ahead, so the bulk append promotes).
  ChartSeries s;
  for (double v : values) s.add(v);
  ChartSeries bulk;
  bulk.add(values[0]);
  // Three or more values arrive at once after an Int8 start, so the bulk path has to widen the
  // storage it already holds.
  bulk.addValues(values.data() + 1, values.size() - 1);
  for (const ChartSeries* t : {&s, &bulk}) {
    QCOMPARE(t->yStorage(), storage);
    QCOMPARE(t->count(), values.size());
    QVERIFY(!t->hasExplicitX());
    for (size_t i = 0; i < values.size(); ++i) {
      QVERIFY2(sameDouble(t->y(i), values[i]), qPrintable(QString("point %1").arg(i)));
      // With no explicit X, each point's X is its index.
      QCOMPARE(t->x(i), double(i));
    }
  }
  // Reading one past the end throws std::out_of_range.
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, s.y(values.size()));
  s.clear();
  QCOMPARE(s.count(), size_t(0));
  // Clearing returns the storage to Int8, the narrowest kind.
  QCOMPARE(s.yStorage(), YStorage::Int8);
}

void TestCharts::explicitXBreaksImplicitX() {
  ChartSeries s;
  s.add(1);
  // The point lands at index 1, so X = 1 matches its index.
  s.addXY(1, 2);  // X equal to the index keeps X implicit
  QVERIFY(!s.hasExplicitX());
  // 43.06640625 is not the index 2, so from here X is stored per point.
  s.addXY(43.06640625, -3);
  QVERIFY(s.hasExplicitX());
  s.add(4);  // by Y alone: X = count before the append
  const double xs[] = {0, 1, 43.06640625, 3};
  const double ys[] = {1, 2, -3, 4};
  for (size_t i = 0; i < 4; ++i) {
    QCOMPARE(s.x(i), xs[i]);
    QCOMPARE(s.y(i), ys[i]);
  }
  QVERIFY(!s.isXAscending());  // 43.07 then 3
  QCOMPARE(s.minX(), 0.0);
  QCOMPARE(s.maxX(), 43.06640625);
  s.clear();
  s.add(9);
  // Clearing also drops the explicit X state and the ascending flag is set again.
  QVERIFY(!s.hasExplicitX());
  QVERIFY(s.isXAscending());
}

// addXYValues leaves a series exactly as the same addXY calls do.
void TestCharts::bulkXYAppendMatchesOneByOne() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> xs, ys;
  };
  // Because of the point added ahead, indexes start at 1: in "X by index" X 1, 2, 3 equals each
  // index, and in "index, then not" the X 2.5 at index 3 breaks that after two matching points.
  const Case cases[] = {
      {"X by index", {1, 2, 3}, {5, -7, 100}},
      {"spectrum bars", {0, 43.06640625, 86.1328125}, {-3.5, 12.25, 0}},
      {"index, then not", {1, 2, 2.5, 3}, {1, 2, 3, 400}},
      {"descending", {5, 4, 3}, {0.1, 0.2, 0.3}},
      {"NaN and negative zero", {1, nan, -0.0}, {1, 2, 3}},
      {"int16 values by index", {1, 2}, {-32768, 32767}},
  };
  for (const Case& c : cases) {
    ChartSeries single;
    ChartSeries bulk;
    // Both series get the same first point, so the compared appends start at index 1.
    for (ChartSeries* s : {&single, &bulk}) s->add(7);  // one point ahead
    for (size_t i = 0; i < c.xs.size(); ++i) single.addXY(c.xs[i], c.ys[i]);
    // Interleaved as {x, y} pairs, as the live bars are.
    std::vector<double> pairs;
    for (size_t i = 0; i < c.xs.size(); ++i) pairs.insert(pairs.end(), {c.xs[i], c.ys[i]});
    // X is read at pairs[0], pairs[2], ... and Y at pairs[1], pairs[3], ..., both with a stride of
    // 2.
    bulk.addXYValues(pairs.data(), pairs.data() + 1, c.xs.size(), 2);
    QVERIFY2(bulk.count() == single.count(), c.name);
    QVERIFY2(bulk.hasExplicitX() == single.hasExplicitX(), c.name);
    QVERIFY2(bulk.isXAscending() == single.isXAscending(), c.name);
    QVERIFY2(bulk.yStorage() == single.yStorage(), c.name);
    // Bitwise, so a NaN X and a -0.0 X must survive the bulk path unchanged.
    for (size_t i = 0; i < single.count(); ++i)
      QVERIFY2(sameDouble(bulk.x(i), single.x(i)) && sameDouble(bulk.y(i), single.y(i)), c.name);
    QVERIFY2(sameDouble(bulk.minX(), single.minX()) && sameDouble(bulk.maxX(), single.maxX()), c.name);
  }
}

void TestCharts::bulkAppendStrided() {
  // Byte pairs split into two series, as a waveform load does.
  const int8_t bytes[] = {1, -1, 2, -2, 127, -128, 0, 5};
  ChartSeries low;
  ChartSeries high;
  // Stride 2 from bytes gives 1, 2, 127, 0 and from bytes + 1 gives -1, -2, -128, 5.
  low.addValues(bytes, 4, 2);
  high.addValues(bytes + 1, 4, 2);
  QCOMPARE(low.count(), size_t(4));
  QCOMPARE(low.y(2), 127.0);
  QCOMPARE(high.y(2), -128.0);
  QCOMPARE(high.y(3), 5.0);
  QCOMPARE(low.yStorage(), YStorage::Int8);

  const int16_t words[] = {3, 1000, -5};
  low.addValues(words, 3);  // 1000 needs int16: earlier values are kept
  QCOMPARE(low.yStorage(), YStorage::Int16);
  QCOMPARE(low.count(), size_t(7));
  // The four Int8 values are kept as they were when the storage widens.
  QCOMPARE(low.y(0), 1.0);
  QCOMPARE(low.y(5), 1000.0);
  // The appended values continue the implicit X: index 6 has X 6.
  QCOMPARE(low.x(6), 6.0);

  const double reals[] = {0.25, 99.5};
  // high has four points, so this point is index 4 with X 10, which makes X explicit.
  high.addXY(10, 1);  // explicit X, then bulk values continue by index
  high.addValues(reals, 2);
  // 0.25 needs a fraction, so the storage becomes Float.
  QCOMPARE(high.yStorage(), YStorage::Float);
  // Values added by Y alone take the count before the append as X, here 5.
  QCOMPARE(high.x(5), 5.0);
  QCOMPARE(high.y(6), 99.5);
  QCOMPARE(high.x(4), 10.0);
}

void TestCharts::hugeInt8SeriesStaysCompact() {
  // Twenty million points at one byte each.
  const size_t n = 20'000'000;
  std::vector<int8_t> data(n);
  // Since 7 and 256 share no factor, i * 7 runs through every byte within 256 steps, so -128
  // occurs.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<int8_t>((i * 7) & 0xFF);
  data[n / 2] = 127;
  ChartSeries s;
  s.addValues(data.data(), n);
  QCOMPARE(s.count(), n);
  // The existing note says the first maxY call builds the summary, so the memory check below
  // counts it.
  QCOMPARE(s.maxY(), 127.0);  // builds the summary
  QCOMPARE(s.minY(), -128.0);
  // One byte per point plus a summary of a few per cent.
  QVERIFY2(s.memoryBytes() < n + n / 10, qPrintable(QString::number(s.memoryBytes())));
  double lo = 0;
  double hi = 0;
  // A range of 2000 points around the middle has to include the 127 at n / 2.
  s.minMaxY(n / 2 - 1000, n / 2 + 1000, lo, hi);
  QCOMPARE(hi, 127.0);
  // Neighbouring values differ by 7, yet lo and hi must both equal data[n / 2 + 1], so this range
  // covers only that one point.
  s.minMaxY(n / 2 + 1, n / 2 + 2, lo, hi);
  QCOMPARE(lo, double(data[n / 2 + 1]));
  QCOMPARE(hi, lo);
}

void TestCharts::valuesShownInPlace_data() {
  QTest::addColumn<int>("channels");
  QTest::addColumn<int>("frames");
  // The rows vary the channel count and the frame count, including counts that leave a partial
  // last bucket.
  QTest::newRow("stereo, too short for a summary") << 2 << 1000;
  QTest::newRow("stereo, whole buckets") << 2 << 4096;
  QTest::newRow("stereo, last bucket partial") << 2 << 300'001;
  QTest::newRow("mono") << 1 << 70'000;
  QTest::newRow("three channels: summary built at the first paint") << 3 << 70'001;
}

// Interleaved values shown in place read, scale and draw exactly as the same
// values copied in.
void TestCharts::valuesShownInPlace() {
  QFETCH(int, channels);
  QFETCH(int, frames);
  const size_t c = size_t(channels);
  const size_t n = size_t(frames);
  // A fixed seed makes every row reproducible.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-90, 90);
  // Held by shared_ptr because showInterleaved keeps the owner alive while series show the values.
  auto data = std::make_shared<std::vector<int8_t>>(n * c);
  for (auto& v : *data) v = static_cast<int8_t>(noise(rng));
  (*data)[(n / 3) * c] = 127;           // a spike in channel 0
  (*data)[(n - 1) * c + c - 1] = -128;  // a dip in the last value of the last channel

  ChartView shown;
  ChartView copied;
  // Both charts get the same size, so their rendered images can be compared pixel for pixel.
  for (ChartView* chart : {&shown, &copied}) chart->resize(640, 300);
  std::vector<ChartSeries*> views;
  std::vector<ChartSeries*> copies;
  for (size_t k = 0; k < c; ++k) {
    views.push_back(shown.addSeries(SeriesKind::Line, QColor(40 * int(k), 128, 0)));
    copies.push_back(copied.addSeries(SeriesKind::Line, QColor(40 * int(k), 128, 0)));
    views.back()->add(5);  // replaced
    // The copies read channel k from offset k with stride c.
    copies.back()->addValues(data->data() + k, n, c);
  }
  // Every view is refilled from the shared buffer, channel k at offset k, with nothing copied.
  ChartSeries::showInterleaved(data, data->data(), n, views);
  for (size_t k = 0; k < c; ++k) {
    const ChartSeries& v = *views[k];
    const ChartSeries& r = *copies[k];
    QVERIFY(v.isView());
    QCOMPARE(v.count(), n);
    QCOMPARE(v.yStorage(), YStorage::Int8);
    for (size_t i = 0; i < n; ++i)
      if (v.y(i) != r.y(i) || v.x(i) != double(i)) QFAIL(qPrintable(QString("point %1 of channel %2").arg(i).arg(k)));
    QCOMPARE(v.minY(), r.minY());
    QCOMPARE(v.maxY(), r.maxY());
    QCOMPARE(v.maxX(), double(n - 1));
    // The bounds run from 0 to n inclusive, so b may be the end of the series and a may equal b.
    std::uniform_int_distribution<size_t> index(0, n);
    for (int t = 0; t < 200; ++t) {
      size_t a = index(rng);
      size_t b = index(rng);
      if (a > b) std::swap(a, b);
      double lo1, hi1, lo2, hi2;
      v.minMaxY(a, b, lo1, hi1);
      r.minMaxY(a, b, lo2, hi2);
      QVERIFY(sameDouble(lo1, lo2) && sameDouble(hi1, hi2));
    }
    // n / 8 + 64 bytes is far below the n bytes a copy of this channel would take.
    QVERIFY(v.memoryBytes() < n / 8 + 64);  // a summary at most, no copy
  }
  QCOMPARE(views[0]->maxY(), 127.0);
  QCOMPARE(views[c - 1]->minY(), -128.0);
  QCOMPARE(shown.renderToImage(), copied.renderToImage());
  // A narrow window, 30 % to 31 % of X (90000.3 to 93000.31 for 300001 frames), checks zoomed-in
  // drawing too.
  shown.bottomAxis()->setMinMax(double(n) * 0.3, double(n) * 0.31);
  copied.bottomAxis()->setMinMax(double(n) * 0.3, double(n) * 0.31);
  QCOMPARE(shown.renderToImage(), copied.renderToImage());
}

// The owner of values shown in place lives while a series shows them, and
// goes when the last one is cleared, refilled or appended to.
void TestCharts::viewOwnerHeldWhileShown() {
  // Three frames of two channels: low gets 1, 2, 3 and high gets -1, -2, -3.
  auto bytes = std::make_shared<std::vector<int8_t>>(std::vector<int8_t>{1, -1, 2, -2, 3, -3});
  // The weak_ptr watches the buffer's lifetime without keeping it alive.
  std::weak_ptr<std::vector<int8_t>> watch = bytes;
  ChartSeries low;
  ChartSeries high;
  ChartSeries* both[] = {&low, &high};
  ChartSeries::showInterleaved(bytes, bytes->data(), 3, both);
  // Only the two series hold the buffer from here on.
  bytes.reset();
  QVERIFY(!watch.expired());

  ChartSeries copy;
  copy.assign(high);  // shares the values
  // high lets go, but copy still shares the values, so the buffer stays.
  high.clear();
  QCOMPARE(high.count(), size_t(0));
  low.add(9);  // the values move into the series' own storage first
  QCOMPARE(low.count(), size_t(4));
  QCOMPARE(low.y(2), 3.0);
  QCOMPARE(low.y(3), 9.0);
  QVERIFY(!low.isView());
  // The buffer still lives because copy holds it.
  QVERIFY(!watch.expired());
  // copy still shows high's values: -1, -2, -3.
  QCOMPARE(copy.y(2), -3.0);

  auto other = std::make_shared<std::vector<int8_t>>(std::vector<int8_t>{7, 8});
  ChartSeries* one[] = {&copy};
  // copy was the last holder, so showing another buffer releases the first.
  ChartSeries::showInterleaved(other, other->data(), 2, one);  // replaced
  QVERIFY(watch.expired());
  QCOMPARE(copy.y(1), 8.0);
}

void TestCharts::assignCopiesEverything() {
  ChartSeries source;
  source.setColor(QColor(105, 9, 223));
  source.setTitle("spectrum");
  source.setLineWidth(2);
  source.addXY(0, -145);
  // Only this point gets its own label and colour.
  source.addXY(43.06640625, 12.5, "peak", Qt::blue);
  source.addXY(86.1328125, 0.1);

  ChartView chart;
  ChartSeries* bars = chart.addSeries(SeriesKind::Bar, Qt::red);
  ChartSeries* line = chart.addSeries(SeriesKind::Line, Qt::green);
  bars->add(77);
  bars->setLabel(0, "old");
  // The inactive line checks that assign leaves activity alone.
  line->setActive(false);
  for (ChartSeries* target : {bars, line}) {
    target->assign(source);
    QCOMPARE(target->count(), size_t(3));
    for (size_t i = 0; i < 3; ++i) {
      QCOMPARE(target->x(i), source.x(i));
      QCOMPARE(target->y(i), source.y(i));
      QCOMPARE(target->label(i), source.label(i));
      QCOMPARE(target->pointColor(i), source.pointColor(i));
    }
    QCOMPARE(target->color(), QColor(105, 9, 223));
    QCOMPARE(target->title(), QString("spectrum"));
    // The series stays in the chart it belongs to.
    QCOMPARE(target->chart(), &chart);
  }
  QCOMPARE(bars->kind(), SeriesKind::Bar);
  QCOMPARE(bars->lineWidth(), 1);  // the line width goes from line to line only
  QCOMPARE(line->lineWidth(), 2);
  QCOMPARE(bars->pointColor(1), QColor(Qt::blue));
  // A point without its own colour reports the series colour.
  QCOMPARE(bars->pointColor(0), QColor(105, 9, 223));
  QVERIFY(!line->isActive());  // activity is the target's own
}

void TestCharts::autoscaleAndSetMinMax() {
  ChartView chart;
  chart.resize(400, 300);
  ChartSeries* line = chart.addSeries(SeriesKind::Line);
  // X runs 100 to 190 and Y is -50 + i², from -50 up to 81 - 50 = 31.
  for (int i = 0; i < 10; ++i) line->addXY(100 + i * 10, -50 + i * i);
  auto* left = chart.leftAxis();
  auto* bottom = chart.bottomAxis();
  QVERIFY(left->isAutomatic());
  QCOMPARE(bottom->minimum(), 100.0);
  QCOMPARE(bottom->maximum(), 190.0);
  QCOMPARE(left->minimum(), -50.0);
  QCOMPARE(left->maximum(), 31.0);
  // An axis no series uses follows the opposite one.
  QCOMPARE(chart.rightAxis()->minimum(), -50.0);
  QCOMPARE(chart.topAxis()->maximum(), 190.0);

  // Bars reach down to zero; hidden series do not count.
  ChartSeries* bars = chart.addSeries(SeriesKind::Bar);
  // Y 200 lifts the automatic maximum from 31 to 200.
  bars->addXY(150, 200);
  QCOMPARE(left->maximum(), 200.0);
  bars->setActive(false);
  QCOMPARE(left->maximum(), 31.0);

  // Fixing the limits turns automatic scaling off.
  left->setMinMax(-10, 10);
  QVERIFY(!left->isAutomatic());
  line->add(1000);
  QCOMPARE(left->maximum(), 10.0);  // fixed while not automatic
  // Equal limits keep the minimum and widen the span to at least 1e-10.
  left->SetMinMax(5, 5);
  QCOMPARE(left->minimum(), 5.0);
  QVERIFY(left->maximum() - left->minimum() >= 1e-10);
  left->setMinMax(7, 3);  // reversed: the span is still kept at the minimum
  QCOMPARE(left->minimum(), 7.0);
  QVERIFY(left->maximum() - left->minimum() >= 1e-10);
  // Back to automatic, the axis takes in the point at 1000 that was added meanwhile.
  left->setAutomatic(true);
  QCOMPARE(left->maximum(), 1000.0);

  // Pixel conversion round trip.
  const double px = left->pixelOfValue(250);
  QVERIFY(qAbs(left->valueAtPixel(px) - 250) < 1e-9);
  const QRect plot = chart.plotRect();
  // The vertical axis grows upward: its minimum falls on the plot's bottom row, and the bottom
  // axis maximum on its rightmost column.
  QCOMPARE(left->pixelOfValue(left->minimum()), double(plot.bottom()));
  QCOMPARE(bottom->pixelOfValue(bottom->maximum()), double(plot.right()));
}

void TestCharts::percentZoom_data() {
  QTest::addColumn<double>("percent");
  QTest::addColumn<double>("min");
  QTest::addColumn<double>("max");
  // Bottom axis 0..100: d = 100 * (P - 100) * 0.01.
  QTest::newRow("in 120") << 120.0 << 20.0 << 80.0;
  QTest::newRow("out 80") << 80.0 << -20.0 << 120.0;
  // At 100, d is 0 and the limits stay.
  QTest::newRow("unchanged 100") << 100.0 << 0.0 << 100.0;
}

void TestCharts::percentZoom() {
  QFETCH(double, percent);
  QFETCH(double, min);
  QFETCH(double, max);
  ChartView chart;
  chart.resize(300, 200);
  ChartSeries* s = chart.addSeries(SeriesKind::Line);
  s->addXY(0, 0);
  // The bottom axis spans 0 to 100 and the left 0 to 50, so the left limits are half: 120 gives 10
  // to 40.
  s->addXY(100, 50);
  chart.zoomPercent(percent);
  QCOMPARE(chart.bottomAxis()->minimum(), min);
  QCOMPARE(chart.bottomAxis()->maximum(), max);
  QCOMPARE(chart.topAxis()->minimum(), min);  // every axis, also the unused ones
  QCOMPARE(chart.leftAxis()->minimum(), min / 2);
  QCOMPARE(chart.rightAxis()->maximum(), max / 2);
  // zoomPercent fixes all four axes, not only those a series uses.
  for (AxisId id : {AxisId::Left, AxisId::Bottom, AxisId::Right, AxisId::Top}) QVERIFY(!chart.axis(id)->isAutomatic());
  chart.undoZoom();
  QVERIFY(chart.bottomAxis()->isAutomatic());
  QCOMPARE(chart.bottomAxis()->maximum(), 100.0);
}

void TestCharts::labelValue_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  const QLocale c = QLocale::c();
  const QLocale de(QLocale::German, QLocale::Germany);
  const QLocale ru(QLocale::Russian, QLocale::Russia);
  // Expected text: grouped thousands, at most three decimals, no trailing zeros; -0.0001 rounds to
  // 0 and loses its sign.
  QTest::newRow("C grouped with decimals") << c << 1234567.891 << "1,234,567.891";
  QTest::newRow("C rounded to three") << c << 12.34567 << "12.346";
  QTest::newRow("C trailing zeros dropped") << c << 0.5 << "0.5";
  QTest::newRow("C whole") << c << 1000.0 << "1,000";
  QTest::newRow("C negative") << c << -1234.5 << "-1,234.5";
  QTest::newRow("C tiny negative is zero") << c << -0.0001 << "0";
  QTest::newRow("C below one") << c << 0.125 << "0.125";
  QTest::newRow("German") << de << 1234567.891 << "1.234.567,891";
  QTest::newRow("German whole") << de << 44100.0 << "44.100";
  // The Russian locale groups with a no-break space and uses a comma for decimals.
  QTest::newRow("Russian") << ru << -1234.5 << QString("-1\u00A0234,5");
}

void TestCharts::labelValue() {
  QFETCH(QLocale, locale);
  QFETCH(double, value);
  QFETCH(QString, text);
  ChartView chart;
  chart.setLocale(QLocale::c());
  // The second call, under the new locale, must not give back the text made here.
  chart.bottomAxis()->labelValue(value);  // made first in another locale
  chart.setLocale(locale);
  QCOMPARE(chart.bottomAxis()->labelValue(value), text);
  // The left axis, through LabelValue, must give the same text.
  QCOMPARE(chart.leftAxis()->LabelValue(value), text);
}

void TestCharts::pressOnPointReportsDownThenClick_data() {
  QTest::addColumn<SeriesKind>("kind");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::newRow("line, left button") << SeriesKind::Line << Qt::LeftButton;
  QTest::newRow("line, right button") << SeriesKind::Line << Qt::RightButton;
  QTest::newRow("bars, left button") << SeriesKind::Bar << Qt::LeftButton;
}

void TestCharts::pressOnPointReportsDownThenClick() {
  QFETCH(SeriesKind, kind);
  QFETCH(Qt::MouseButton, button);
  ChartView chart;
  chart.resize(500, 300);
  // Added first and given the same points, then deactivated, so a press there has to report s,
  // never the hidden series.
  ChartSeries* hidden = chart.addSeries(kind, Qt::blue);
  ChartSeries* s = chart.addSeries(kind, Qt::green);
  for (int i = 0; i < 20; ++i) {
    s->addXY(i * 43.0, 10 + (i % 5) * 7);
    hidden->addXY(i * 43.0, 10 + (i % 5) * 7);
  }
  hidden->setActive(false);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));

  QStringList log;
  // Signals are appended to log in the order they arrive.
  connect(&chart, &ChartView::mouseDown, this, [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
    log << QString("down %1 %2 %3").arg(int(b)).arg(x).arg(y);
  });
  connect(&chart, &ChartView::clickSeries, this,
          [&](ChartSeries* series, int index, Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
            log << QString("click %1 %2 %3").arg(series == s ? "s" : "other").arg(index).arg(int(b));
          });
  // Point 7 is at X 301, Y 10 + 2 * 7 = 24; a bar is pressed at height 12.
  const int index = 7;
  // Bars are hit along their body, lines at the point.
  const double yValue = kind == SeriesKind::Bar ? s->y(index) / 2 : s->y(index);
  const QPoint at = chart.pixelOf(s, s->x(index), yValue).toPoint();
  QTest::mousePress(&chart, button, Qt::NoModifier, at);
  QTest::mouseRelease(&chart, button, Qt::NoModifier, at);
  // Exactly one mouseDown and then one clickSeries, nothing more.
  QCOMPARE(log, QStringList() << QString("down %1 %2 %3").arg(int(button)).arg(at.x()).arg(at.y())
                              << QString("click s %1 %2").arg(index).arg(int(button)));
  QVERIFY(chart.bottomAxis()->isAutomatic());  // no zoom from a press on a point
}

void TestCharts::pressElsewhereGivesNoClick() {
  ChartView chart;
  chart.resize(500, 300);
  ChartSeries* s = chart.addSeries(SeriesKind::Line);
  // Points alternate 0, 100, 0, ... at X 0 to 9.
  for (int i = 0; i < 10; ++i) s->add(i % 2 ? 100 : 0);  // a zigzag filling the plot
  ChartSeries* flat = chart.addSeries(SeriesKind::Line);
  flat->addXY(0, 90);
  flat->addXY(9, 90);
  // Inactive, so a press on it must not count as a hit.
  flat->setActive(false);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  QSignalSpy down(&chart, &ChartView::mouseDown);
  QSignalSpy click(&chart, &ChartView::clickSeries);
  // Inside the plot, away from every point and line of the zigzag, but on the
  // hidden flat line.
  // The line from (4, 0) to (5, 100) is at 4.9 there, about 20 pixels away.
  const QPoint away = chart.pixelOf(s, 4.5, 90).toPoint();
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, away);
  QCOMPARE(down.count(), 1);
  QCOMPARE(click.count(), 0);
  // Outside the plot.
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  QCOMPARE(down.count(), 2);
  QCOMPARE(click.count(), 0);
  // A press on the line between two points hits it.
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, chart.pixelOf(s, 4.5, 50).toPoint());
  QCOMPARE(click.count(), 1);
}

void TestCharts::dragZoomInAndRestore() {
  ChartView chart;
  chart.resize(600, 400);
  ChartSeries* s = chart.addSeries(SeriesKind::Line);
  for (int i = 0; i <= 1000; ++i) s->add(std::sin(i / 50.0) * 100);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  const QRect plot = chart.plotRect();
  // A down-right drag of 200 by 160 pixels inside the plot.
  const QPoint from = plot.topLeft() + QPoint(50, 40);
  const QPoint to = plot.topLeft() + QPoint(250, 200);
  // The values under the rectangle are read before the zoom; y0 comes from the lower corner
  // because pixel rows grow downward.
  const double x0 = chart.bottomAxis()->valueAtPixel(from.x());
  const double x1 = chart.bottomAxis()->valueAtPixel(to.x());
  const double y0 = chart.leftAxis()->valueAtPixel(to.y());
  const double y1 = chart.leftAxis()->valueAtPixel(from.y());
  int painted = 0;
  connect(&chart, &ChartView::afterDraw, this, [&] { ++painted; });

  // A drag shorter than the minimum does nothing.
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
  // 5 pixels each way is below the 16-pixel default minimum.
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, from + QPoint(5, 5));
  QVERIFY(chart.bottomAxis()->isAutomatic());

  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&chart, (from + to) / 2);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
  // Straight after release the animation has only started.
  QVERIFY(chart.isZoomAnimating());
  // QTRY_VERIFY runs the event loop, so the zoom timer's steps happen.
  QTRY_VERIFY(!chart.isZoomAnimating());
  QVERIFY(painted >= 3);  // the animation repaints on its way
  // The last step lands exactly on the dragged rectangle's values.
  QCOMPARE(chart.bottomAxis()->minimum(), x0);
  QCOMPARE(chart.bottomAxis()->maximum(), x1);
  QCOMPARE(chart.leftAxis()->minimum(), y0);
  QCOMPARE(chart.leftAxis()->maximum(), y1);
  QVERIFY(!chart.leftAxis()->isAutomatic());

  // Dragging up-left restores the automatic view.
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, to);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, from);
  for (AxisId id : {AxisId::Left, AxisId::Bottom, AxisId::Right, AxisId::Top}) QVERIFY(chart.axis(id)->isAutomatic());
  // 1001 points by index, so X reaches 1000 again.
  QCOMPARE(chart.bottomAxis()->maximum(), 1000.0);
}

void TestCharts::afterDrawRunsAfterEachPaint() {
  ChartView chart;
  chart.resize(320, 240);
  chart.setTitleLines({"FFT"});
  ChartSeries* bars = chart.addSeries(SeriesKind::Bar, Qt::red);
  // 64 bars of height 50 that cover the middle of the plot.
  for (int i = 0; i < 64; ++i) bars->addXY(i * 10, 50);
  int calls = 0;
  QRect seen;
  // The handler paints a 4 by 4 blue square at the centre of whatever bounds it gets.
  connect(&chart, &ChartView::afterDraw, this, [&](QPainter* p, const QRect& bounds) {
    ++calls;
    seen = bounds;
    // Drawn over the bars: must end up on top of them.
    p->fillRect(QRect(bounds.center(), QSize(4, 4)), Qt::blue);
  });
  // With no size given the image takes the widget's 320 by 240.
  const QImage a = chart.renderToImage();
  QCOMPARE(calls, 1);
  QCOMPARE(seen, QRect(0, 0, 320, 240));
  // The centre is blue, so afterDraw ran after the bars were drawn.
  QCOMPARE(a.pixelColor(160, 120), QColor(Qt::blue));
  const QImage b = chart.renderToImage(QSize(640, 480));
  QCOMPARE(calls, 2);
  QCOMPARE(seen, QRect(0, 0, 640, 480));
  QCOMPARE(b.pixelColor(320, 240), QColor(Qt::blue));
  // The square covers rows 240 to 243; row 250 below it shows a red bar.
  QVERIFY(b.pixelColor(320, 250) == QColor(Qt::red));  // the bars drawn at the image's size
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  const int before = calls;
  // repaint draws at once, so exactly one more afterDraw.
  chart.repaint();
  QCOMPARE(calls, before + 1);
}

void TestCharts::summaryDrawShowsSameExtremesAsNaiveDraw() {
  // A noisy series far denser than the pixels, with one lone spike and one dip.
  const size_t n = 300'000;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-20, 20);
  std::vector<int8_t> data(n);
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    v = std::clamp(v + noise(rng) / 4, -60, 60);
    data[i] = static_cast<int8_t>(v);
  }
  // The spike and the dip stretch the automatic Y range to -128..127.
  data[123457] = 127;
  data[200001] = -128;

  ChartView chart;
  chart.resize(640, 300);
  ChartSeries* s = chart.addSeries(SeriesKind::Line, QColor(0, 128, 0));
  s->addValues(data.data(), n);
  const QRect plot = chart.plotRect();
  const QImage drawn = chart.renderToImage();

  // Hiding the series and fixing the same limits gives a plot with the same axes but no line, on
  // which every segment is drawn by hand.
  s->setActive(false);
  chart.leftAxis()->setMinMax(-128, 127);  // the range the series gave
  chart.bottomAxis()->setMinMax(0, double(n - 1));
  QImage naive = chart.renderToImage();
  {
    QPainter p(&naive);
    // Clipped like the chart's own series drawing, so nothing lands outside the plot.
    p.setClipRect(plot);
    p.setPen(QColor(0, 128, 0));
    std::vector<QLineF> lines;
    lines.reserve(n);
    QPointF prev = chart.pixelOf(s, 0, data[0]);
    for (size_t i = 1; i < n; ++i) {
      const QPointF pt = chart.pixelOf(s, double(i), data[i]);
      lines.emplace_back(prev, pt);
      prev = pt;
    }
    p.drawLines(lines.data(), int(lines.size()));
  }
  // Setting CHARTS_DUMP saves both images for inspection.
  if (qEnvironmentVariableIsSet("CHARTS_DUMP")) {
    drawn.save("/tmp/lod_a.png");
    naive.save("/tmp/lod_b.png");
  }
  // The vertical extent of the green line in each plot column of both images.
  const auto a = columnExtents(drawn, plot, qRgb(0, 128, 0));
  const auto b = columnExtents(naive, plot, qRgb(0, 128, 0));
  QCOMPARE(a.size(), b.size());
  int worst = 0;
  size_t worstColumn = 0;
  for (size_t c = 0; c < a.size(); ++c) {
    // A column has to be empty in both images or in neither.
    QVERIFY2((a[c].first < 0) == (b[c].first < 0), qPrintable(QString("column %1: %2..%3 against %4..%5")
                                                                  .arg(c)
                                                                  .arg(a[c].first)
                                                                  .arg(a[c].second)
                                                                  .arg(b[c].first)
                                                                  .arg(b[c].second)));
    // The larger of the top and bottom differences in this column.
    const int d = std::max(std::abs(a[c].first - b[c].first), std::abs(a[c].second - b[c].second));
    if (d > worst) {
      worst = d;
      worstColumn = c;
    }
  }
  // No column may differ from the hand-drawn line by more than one pixel.
  QVERIFY2(worst <= 1, qPrintable(QString("column %1: %2..%3 against %4..%5")
                                      .arg(worstColumn)
                                      .arg(a[worstColumn].first)
                                      .arg(a[worstColumn].second)
                                      .arg(b[worstColumn].first)
                                      .arg(b[worstColumn].second)));
  // The spike and the dip reach the plot's top and bottom rows.
  const int spikeColumn = int(std::floor(chart.bottomAxis()->pixelOfValue(123457))) - plot.left();
  const int dipColumn = int(std::floor(chart.bottomAxis()->pixelOfValue(200001))) - plot.left();
  // The spike reaches the top row and the dip the bottom row, within one pixel.
  QVERIFY(std::abs(a[size_t(spikeColumn)].first - plot.top()) <= 1);
  QVERIFY(std::abs(a[size_t(dipColumn)].second - plot.bottom()) <= 1);
}

// Creates the application and runs every private slot of TestCharts.
QTEST_MAIN(TestCharts)
#include "test_charts.moc"
