#include <QtTest>

class TestCharts : public QObject {
  Q_OBJECT
};

QTEST_MAIN(TestCharts)
#include "test_charts.moc"
