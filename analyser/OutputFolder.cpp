#include "OutputFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace dtmf {

namespace {

// Why files cannot be written in path (made first, with its parents); empty
// when they can.
QString whyNotUsable(const QString& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
  if (ec) return QString::fromLocal8Bit(ec.message());
  if (!QFileInfo(path).isDir()) return QStringLiteral("not a folder");
  // Only writing a file shows that files can be written (a read-only mount,
  // an access list, a full quota).
  QTemporaryFile probe(path + QStringLiteral("/.write-test-XXXXXX"));
  if (!probe.open()) return probe.errorString();
  return {};
}

}  // namespace

OutputFolder FindOutputFolder(const QString& exeDir) {
  OutputFolder result;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString candidates[] = {
      QDir::cleanPath(exeDir + QStringLiteral("/out")),
      data.isEmpty() ? QString() : QDir::cleanPath(data + QStringLiteral("/out")),
  };
  for (const QString& folder : candidates) {
    if (folder.isEmpty()) {
      result.attempts.append({QStringLiteral("(the user's data folder)"), QStringLiteral("no home folder is known")});
      continue;
    }
    const QString reason = whyNotUsable(folder);
    result.attempts.append({folder, reason});
    if (reason.isEmpty()) {
      result.path = folder;
      break;
    }
  }
  return result;
}

QString MakeOutputFolder(const QString& exeDir) { return FindOutputFolder(exeDir).path; }

QString OutputFolderMissingText(const OutputFolder& folder) {
  if (folder.exists()) return {};
  QString text = QStringLiteral("There is no output folder to write to. Tried:");
  for (const OutputFolderAttempt& a : folder.attempts) text += QStringLiteral("\n%1: %2").arg(a.folder, a.reason);
  return text;
}

}  // namespace dtmf
