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

QString userDataFolder() {
  const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  QDir().mkpath(data);
  return data;
}

}  // namespace

bool IsInstalledLocation(const QString& exeDir) {
  const QString dir = QDir::cleanPath(QFileInfo(exeDir).absoluteFilePath());
  if (QFileInfo(dir).fileName() == QLatin1String("bin")) return true;
  for (const QLatin1String prefix : {QLatin1String("/usr/"), QLatin1String("/opt/")}) {
    if (dir.startsWith(prefix)) return true;
  }
  return false;
}

QString ProgramFilesFolder(const QString& exeDir) {
  if (!IsInstalledLocation(exeDir)) {
    const QFileInfo info(exeDir);
    if (info.isDir() && info.isWritable()) return QDir::cleanPath(info.absoluteFilePath());
  }
  return userDataFolder();
}

OutputFolder FindOutputFolder(const QString& exeDir) {
  OutputFolder result;
  // Tries one folder; true when it is the one.
  const auto tryFolder = [&result](const QString& folder) {
    const QString reason = whyNotUsable(folder);
    result.attempts.append({folder, reason});
    if (reason.isEmpty()) result.path = folder;
    return reason.isEmpty();
  };
  // An installed copy never writes beside its executable.
  if (!IsInstalledLocation(exeDir) && tryFolder(QDir::cleanPath(exeDir + QStringLiteral("/out")))) return result;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) {
    result.attempts.append({QStringLiteral("(the user's data folder)"), QStringLiteral("no home folder is known")});
    return result;
  }
  tryFolder(QDir::cleanPath(data + QStringLiteral("/out")));
  return result;
}

QString MakeOutputFolder(const QString& exeDir) {
  return FindOutputFolder(exeDir).path;
}

QString OutputFolderMissingText(const OutputFolder& folder) {
  if (folder.exists()) return {};
  QString text = QStringLiteral("There is no output folder to write to. Tried:");
  for (const OutputFolderAttempt& a : folder.attempts) text += QStringLiteral("\n%1: %2").arg(a.folder, a.reason);
  return text;
}

}  // namespace dtmf
