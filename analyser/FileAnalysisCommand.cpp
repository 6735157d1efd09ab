// The file analysis command: a WAV file's waveform, the dB spectrum of its
// beginning, the key decision and its report, by the window's file view.
#include "FileView.h"
#include "LocaleNumberFormat.h"
#include "SpinEdit.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QLocale>

namespace dtmf {

NumberFormat TForm1::numberFormat() {
  const QLocale locale;
  return LocaleNumberFormat(locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString());
}

// The open dialog, then the file view shows the file (FileView::load); the
// user-interface thread is held until the charts are filled.
void TForm1::trd_loadClick() {
  const QString fileName = openFileName ? openFileName(this, openFilter()) : QString();
  if (fileName.isEmpty()) return;
  if (closing) return;
  m_file.load(fileName, mapWavFiles, fft_points, numberFormat(), ui->kf->value());
}

}  // namespace dtmf
