#include "Unit1.h"

#include "Anchors.h"
#include "ChartView.h"
#include "DTMF.h"
#include "KeyList.h"
#include "LocaleNumberFormat.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScreen>

#include <cmath>

namespace dtmf::decoder {
namespace {

const QColor kSeries2Colour(64, 0, 128);
const QColor kGradientStart(219, 219, 219);  // light grey

// The window's size and place as designed: client 725 x 197, centred.
constexpr int kDesignWidth = 725;
constexpr int kDesignHeight = 197;
constexpr int kPanelWidth = 230;

NumberFormat localeNumberFormat() {
  const QLocale locale;
  return dtmf::LocaleNumberFormat(locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString());
}

// A frequency as a whole number, rounded half away from zero.
QString wholeHz(double f) {
  return QString::number(static_cast<long long>(std::round(f)));
}

}  // namespace

TForm1::TForm1(QWidget* parent, CaptureEngine::SourceFactory input) : QWidget(parent), ui(new Ui::TForm1) {
  ui->setupUi(this);
  setWindowFlags(Qt::Tool);  // a sizeable tool window
  // The list of heard keys at the right edge; the window grows by its width.
  Memo2 = new KeyList(this);
  Memo2->setObjectName(QStringLiteral("Memo2"));
  Memo2->setFixedWidth(kDetectedListWidth);
  Memo2->setFocusPolicy(Qt::ClickFocus);
  Memo2->setMaximumBlockCount(kMaxKeyLines);
  Memo2->setToolTip(QStringLiteral("Each key heard once: key, start, duration"));
  ui->formLayout->addWidget(Memo2);
  const int width = kDesignWidth + kDetectedListWidth;
  resize(width, kDesignHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width / 2, kDesignHeight / 2));
  }
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));  // button face
  setPalette(palette);

  ChartView* chart = ui->Chart1;
  chart->setTitleLines({QStringLiteral("Cпектр сигнала")});  // a Latin C first
  chart->setLegendVisible(false);
  chart->setPanelGradient(kGradientStart, Qt::white);
  chart->setPlotColor(Qt::transparent);  // the back wall shows the gradient
  chart->setAnimatedZoom(false);
  chart->leftAxis()->setMinMax(-1, 100);
  chart->leftAxis()->setAutomatic(false);
  Series1 = chart->addSeries(SeriesKind::Bar, Qt::red);
  Series2 = chart->addSeries(SeriesKind::Line, kSeries2Colour);

  // The list's text ends above Edit1, so the newest key is never hidden under it.
  ui->Memo1->setBottomMargin(kDesignHeight - ui->Edit1->geometry().top() + 2);
  // A key held for hours would fill memory: the oldest lines give way.
  ui->Memo1->setMaximumBlockCount(kMaxKeyLines);
  // Memo1 fills Panel1; Edit1 keeps to its bottom edge over Memo1's lower part.
  m_anchors = new Anchors(this);
  const QSize panel(kPanelWidth, kDesignHeight);
  m_anchors->anchor(ui->Memo1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, panel);
  m_anchors->anchor(ui->Edit1, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge, panel);
  ui->Edit1->raise();

  DTMF1 = new TDTMF(this, std::move(input));
  DTMF1->setObjectName(QStringLiteral("DTMF1"));
  DTMF1->SetDTMF_volume(50);
  DTMF1->SetFFT_window(TDTMF::dB_0);
  connect(DTMF1, &TDTMF::Key, this, &TForm1::DTMF1Key);
  connect(DTMF1, &TDTMF::Spektra, this, &TForm1::DTMF1Spektra);
  connect(DTMF1, &TDTMF::InputLost, this, &TForm1::DTMF1InputLost);
  connect(DTMF1, &TDTMF::InputRestored, this, &TForm1::DTMF1InputRestored);
  connect(DTMF1, &TDTMF::KeyDetected, this, &TForm1::DTMF1KeyDetected);
  connect(ui->Edit1, &QLineEdit::returnPressed, this, &TForm1::Edit1KeyPress);
}

TForm1::~TForm1() {
  FormCloseQuery();  // a window destroyed without closing frees its component too
  delete ui;
}

QString TForm1::baseCaption() {
  return QStringLiteral(" Тестовый спектроанализатор. Декодер-кодер DTMF");
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();  // the window always closes
  emit formClosed();
}

void TForm1::FormActivate() {
  ui->Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::FormCloseQuery() {
  // A close query may come again (a cancelled session end): the component goes once.
  delete DTMF1;
  DTMF1 = nullptr;
}

void TForm1::Edit1KeyPress() {
  if (DTMF1) DTMF1->SetDTMF_keys(ui->Edit1->text());
}

void TForm1::DTMF1Spektra(TDTMF*, const TBarSeries& series) {
  try {
    Series1->clear();
    Series1->setColor(QColor::fromRgba(series.colour()));
    Series1->setTitle(QString::fromStdString(series.title()));
    Series1->reserve(series.count());
    for (std::size_t i = 0; i < series.count(); ++i) {
      const std::string& label = series.label(i);
      if (label.empty() && series.pointColour(i) == series.colour())
        Series1->addXY(series.x(i), series.y(i));
      else
        Series1->addXY(series.x(i), series.y(i), QString::fromStdString(label),
                       QColor::fromRgba(series.pointColour(i)));
    }
  } catch (...) {
    // The chart keeps what it showed.
  }
}

QString TForm1::keyLine(const QString& key, double a1, double a2, double f1, double f2) {
  const NumberFormat format = localeNumberFormat();
  return key + QStringLiteral(" - A1= ") + QString::fromStdString(FormatGrouped2(a1, format)) + QStringLiteral(" [") +
         wholeHz(f1) + QStringLiteral(" Hz]  ") + QStringLiteral("A2= ") +
         QString::fromStdString(FormatGrouped2(a2, format)) + QStringLiteral(" [") + wholeHz(f2) +
         QStringLiteral(" Hz]");
}

void TForm1::DTMF1Key(TDTMF*, const QString& key, double a1, double a2, double f1, double f2) {
  setWindowTitle(baseCaption() + QStringLiteral(" (") + key + QStringLiteral(")"));
  const QString line = keyLine(key, a1, a2, f1, f2);
  ui->Memo1->appendPlainText(line);
  ui->Chart1->setTitleLine(0, QStringLiteral("Декодирован ") + line);
}

// The caption and the chart's title say it until the next key.
void TForm1::DTMF1InputLost(TDTMF*) {
  setWindowTitle(baseCaption() + QStringLiteral(" (") + inputLostText() + QStringLiteral(")"));
  ui->Chart1->setTitleLine(0, inputLostText());
}

void TForm1::DTMF1InputRestored(TDTMF*) {
  setWindowTitle(baseCaption() + QStringLiteral(" (") + inputRestoredText() + QStringLiteral(")"));
  ui->Chart1->setTitleLine(0, inputRestoredText());
}

QString TForm1::detectedKeyLine(const DetectedKey& key) {
  return QString::asprintf("%c  %.3f s  %.3f s", key.key, key.startSeconds, key.durationSeconds);
}

void TForm1::DTMF1KeyDetected(TDTMF*, const DetectedKey& key) {
  Memo2->appendPlainText(detectedKeyLine(key));
}

}  // namespace dtmf::decoder
