// The analyser window on a real X11 desktop: its icon in a real notification
// area (trayer) and the keyboard focus under a real window manager (openbox),
// driven through the X server with xdotool. Run under Xvfb, platform xcb; the
// test starts and stops the window manager and the tray host itself.
#include "ChartAxis.h"
#include "ChartView.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <memory>

using dtmf::TForm1;
namespace fx = dtmf::testing;

namespace {

void xdotool(const QStringList& args) {
  QProcess::execute(QStringLiteral("xdotool"), args);
}

void clickAt(const QPoint& p, int button = 1, int repeat = 1) {
  xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
  xdotool({"click", "--repeat", QString::number(repeat), "--delay", "80", QString::number(button)});
}

QRect iconRect() {
  QSystemTrayIcon* icon = dtmf::tray_icon();
  return icon ? icon->geometry() : QRect();
}

// Pixels of the icon's blue face on the screen inside r.
int iconPixels(const QRect& r) {
  if (r.isEmpty()) return 0;
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - 104) < 12 && std::abs(c.green() - 104) < 12 && std::abs(c.blue() - 223) < 12;
    }
  return n;
}

bool iconShown() {
  return iconPixels(iconRect()) > 30;
}

QWidget* visibleBalloon() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip") return w;
  return nullptr;
}

}  // namespace

class TestWindowDesktop : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();
  void iconPresentAndClicksToggle();
  void rightClickMenuAlsoWhileHidden();
  void trayHostRestartedGetsTheIconBack();
  void noTrayHostAtStart();
  void closingRemovesTheIcon();
  void balloonKindsAndCuts();
  void focusBackAfterEachBox_data();
  void focusBackAfterEachBox();

 private:
  void startTrayer();
  void stopTrayer();
  bool hasFocus() const {
    return m_form->isActiveWindow() && QApplication::focusWidget() == static_cast<QWidget*>(m_form->ui->ch);
  }
  // A real Right key through the X server scrolls ch: the window has the keyboard.
  // The Right key, typed at the X server, reaches the window and pans the
  // spectrum. On a loaded machine the window manager may hand the focus over
  // after Qt already reports it: a key typed before that goes elsewhere, so
  // the key is typed again, a few times, until the chart moves.
  bool rightKeyScrolls() {
    const double before = m_form->ui->ch->bottomAxis()->minimum();
    for (int attempt = 0; attempt < 5; ++attempt) {
      xdotool({"key", "Right"});
      if (QTest::qWaitFor([&] { return m_form->ui->ch->bottomAxis()->minimum() != before; }, 3000)) return true;
    }
    return false;
  }

  fx::TempDir m_dir;
  QString m_key5;
  QProcess m_openbox;
  std::unique_ptr<QProcess> m_trayer;
  std::unique_ptr<TForm1> m_form;
};

void TestWindowDesktop::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("trayer").isEmpty() ||
      QStandardPaths::findExecutable("xdotool").isEmpty())
    QSKIP("openbox, trayer and xdotool are needed");
  m_key5 = QString::fromStdString((m_dir / "key5.wav").string());
  fx::WavBuilder().header().fmt(2, 44100, 16).data(fx::tonePair(770, 1336, 44100, 4410, 2)).save(m_dir / "key5.wav");
  m_openbox.start(QStringLiteral("openbox"), {});
  QVERIFY(m_openbox.waitForStarted());
  QTest::qWait(500);
}

void TestWindowDesktop::cleanupTestCase() {
  stopTrayer();
  if (m_openbox.state() != QProcess::NotRunning) {
    m_openbox.terminate();
    m_openbox.waitForFinished(3000);
  }
}

void TestWindowDesktop::startTrayer() {
  stopTrayer();
  m_trayer = std::make_unique<QProcess>();
  m_trayer->start(QStringLiteral("trayer"), {"--transparent", "false", "--edge", "bottom", "--align", "right",
                                             "--widthtype", "request", "--height", "24"});
  QVERIFY(m_trayer->waitForStarted());
  QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestWindowDesktop::stopTrayer() {
  if (!m_trayer) return;
  m_trayer->terminate();
  m_trayer->waitForFinished(3000);
  m_trayer.reset();
}

void TestWindowDesktop::init() {
  startTrayer();
  m_form = std::make_unique<TForm1>();
  m_form->out_dir = QString::fromStdString((m_dir / "out").string());
  m_form->show();
  m_form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestWindowDesktop::cleanup() {
  m_form.reset();
  stopTrayer();
}

void TestWindowDesktop::iconPresentAndClicksToggle() {
  QTRY_VERIFY(iconShown());
  QCOMPARE(dtmf::tray_icon()->toolTip(), QStringLiteral("[DTMF]"));
  const QPoint icon = iconRect().center();
  clickAt(icon);
  QTRY_VERIFY(!m_form->isVisible());
  QVERIFY(m_form->tray_hidden);
  QTest::qWait(800);
  clickAt(icon);
  QTRY_VERIFY(m_form->isVisible());
  QTRY_VERIFY(hasFocus());
  QVERIFY(rightKeyScrolls());
  // A double click toggles twice: shown again, in front, with the keyboard.
  clickAt(icon, 1, 2);
  QTest::qWait(600);
  QTRY_VERIFY(m_form->isVisible());
  QVERIFY(!m_form->tray_hidden);
  QVERIFY(rightKeyScrolls());
  QTRY_VERIFY(hasFocus());
}

void TestWindowDesktop::rightClickMenuAlsoWhileHidden() {
  QTRY_VERIFY(iconShown());
  const QPoint icon = iconRect().center();
  clickAt(icon);
  QTRY_VERIFY(!m_form->isVisible());
  clickAt(icon, 3);
  QTRY_VERIFY(m_form->pm1->isVisible());
  // At the pointer (moved inside the screen where it would not fit).
  QVERIFY(m_form->pm1->geometry().adjusted(-2, -2, 2, 2).contains(QCursor::pos()) ||
          QLineF(m_form->pm1->geometry().bottomRight(), icon).length() < 60);
  // Its commands run: About.
  const int balloons = dtmf::tray_record().balloons;
  clickAt(m_form->pm1->mapToGlobal(m_form->pm1->actionGeometry(m_form->About1).center()));
  QTRY_COMPARE(dtmf::tray_record().balloons, balloons + 1);
  QCOMPARE(dtmf::tray_record().balloonTitle, dtmf::about_title);
  const QStringList lines = dtmf::tray_record().balloonText.split(u'\n');
  QCOMPARE(lines.size(), 7);
  QCOMPARE(lines[0], QStringLiteral("• декодер DTMF из файлов"));
  QCOMPARE(lines[4], QStringLiteral("• видеозапись спектра"));
  QCOMPARE(lines[5], QString(53, u'-'));
  QCOMPARE(dtmf::tray_record().balloonTimeoutMs, 5000);
  QTRY_VERIFY(visibleBalloon());
  QVERIFY(!m_form->isVisible());
  // Exit from there ends the program, the window being hidden.
  QSignalSpy closed(m_form.get(), &TForm1::formClosed);
  clickAt(icon, 3);
  QTRY_VERIFY(m_form->pm1->isVisible());
  clickAt(m_form->pm1->mapToGlobal(m_form->pm1->actionGeometry(m_form->Exit1).center()));
  QTRY_COMPARE(closed.count(), 1);
  QVERIFY(!dtmf::tray_icon());
}

void TestWindowDesktop::trayHostRestartedGetsTheIconBack() {
  QTRY_VERIFY(iconShown());
  const QRect before = iconRect();
  stopTrayer();
  QTRY_COMPARE(iconPixels(before), 0);
  startTrayer();
  QTRY_VERIFY(iconShown());
  QCOMPARE(dtmf::tray_icon()->toolTip(), QStringLiteral("[DTMF]"));
  // And it still acts.
  clickAt(iconRect().center());
  QTRY_VERIFY(!m_form->isVisible());
}

void TestWindowDesktop::noTrayHostAtStart() {
  m_form.reset();
  stopTrayer();
  m_form = std::make_unique<TForm1>();
  m_form->show();
  m_form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
  QTRY_VERIFY(hasFocus());
  m_form->helpClick();  // nothing to show it at: no message, no harm
  QTest::qWait(300);
  QVERIFY(!visibleBalloon());
  QVERIFY(!QApplication::activeModalWidget());
  startTrayer();
  QTRY_VERIFY(iconShown());
}

void TestWindowDesktop::closingRemovesTheIcon() {
  QTRY_VERIFY(iconShown());
  const QRect at = iconRect();
  m_form->close();
  QVERIFY(!dtmf::tray_icon());
  QTRY_COMPARE(iconPixels(at), 0);
}

// Each kind gives its icon, any other kind keeps the one before; texts longer
// than the notice holds are cut (text 255, title 63 characters).
void TestWindowDesktop::balloonKindsAndCuts() {
  QTRY_VERIFY(iconShown());
  const struct {
    int kind;
    QSystemTrayIcon::MessageIcon icon;
  } kinds[] = {{2, QSystemTrayIcon::Critical}, {7, QSystemTrayIcon::Critical}, {0, QSystemTrayIcon::NoIcon},
               {3, QSystemTrayIcon::Warning},  {-1, QSystemTrayIcon::Warning}, {1, QSystemTrayIcon::Information}};
  for (const auto& k : kinds) {
    dtmf::TrayBalloon(k.kind, QStringLiteral("text"), QStringLiteral("title"));
    QCOMPARE(dtmf::tray_record().balloonIcon, k.icon);
  }
  dtmf::TrayBalloon(1, QString(300, u'я'), QString(100, u'z'));
  QCOMPARE(dtmf::tray_record().balloonText, QString(255, u'я'));
  QCOMPARE(dtmf::tray_record().balloonTitle, QString(63, u'z'));
  QTRY_VERIFY(visibleBalloon());
  dtmf::TrayIcon(0, 1, QString(200, u't'));
  QCOMPARE(dtmf::tray_icon()->toolTip(), QString(127, u't'));
  // Clicking the balloon changes nothing.
  clickAt(visibleBalloon()->geometry().center());
  QTest::qWait(300);
  QVERIFY(m_form->isVisible());
  QVERIFY(!m_form->tray_hidden);
}

void TestWindowDesktop::focusBackAfterEachBox_data() {
  QTest::addColumn<QString>("box");
  QTest::newRow("file dialog") << "file";
  QTest::newRow("information box") << "information";
  QTest::newRow("label box") << "label";
}

// A box (the file dialog above all) may take seconds to come up and go on a
// loaded machine; the waits allow for that.
constexpr int kSlowBoxMs = 20000;

void TestWindowDesktop::focusBackAfterEachBox() {
  QFETCH(QString, box);
  QTRY_VERIFY_WITH_TIMEOUT(hasFocus(), kSlowBoxMs);
  QDialog* seen = nullptr;
  int seenWidth = 0;
  // Answers the box through the X server once it is up and has the keyboard.
  QTimer poll;
  auto answer = [&](const QList<QStringList>& commands) {
    connect(&poll, &QTimer::timeout, this, [&, commands] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isActiveWindow()) return;
      poll.stop();
      seen = dialog;
      seenWidth = dialog->width();
      QTest::qWait(300);
      for (const QStringList& command : commands) xdotool(command);
    });
    poll.start(100);
  };
  if (box == "file") {
    answer({{"key", "Escape"}});
    xdotool({"key", "F3"});
  } else if (box == "information") {
    const auto realDialog = m_form->openFileName;
    m_form->openFileName = [this](QWidget*, const QString&) { return m_key5; };
    m_form->trd_loadClick();
    m_form->openFileName = realDialog;
    answer({{"key", "Return"}});
    m_form->chClickSeries(m_form->Series2, 10);
  } else {
    answer({{"type", "--delay", "30", "abc"}, {"key", "Return"}});
    QCheckBox* rg1 = m_form->ui->rg1;
    clickAt(rg1->mapToGlobal(QPoint(6, rg1->height() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->lbl_text, QStringLiteral("abc"), kSlowBoxMs);
    // The box is wide enough for its whole caption.
    QVERIFY(seenWidth >= dtmf::CaptionWidth(QStringLiteral("Введите текст метки:")));
  }
  QTRY_VERIFY_WITH_TIMEOUT(seen, kSlowBoxMs);
  QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), kSlowBoxMs);
  QTRY_VERIFY_WITH_TIMEOUT(hasFocus(), kSlowBoxMs);
  QVERIFY(rightKeyScrolls());
}

QTEST_MAIN(TestWindowDesktop)
#include "test_window_desktop.moc"
