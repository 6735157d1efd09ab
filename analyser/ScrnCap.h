#pragma once
// Pictures of the window's pixels and time texts fit for file names: shared by
// the chart snapshots and the spectrum video. User-interface thread only.

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>

class QWidget;

namespace dtmf {

// The pixels of `window` as it shows them now, frame and everything drawn on
// it included, at its size in device-independent pixels, as 24-bit RGB
// (QImage::Format_RGB888). Drawn by the window's own paint code, so pixels that
// other windows cover come out as the window would show them.
// `format`: Format_RGB888 or, cheaper to paint into, Format_RGB32.
QImage CaptureWindow(QWidget* window, QImage::Format format = QImage::Format_RGB888);

// `text` with every ":" replaced by "-".
QString ColonsToDashes(QString text);

// The name of a snapshot taken at `when`: the date in the locale's short date
// format, a blank, the time in its long time format (without the time zone)
// with colons turned into dashes, and ".jpg". A "/" of the date becomes "-":
// a file name cannot hold it.
QString SnapshotFileName(const QLocale& locale, const QDateTime& when);

// The time `when` in the locale's long time format (without the time zone),
// colons turned into dashes: the name of a video file, less its extension.
QString VideoFileTime(const QLocale& locale, const QTime& when);

}  // namespace dtmf
