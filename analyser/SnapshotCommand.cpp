// Saving the spectrum chart as a JPEG file and printing it.
#include "ChartView.h"
#include "JpegEncoder.h"
#include "ScrnCap.h"
#include "Unit1.h"
#include "to_tray.h"
#include "ui_Unit1.h"

#include <QFile>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace dtmf {

void TForm1::trd_savClick(QObject* Sender) {
  if (Sender && Sender->objectName() == QLatin1String("trd_prn")) {
    QPrintPreviewDialog preview(this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
      // One page: the chart across the page's width, in its on-screen proportions.
      QPainter painter(printer);
      const QRect page = painter.viewport();
      const QSize size = ui->ch->size();
      const int height = std::min(page.height(), page.width() * size.height() / std::max(1, size.width()));
      ui->ch->render(painter, QRect(page.topLeft(), QSize(page.width(), height)));
    });
    if (runPrintPreview) runPrintPreview(preview);
    ui->ch->update();
    regainFocus();
    return;
  }
  SaveChartJpeg(ui->ch);
}

void TForm1::N1Click() {
  SaveChartJpeg(ui->ch);
}

bool TForm1::outputFolderReady() {
  if (!out_dir.isEmpty()) return true;
  if (showMessage) showMessage(QStringLiteral("dtmf"), OutputFolderMissingText(output_folder));
  regainFocus();
  return false;
}

void TForm1::SaveChartJpeg(ChartView* chart) {
  if (!outputFolderReady()) return;
  QString name = SnapshotFileName(QLocale(), QDateTime::currentDateTime());
  QString reason;
  try {
    // The folder again, with its parents, if it has gone since the start.
    const std::filesystem::path dir(QFile::encodeName(out_dir).toStdString());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::system_error(ec, "cannot create " + dir.string());
    const QImage picture = CaptureWindow(chart);
    const RgbPicture rgb{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
    // Never over an earlier snapshot: a name taken in the same second gets a suffix.
    const QString stem = name.chopped(int(std::char_traits<char>::length(".jpg")));
    const std::filesystem::path written = WriteJpegFileNew(dir, QFile::encodeName(stem).toStdString(), rgb);
    name = QFile::decodeName(QByteArray::fromStdString(written.filename().string()));
  } catch (const std::system_error& e) {
    reason = QString::fromLocal8Bit(e.code().message());  // the system's own words
  } catch (const std::exception& e) {
    reason = QString::fromLocal8Bit(e.what());
  }
  if (!reason.isEmpty()) {
    if (showMessage)
      showMessage(QStringLiteral("dtmf"), QStringLiteral("Файл не сохранен: %1/%2\n%3").arg(out_dir, name, reason));
    return;
  }
  TrayBalloon(1, name, QStringLiteral("Сохранен в каталоге OUT..."));
}

}  // namespace dtmf
