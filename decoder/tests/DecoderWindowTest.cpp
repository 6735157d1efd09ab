// The decoder window, offscreen: decoded keys listed in the user's number
// format, caption and chart title following the last key, Enter sounding the
// entry's text, and closing freeing the component once.
#include "ChartView.h"
#include "ComponentTestSupport.h"
#include "DTMF.h"
#include "KeyList.h"
#include "TestServer.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QtTest>

#include <chrono>
#include <filesystem>

using dtmf::TDTMF;
using dtmf::decoder::TForm1;

class TestDecoderWindow : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  void keyLineFormat_data();
  void keyLineFormat();
  void playedKeyIsListed();
  void enterSoundsTheText();
  void closingFreesTheComponentOnce();
  void keyListKeepsTheNewestLines();
  void lostInputIsShownAndItsReturn();
  void heardKeysListedWithTheirTimes();
  void listsCopyAndClear();
};

void TestDecoderWindow::keyLineFormat_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<double>("a1");
  QTest::addColumn<double>("a2");
  QTest::addColumn<double>("f1");
  QTest::addColumn<double>("f2");
  QTest::addColumn<QString>("line");
  QTest::newRow("C") << "C" << 12.3 << 3.104 << 770.6 << 1335.5 << "5 - A1= 12.30 [771 Hz]  A2= 3.10 [1336 Hz]";
  QTest::newRow("C thousands") << "C" << 1234.5 << -1000.0 << 0.4 << 1208.49
                               << "5 - A1= 1,234.50 [0 Hz]  A2= -1,000.00 [1208 Hz]";
  QTest::newRow("German") << "de_DE" << 1234.5 << 3.1 << 770.6 << 1335.5
                          << "5 - A1= 1.234,50 [771 Hz]  A2= 3,10 [1336 Hz]";
}

void TestDecoderWindow::keyLineFormat() {
  QFETCH(QString, locale);
  QFETCH(double, a1);
  QFETCH(double, a2);
  QFETCH(double, f1);
  QFETCH(double, f2);
  QFETCH(QString, line);
  QLocale::setDefault(QLocale(locale));
  QCOMPARE(TForm1::keyLine("5", a1, a2, f1, f2), line);
}

// A key heard by the component: a line per Key event, the caption and the
// chart's first title line follow it, the bars are the component's.
void TestDecoderWindow::playedKeyIsListed() {
  TForm1 w(nullptr, dtmf::test::KeyToneInput('5'));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.windowTitle(), TForm1::baseCaption());
  QCOMPARE(w.ui->Chart1->titleLine(0),
           QStringLiteral("C\u043f\u0435\u043a\u0442\u0440 \u0441\u0438\u0433\u043d\u0430\u043b\u0430"));
  QTRY_VERIFY_WITH_TIMEOUT(w.ui->Memo1->blockCount() >= 3, 5000);

  const QRegularExpression format(
      QStringLiteral(R"(^5 - A1= -?[\d,]+\.\d\d \[\d+ Hz\]  A2= -?[\d,]+\.\d\d \[\d+ Hz\]$)"));
  const QStringList lines = w.ui->Memo1->toPlainText().split('\n');
  for (const QString& line : lines) QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
  QCOMPARE(w.windowTitle(), TForm1::baseCaption() + " (5)");
  // The newest line shows above Edit1, which lies over the list's lower edge.
  const QRect lastLine = w.ui->Memo1->viewport()->geometry();
  QVERIFY(lastLine.height() > 100);
  QVERIFY(w.ui->Memo1->mapTo(&w, lastLine.bottomLeft()).y() < w.ui->Edit1->mapTo(&w, QPoint(0, 0)).y());
  QVERIFY(w.ui->Chart1->titleLine(0).startsWith(
      QStringLiteral("\u0414\u0435\u043a\u043e\u0434\u0438\u0440\u043e\u0432\u0430\u043d 5 - A1= ")));
  QCOMPARE(w.Series1->count(), size_t(512));
  QCOMPARE(w.Series1->color(), QColor(Qt::red));
  QVERIFY(w.Series1->title().startsWith("DTMF(5):  "));
  QVERIFY(w.Series1->minY() >= 0);
  QCOMPARE(w.Series2->count(), size_t(0));
  QVERIFY(!w.ui->Chart1->leftAxis()->isAutomatic());
  QCOMPARE(w.ui->Chart1->leftAxis()->minimum(), -1.0);
  QCOMPARE(w.ui->Chart1->leftAxis()->maximum(), 100.0);
}

// Enter in Edit1 writes its text to the component, which sounds it at half volume.
void TestDecoderWindow::enterSoundsTheText() {
  TForm1 w(nullptr, dtmf::test::NoInput());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.activateWindow();
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.ui->Edit1));
  std::vector<std::vector<std::uint8_t>> played;
  w.DTMF1->bufferPlayed = [&](const std::vector<std::uint8_t>& bytes) { played.push_back(bytes); };

  w.ui->Edit1->clear();
  QTest::keyClick(w.ui->Edit1, Qt::Key_Return);
  QVERIFY(!w.DTMF1->Playing());

  QTest::keyClicks(w.ui->Edit1, "19");
  QTest::keyClick(w.ui->Edit1, Qt::Key_Return);
  QCOMPARE(w.DTMF1->DTMF_keys(), QStringLiteral("19"));
  QCOMPARE(w.ui->Edit1->text(), QStringLiteral("19"));
  for (int i = 0; i < 3; ++i) w.DTMF1->PlayNextKey();
  QCOMPARE(played.size(), size_t(2));
  for (const auto& bytes : played) {
    QCOMPARE(bytes.size(), size_t(5512));
    const auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end());
    QVERIFY(*lo >= 95 && *hi <= 159);
  }
  QVERIFY(!w.DTMF1->Playing());
}

void TestDecoderWindow::closingFreesTheComponentOnce() {
  TForm1 w(nullptr, dtmf::test::NoInput());
  QSignalSpy closed(&w, &TForm1::formClosed);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QPointer<TDTMF> component = w.DTMF1;
  QVERIFY(w.close());
  QVERIFY(component.isNull());
  QCOMPARE(closed.count(), 1);
  w.FormCloseQuery();  // a second query finds nothing to free
  w.show();
  QVERIFY(w.close());
  QVERIFY(w.DTMF1 == nullptr);
}

// A key held for hours: the list keeps the newest kMaxKeyLines lines.
void TestDecoderWindow::keyListKeepsTheNewestLines() {
  TForm1 w(nullptr, dtmf::test::NoInput());
  const int extra = 25;
  for (int i = 0; i < TForm1::kMaxKeyLines + extra; ++i) w.DTMF1Key(w.DTMF1, "5", i, 0, 770, 1336);
  QCOMPARE(w.ui->Memo1->blockCount(), TForm1::kMaxKeyLines);
  QCOMPARE(w.ui->Memo1->document()->firstBlock().text(), TForm1::keyLine("5", extra, 0, 770, 1336));
  QCOMPARE(w.ui->Memo1->document()->lastBlock().text(),
           TForm1::keyLine("5", TForm1::kMaxKeyLines + extra - 1, 0, 770, 1336));
}

// The input going away while a key sounds (the sound server stopped): the
// caption and the chart's title say so and no key is listed meanwhile; once
// it records again they say it is back, and the key follows again.
void TestDecoderWindow::lostInputIsShownAndItsReturn() {
  TForm1 w(nullptr, dtmf::test::KeyToneInput('5', 6000.0, 2048 * 120, std::chrono::milliseconds(1500)));
  QStringList captions;
  connect(&w, &QWidget::windowTitleChanged, &w, [&](const QString& caption) {
    if (captions.isEmpty() || captions.last() != caption) captions << caption;
  });
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QString lost = TForm1::baseCaption() + QStringLiteral(" (Нет звукового входа)");
  const QString back = TForm1::baseCaption() + QStringLiteral(" (Звуковой вход восстановлен)");
  const QString key = TForm1::baseCaption() + " (5)";
  QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), lost, 10000);
  QCOMPARE(w.ui->Chart1->titleLine(0), QStringLiteral("Нет звукового входа"));
  const int lines = w.ui->Memo1->blockCount();
  QTRY_VERIFY_WITH_TIMEOUT(captions.contains(back) && w.windowTitle() == key, 10000);
  // No key between the loss and the return: it would have shown in the caption.
  QCOMPARE(captions, (QStringList{key, lost, back, key}));
  QVERIFY(w.ui->Memo1->blockCount() > lines);
}

// Each key the component hears goes once into the second list, with its
// start and duration; the first list is the event's.
void TestDecoderWindow::heardKeysListedWithTheirTimes() {
  TForm1 w(nullptr, dtmf::test::NoInput());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QVERIFY(w.Memo2->isVisible());
  QVERIFY(w.ui->Chart1->width() >= 300);
  QVERIFY(w.Memo2->geometry().left() >= w.ui->Panel1->geometry().right());
  dtmf::DetectedKey k;
  k.key = '5';
  k.startSeconds = 12.3404;
  k.durationSeconds = 0.12;
  emit w.DTMF1->KeyDetected(w.DTMF1, k);
  k.key = '#';
  k.startSeconds = 12.6;
  k.durationSeconds = 1.0;
  emit w.DTMF1->KeyDetected(w.DTMF1, k);
  QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("5  12.340 s  0.120 s\n#  12.600 s  1.000 s"));
  QCOMPARE(w.ui->Memo1->toPlainText(), QString());
  QCOMPARE(w.windowTitle(), TForm1::baseCaption());
}

// Both lists: not for typing, but every line can be selected and copied, and
// the list cleared by its shortcut or its context menu.
void TestDecoderWindow::listsCopyAndClear() {
  TForm1 w(nullptr, dtmf::test::NoInput());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  for (dtmf::decoder::KeyList* list : {w.ui->Memo1, w.Memo2}) {
    list->appendPlainText("1 first");
    list->appendPlainText("2 second");
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClicks(list, "9");
    QCOMPARE(list->toPlainText(), QStringLiteral("1 first\n2 second"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1 first\n2 second"));
    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(list->toPlainText(), QString());
    list->appendPlainText("3 third");
    list->clearAction()->trigger();  // the context menu's item
    QCOMPARE(list->toPlainText(), QString());
  }
}

int main(int argc, char** argv) {
  // No sound server for these tests: the fake inputs stand in for the microphone.
  const std::filesystem::path empty = dtmf::test::UseTestServerOrNone(false, "dtmf-decoder-none-");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  TestDecoderWindow t;
  const int result = QTest::qExec(&t, argc, argv);
  std::filesystem::remove_all(empty);
  return result;
}

#include "DecoderWindowTest.moc"
