// The analyser window's frame: creation, layout, popup menu, keys, moving,
// resizing, maximising and closing.
#include "Unit1.h"

#include "Anchors.h"
#include "AviWriter.h"
#include "ChartView.h"
#include "DtmfKey.h"
#include "NoTaskbarButton.h"
#include "OutputFolder.h"
#include "RECUNIT.h"
#include "SpinEdit.h"
#include "ToolImage.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QTimer>
#include <QWindow>

static void initAnalyserResources() {
  Q_INIT_RESOURCE(dtmf);
}

namespace dtmf {

TForm1* Form1 = nullptr;

namespace {

// Width of the band along the window's edges that resizes it.
constexpr int kEdgeBand = 4;

// Colours given as red, green, blue.
const QColor kSeries3Colour(128, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Client size the hand-placed controls were laid out for.
constexpr int kDesignWidth = 581;
constexpr int kDesignHeight = 349;
constexpr int kBgHeight = 19;
constexpr int kChart1Height = 150;
constexpr int kPanel3Height = 32;
constexpr int kChDesignHeight = kDesignHeight - kBgHeight - kChart1Height - 1 - kPanel3Height;

}  // namespace

// Width a dialog needs for its whole caption in a window manager's title bar:
// the text in a bold title font a little larger than the application's, and
// room for the bar's buttons on either side.
int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.2);
  return QFontMetrics(font).horizontalAdvance(caption) + 4 * 24;
}

namespace {

bool onWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      liveAnalysisStarted(m_live.analysisStarted()),
      ui(new Ui::TForm1),
      lbl_list(m_annotations.labels()),
      mark_list(m_annotations.marks()),
      spec_hz(m_file.hz()),
      spec_bins(m_file.bins()),
      live_wave(m_live.wave()),
      live_bins(m_live.bins()),
      keyMarks(m_file.keyMarks()),
      mouse_x(m_annotations.pointerX()),
      mouse_y(m_annotations.pointerY()),
      cur_x_text(m_annotations.xText()),
      cur_y_text(m_annotations.yText()),
      lbl_text(m_annotations.labelText()),
      video_on(m_video.on()),
      video_start(m_video.started()),
      video_frames(m_video.frames()),
      video_name(m_video.name()),
      AviWriter(m_video.writer()) {
  initAnalyserResources();
  Form1 = this;
  // No system title bar. No taskbar button either (the notification-area icon
  // stands in for it): asked for at each show. A plain window rather than a
  // tool window, which window managers neither maximise (metacity and its kin)
  // nor always report the place of (openbox).
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  ui->setupUi(this);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  move(216, 189);

  // Each box hands the keyboard focus back to the window when it closes:
  // some window managers (openbox) leave it nowhere.
  openFileName = [this](QWidget* owner, const QString& filter) {
    const QString name = QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
    regainFocus();
    return name;
  };
  showMessage = [this](const QString& caption, const QString& text) {
    // Qt lays out plain text by LF only.
    QMessageBox box(QMessageBox::NoIcon, caption, QString(text).replace(u'\r', u'\n'), QMessageBox::Ok);
    box.exec();
    regainFocus();
  };
  inputBox = [this](const QString& caption, const QString& prompt, const QString& defaultText) {
    QInputDialog box(this);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    box.resize(box.sizeHint().expandedTo(QSize(CaptionWidth(caption), 0)));
    const bool ok = box.exec() == QDialog::Accepted;
    regainFocus();
    return ok ? box.textValue() : QString();
  };
  runPrintPreview = [](QPrintPreviewDialog& preview) { preview.exec(); };

  setUpCharts();
  setUpPopupMenu();
  setUpToolImages();
  fitFftcToItsLargest();
  setUpAnchors();
  connectControls();

  tmr_dxw = new QTimer(this);
  tmr_dxw->setObjectName(QStringLiteral("tmr_dxw"));
  tmr_dxw->setInterval(kKeyPeriodMs);
  tavi = new QTimer(this);
  tavi->setObjectName(QStringLiteral("tavi"));
  tavi->setInterval(40);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  Timer1->start();
  setUpToneGenerator();
  setUpVideo();

  ui->bg->setMouseTracking(true);
  ui->Panel3->setMouseTracking(true);
  // Keys, the title bar's mouse and the edges are watched application-wide.
  qApp->installEventFilter(this);

  FormCreate();
  setUpLiveAnalysis();
}

TForm1::~TForm1() {
  // A live analysis may still be running on the notification thread and
  // uses this window until it returns.
  m_live.capture().release();
  DropLiveCapture(&m_live.capture());
  DropFileCapture(&m_video.sound());
  qApp->removeEventFilter(this);
  if (QGuiApplication::overrideCursor() && m_cursorEdges) QGuiApplication::restoreOverrideCursor();
  if (Form1 == this) Form1 = nullptr;
  delete ui;
}

QString TForm1::openFilter() {
  return QStringLiteral("wav (*.wav);;все (*)");
}

namespace {

// The look both charts share: white, legend hidden, animated zoom in 5 steps.
void setUpChart(ChartView* chart, const QStringList& titleLines, const QString& bottomTitle) {
  chart->setPanelColor(Qt::white);
  chart->setPlotColor(Qt::white);
  chart->setTitleLines(titleLines);
  chart->bottomAxis()->setTitle(bottomTitle);
  chart->leftAxis()->setTitle(QStringLiteral("Value"));
  chart->setLegendVisible(false);
  chart->setAnimatedZoom(true);
  chart->setAnimatedZoomSteps(5);
}

}  // namespace

void TForm1::setUpCharts() {
  ChartView* c1 = ui->Chart1;
  setUpChart(c1, {QStringLiteral("WAV"), QString()}, QStringLiteral("Diskret"));
  Series3 = c1->addSeries(SeriesKind::Line, kSeries3Colour);
  Series4 = c1->addSeries(SeriesKind::Line, kGreen);
  Series6 = c1->addSeries(SeriesKind::Line, kRed);

  ChartView* c = ui->ch;
  setUpChart(c, {QStringLiteral("FFT")}, QStringLiteral("Frequency, Hz"));
  Series1 = c->addSeries(SeriesKind::Bar, kSeries3Colour);
  Series2 = c->addSeries(SeriesKind::Line, kGreen);
  Series5 = c->addSeries(SeriesKind::Bar, kRed);
  Series1->setActive(!ui->typs->isChecked());

  // Chart1 keeps its height when the window is resized; ch takes the rest.
  ui->Splitter1->setStretchFactor(0, 0);
  ui->Splitter1->setStretchFactor(1, 1);
  ui->Splitter1->setSizes({kChart1Height, kChDesignHeight});
}

void TForm1::setUpPopupMenu() {
  struct Item {
    QAction* TForm1::*member;
    const char* name;
    const char* caption;
    int key;
    void (TForm1::*handler)();
  };
  static const Item items[] = {
      {&TForm1::N2, "N2", "Развернуть экран", Qt::Key_Escape, &TForm1::bgDblClick},
      {nullptr, "N6", "-", 0, nullptr},
      {&TForm1::N1, "N1", "Cохранить в файл", Qt::Key_F2, &TForm1::N1Click},
      {&TForm1::N3, "N3", "Загрузить файл", Qt::Key_F3, &TForm1::trd_loadClick},
      {&TForm1::N4, "N4", "БПФ", Qt::Key_F4, &TForm1::Image2Click},
      {&TForm1::gen, "gen", "Генерация DTMF", Qt::Key_F5, &TForm1::trd_playClick},
      {&TForm1::N7, "N7", "Видеозапись спектра", Qt::Key_F9, &TForm1::N7Click},
      {nullptr, "N5", "-", 0, nullptr},
      {&TForm1::About1, "About1", "About", 0, &TForm1::helpClick},
      {nullptr, "N8", "-", 0, nullptr},
      {&TForm1::Exit1, "Exit1", "Exit", 0, &TForm1::_clsClick},
  };
  pm1 = new QMenu(this);
  pm1->setObjectName(QStringLiteral("pm1"));
  for (const Item& item : items) {
    QAction* action = nullptr;
    if (!item.handler) {
      action = pm1->addSeparator();
    } else {
      action = pm1->addAction(QString::fromUtf8(item.caption));
      const auto handler = item.handler;
      connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
      this->*item.member = action;
    }
    action->setObjectName(QString::fromLatin1(item.name));
    if (item.key) {
      // Shown in the menu; the window's key handler runs these keys wherever
      // the focus is, so the shortcut itself only acts inside the open menu.
      action->setShortcut(QKeySequence(item.key));
      action->setShortcutContext(Qt::WidgetShortcut);
      action->setShortcutVisibleInContextMenu(true);
    }
  }
  for (QWidget* w :
       {static_cast<QWidget*>(ui->bg), static_cast<QWidget*>(ui->Chart1), static_cast<QWidget*>(ui->Panel3)}) {
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& pos) { pm1->popup(w->mapToGlobal(pos)); });
  }
}

void TForm1::setUpToolImages() {
  const std::pair<ToolImage*, void (TForm1::*)()> images[] = {
      {ui->trd_load, &TForm1::trd_loadClick},
      {ui->Image2, &TForm1::Image2Click},
      {ui->trd_play, &TForm1::trd_playClick},
      {ui->trd_sav, nullptr},
      {ui->trd_prn, nullptr},
  };
  for (const auto& [image, handler] : images) {
    ToolImage* img = image;
    // The press effect: down one pixel while pressed.
    connect(img, &ToolImage::pressed, this, [img] { img->move(img->x(), img->y() + 1); });
    connect(img, &ToolImage::released, this, [img] { img->move(img->x(), img->y() - 1); });
    const auto h = handler;
    if (h)
      connect(img, &ToolImage::clicked, this, [this, h] { (this->*h)(); });
    else  // save and print share a handler that tells them apart by the sender
      connect(img, &ToolImage::clicked, this, [this, img] { trd_savClick(img); });
  }
}

void TForm1::setUpAnchors() {
  m_anchors = new Anchors(this);
  const QSize panel(kDesignWidth, kPanel3Height);
  m_anchors->anchor(ui->dp, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, panel);
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui->fftc, ui->kf, ui->typs, ui->rg1, ui->rg2, ui->rg3, ui->trd_sav, ui->trd_prn})
    m_anchors->anchor(w, Qt::TopEdge | Qt::RightEdge, panel);
  const QSize bar(kDesignWidth, kBgHeight);
  m_anchors->anchor(ui->_cls, Qt::TopEdge | Qt::RightEdge, bar);
  m_anchors->anchor(ui->help, Qt::TopEdge | Qt::RightEdge, bar);
  m_anchors->anchor(ui->Label2, Qt::TopEdge | Qt::RightEdge, QSize(kDesignWidth, kChart1Height));
  m_anchors->anchor(ui->ch2, Qt::TopEdge | Qt::RightEdge, QSize(kDesignWidth, kChDesignHeight));
  m_anchors->anchor(ui->IND, Qt::LeftEdge | Qt::BottomEdge, QSize(kDesignWidth, kChDesignHeight));
}

void TForm1::connectControls() {
  connect(ui->_cls, &QToolButton::clicked, this, &TForm1::_clsClick);
  connect(ui->help, &QToolButton::clicked, this, &TForm1::helpClick);
  connect(ui->fftc, &SpinEdit::changed, this, &TForm1::fftcChange);
  connect(ui->kf, &SpinEdit::changed, this, &TForm1::kfChange);
  connect(ui->typs, &QCheckBox::clicked, this, &TForm1::typsClick);
  connect(ui->rg1, &QCheckBox::clicked, this, &TForm1::rg1Click);
  connect(ui->rg2, &QCheckBox::clicked, this, &TForm1::rg2Click);
  connect(ui->ch, &ChartView::afterDraw, this, &TForm1::chAfterDraw);
  connect(ui->ch, &ChartView::mouseMoved, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) { chMouseMove(x, y); });
  connect(ui->ch, &ChartView::mouseDown, this,
          [this](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) { chMouseDown(button, x, y); });
  connect(
      ui->ch, &ChartView::clickSeries, this,
      [this](ChartSeries* s, int index, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { chClickSeries(s, index); });
}

void TForm1::FormCreate() {
  TrayIcon(0, 0, QStringLiteral("[DTMF]"));
  output_folder = FindOutputFolder(QCoreApplication::applicationDirPath());
  out_dir = output_folder.path;
  recoverRecordings();
  m_annotations.bind(ui->ch);
  m_annotations.clear();
  FileView::Window file;
  file.waveformChart = ui->Chart1;
  file.spectrumChart = ui->ch;
  ChartSeries* const series[] = {Series1, Series2, Series3, Series4, Series5, Series6};
  std::copy(std::begin(series), std::end(series), file.series);
  file.key = &dtmf_key;
  file.owner = this;
  m_file.bind(file);  // spec_hz and spec_bins
  // live_wave and live_bins: made by the live view (setUpLiveAnalysis).
}

void TForm1::FormActivate() {
  ui->ch->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::regainFocus() {
  if (!isVisible() || closing) return;
  raise();
  activateWindow();
  ui->ch->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::FormCloseQuery() {
  // 0. A video recording ends and its files are written; a capture into a
  //    file completes its file.
  if (video_on) N7Click();
  m_video.sound().release();
  // 1.-2. No file analysis starts from now on; the live capture stops
  //    re-queuing and analysing: it stops, a live analysis still running on
  //    the notification thread is waited for, results still queued for this
  //    thread are dropped, and its work series go.
  closing = true;
  m_live.close();
  // 3. The file's work series go.
  m_file.release();
  // 4. The notification-area icon goes.
  TrayIcon(0, 2, QString());
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
  emit formClosed();
}

bool TForm1::event(QEvent* event) {
  // Sent before the window is mapped.
  if (event->type() == QEvent::Show && !event->spontaneous()) askNoTaskbarButton(this);
  if (event->type() == QEvent::WindowActivate) FormActivate();
  if (event->type() == QEvent::Leave && !m_resizeEdges) setEdgeCursor({});
  return QWidget::event(event);
}

void TForm1::_clsClick() {
  close();
}

// --- keys ---

void TForm1::FormKeyDown(int key) {
  if (key == Qt::Key_F2) N1Click();
  if (key == Qt::Key_F3) trd_loadClick();
  if (key == Qt::Key_F4) Image2Click();
  if (key == Qt::Key_F5) trd_playClick();
  if (key == Qt::Key_F9) N7Click();
  if (key == Qt::Key_Escape) bgDblClick();
  if (key == Qt::Key_Left) ScrollX(-5);
  if (key == Qt::Key_Right) ScrollX(5);
  if (key == Qt::Key_Down) ScrollY(-5);
  if (key == Qt::Key_Up) ScrollY(5);
  // The plus key of the keypad or of the main keyboard ("=" unshifted there).
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) ui->ch->zoomPercent(120);
  // The minus key of the keypad or of the main keyboard ("_" shifted there).
  if (key == Qt::Key_Minus || key == Qt::Key_Underscore) ui->ch->zoomPercent(80);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this) {
      // A key press travels from the focused control up to the window, and
      // some controls hand it on to an inner editor: act on its first,
      // spontaneous delivery only.
      QWidget* focus = QApplication::focusWidget();
      const bool first = event->spontaneous() && (focus ? w == focus : w == this);
      if (first) FormKeyDown(static_cast<QKeyEvent*>(event)->key());
    }
    return false;  // the focused control gets the key as well
  }
  if (type == QEvent::Enter && !m_resizeEdges && !maximized) {
    // Controls without mouse tracking report no moves: the resize cursor is settled on entering them.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this) setEdgeCursor(edgesAt(QCursor::pos()));
  }
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this && edgeMouseEvent(w, static_cast<QMouseEvent*>(event))) return true;
  }
  if (watched == ui->bg) {
    if (type == QEvent::MouseButtonPress) bgMouseDown(static_cast<QMouseEvent*>(event));
    if (type == QEvent::MouseMove) bgMouseMove(static_cast<QMouseEvent*>(event));
    if (type == QEvent::MouseButtonDblClick) bgDblClick();
  }
  return QWidget::eventFilter(watched, event);
}

// --- moving, maximising ---

void TForm1::bgMouseDown(QMouseEvent* event) {
  // The window's edge where the pointer event places it on the screen: the
  // toolkit's own record of the window's place can lag behind the window
  // manager's.
  const QPoint edge = (event->globalPosition() - event->scenePosition()).toPoint();
  drag_left = edge.x();
  drag_top = edge.y();
  const QPoint p = event->globalPosition().toPoint();
  drag_x = p.x();
  drag_y = p.y();
  m_systemMoveStarted = false;
}

void TForm1::bgMouseMove(QMouseEvent* event) {
  if (event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier || maximized) return;
  if (onWayland()) {
    // The compositor places windows there: hand it the drag once per press.
    if (!m_systemMoveStarted && windowHandle()) m_systemMoveStarted = windowHandle()->startSystemMove();
    return;
  }
  const QPoint p = event->globalPosition().toPoint();
  move(p.x() - drag_x + drag_left, p.y() - drag_y + drag_top);
}

void TForm1::bgDblClick() {
  maximized = !maximized;
  if (maximized) {
    m_normalGeometry = geometry();
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~Qt::WindowMaximized);
    if (m_normalGeometry.isValid() && geometry() != m_normalGeometry) setGeometry(m_normalGeometry);
  }
}

// --- resizing by the edges ---

Qt::Edges TForm1::edgesAt(const QPoint& globalPos) const {
  const QPoint p = mapFromGlobal(globalPos);
  Qt::Edges edges;
  if (!rect().contains(p)) return edges;
  if (p.x() < kEdgeBand) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kEdgeBand) edges |= Qt::RightEdge;
  if (p.y() < kEdgeBand) edges |= Qt::TopEdge;
  if (p.y() >= height() - kEdgeBand) edges |= Qt::BottomEdge;
  return edges;
}

void TForm1::setEdgeCursor(Qt::Edges edges) {
  if (edges == m_cursorEdges) return;
  if (m_cursorEdges) QGuiApplication::restoreOverrideCursor();
  m_cursorEdges = edges;
  if (!edges) return;
  Qt::CursorShape shape = Qt::SizeAllCursor;
  const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (h && !v) shape = Qt::SizeHorCursor;
  if (v && !h) shape = Qt::SizeVerCursor;
  if (h && v) {
    const bool falling =
        (edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge);
    shape = falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  QGuiApplication::setOverrideCursor(QCursor(shape));
}

// Returns true when the event belonged to a resize by the edges.
bool TForm1::edgeMouseEvent(QWidget* /*widget*/, QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (m_resizeEdges) {
    if (event->type() == QEvent::MouseMove) {
      const QPoint d = global - m_resizeStart;
      QRect g = m_resizeGeometry;
      const QSize min = minimumSizeHint().expandedTo(QSize(200, 120));
      if (m_resizeEdges & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - min.width()));
      if (m_resizeEdges & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + min.width()));
      if (m_resizeEdges & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - min.height()));
      if (m_resizeEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + min.height()));
      setGeometry(g);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      m_resizeEdges = {};
      setEdgeCursor({});
    }
    return true;
  }
  if (maximized || isMaximized()) {
    setEdgeCursor({});
    return false;
  }
  const Qt::Edges edges = edgesAt(global);
  if (event->type() == QEvent::MouseMove && event->buttons() == Qt::NoButton) {
    setEdgeCursor(edges);
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton && edges) {
    if (windowHandle() && windowHandle()->startSystemResize(edges)) return true;
    // No window manager help (or none to ask): follow the pointer ourselves.
    m_resizeEdges = edges;
    m_resizeStart = global;
    m_resizeGeometry = geometry();
    return true;
  }
  return false;
}

}  // namespace dtmf
