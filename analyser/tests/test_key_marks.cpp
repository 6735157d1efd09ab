// The keys of a whole loaded file on the waveform chart: after F3 each key is
// marked at its place and listed in the chart's tooltip; the titles stay as the
// file analysis set them; the marks are the keys of dtmf-report --timeline on
// the same file. Offscreen.
#include "ChartView.h"
#include "KeyMarks.h"
#include "Unit1.h"
#include "WavFixtures.h"
#include "ui_Unit1.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using dtmf::TForm1;
namespace fx = dtmf::testing;

namespace {

QString qpath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// Stereo 16-bit at 44100: the given tone pairs, 70 ms each, at the given times, silence elsewhere.
std::vector<std::int16_t> keys(double seconds, const std::vector<std::tuple<double, double, double>>& pairs) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * 44100) * 2, 0);
  for (const auto& [low, high, at] : pairs) {
    const auto tone = fx::tonePair(low, high, 44100, 3087, 2, 6000);
    std::copy(tone.begin(), tone.end(), v.begin() + static_cast<std::ptrdiff_t>(at * 44100) * 2);
  }
  return v;
}

}  // namespace

class KeyMarksTest : public QObject {
  Q_OBJECT

 private:
  fx::TempDir m_dir;
  std::unique_ptr<TForm1> m_form;
  QString m_next;

  // F3 with the open dialog answering file; waits for the marks.
  void load(const QString& file) {
    m_next = file;
    m_form->trd_loadClick();
    QVERIFY(m_form->keyMarks);
    QSignalSpy shown(m_form->keyMarks, &dtmf::KeyMarks::keysShown);
    QVERIFY(shown.wait(10000));
  }

  QString keyString() const {
    QString s;
    for (const auto& k : m_form->keyMarks->keys()) s += QChar::fromLatin1(k.key);
    return s;
  }

 private slots:
  void init() {
    m_form = std::make_unique<TForm1>();
    m_form->openFileName = [this](QWidget*, const QString&) { return m_next; };
    m_form->resize(900, 600);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
  }
  void cleanup() { m_form.reset(); }

  void marksEveryKeyOfTheFile() {
    fx::WavBuilder()
        .header()
        .fmt(2, 44100, 16)
        .data(keys(0.8, {{697, 1209, 0.1}, {770, 1336, 0.3}, {941, 1477, 0.5}}))
        .save(m_dir / "call.wav");
    m_next = qpath(m_dir / "call.wav");
    m_form->trd_loadClick();
    const QStringList chart1Titles = m_form->ui->Chart1->titleLines();
    const QStringList chTitles = m_form->ui->ch->titleLines();
    QSignalSpy shown(m_form->keyMarks, &dtmf::KeyMarks::keysShown);
    QVERIFY(shown.wait(10000));

    QCOMPARE(keyString(), QStringLiteral("15#"));
    const QString tip = m_form->ui->Chart1->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("Keys: 15#\n0.100 s  1  0.070 s  697/1209 Hz")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("\n0.500 s  #  0.070 s  941/1477 Hz")), qPrintable(tip));
    QCOMPARE(m_form->ui->Chart1->titleLines(), chart1Titles);
    QCOMPARE(m_form->ui->ch->titleLines(), chTitles);
    QCOMPARE(chart1Titles.value(0), QStringLiteral("File: call.wav / Fd [Hz]= 44100"));

    // The band of key 5 (0.300 to 0.370 s) is drawn where the waveform has those
    // values: X is the byte pair, 2 a frame in 16-bit stereo.
    dtmf::ChartView* chart = m_form->ui->Chart1;
    const QImage image = chart->renderToImage();
    const QRect plot = chart->plotRect();
    const int inside = qRound(chart->pixelOf(m_form->Series3, 0.335 * 44100 * 2, 0).x());
    const int between = qRound(chart->pixelOf(m_form->Series3, 0.220 * 44100 * 2, 0).x());
    // The strip along the plot's top over each key.
    auto orange = [&](int x) {
      const QColor c = image.pixelColor(x, plot.top() + 1);
      return c.red() > 200 && c.green() > 80 && c.blue() < 60;
    };
    if (!qEnvironmentVariableIsEmpty("DTMF_KEYMARKS_PNG")) image.save(qEnvironmentVariable("DTMF_KEYMARKS_PNG"));
    QVERIFY2(orange(inside), qPrintable(image.pixelColor(inside, plot.top() + 1).name()));
    QVERIFY(!orange(between));
  }

  void anotherFileReplacesTheMarks() {
    fx::WavBuilder().header().fmt(1, 8000, 16).data(std::vector<std::int16_t>(8000, 0)).save(m_dir / "quiet.wav");
    fx::WavBuilder().header().fmt(2, 44100, 16).data(keys(0.4, {{852, 1633, 0.1}})).save(m_dir / "c.wav");
    // Microsoft ADPCM: the file analysis reads it, the timeline cannot decode it.
    fx::WavBuilder adpcm;
    adpcm.header().raw("fmt ").u32(16).u16(2).u16(1).u32(8000).u32(4000).u16(256).u16(4).raw("data").u32(4).raw("abcd");
    adpcm.save(m_dir / "adpcm.wav");

    load(qpath(m_dir / "c.wav"));
    QCOMPARE(keyString(), QStringLiteral("c"));
    load(qpath(m_dir / "quiet.wav"));
    QCOMPARE(keyString(), QString());
    QCOMPARE(m_form->ui->Chart1->toolTip(), QStringLiteral("Keys: none"));
    load(qpath(m_dir / "adpcm.wav"));
    QVERIFY2(m_form->ui->Chart1->toolTip().startsWith(QStringLiteral("Keys: none (cannot decode: format tag 2")),
             qPrintable(m_form->ui->Chart1->toolTip()));

    // A second load while the first search runs: only the second file's keys arrive.
    m_next = qpath(m_dir / "c.wav");
    m_form->trd_loadClick();
    load(qpath(m_dir / "quiet.wav"));
    QTest::qWait(200);
    QCOMPARE(keyString(), QString());
  }

  // The window's marks and the command's timeline (all channels mixed, its
  // default) agree on every key and every figure the timeline prints.
  void marksAreTheTimelineOfTheCommand_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("keys");
    const auto track = [](std::uint32_t rate, double seconds,
                          const std::vector<std::tuple<double, double, double>>& pairs) {
      std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * rate), 0);
      for (const auto& [low, high, at] : pairs) {
        const auto tone = fx::tonePair(low, high, rate, static_cast<std::size_t>(0.070 * rate), 1, 6000);
        std::copy(tone.begin(), tone.end(), v.begin() + static_cast<std::ptrdiff_t>(at * rate));
      }
      return v;
    };
    // Keys on both sides of a stereo call, one at the same time on both.
    const auto left = track(44100, 1.2, {{697, 1209, 0.1}, {852, 1336, 0.5}, {941, 1633, 0.9}});
    const auto right = track(44100, 1.2, {{770, 1477, 0.3}, {852, 1336, 0.5}, {697, 1633, 0.7}});
    std::vector<std::int16_t> stereo;
    for (std::size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});
    fx::WavBuilder().header().fmt(2, 44100, 16).data(stereo).save(m_dir / "call.wav");
    // Three channels (mixed by thirds) at 22050 Hz.
    const auto first = track(22050, 0.8, {{941, 1209, 0.1}, {770, 1209, 0.5}});
    const auto second = track(22050, 0.8, {{941, 1477, 0.3}});
    const auto third = track(22050, 0.8, {{852, 1477, 0.2}});
    std::vector<std::int16_t> three;
    for (std::size_t i = 0; i < first.size(); ++i) three.insert(three.end(), {first[i], second[i], third[i]});
    fx::WavBuilder().header().fmt(3, 22050, 16).data(three).save(m_dir / "three.wav");
    fx::WavBuilder()
        .header()
        .fmt(1, 8000, 16)
        .data(track(8000, 0.6, {{697, 1336, 0.1}, {941, 1336, 0.3}}))
        .save(m_dir / "phone.wav");

    QTest::newRow("stereo 44100") << qpath(m_dir / "call.wav") << QStringLiteral("168ad");
    QTest::newRow("three channels 22050") << qpath(m_dir / "three.wav") << QStringLiteral("*9#4");
    QTest::newRow("mono 8000") << qpath(m_dir / "phone.wav") << QStringLiteral("20");
  }
  void marksAreTheTimelineOfTheCommand() {
    QFETCH(QString, file);
    QFETCH(QString, keys);
    load(file);
    QCOMPARE(keyString(), keys);

    QProcess command;
    command.start(QString::fromUtf8(DTMF_REPORT_BIN),
                  {QStringLiteral("--timeline"), QStringLiteral("--format=csv"), file});
    QVERIFY(command.waitForFinished(30000));
    QCOMPARE(command.exitCode(), 0);
    QStringList rows = QString::fromUtf8(command.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!rows.isEmpty());
    rows.removeFirst();  // the header row

    QStringList marks;
    for (const auto& k : m_form->keyMarks->keys())
      marks << QString::asprintf("%s,%.3f,%.3f,%c,%.1f,%.1f,%.1f,%.1f", qPrintable(file), k.startSeconds,
                                 k.durationSeconds, k.key, k.lowHz, k.highHz, k.lowDbfs, k.highDbfs);
    QCOMPARE(marks, rows);
  }

  void closingWhileSearchingIsSafe() {
    fx::WavBuilder().header().fmt(2, 44100, 16).data(keys(60.0, {{697, 1209, 59.0}})).save(m_dir / "long.wav");
    m_next = qpath(m_dir / "long.wav");
    m_form->trd_loadClick();
    QCoreApplication::processEvents();  // the search starts
    m_form.reset();                     // the window goes while the keys are being found
  }
};

QTEST_MAIN(KeyMarksTest)
#include "test_key_marks.moc"
