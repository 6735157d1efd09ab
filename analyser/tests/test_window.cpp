// Tests of the analyser window: layout, menu, file analysis, display
// settings, keys, moving and maximising, chart labels and marks, manifest,
// output folder and closing. Offscreen; the modal boxes are answered through
// the window's seams.
#include "ChartView.h"
#include "FileAnalysis.h"
#include "OutputFolder.h"
#include "SpinEdit.h"
#include "ToolImage.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "manifest.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef DTMF_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

using dtmf::ChartSeries;
using dtmf::ChartView;
using dtmf::TForm1;
namespace fx = dtmf::testing;

namespace {

// A key-5 tone pair (770 Hz and 1336 Hz) as 16-bit PCM at 44100.
std::vector<std::int16_t> key5(int channels, std::size_t frames = 4410, std::uint32_t rate = 44100) {
  return fx::tonePair(770, 1336, rate, frames, channels);
}

QString qpath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// The window, shown and active, with its boxes answered by the test.
struct Window {
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
  QString nextFile;      // answer of the open dialog
  int dialogs = 0;       // times the open dialog was shown
  QString inputAnswer;   // answer of the input box
  QStringList messages;  // caption + "|" + text of each message box

  Window() {
    form->openFileName = [this](QWidget*, const QString& filter) {
      ++dialogs;
      if (filter != QStringLiteral("wav (*.wav);;все (*)")) qWarning("unexpected filter %s", qPrintable(filter));
      return nextFile;
    };
    form->inputBox = [this](const QString&, const QString&, const QString&) { return inputAnswer; };
    form->showMessage = [this](const QString& caption, const QString& text) { messages << caption + u'|' + text; };
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) qWarning("window not active");
  }
  Ui::TForm1& ui() { return *form->ui; }
  ChartView* ch() { return form->ui->ch; }
  void load(const QString& file) {
    nextFile = file;
    form->trd_loadClick();
  }
  // A key pressed with the focus where it is now.
  void key(int k) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form.get(), static_cast<Qt::Key>(k), Qt::NoModifier);
  }
};

std::vector<double> ys(const ChartSeries& s) {
  std::vector<double> v(s.count());
  for (size_t i = 0; i < v.size(); ++i) v[i] = s.y(i);
  return v;
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void controlsStandWhereDesigned_data();
  void controlsStandWhereDesigned();
  void cursorsOfTheControls_data();
  void cursorsOfTheControls();
  void rightAnchoredControlsFollowTheEdge();
  void fftcShowsItsLargestValue();
  void popupMenuItemsAndShortcuts();
  void fileAnalysis_data();
  void fileAnalysis();
  void cancelledOrLateLoadChangesNothing();
  void loadOfAFifoOrAFolderReturnsAtOnce();
  void loadedFileMappedWhileShown();
  void fftcTypedDigitByDigit();
  void smoothingAndSeriesType();
  void f3OpensTheDialogFromAnyControl();
  void zoomAndScrollKeys_data();
  void zoomAndScrollKeys();
  void plusTypedIntoDpAlsoZooms();
  void escTwiceRestoresSizeAndPlace();
  void dragByTitleBar_data();
  void dragByTitleBar();
  void dragFollowsThePlaceThePointerReports();
  void edgesResizeTheWindow_data();
  void edgesResizeTheWindow();
  void toolImagePressEffect();
  void crosshairFollowsThePointer();
  void labelsMarksAndInformationBox_data();
  void labelsMarksAndInformationBox();
  void labelAndMarkLists();
  void noTaskbarButton();
  void manifestLines();
  void outputFolder();
  void filesOfAnInstalledCopy_data();
  void filesOfAnInstalledCopy();
  void closeOrder();

 private:
  fx::TempDir m_dir;
  QString m_key5;
};

void TestWindow::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  m_key5 = qpath(m_dir / "key5.wav");
  fx::WavBuilder().header().fmt(2, 44100, 16).data(key5(2)).save(m_dir / "key5.wav");
}

// --- layout ---

void TestWindow::controlsStandWhereDesigned_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("text");
  QTest::newRow("trd_load") << "trd_load" << QRect(8, 9, 16, 16) << "LOAD + FFT"
                            << "";
  QTest::newRow("Image2") << "Image2" << QRect(31, 9, 16, 16) << "Decode realtime FFT"
                          << "";
  QTest::newRow("trd_play") << "trd_play" << QRect(54, 9, 16, 16) << "Play DTMF"
                            << "";
  QTest::newRow("dp") << "dp" << QRect(80, 7, 220, 19) << "DTMF string VALUE"
                      << "1234567890*#abcd";
  QTest::newRow("fftc") << "fftc" << QRect(305, 7, 45, 19) << "К-во точек БПФ"
                        << "2048";
  QTest::newRow("kf") << "kf" << QRect(354, 7, 41, 19) << "Cглаживание"
                      << "";
  QTest::newRow("typs") << "typs" << QRect(403, 8, 30, 17) << "Изменить тип серии"
                        << "S";
  QTest::newRow("rg1") << "rg1" << QRect(435, 8, 30, 17) << ""
                       << "T";
  QTest::newRow("rg2") << "rg2" << QRect(467, 8, 30, 17) << ""
                       << "M";
  QTest::newRow("rg3") << "rg3" << QRect(500, 8, 30, 17) << ""
                       << "R";
  QTest::newRow("trd_sav") << "trd_sav" << QRect(534, 9, 16, 16) << "Save FFT"
                           << "";
  QTest::newRow("trd_prn") << "trd_prn" << QRect(556, 9, 16, 16) << "Print FFT"
                           << "";
  QTest::newRow("_cls") << "_cls" << QRect(565, 3, 12, 12) << "Cвернуть"
                        << "";
  QTest::newRow("help") << "help" << QRect(550, 3, 12, 12) << "About"
                        << "";
  QTest::newRow("bg") << "bg" << QRect(0, 0, 581, 19) << ""
                      << " DTMF + FFT";
  QTest::newRow("Chart1") << "Chart1" << QRect(0, 0, 581, 150) << ""
                          << "";
  QTest::newRow("Panel3") << "Panel3" << QRect(0, 317, 581, 32) << ""
                          << "";
}

void TestWindow::controlsStandWhereDesigned() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, hint);
  QFETCH(QString, text);
  Window w;
  QCOMPARE(w.form->size(), QSize(581, 349));
  QCOMPARE(w.form->windowTitle(), QStringLiteral("  DTMF - FFT"));
  QVERIFY(w.form->windowFlags() & Qt::FramelessWindowHint);
  auto* widget = w.form->findChild<QWidget*>(name);
  QVERIFY(widget);
  if (name == "dp" || name == "fftc") {
    // fftc widens to the left into dp as far as its largest value needs.
    const int grown = w.ui().fftc->width() - 45;
    QVERIFY(grown >= 0);
    QCOMPARE(widget->geometry(),
             name == "dp" ? geometry.adjusted(0, 0, -grown, 0) : geometry.adjusted(-grown, 0, 0, 0));
  } else {
    QCOMPARE(widget->geometry(), geometry);
  }
  QCOMPARE(widget->toolTip(), hint);
  if (auto* label = qobject_cast<QLabel*>(widget); label && !qobject_cast<dtmf::ToolImage*>(widget))
    QCOMPARE(label->text(), text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->text(), text);
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QCOMPARE(box->text(), text);
    QCOMPARE(box->isChecked(), name == "typs");
    QCOMPARE(box->isEnabled(), name != "rg3");
  }
  if (auto* spin = qobject_cast<dtmf::SpinEdit*>(widget); spin && !text.isEmpty()) QCOMPARE(spin->text(), text);
  if (auto* image = qobject_cast<dtmf::ToolImage*>(widget)) {
    QVERIFY(!image->pixmap().isNull());
    QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
  }
}

void TestWindow::cursorsOfTheControls_data() {
  QTest::addColumn<QString>("name");  // "Splitter1": its handle between the charts
  QTest::addColumn<int>("shape");
  QTest::newRow("Chart1: the default") << "Chart1" << int(Qt::ArrowCursor);
  QTest::newRow("Chart1 label") << "Label1" << int(Qt::ArrowCursor);
  QTest::newRow("ch: cross") << "ch" << int(Qt::CrossCursor);
  QTest::newRow("splitter handle") << "Splitter1" << int(Qt::SplitVCursor);
  QTest::newRow("_cls: hand") << "_cls" << int(Qt::PointingHandCursor);
  QTest::newRow("help: help") << "help" << int(Qt::WhatsThisCursor);
  QTest::newRow("Image2: hand") << "Image2" << int(Qt::PointingHandCursor);
}

void TestWindow::cursorsOfTheControls() {
  QFETCH(QString, name);
  QFETCH(int, shape);
  Window w;
  QWidget* widget = name == "Splitter1" ? w.ui().Splitter1->handle(1) : w.form->findChild<QWidget*>(name);
  QVERIFY(widget);
  QCOMPARE(int(widget->cursor().shape()), shape);
}

void TestWindow::rightAnchoredControlsFollowTheEdge() {
  Window w;
  w.form->resize(681, 449);
  QTRY_COMPARE(w.ui().Panel3->width(), 681);
  const int grown = w.ui().fftc->width() - 45;
  QCOMPARE(w.ui().dp->geometry(), QRect(80, 7, 320 - grown, 19));
  QCOMPARE(w.ui().fftc->pos(), QPoint(405 - grown, 7));
  QCOMPARE(w.ui().trd_prn->pos(), QPoint(656, 9));
  QCOMPARE(w.ui().trd_load->pos(), QPoint(8, 9));
  QCOMPARE(w.ui()._cls->pos(), QPoint(665, 3));
  QCOMPARE(w.ui().Chart1->height(), 150);  // the spectrum takes the new height
  QCOMPARE(w.ui().Panel3->y(), 449 - 32);
}

// The largest transform size shows whole, not scrolled to its last digits.
void TestWindow::fftcShowsItsLargestValue() {
  Window w;
  w.ui().fftc->setValue(16384);
  QCOMPARE(w.ui().fftc->text(), QStringLiteral("16384"));
  auto* edit = w.ui().fftc->findChild<QLineEdit*>();
  QVERIFY(edit);
  QTRY_VERIFY(edit->width() > 0);
  // The line edit's text area (less its 2-pixel inner margins) holds the text.
  QVERIFY2(edit->contentsRect().width() - 4 >= edit->fontMetrics().horizontalAdvance(QStringLiteral("16384")),
           qPrintable(QString::number(edit->contentsRect().width())));
}

void TestWindow::popupMenuItemsAndShortcuts() {
  Window w;
  const QList<QAction*> actions = w.form->pm1->actions();
  const QStringList expected = {"N2|Развернуть экран|Esc",
                                "N6|-|",
                                "N1|Cохранить в файл|F2",
                                "N3|Загрузить файл|F3",
                                "N4|БПФ|F4",
                                "gen|Генерация DTMF|F5",
                                "N7|Видеозапись спектра|F9",
                                "N5|-|",
                                "About1|About|",
                                "N8|-|",
                                "Exit1|Exit|"};
  QStringList got;
  for (QAction* a : actions)
    got << a->objectName() + u'|' + (a->isSeparator() ? QStringLiteral("-") : a->text()) + u'|' +
               a->shortcut().toString();
  QCOMPARE(got, expected);
  // Menu items run the window's commands.
  w.nextFile.clear();
  w.form->N3->trigger();
  QCOMPARE(w.dialogs, 1);
  w.form->N2->trigger();
  QVERIFY(w.form->maximized);
}

// --- file analysis ---

void TestWindow::fileAnalysis_data() {
  QTest::addColumn<QByteArray>("file");  // bytes of the file
  QTest::addColumn<QString>("title");    // title line 0 of Chart1 after "File: x.wav / "
  QTest::addColumn<int>("pairs");        // points of Series3 and Series4
  QTest::addColumn<int>("bins");         // points of spec_bins (before smoothing) = of Series2
  QTest::addColumn<QString>("key");      // decided key; empty: no decision, title of ch unchanged

  auto bytes = [](const fx::WavBuilder& b) { return QByteArray::fromStdString(b.bytes()); };
  QTest::newRow("stereo key 5") << bytes(fx::WavBuilder().header().fmt(2, 44100, 16).data(key5(2))) << "Fd [Hz]= 44100"
                                << 8820 << 1024 << "5";
  QTest::newRow("mono key 5: tones at double frequency")
      << bytes(fx::WavBuilder().header().fmt(1, 44100, 16).data(key5(1))) << "Fd [Hz]= 44100" << 4410 << 1024 << "not";
  std::vector<std::int16_t> late(2 * 2048, 0);
  const auto tone = key5(2);
  late.insert(late.end(), tone.begin(), tone.end());
  QTest::newRow("key after the analysed values") << bytes(fx::WavBuilder().header().fmt(2, 44100, 16).data(late))
                                                 << "Fd [Hz]= 44100" << int(late.size()) << 1024 << "not";
  QTest::newRow("1000 pairs: 512 values analysed")
      << bytes(fx::WavBuilder().header().fmt(2, 44100, 16).data(key5(2, 500))) << "Fd [Hz]= 44100" << 1000 << 256
      << "not";
  QTest::newRow("96000 Hz read as 16 bits")
      << bytes(fx::WavBuilder().header().fmt(2, 96000, 16).data(key5(2, 4410, 96000))) << "Fd [Hz]= 30464" << 8820
      << 1024 << "not";
  QTest::newRow("not a WAV file") << QByteArray("just some text, not RIFF at all") << "Fd [Hz]= 0" << 0 << 0 << "";
  QTest::newRow("data chunk before format")
      << bytes(fx::WavBuilder().header().data(key5(2, 100)).fmt(2, 44100, 16)) << "Fd [Hz]= 0" << 0 << 0 << "";
}

void TestWindow::fileAnalysis() {
  QFETCH(QByteArray, file);
  QFETCH(QString, title);
  QFETCH(int, pairs);
  QFETCH(int, bins);
  QFETCH(QString, key);

  const QString name = qpath(m_dir / "case.wav");
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(file);
  f.close();

  // Mapped and shown in place, or read into memory: the same result.
  QImage drawnInPlace;
  for (const bool inPlace : {true, false}) {
    Window w;
    w.form->mapWavFiles = inPlace;
    w.ui().ch->setTitleLine(0, "earlier report");
    // Left-overs of a live block and a bar display go.
    w.form->Series5->add(3);
    w.form->Series6->add(4);
    w.ui().typs->click();
    w.load(name);

    QCOMPARE(w.ui().Chart1->titleLine(0), "File: case.wav / " + title);
    QCOMPARE(int(w.form->Series3->count()), pairs);
    QCOMPARE(int(w.form->Series4->count()), pairs);
    QCOMPARE(int(w.form->Series2->count()), bins);
    QCOMPARE(int(w.form->Series1->count()), bins);
    QCOMPARE(int(w.form->spec_hz->count()), bins);
    QCOMPARE(w.form->Series5->count(), size_t(0));
    QCOMPARE(w.form->Series6->count(), size_t(0));
    QVERIFY(w.form->Series2->isActive());
    QVERIFY(!w.form->Series1->isActive());
    QVERIFY(!w.ui().typs->isChecked());

    // Every byte pair: first byte to Series3, second to Series4, as signed values.
    const auto* data = reinterpret_cast<const std::int8_t*>(file.constData());
    const int offset = int(file.size()) - 2 * pairs;  // the data chunk ends the file here
    for (int i = 0; i < pairs; i += std::max(1, pairs / 97)) {
      QCOMPARE(w.form->Series3->y(size_t(i)), double(data[offset + 2 * i]));
      QCOMPARE(w.form->Series4->y(size_t(i)), double(data[offset + 2 * i + 1]));
      QCOMPARE(w.form->Series4->x(size_t(i)), double(i));
    }
    QCOMPARE(w.form->Series4->isView(), inPlace && pairs > 0);
    const QImage drawn = w.form->grab().toImage();
    if (inPlace)
      drawnInPlace = drawn;
    else
      QCOMPARE(drawn, drawnInPlace);

    if (key.isEmpty()) {
      QCOMPARE(w.ui().ch->titleLine(0), QStringLiteral("earlier report"));
      continue;
    }
    // The same report as the command-line tool gives for these bytes.
    dtmf::Series specBins, specHz;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.constData()) + offset, size_t(2 * pairs));
    const auto rate = title.section(u' ', -1).toUShort();
    const auto expected = dtmf::AnalyseFileBytes(bytes, rate, 2048, TForm1::numberFormat(), specBins, specHz);
    QVERIFY(expected);
    QCOMPARE(w.form->dtmf_key, key);
    const QString report = w.ui().ch->titleLine(0);
    QVERIFY2(report.startsWith("DTMF(" + key + "):  A1= "), qPrintable(report));
    QCOMPARE(report.section(u'[', 0, 0), QString::fromStdString(expected->report).section(u'[', 0, 0));
    // Frequencies by the bin rule at the file's (16-bit) rate.
    QCOMPARE(w.form->spec_hz->x(1), double(rate) / bins);
    if (key == "5") {
      QVERIFY2(report.contains(QRegularExpression(R"(\[(76\d|77\d|78\d)(\.\d+)? Hz\])")), qPrintable(report));
      QVERIFY2(report.contains(QRegularExpression(R"(\[13[1-5]\d(\.\d+)? Hz\])")), qPrintable(report));
    }
  }
}

// F3 on a FIFO without a writer, or on a folder: the window is never held;
// the charts empty and the title names the file at rate 0.
void TestWindow::loadOfAFifoOrAFolderReturnsAtOnce() {
  const std::filesystem::path fifo = m_dir / "fifo.wav";
  QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable done;
  bool loaded = false, released = false;
  // Should the reader wait for a writer, a writer's open lets it go.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return loaded; })) {
      released = true;
      ::close(::open(fifo.c_str(), O_WRONLY));
    }
  });
  Window w;
  w.load(m_key5);
  w.load(qpath(fifo));
  {
    std::lock_guard lock(mutex);
    loaded = true;
  }
  done.notify_one();
  watchdog.join();
  QVERIFY(!released);
  QCOMPARE(w.ui().Chart1->titleLine(0), QStringLiteral("File: fifo.wav / Fd [Hz]= 0"));
  QCOMPARE(w.form->Series4->count(), size_t(0));
  w.load(qpath(m_dir.path()));
  QCOMPARE(w.form->Series4->count(), size_t(0));
  std::filesystem::remove(fifo);
}

void TestWindow::cancelledOrLateLoadChangesNothing() {
  Window w;
  w.load(m_key5);
  const auto before = ys(*w.form->Series2);
  const QString title = w.ui().Chart1->titleLine(0);
  const QString report = w.ui().ch->titleLine(0);
  w.ui().kf->setValue(0.5);
  const auto smoothed = ys(*w.form->Series2);
  QVERIFY(smoothed != before);

  w.load(QString());  // cancelled
  QCOMPARE(w.dialogs, 2);
  QCOMPARE(ys(*w.form->Series2), smoothed);
  QCOMPARE(w.form->Series4->count(), size_t(8820));
  QCOMPARE(w.ui().Chart1->titleLine(0), title);
  QCOMPARE(w.ui().ch->titleLine(0), report);
}

// A loaded file stays mapped while its waveform is shown, and only then.
void TestWindow::loadedFileMappedWhileShown() {
  const auto mapped = [](const QString& file) {
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) qFatal("no /proc/self/maps");
    return QString::fromLocal8Bit(maps.readAll()).contains(" " + file + "\n");
  };
  const QString other = qpath(m_dir / "other.wav");
  fx::WavBuilder().header().fmt(2, 44100, 16).data(key5(2, 2000)).save(m_dir / "other.wav");
  const QString text = qpath(m_dir / "text.wav");
  fx::WavBuilder().raw("not a WAV file at all").save(m_dir / "text.wav");

  auto w = std::make_unique<Window>();
  w->load(m_key5);
  QVERIFY(mapped(m_key5));
  w->load(QString());  // cancelled: still shown
  QVERIFY(mapped(m_key5));
  w->load(other);  // replaced
  QVERIFY(!mapped(m_key5));
  QVERIFY(mapped(other));
  QCOMPARE(w->form->Series4->count(), size_t(4000));
  w->load(text);  // cleared, nothing to show
  QVERIFY(!mapped(other));
  QVERIFY(!mapped(text));
  w->load(other);
  w->form->Series4->setLabel(7, "mark");  // marks keep the file shown in place
  QVERIFY(mapped(other));
  w.reset();  // the window goes with its series
  QVERIFY(!mapped(other));
}

// --- display settings ---

void TestWindow::fftcTypedDigitByDigit() {
  Window w;
  w.ui().fftc->setFocus();
  QTRY_VERIFY(w.ui().fftc->hasFocus());
  w.ui().fftc->selectAll();
  QList<int> seen;
  connect(w.ui().fftc, &dtmf::SpinEdit::changed, w.form.get(), [&] { seen << w.form->fft_points; });
  QTest::keyClicks(QApplication::focusWidget(), "4096");
  QCOMPARE(seen, (QList<int>{4, 40, 409, 4096}));
  // Only the value at the next analysis counts: 4096 values of a long file.
  const auto path = m_dir / "long.wav";
  fx::WavBuilder().header().fmt(2, 44100, 16).data(key5(2, 10000)).save(path);
  w.load(qpath(path));
  QCOMPARE(w.form->Series2->count(), size_t(2048));
  // Unreadable text reads as the minimum; leaving the edit brings the value into range.
  w.ui().fftc->findChild<QLineEdit*>()->setText("");
  QCOMPARE(w.form->fft_points, 32);
  w.ui().fftc->findChild<QLineEdit*>()->setText("99999999999");  // beyond any transform size
  QCOMPARE(w.form->fft_points, 32);
  w.ui().fftc->findChild<QLineEdit*>()->setText("99999");
  QCOMPARE(w.form->fft_points, 99999);
  w.ui().ch->setFocus();
  QTRY_COMPARE(w.form->fft_points, 16384);
}

void TestWindow::smoothingAndSeriesType() {
  Window w;
  // Before any file: nothing to show.
  w.ui().kf->setValue(0.3);
  QCOMPARE(w.form->Series2->count(), size_t(0));
  QCOMPARE(w.form->Series1->count(), size_t(0));

  w.ui().kf->setValue(0);
  w.load(m_key5);
  std::vector<double> raw(w.form->spec_hz->count());
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = w.form->spec_hz->y(i);
  QCOMPARE(ys(*w.form->Series2), raw);  // factor 0: unsmoothed
  QCOMPARE(w.form->Series2->x(10), w.form->spec_hz->x(10));
  QCOMPARE(w.form->Series2->color(), QColor(105, 9, 223));
  QCOMPARE(w.form->Series1->color(), QColor(105, 9, 223));

  w.ui().kf->setValue(0.9);
  const auto smooth = ys(*w.form->Series2);
  // Lower peaks.
  QVERIFY(*std::max_element(smooth.begin(), smooth.end() - 100) < *std::max_element(raw.begin(), raw.end() - 100));
  // Each point carries 0.9 of the smoothed one before it.
  for (size_t k = 1; k < smooth.size(); k += 97) QVERIFY(qAbs(smooth[k] - (0.1 * raw[k] + 0.9 * smooth[k - 1])) < 1e-9);

  // Bar display; a change of kf or a new analysis shows the line again.
  w.ui().typs->click();
  QVERIFY(w.form->Series1->isActive() && !w.form->Series2->isActive());
  w.ui().kf->setValue(0.2);
  QVERIFY(!w.form->Series1->isActive() && w.form->Series2->isActive());
  QVERIFY(!w.ui().typs->isChecked());
  w.ui().typs->click();
  w.ui().typs->click();
  QVERIFY(w.form->Series1->isActive());
  w.load(m_key5);
  QVERIFY(!w.form->Series1->isActive() && w.form->Series2->isActive());
  // An unreadable factor reads 0.
  w.ui().kf->findChild<QLineEdit*>()->setText("-");
  QCOMPARE(ys(*w.form->Series2), raw);
}

// --- keys ---

void TestWindow::f3OpensTheDialogFromAnyControl() {
  Window w;
  w.nextFile.clear();
  int expected = 0;
  for (QWidget* control : std::initializer_list<QWidget*>{w.ui().ch, w.ui().dp, w.ui().fftc, w.ui().kf, w.ui().typs,
                                                          w.ui().rg1, w.ui().Chart1}) {
    control->setFocus();
    QTRY_VERIFY2(control->hasFocus(), qPrintable(control->objectName()));
    w.key(Qt::Key_F3);
    QVERIFY2(w.dialogs == ++expected, qPrintable(control->objectName()));
  }
}

void TestWindow::zoomAndScrollKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<double>("dxMin");  // change of the bottom axis limits, in spans
  QTest::addColumn<double>("dxMax");
  QTest::addColumn<double>("dyMin");  // change of the left axis limits, in spans
  QTest::addColumn<double>("dyMax");
  QTest::newRow("plus zooms in") << int(Qt::Key_Plus) << 0.2 << -0.2 << 0.2 << -0.2;
  QTest::newRow("main-keyboard plus key") << int(Qt::Key_Equal) << 0.2 << -0.2 << 0.2 << -0.2;
  QTest::newRow("minus zooms out") << int(Qt::Key_Minus) << -0.2 << 0.2 << -0.2 << 0.2;
  QTest::newRow("right") << int(Qt::Key_Right) << 0.05 << 0.05 << 0.0 << 0.0;
  QTest::newRow("left") << int(Qt::Key_Left) << -0.05 << -0.05 << 0.0 << 0.0;
  QTest::newRow("up") << int(Qt::Key_Up) << 0.0 << 0.0 << 0.05 << 0.05;
  QTest::newRow("down") << int(Qt::Key_Down) << 0.0 << 0.0 << -0.05 << -0.05;
}

void TestWindow::zoomAndScrollKeys() {
  QFETCH(int, key);
  QFETCH(double, dxMin);
  QFETCH(double, dxMax);
  QFETCH(double, dyMin);
  QFETCH(double, dyMax);
  Window w;
  w.load(m_key5);
  // After activation the focus is on ch: the keys act at once.
  QTRY_VERIFY(w.ch()->hasFocus());
  const auto* bottom = w.ch()->bottomAxis();
  const auto* left = w.ch()->leftAxis();
  const double x0 = bottom->minimum(), x1 = bottom->maximum(), y0 = left->minimum(), y1 = left->maximum();
  const double sx = x1 - x0, sy = y1 - y0;
  w.key(key);
  QVERIFY(qAbs(bottom->minimum() - (x0 + dxMin * sx)) < 1e-9 * sx);
  QVERIFY(qAbs(bottom->maximum() - (x1 + dxMax * sx)) < 1e-9 * sx);
  QVERIFY(qAbs(left->minimum() - (y0 + dyMin * sy)) < 1e-9 * sy);
  QVERIFY(qAbs(left->maximum() - (y1 + dyMax * sy)) < 1e-9 * sy);
  // The top and right axes move with them.
  QVERIFY(qAbs(w.ch()->topAxis()->minimum() - bottom->minimum()) < 1e-9 * sx);
  QVERIFY(qAbs(w.ch()->rightAxis()->maximum() - left->maximum()) < 1e-9 * sy);
}

void TestWindow::plusTypedIntoDpAlsoZooms() {
  Window w;
  w.load(m_key5);
  const double span = w.ch()->bottomAxis()->maximum() - w.ch()->bottomAxis()->minimum();
  w.ui().dp->setFocus();
  QTRY_VERIFY(w.ui().dp->hasFocus());
  w.ui().dp->end(false);
  QTest::keyClick(w.ui().dp, Qt::Key_Plus, Qt::NoModifier);
  QCOMPARE(w.ui().dp->text(), QStringLiteral("1234567890*#abcd+"));
  const double zoomed = w.ch()->bottomAxis()->maximum() - w.ch()->bottomAxis()->minimum();
  QVERIFY(qAbs(zoomed - 0.6 * span) < 1e-9 * span);
  // Arrows move the caret and scroll ch.
  const double min = w.ch()->bottomAxis()->minimum();
  QTest::keyClick(w.ui().dp, Qt::Key_Left, Qt::NoModifier);
  QCOMPARE(w.ui().dp->cursorPosition(), 16);
  QVERIFY(qAbs(w.ch()->bottomAxis()->minimum() - (min - 0.05 * zoomed)) < 1e-9 * span);
}

void TestWindow::escTwiceRestoresSizeAndPlace() {
  Window w;
  w.form->setGeometry(100, 120, 600, 400);
  QTRY_COMPARE(w.form->geometry(), QRect(100, 120, 600, 400));
  w.key(Qt::Key_Escape);
  QVERIFY(w.form->maximized);
  // The window fills the screen's work area.
  QTRY_COMPARE(w.form->geometry(), w.form->screen()->availableGeometry());
  w.key(Qt::Key_Escape);
  QVERIFY(!w.form->maximized);
  QTRY_COMPARE(w.form->geometry(), QRect(100, 120, 600, 400));
  // Double-click on the title bar does the same.
  QTest::mouseDClick(w.ui().bg, Qt::LeftButton, {}, QPoint(100, 10));
  QVERIFY(w.form->maximized);
  QTRY_COMPARE(w.form->geometry(), w.form->screen()->availableGeometry());
  QTest::mouseDClick(w.ui().bg, Qt::LeftButton, {}, QPoint(100, 10));
  QTRY_COMPARE(w.form->geometry(), QRect(100, 120, 600, 400));
}

// --- moving by the title bar ---

void TestWindow::dragByTitleBar_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("maximised");
  QTest::addColumn<bool>("moves");
  QTest::newRow("left button") << int(Qt::LeftButton) << int(Qt::NoModifier) << false << true;
  QTest::newRow("with shift") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << false << false;
  QTest::newRow("with ctrl") << int(Qt::LeftButton) << int(Qt::ControlModifier) << false << false;
  QTest::newRow("right button") << int(Qt::RightButton) << int(Qt::NoModifier) << false << false;
  QTest::newRow("maximised") << int(Qt::LeftButton) << int(Qt::NoModifier) << true << false;
}

void TestWindow::dragByTitleBar() {
  QFETCH(int, button);
  QFETCH(int, modifiers);
  QFETCH(bool, maximised);
  QFETCH(bool, moves);
  Window w;
  w.form->move(200, 150);
  QTRY_COMPARE(w.form->pos(), QPoint(200, 150));
  if (maximised) {
    w.form->bgDblClick();
    QTRY_COMPARE(w.form->geometry(), w.form->screen()->availableGeometry());
  }
  const QPoint start = w.form->pos();
  QWidget* bg = w.ui().bg;
  const auto b = static_cast<Qt::MouseButton>(button);
  const auto m = static_cast<Qt::KeyboardModifiers>(modifiers);
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    QMouseEvent e(type, local, local, bg->mapToGlobal(local), b, held, m);
    QApplication::sendEvent(bg, &e);
  };
  send(QEvent::MouseButtonPress, QPoint(100, 10), b);
  send(QEvent::MouseMove, QPoint(130, 50), b);
  send(QEvent::MouseButtonRelease, QPoint(130, 50), Qt::NoButton);
  if (moves)
    QTRY_COMPARE(w.form->pos(), start + QPoint(30, 40));
  else
    QCOMPARE(w.form->pos(), start);
}

// Where the toolkit's record of the window's place is stale (a window manager
// that reports it late), the drag starts from the place the pointer events
// give, and the window does not jump.
void TestWindow::dragFollowsThePlaceThePointerReports() {
  Window w;
  w.form->move(200, 150);
  QTRY_COMPARE(w.form->pos(), QPoint(200, 150));
  const QPoint real(260, 210);  // where the window really is
  QWidget* bg = w.ui().bg;
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    QMouseEvent e(type, local, local, real + local, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(bg, &e);
  };
  send(QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(130, 50), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(130, 50), Qt::NoButton);
  QTRY_COMPARE(w.form->pos(), real + QPoint(30, 40));
}

void TestWindow::edgesResizeTheWindow_data() {
  QTest::addColumn<QString>("widget");  // the control under the pointer
  QTest::addColumn<QPoint>("at");       // where it is pressed, window pixels
  QTest::addColumn<QPoint>("drag");
  QTest::addColumn<QRect>("change");  // of the window's geometry: left, top, width, height
  QTest::newRow("right edge of the tool strip") << "Panel3" << QPoint(579, 330) << QPoint(40, 9) << QRect(0, 0, 40, 0);
  QTest::newRow("bottom right corner") << "Panel3" << QPoint(580, 348) << QPoint(30, 20) << QRect(0, 0, 30, 20);
  QTest::newRow("left edge of the spectrum") << "ch" << QPoint(1, 250) << QPoint(-25, 0) << QRect(-25, 0, 25, 0);
  QTest::newRow("top edge of the title bar") << "bg" << QPoint(300, 1) << QPoint(0, -15) << QRect(0, -15, 0, 15);
  QTest::newRow("inside: the title bar drags") << "bg" << QPoint(300, 10) << QPoint(20, 15) << QRect(20, 15, 0, 0);
}

// Without a window manager to hand the resize to, the window follows the pointer itself.
void TestWindow::edgesResizeTheWindow() {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) QSKIP("the window manager resizes here");
  QFETCH(QString, widget);
  QFETCH(QPoint, at);
  QFETCH(QPoint, drag);
  QFETCH(QRect, change);
  Window w;
  w.form->move(300, 200);
  QTRY_COMPARE(w.form->pos(), QPoint(300, 200));
  const QRect before = w.form->geometry();
  auto* target = w.form->findChild<QWidget*>(widget);
  const QPoint local = target->mapFrom(w.form.get(), at);
  auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, p, p, target->mapToGlobal(p), b, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  };
  send(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, local + drag, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, local + drag, Qt::LeftButton, Qt::NoButton);
  const QRect expected(before.left() + change.left(), before.top() + change.top(), before.width() + change.width(),
                       before.height() + change.height());
  QTRY_COMPARE(w.form->geometry(), expected);
}

void TestWindow::toolImagePressEffect() {
  Window w;
  w.nextFile.clear();
  dtmf::ToolImage* image = w.ui().trd_load;
  QTest::mousePress(image, Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(image->pos(), QPoint(8, 10));
  QCOMPARE(w.dialogs, 0);
  QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(8, 8));
  QCOMPARE(image->pos(), QPoint(8, 9));
  QCOMPARE(w.dialogs, 1);
  // The right button presses too, but does not click.
  QTest::mousePress(w.ui().trd_prn, Qt::RightButton, {}, QPoint(8, 8));
  QCOMPARE(w.ui().trd_prn->pos(), QPoint(556, 10));
  QTest::mouseRelease(w.ui().trd_prn, Qt::RightButton, {}, QPoint(8, 8));
  QCOMPARE(w.ui().trd_prn->pos(), QPoint(556, 9));
  // Where the context menu comes with the press (X11), the tool strip's menu
  // opens and takes the release: the image is back in place all the same,
  // press after press.
  dtmf::ToolImage* play = w.ui().trd_play;
  for (int round = 0; round < 3; ++round) {
    QTest::mousePress(play, Qt::RightButton, {}, QPoint(8, 8));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(8, 8), play->mapToGlobal(QPoint(8, 8)));
    QApplication::sendEvent(play, &menuEvent);
    QTRY_VERIFY(w.form->pm1->isVisible());
    w.form->pm1->close();
    QCOMPARE(play->pos(), QPoint(54, 9));
  }
  // A release that arrives after all moves nothing.
  QTest::mouseRelease(play, Qt::RightButton, {}, QPoint(8, 8));
  QCOMPARE(play->pos(), QPoint(54, 9));
}

// --- chart interaction ---

void TestWindow::crosshairFollowsThePointer() {
  Window w;
  w.load(m_key5);
  const QRgb silver = qRgb(192, 192, 192);
  auto silverAt = [&](int x) {
    const QImage image = w.ch()->renderToImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += (image.pixel(x, y) & 0xFFFFFF) == (silver & 0xFFFFFF);
    return n;
  };
  const int x = w.ch()->plotRect().left() + 50;
  QCOMPARE(silverAt(x), 0);  // no pointer yet
  w.form->chMouseMove(1, 40);
  QCOMPARE(w.form->mouse_x, 1);
  QCOMPARE(silverAt(1), 0);  // x 0 and 1 draw nothing
  w.form->chMouseMove(x, 60);
  QVERIFY(silverAt(x) > w.ch()->height() - 40);
  // The readout is the axes' text at the pointer.
  const QPointF v = w.ch()->valuesAt(w.form->Series2, QPointF(x, 60));
  QCOMPARE(w.form->cur_x_text, w.ch()->bottomAxis()->labelValue(v.x()));
  QCOMPARE(w.form->cur_y_text, w.ch()->leftAxis()->labelValue(v.y()));
  // The repaint of a move draws the texts of that move's position, not of the one before.
  QString drawnX, drawnY;
  connect(w.ch(), &ChartView::afterDraw, w.form.get(), [&] {
    drawnX = w.form->cur_x_text;
    drawnY = w.form->cur_y_text;
  });
  w.form->chMouseMove(x + 200, 30);
  const QPointF v2 = w.ch()->valuesAt(w.form->Series2, QPointF(x + 200, 30));
  QCOMPARE(drawnX, w.ch()->bottomAxis()->labelValue(v2.x()));
  QCOMPARE(drawnY, w.ch()->leftAxis()->labelValue(v2.y()));
}

void TestWindow::labelsMarksAndInformationBox_data() {
  QTest::addColumn<bool>("labels");  // "T" ticked
  QTest::addColumn<bool>("marks");   // "M" ticked
  QTest::addColumn<int>("labelCount");
  QTest::addColumn<int>("markCount");
  QTest::addColumn<int>("boxes");
  QTest::newRow("neither: information box") << false << false << 0 << 0 << 1;
  QTest::newRow("T: label only") << true << false << 1 << 0 << 0;
  QTest::newRow("M: mark, no box") << false << true << 0 << 1 << 0;
  QTest::newRow("T and M: label and mark") << true << true << 1 << 1 << 0;
}

void TestWindow::labelsMarksAndInformationBox() {
  QFETCH(bool, labels);
  QFETCH(bool, marks);
  QFETCH(int, labelCount);
  QFETCH(int, markCount);
  QFETCH(int, boxes);
  Window w;
  w.load(m_key5);
  w.inputAnswer = "peak";
  if (labels) w.ui().rg1->click();
  if (marks) w.ui().rg2->click();
  // A label from before goes unless T is ticked.
  w.form->lbl_list.push_back({"old", 1, 1});

  int clicked = -1;
  connect(w.ch(), &ChartView::clickSeries, w.form.get(),
          [&](ChartSeries*, int index, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { clicked = index; });
  size_t i = 18;  // near 775 Hz
  const QPoint p = w.ch()->pixelOf(w.form->Series2, w.form->Series2->x(i), w.form->Series2->y(i)).toPoint();
  QTest::mouseMove(w.ch(), p + QPoint(7, 7));  // the pointer may already rest at p
  QTest::mouseMove(w.ch(), p);
  QTRY_COMPARE(w.form->mouse_x, p.x());
  QTest::mousePress(w.ch(), Qt::LeftButton, {}, p);
  QTest::mouseRelease(w.ch(), Qt::LeftButton, {}, p);

  QVERIFY(clicked >= 0);
  i = size_t(clicked);
  QCOMPARE(int(w.form->lbl_list.size()), labelCount ? labelCount + 1 : 0);
  if (labelCount) {
    QCOMPARE(w.form->lbl_list.back().text, QStringLiteral("peak"));
    QCOMPARE(QPoint(w.form->lbl_list.back().x, w.form->lbl_list.back().y), p);
  }
  QCOMPARE(int(w.form->mark_list.size()), markCount);
  const QString x = QString::number(w.form->Series2->x(i), 'g', 15);
  const QString y = QString::number(w.form->Series2->y(i), 'g', 15);
  if (markCount) {
    QCOMPARE(w.form->mark_list[0].x_text, x);
    QCOMPARE(w.form->mark_list[0].val_text, "Val=" + QString::number(w.form->Series2->y(i), 'g', 7));
    QCOMPARE(QPoint(w.form->mark_list[0].x, w.form->mark_list[0].y), p);
  }
  QCOMPARE(w.messages.size(), boxes);
  if (boxes) QCOMPARE(w.messages[0], "Канал: |Частота: " + x + "\rЗначение: " + y);
}

void TestWindow::labelAndMarkLists() {
  Window w;
  w.load(m_key5);
  const QPoint empty(w.ch()->plotRect().right() - 20, w.ch()->plotRect().top() + 5);
  QTest::mouseMove(w.ch(), empty + QPoint(7, 7));
  QTest::mouseMove(w.ch(), empty);
  QTRY_COMPARE(w.form->mouse_x, empty.x());
  // T with the box cancelled: labels with empty text.
  w.inputAnswer.clear();
  w.ui().rg1->click();
  QTest::mouseClick(w.ch(), Qt::RightButton, {}, empty);
  QTest::mouseClick(w.ch(), Qt::LeftButton, {}, empty);
  QCOMPARE(w.form->lbl_list.size(), size_t(2));
  QCOMPARE(w.form->lbl_list[0].text, QString());
  // Clearing T keeps them; the next press removes them all.
  w.ui().rg1->click();
  QCOMPARE(w.form->lbl_list.size(), size_t(2));
  QTest::mouseClick(w.ch(), Qt::LeftButton, {}, empty);
  QCOMPARE(w.form->lbl_list.size(), size_t(0));
  // Clearing M empties the marks; ticking it keeps them.
  w.form->mark_list.push_back({"1", "Val=2", 3, 4});
  w.ui().rg2->click();
  QCOMPARE(w.form->mark_list.size(), size_t(1));
  w.ui().rg2->click();
  QCOMPARE(w.form->mark_list.size(), size_t(0));
  // Labels keep their screen place when the chart zooms.
  w.inputAnswer = "here";
  w.ui().rg1->click();
  QTest::mouseClick(w.ch(), Qt::LeftButton, {}, empty);
  w.ch()->setFocus();
  w.key(Qt::Key_Plus);
  QCOMPARE(QPoint(w.form->lbl_list[0].x, w.form->lbl_list[0].y), empty);
}

// --- start and end ---

// On X11 the shown window asks for no taskbar and no pager button (run under
// Xvfb by the analyser.window.x11 test; skipped elsewhere).
void TestWindow::noTaskbarButton() {
#ifdef DTMF_HAVE_XCB
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection())
    QSKIP("needs the X11 platform");
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  Window w;
  QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
  QList<xcb_atom_t> states;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, xcb_window_t(w.form->winId()), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
  QVERIFY(r);
  const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) states << first[i];
  std::free(r);
  QVERIFY(states.contains(atom("_NET_WM_STATE_SKIP_TASKBAR")));
  QVERIFY(states.contains(atom("_NET_WM_STATE_SKIP_PAGER")));
  QVERIFY(w.form->windowFlags() & Qt::FramelessWindowHint);
#else
  QSKIP("built without libxcb");
#endif
}

void TestWindow::manifestLines() {
  const QList<QByteArray> lines = dtmf::ManifestText("DTMF", "DTMF-FFT analizer for ZANTEKO").split('\n');
  QCOMPARE(lines.size(), 23);  // 22 lines, each ended by CR LF
  QVERIFY(lines.last().isEmpty());
  for (int i = 0; i < 22; ++i) QVERIFY(lines[i].endsWith('\r'));
  QCOMPARE(lines[0], QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + '\r');
  QCOMPARE(lines[4], QByteArray(R"(name="DTMF")") + '\r');
  QCOMPARE(lines[8], QByteArray("<description>DTMF-FFT analizer for ZANTEKO</description>\r"));
  QCOMPARE(lines[13], QByteArray(R"(name="Microsoft.Windows.Common-Controls")") + '\r');
  QCOMPARE(lines[16], QByteArray(R"(publicKeyToken="6595b64144ccf1df")") + '\r');
  QCOMPARE(lines[21], QByteArray("</assembly>\r"));

  // Rewritten at every start, next to the executable.
  const QString file = QCoreApplication::applicationFilePath() + ".manifest";
  QFile::remove(file);
  QVERIFY(dtmf::WriteManifest("DTMF", "DTMF-FFT analizer for ZANTEKO"));
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QCOMPARE(f.readAll(), dtmf::ManifestText("DTMF", "DTMF-FFT analizer for ZANTEKO"));
  f.seek(0);
  f.write("changed");
  f.close();
  QVERIFY(dtmf::WriteManifest("DTMF", "DTMF-FFT analizer for ZANTEKO"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), dtmf::ManifestText("DTMF", "DTMF-FFT analizer for ZANTEKO"));
  QFile::remove(file);
  // A link planted at the name is replaced; its target keeps its bytes.
  const QString target = qpath(m_dir / "manifest-target");
  const QString linked = qpath(m_dir / "linked.manifest");
  {
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("the link's target");
  }
  QVERIFY(QFile::link(target, linked));
  QVERIFY(dtmf::WriteManifestFile(linked, "DTMF", "d"));
  QVERIFY(!QFileInfo(linked).isSymLink());
  QFile t(target);
  QVERIFY(t.open(QIODevice::ReadOnly));
  QCOMPARE(t.readAll(), QByteArray("the link's target"));
  QFile l(linked);
  QVERIFY(l.open(QIODevice::ReadOnly));
  QCOMPARE(l.readAll(), dtmf::ManifestText("DTMF", "d"));
  QCOMPARE(QFileInfo(linked).dir().entryList({"linked.manifest.*"}, QDir::Files | QDir::Hidden).size(), 0);
  // A folder that cannot be written: reported, nothing thrown.
  QVERIFY(!dtmf::WriteManifestFile(qpath(m_dir / "key5.wav" / "x.manifest"), "DTMF", "d"));
}

void TestWindow::outputFolder() {
  Window w;
  QCOMPARE(w.form->out_dir, QCoreApplication::applicationDirPath() + "/out");
  QVERIFY(QFileInfo(w.form->out_dir).isDir());
  // Where the folder cannot be made (here a file stands in the way): the user's data folder.
  const QString fallback = dtmf::MakeOutputFolder(qpath(m_dir / "key5.wav"));
  QCOMPARE(fallback, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/out");
  QVERIFY(QFileInfo(fallback).isDir());
  QVERIFY(w.form->output_folder.exists());
  QCOMPARE(dtmf::OutputFolderMissingText(w.form->output_folder), QString());

  // Nowhere: the program's folder and the home folder both lie under a file.
  // No folder, and the message names both places with their reasons.
  const QByteArray home = qgetenv("HOME"), dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("HOME", QFile::encodeName(qpath(m_dir / "key5.wav" / "home")));
  qunsetenv("XDG_DATA_HOME");
  const dtmf::OutputFolder nowhere = dtmf::FindOutputFolder(qpath(m_dir / "key5.wav" / "build"));
  qputenv("HOME", home);
  if (dataHome.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", dataHome);
  QVERIFY(!nowhere.exists());
  QCOMPARE(nowhere.path, QString());
  QCOMPARE(nowhere.attempts.size(), 2);
  QCOMPARE(nowhere.attempts[0].folder, qpath(m_dir / "key5.wav" / "build" / "out"));
  QVERIFY(nowhere.attempts[1].folder.startsWith(qpath(m_dir / "key5.wav" / "home")));
  const QString text = dtmf::OutputFolderMissingText(nowhere);
  for (const auto& a : nowhere.attempts) {
    QVERIFY2(!a.reason.isEmpty(), qPrintable(a.folder));
    QVERIFY2(text.contains(a.folder + ": " + a.reason), qPrintable(text));
  }
  QVERIFY(!QFileInfo::exists(qpath(m_dir / "key5.wav" / "build")));
  QCOMPARE(dtmf::ManifestFileName(), QCoreApplication::applicationFilePath() + ".manifest");
}

// Where the manifest and "out" go for executables in various folders: beside
// a build or unpacked copy, in the user's data folder for an installed one
// (also when the folder could be written, as root can) or where nothing can be
// made beside it.
void TestWindow::filesOfAnInstalledCopy_data() {
  QTest::addColumn<QString>("exeDir");
  QTest::addColumn<bool>("beside");
  QTest::newRow("build tree") << qpath(m_dir / "build" / "analyser") << true;
  QTest::newRow("unpacked into a prefix's bin") << qpath(m_dir / "root" / "usr" / "bin") << false;
  QTest::newRow("user's own bin") << qpath(m_dir / "home" / ".local" / "bin") << false;
  QTest::newRow("under /usr") << QStringLiteral("/usr/lib/dtmf-test-not-made") << false;
  QTest::newRow("under /opt") << QStringLiteral("/opt/dtmf-test-not-made") << false;
  QTest::newRow("a file in the way") << qpath(m_dir / "key5.wav") << false;
}

void TestWindow::filesOfAnInstalledCopy() {
  QFETCH(QString, exeDir);
  QFETCH(bool, beside);
  const bool system = exeDir.startsWith(QLatin1String("/usr/")) || exeDir.startsWith(QLatin1String("/opt/"));
  if (!system) QDir().mkpath(exeDir);
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString out = dtmf::MakeOutputFolder(exeDir);
  const bool madeBeside = QFileInfo::exists(exeDir + "/out");
  if (system && QFileInfo::exists(exeDir)) QDir(exeDir).removeRecursively();  // a fault: leave no trace
  QCOMPARE(madeBeside, beside);
  QCOMPARE(out, (beside ? exeDir : data) + "/out");
  QVERIFY(QFileInfo(out).isDir());
  QCOMPARE(dtmf::ProgramFilesFolder(exeDir), beside ? exeDir : data);
}

void TestWindow::closeOrder() {
  Window w;
  w.load(m_key5);
  QSignalSpy closed(w.form.get(), &TForm1::formClosed);
  w.ui()._cls->click();
  QCOMPARE(closed.count(), 1);
  QVERIFY(w.form->closing);
  QVERIFY(!w.form->spec_hz && !w.form->spec_bins && !w.form->live_wave && !w.form->live_bins);
  QVERIFY(!w.form->isVisible());
  // No analysis after closing: the dialog still answers, nothing changes.
  const QString title = w.ui().Chart1->titleLine(0);
  w.form->trd_loadClick();
  QCOMPARE(w.dialogs, 2);
  QCOMPARE(w.ui().Chart1->titleLine(0), title);
  QCOMPARE(w.form->Series4->count(), size_t(8820));
  w.ui().kf->setValue(0.7);  // no work series left: nothing happens
  QCOMPARE(w.form->Series2->count(), size_t(1024));
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
