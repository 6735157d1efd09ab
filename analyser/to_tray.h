#pragma once
// The analyser's icon in the notification area and its balloon notices.
// User-interface thread only.

#include <QString>
#include <QSystemTrayIcon>

namespace dtmf {

// Title of the About notice and of the video recording's notices.
extern const QString about_title;
// The About notice: five feature lines, a rule of 53 hyphens and the credit line.
QString AboutText();

// The program's icon (a 16 x 16 picture and a scalable one).
QIcon ProgramIcon();

// What the notification area was last given, kept between calls like the
// shell's icon record: a balloon reuses the icon and tip of the last TrayIcon.
struct TrayRecord {
  QString tip;           // at most 127 characters
  QString balloonText;   // at most 255 characters
  QString balloonTitle;  // at most 63 characters
  int balloonTimeoutMs = 0;
  QSystemTrayIcon::MessageIcon balloonIcon = QSystemTrayIcon::NoIcon;
  int balloons = 0;  // balloons asked for so far
};
const TrayRecord& tray_record();

// The icon while it exists (after TrayIcon with action 0), else null.
QSystemTrayIcon* tray_icon();

// Adds (action 0), changes (1) or removes (2) the icon of the main window
// Form1 with the tip text (its first 127 characters). Icon choice 0 is the
// program's icon; 2, 3, 4 and 5 the system's error, question, warning and
// information icons. Mouse presses on the icon go to Form1->TrayMessage.
// Without a notification area nothing shows and nothing is reported; the icon
// appears when one starts.
void TrayIcon(int icon, int action, const QString& tip);

// Shows a balloon at the icon for 5000 ms: `text` cut to 255 characters,
// `title` to 63. Kind 0 no icon, 1 information, 2 error, 3 warning; any other
// kind keeps the icon of the previous balloon. A balloon replaces the one
// shown before it. Nothing happens while there is no icon.
void TrayBalloon(int kind, const QString& text, const QString& title);

}  // namespace dtmf
