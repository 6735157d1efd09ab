#pragma once
// The analyser window: a frameless window with the waveform chart Chart1 above
// the spectrum chart ch and the tool strip Panel3 below, its popup menu, its
// keyboard commands and the state its commands share.

#include "ChartAnnotations.h"
#include "ChartAxis.h"
#include "ChartSeries.h"
#include "DtmfKey.h"
#include "FileView.h"
#include "LiveAnalysis.h"
#include "LiveView.h"
#include "OutputFolder.h"
#include "VideoRecording.h"

#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPrintPreviewDialog;
class QTimer;

namespace Ui {
class TForm1;
}

namespace dtmf {

class Anchors;
class AviWriter;
class ChartView;
class ToneGenerator;
class KeyMarks;

// The analyser's main window. One instance per program; everything here runs
// on the user-interface thread unless a comment says otherwise.
class TForm1 : public QWidget {
  Q_OBJECT

  // The window's parts, one object per concern with its own state. Declared
  // first: names below forward into them.
  LiveView m_live;                 // live capture, its analysis and its display
  FileView m_file;                 // the F3 result: waveform, spectrum, smoothing, key marks
  VideoRecording m_video;          // spectrum video with its sound capture
  ChartAnnotations m_annotations;  // crosshair, labels and marks on ch

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- seams: the modal boxes, replaceable so that tests never block ---
  // The open dialog: returns the chosen file name, empty when cancelled.
  std::function<QString(QWidget* parent, const QString& filter)> openFileName;
  // Called on the capture's notification thread as each live block's analysis
  // begins (tests hold the analysis there). Set it while live analysis is off.
  std::function<void()>& liveAnalysisStarted;
  // A message box with an OK button and no owner window.
  std::function<void(const QString& caption, const QString& text)> showMessage;
  // The input box: returns the answer, the empty text when cancelled.
  std::function<QString(const QString& caption, const QString& prompt, const QString& defaultText)> inputBox;
  // Runs the print preview of ch, modally; the user prints from it.
  std::function<void(QPrintPreviewDialog& preview)> runPrintPreview;
  // Files are shown in place from a read-only mapping; false reads every file
  // into memory as a pipe is read (for comparisons).
  bool mapWavFiles = true;

  // The filter of the open dialog: WAV files and all files.
  static QString openFilter();

  // --- commands ---
  void trd_loadClick();  // file analysis: open, read, waveform, spectrum, key report
  void kfChange();       // smooth the last file's spectrum with kf and show it as a line
  void fftcChange();     // fft_points := the value of fftc
  void typsClick();      // line (ticked) or bar display of the file's spectrum
  void Image2Click();    // live analysis on or off (does nothing once the window is closing)
  void trd_playClick();  // tone generator on or off
  void tmr_dxwTimer();   // the generator's next character
  // Prints the spectrum chart when Sender is trd_prn, else saves it.
  void trd_savClick(QObject* Sender = nullptr);
  void N1Click();    // save the spectrum chart
  void N7Click();    // spectrum video on or off
  void helpClick();  // About notice
  // Saves the picture of chart as a JPEG file in out_dir named by the date and
  // time, and names the file in a balloon; a failure goes to a message box.
  void SaveChartJpeg(ChartView* chart);
  // Mouse presses on the notification-area icon.
  void TrayMessage(QSystemTrayIcon::ActivationReason reason);
  // Hides the window into the notification area or brings it back.
  void ToggleWindow();
  void _clsClick();   // close the program
  void bgDblClick();  // maximise or restore
  void rg1Click();
  void rg2Click();
  // The window's key handler: sees every key first, whichever control has the
  // focus, and leaves it to that control as well.
  void FormKeyDown(int key);

  // Moves an axis of ch by p per cent of its visible span (p != 0) and fixes it.
  void ScrollAxis(ChartAxis* axis, double p);
  void ScrollX(double p);  // top, then bottom axis of ch
  void ScrollY(double p);  // left, then right axis of ch

  // --- chart handlers of ch ---
  void chMouseMove(int x, int y);
  void chMouseDown(Qt::MouseButton button, int x, int y);
  void chClickSeries(ChartSeries* series, int valueIndex);
  void chAfterDraw(QPainter* painter, const QRect& bounds);

  // Shows one live block's analysis: its values in Series6 and live_wave, its
  // spectrum in live_bins and as bars in Series5, its key in dtmf_key and its
  // report in title line 0 of ch. A block without spectrum leaves the bars
  // empty and the key and title as they were. User-interface thread.
  void ShowLiveAnalysis(const LiveAnalysis& analysis);
  // The window's live capture: on/off, closing gate, the input it records from.
  LiveCapture& liveCapture() { return m_live.capture(); }

  // The user's number separators for reports (from QLocale).
  static NumberFormat numberFormat();

  // --- controls ---
  Ui::TForm1* ui;
  QMenu* pm1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N1 = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* gen = nullptr;
  QAction* N7 = nullptr;
  QAction* About1 = nullptr;
  QAction* Exit1 = nullptr;
  QTimer* tmr_dxw = nullptr;
  QTimer* tavi = nullptr;
  QTimer* Timer1 = nullptr;

  // Series of Chart1 (waveforms) and of ch (spectra), in drawing order.
  ChartSeries* Series3 = nullptr;  // the loaded file's first byte of each pair (a signed value), violet line
  ChartSeries* Series4 = nullptr;  // the loaded file's second byte of each pair, green line
  ChartSeries* Series6 = nullptr;  // the last live block's values, red line
  ChartSeries* Series1 = nullptr;  // the file's smoothed spectrum as violet bars (typs unticked)
  ChartSeries* Series2 = nullptr;  // the file's smoothed spectrum as a green line (typs ticked)
  ChartSeries* Series5 = nullptr;  // the last live block's spectrum as red bars, levels below 0 at 0
  // The check boxes of the tool strip, in ui: rg1 ("T") drops text labels on
  // ch at each press, unticked it clears them; rg2 ("M") marks the spectrum
  // point clicked on ch, unticked it clears the marks.

  // --- state shared by the window's commands ---
  int drag_left = 0, drag_top = 0;  // window edge when bg was pressed
  int drag_x = 0, drag_y = 0;       // pointer (screen) when bg was pressed
  QString out_dir;                  // output folder, no trailing separator; empty when none could be made
  // Where the output folder was looked for: a save or recording with no
  // out_dir shows OutputFolderMissingText(output_folder).
  OutputFolder output_folder;
  // False, after a message naming where the output folder was looked for and
  // why it could not be made, when there is none (the saves and recordings ask first).
  bool outputFolderReady();
  bool maximized = false;
  // Set once the window closes: no file or live analysis starts afterwards
  // (the live capture closes its own gate at the same time).
  std::atomic<bool> closing{false};
  std::vector<TextLabel>& lbl_list;
  std::vector<PointMark>& mark_list;
  // Work series that belong to no chart, released when the window closes.
  std::unique_ptr<ChartSeries>& spec_hz;    // last file's dB spectrum, X in Hz
  std::unique_ptr<ChartSeries>& spec_bins;  // last file's spectrum by bin, then smoothed
  std::unique_ptr<ChartSeries>& live_wave;  // values of the last live block
  std::unique_ptr<ChartSeries>& live_bins;  // dB spectrum of the last live block
  // Last key, "not" when none. Written by the file and the live analysis,
  // both on the user-interface thread only.
  QString dtmf_key;
  // Every key of the last loaded file, marked on Chart1 (made by the first load).
  KeyMarks*& keyMarks;
  // Requested transform size; written on the user-interface thread, read by
  // the live analysis on the notification thread.
  std::atomic<int> fft_points{kDefaultTransformSize};

  // The tone generator: the clip player and the 1-based position in dp of
  // the character played last (0: start from the first).
  ToneGenerator* dxw = nullptr;
  std::int32_t dxw_pos = 0;

  // Pointer tracking and labels on ch.
  int& mouse_x;
  int& mouse_y;
  QString& cur_x_text;
  QString& cur_y_text;
  QString& lbl_text;
  // The window is hidden through the notification-area icon.
  bool tray_hidden = false;

  // --- spectrum video (VideoCommand.cpp) ---
  void taviTimer();  // grabs ch and adds it to the video, keeping pace with the clock
  void AviWriterProgress(std::int64_t FrameCount, bool& abort);
  void Timer1Timer();  // frame counter IND := video_frames
  bool& video_on;
  std::int64_t& video_start;                    // tick count (ms) at the start of the recording
  std::int32_t& video_frames;                   // frames written in this recording
  QString& video_name;                          // time text naming the video file, no extension
  std::unique_ptr<dtmf::AviWriter>& AviWriter;  // open while recording
  // Milliseconds of a monotonic clock.
  static std::int64_t tickCount();
  // The temporary sound file of the video.
  QString videoWavName() const;
  // The video's sound capture into that file: its recorder, the input it records from.
  FileCapture& videoSound() { return m_video.sound(); }
  // Finishes the recordings that an earlier run left unfinished in out_dir
  // (it ended while recording) and names them in one balloon. At the
  // window's creation, before anything is recorded.
  void recoverRecordings();

 signals:
  // The window has closed (after FormCloseQuery); the program may end.
  void formClosed();
  // A live block's analysis has reached the charts.
  void liveBlockShown();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormCloseQuery();
  void bgMouseDown(QMouseEvent* event);
  void bgMouseMove(QMouseEvent* event);
  void setUpCharts();
  void setUpPopupMenu();
  void setUpToolImages();
  void setUpAnchors();
  void fitFftcToItsLargest();
  void connectControls();
  void setUpLiveAnalysis();
  void setUpToneGenerator();
  void setUpVideo();
  // Gives the window and ch the keyboard focus back after a dialog or a hide.
  void regainFocus();

  // Resizing by the window's edges (the window has no system frame).
  Qt::Edges edgesAt(const QPoint& globalPos) const;
  bool edgeMouseEvent(QWidget* widget, QMouseEvent* event);
  void setEdgeCursor(Qt::Edges edges);

  Anchors* m_anchors = nullptr;
  QRect m_normalGeometry;  // size and place before maximising
  bool m_systemMoveStarted = false;
  Qt::Edges m_cursorEdges;  // edges whose resize cursor is shown
  Qt::Edges m_resizeEdges;  // edges being dragged by hand
  QPoint m_resizeStart;     // pointer (screen) at the start of such a drag
  QRect m_resizeGeometry;   // geometry at its start
};

// Width a dialog needs to show `caption` whole in its title bar.
int CaptionWidth(const QString& caption);

// The main window while it exists (for code that runs outside its methods).
extern TForm1* Form1;

}  // namespace dtmf
