#include "ScrnCap.h"

#include <QPainter>
#include <QWidget>

namespace dtmf {

QImage CaptureWindow(QWidget* window, QImage::Format format) {
  QImage image(window->size(), format);
  image.fill(Qt::white);
  // render() paints the widget and its children as on screen, into the image
  // directly: no intermediate pixmap to convert.
  window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

QString ColonsToDashes(QString text) {
  return text.replace(u':', u'-');
}

namespace {

// The locale's long time format less its time zone ("t" outside quotes), which
// the time of a file name does without.
QString timeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    out += c;
  }
  out.remove(QStringLiteral("()"));
  return out.trimmed();
}

}  // namespace

QString SnapshotFileName(const QLocale& locale, const QDateTime& when) {
  QString date = locale.toString(when.date(), QLocale::ShortFormat);
  date.replace(u'/', u'-');
  const QString time = locale.toString(when.time(), timeFormatWithoutZone(locale));
  return date + u' ' + ColonsToDashes(time) + QStringLiteral(".jpg");
}

QString VideoFileTime(const QLocale& locale, const QTime& when) {
  return ColonsToDashes(locale.toString(when, timeFormatWithoutZone(locale)));
}

}  // namespace dtmf
