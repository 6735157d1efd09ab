// Snapshots of the spectrum chart and its printing, offscreen: the file name
// in three locales, the saved picture read back, the three ways to save, a
// folder that is gone, in the way, read-only or full, and a print to PDF.
// The read-only and full folders are small tmpfs mounts in a mount namespace
// of the test's own (as root, or as the root of a new user namespace); where
// neither can be had, those cases are skipped.
#include "ChartView.h"
#include "PrivateMounts.h"
#include "ScrnCap.h"
#include "ToolImage.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

using dtmf::TForm1;
namespace fx = dtmf::testing;

namespace {

bool g_privateMounts = false;

QStringList jpegsIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

struct Window {
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
  QStringList messages;
  Window(const QString& outDir) {
    form->out_dir = outDir;
    form->openFileName = [](QWidget*, const QString&) { return QString(); };
    form->showMessage = [this](const QString& caption, const QString& text) { messages << caption + u'|' + text; };
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) qWarning("window not active");
  }
  Ui::TForm1& ui() { return *form->ui; }
};

}  // namespace

class TestSnapshots : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void fileName_data();
  void fileName();
  void savedPictureIsTheChartWithItsLabel();
  void threeWaysToSave_data();
  void threeWaysToSave();
  void threeInOneSecondKeepThree();
  void folderGoneIsMadeAgain();
  void unwritableFolder_data();
  void unwritableFolder();
  void noOutputFolderSaysWhereItLooked();
  void printsOnePageAndSavesNothing();

 private:
  fx::TempDir m_dir;
  QString m_key5;
  QString m_out;
};

void TestSnapshots::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  m_key5 = QString::fromStdString((m_dir / "key5.wav").string());
  fx::WavBuilder().header().fmt(2, 44100, 16).data(fx::tonePair(770, 1336, 44100, 4410, 2)).save(m_dir / "key5.wav");
}

void TestSnapshots::init() {
  m_out = QString::fromStdString((m_dir / "out").string());
  QDir(m_out).removeRecursively();
  QDir().mkpath(m_out);
}

void TestSnapshots::fileName_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("name");
  QTest::newRow("ru") << "ru_RU"
                      << "11.12.2025 14-05-33.jpg";
  QTest::newRow("de") << "de_DE"
                      << "11.12.25 14-05-33.jpg";
  // M/d/yy: a "/" cannot stand in a file name.
  QTest::newRow("us") << "en_US"
                      << "12-11-25 2-05-33 PM.jpg";
}

void TestSnapshots::fileName() {
  QFETCH(QString, locale);
  QFETCH(QString, name);
  const QDateTime when(QDate(2025, 12, 11), QTime(14, 5, 33));
  QCOMPARE(dtmf::SnapshotFileName(QLocale(locale), when), name);
  QCOMPARE(dtmf::ColonsToDashes(QStringLiteral("1:2::3")), QStringLiteral("1-2--3"));
}

void TestSnapshots::savedPictureIsTheChartWithItsLabel() {
  Window w(m_out);
  w.form->openFileName = [this](QWidget*, const QString&) { return m_key5; };
  w.form->trd_loadClick();
  // A label dropped in an empty part of the plot, and a mark.
  const QPoint at = w.ui().ch->plotRect().center() + QPoint(0, 20);
  w.form->lbl_list.push_back({QStringLiteral("MMMMMMMM"), at.x(), at.y()});
  w.form->mark_list.push_back({QStringLiteral("1336"), QStringLiteral("Val=-3"), at.x() - 100, at.y()});
  const int balloons = dtmf::tray_record().balloons;
  w.form->N1Click();

  const QStringList files = jpegsIn(m_out);
  QCOMPARE(files.size(), 1);
  QVERIFY2(files[0].endsWith(".jpg"), qPrintable(files[0]));
  QCOMPARE(dtmf::tray_record().balloons, balloons + 1);
  QCOMPARE(dtmf::tray_record().balloonText, files[0]);  // the bare name
  QCOMPARE(dtmf::tray_record().balloonTitle, QStringLiteral("Сохранен в каталоге OUT..."));
  QCOMPARE(dtmf::tray_record().balloonIcon, QSystemTrayIcon::Information);
  QVERIFY(w.messages.isEmpty());

  // Read back by Qt's own JPEG reader: the chart's whole size, the chart's
  // pixels (the same as its own drawing, but for the encoding), the label.
  QImage saved(m_out + u'/' + files[0]);
  QVERIFY(!saved.isNull());
  QCOMPARE(saved.size(), w.ui().ch->size());
  const QImage drawn = w.ui().ch->renderToImage().convertToFormat(QImage::Format_RGB32);
  saved = saved.convertToFormat(QImage::Format_RGB32);
  double diff = 0;
  for (int y = 0; y < saved.height(); ++y)
    for (int x = 0; x < saved.width(); ++x) diff += std::abs(qGray(saved.pixel(x, y)) - qGray(drawn.pixel(x, y)));
  QVERIFY2(diff / (saved.width() * saved.height()) < 3.0, qPrintable(QString::number(diff)));
  // The label's silver text darkens the white plot around where it was dropped.
  int grey = 0;
  for (int y = at.y(); y < at.y() + 12; ++y)
    for (int x = at.x(); x < at.x() + 60; ++x) grey += qGray(saved.pixel(x, y)) < 225;
  QVERIFY2(grey > 20, qPrintable(QString::number(grey)));
}

void TestSnapshots::threeWaysToSave_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("F2") << "F2";
  QTest::newRow("menu N1") << "N1";
  QTest::newRow("icon trd_sav") << "trd_sav";
}

void TestSnapshots::threeWaysToSave() {
  QFETCH(QString, way);
  Window w(m_out);
  if (way == "F2") QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
  if (way == "N1") w.form->N1->trigger();
  if (way == "trd_sav") {
    QTest::mousePress(w.ui().trd_sav, Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseRelease(w.ui().trd_sav, Qt::LeftButton, {}, QPoint(8, 8));
  }
  const QStringList files = jpegsIn(m_out);
  QCOMPARE(files.size(), 1);
  QCOMPARE(dtmf::tray_record().balloonText, files[0]);
  QCOMPARE(QImage(m_out + u'/' + files[0]).size(), w.ui().ch->size());
}

// Snapshots taken faster than the names' seconds change: each one is kept,
// the later ones under the same name with a suffix, each named in its balloon.
void TestSnapshots::threeInOneSecondKeepThree() {
  Window w(m_out);
  QStringList balloons, files, expected;
  // Tried until all three fall in the same second (a boundary may come between).
  for (int attempt = 0; attempt < 5; ++attempt) {
    QDir(m_out).removeRecursively();
    QDir().mkpath(m_out);
    balloons.clear();
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
      balloons << dtmf::tray_record().balloonText;
    }
    files = jpegsIn(m_out);
    files.sort();
    expected = {balloons[0], balloons[0].chopped(4) + "-2.jpg", balloons[0].chopped(4) + "-3.jpg"};
    if (balloons == expected) break;
  }
  QCOMPARE(balloons, expected);
  expected.sort();
  QCOMPARE(files, expected);
  for (const QString& file : files) QCOMPARE(QImage(m_out + u'/' + file).size(), w.ui().ch->size());
  QVERIFY(w.messages.isEmpty());
}

void TestSnapshots::folderGoneIsMadeAgain() {
  Window w(m_out + QStringLiteral("/deeper/out"));
  QVERIFY(!QFileInfo::exists(w.form->out_dir));
  w.form->N1Click();
  QCOMPARE(jpegsIn(w.form->out_dir).size(), 1);
  QVERIFY(w.messages.isEmpty());
}

void TestSnapshots::unwritableFolder_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("error");
  QTest::newRow("a file in the way") << "file" << ENOTDIR;
  QTest::newRow("read-only") << "readonly" << EROFS;
  QTest::newRow("full") << "full" << ENOSPC;
}

// The system's reason and the path in a message box; no balloon; no file,
// whole or partial, left behind.
void TestSnapshots::unwritableFolder() {
  QFETCH(QString, kind);
  QFETCH(int, error);
  QString outDir = m_out;
  const QByteArray mountPoint = QFile::encodeName(m_out);
  bool mounted = false;
  if (kind == "file") {
    QFile blocker(m_out + QStringLiteral("/file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    outDir = m_out + QStringLiteral("/file/out");
  } else {
    if (!g_privateMounts) QSKIP("no mount namespace for a tmpfs here");
    QVERIFY(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16k") == 0);
    mounted = true;
    if (kind == "readonly")
      QVERIFY(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
  }
  {
    Window w(outDir);
    w.form->resize(900, 600);  // a picture larger than the 16 KiB
    const int balloons = dtmf::tray_record().balloons;
    w.form->N1Click();
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].contains(outDir), qPrintable(w.messages[0]));
    QVERIFY2(w.messages[0].contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(w.messages[0]));
    QCOMPARE(dtmf::tray_record().balloons, balloons);
    if (kind != "file") QCOMPARE(jpegsIn(m_out), QStringList());
    // The focus is back on the chart.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.ui().ch));
  }
  if (mounted) QVERIFY(::umount(mountPoint.constData()) == 0);
}

// No output folder could be made at the start: the save names every folder
// tried with its reason, writes nothing and shows no balloon.
void TestSnapshots::noOutputFolderSaysWhereItLooked() {
  Window w{QString()};
  w.form->output_folder = {QString(),
                           {{m_out + QStringLiteral("/a/out"), QStringLiteral("Permission denied")},
                            {m_out + QStringLiteral("/b/out"), QStringLiteral("Read-only file system")}}};
  const QStringList cwdBefore = jpegsIn(QDir::currentPath());
  const int balloons = dtmf::tray_record().balloons;
  w.form->N1Click();
  QCOMPARE(w.messages.size(), 1);
  QVERIFY2(w.messages[0].contains(m_out + QStringLiteral("/a/out: Permission denied")), qPrintable(w.messages[0]));
  QVERIFY2(w.messages[0].contains(m_out + QStringLiteral("/b/out: Read-only file system")), qPrintable(w.messages[0]));
  QCOMPARE(dtmf::tray_record().balloons, balloons);
  QCOMPARE(jpegsIn(m_out), QStringList());
  QCOMPARE(jpegsIn(QDir::currentPath()), cwdBefore);  // not written relative to wherever it runs
}

void TestSnapshots::printsOnePageAndSavesNothing() {
  Window w(m_out);
  w.form->openFileName = [this](QWidget*, const QString&) { return m_key5; };
  w.form->trd_loadClick();
  const QString pdf = QString::fromStdString((m_dir / "chart.pdf").string());
  int previews = 0;
  w.form->runPrintPreview = [&](QPrintPreviewDialog& preview) {
    ++previews;
    // What the preview's print button does, to a PDF file.
    QPrinter* printer = preview.printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    emit preview.paintRequested(printer);
  };
  const int balloons = dtmf::tray_record().balloons;
  QTest::mousePress(w.ui().trd_prn, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseRelease(w.ui().trd_prn, Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(previews, 1);
  QFile file(pdf);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QCOMPARE(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 1);
  // A page with the chart drawn on it, not an empty one.
  QVERIFY(bytes.size() > 5000);
  QCOMPARE(jpegsIn(m_out), QStringList());
  QCOMPARE(dtmf::tray_record().balloons, balloons);
}

int main(int argc, char** argv) {
  g_privateMounts = dtmf::test::EnterPrivateMountNamespace();
  QApplication app(argc, argv);
  TestSnapshots test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_snapshots.moc"
