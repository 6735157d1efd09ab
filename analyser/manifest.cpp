/*
 * Builds the text of a side-by-side manifest and writes it where the running program keeps it.
 * ManifestText fills fixed XML lines with the caller's name and description. WriteManifestFile
 * writes that text to a uniquely named file beside the target and renames it into place.
 * ManifestFileName picks the target through ProgramFilesFolder, and WriteManifest joins the two.
 */
#include "manifest.h"

#include "OutputFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace dtmf {

QByteArray ManifestText(const QString& name, const QString& description) {
  const QStringList lines = {
      QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"),
      QStringLiteral(R"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1")"),
      QStringLiteral(R"(manifestVersion="1.0">)"),
      QStringLiteral("<assemblyIdentity"),
      QStringLiteral("name=\"%1\"").arg(name),
      QStringLiteral(R"(processorArchitecture="x86")"),
      QStringLiteral(R"(version="1.0.0.0")"),
      QStringLiteral(R"(type="win32"/>)"),
      QStringLiteral("<description>%1</description>").arg(description),
      QStringLiteral("<dependency>"),
      QStringLiteral("<dependentAssembly>"),
      QStringLiteral("<assemblyIdentity"),
      QStringLiteral(R"(type="win32")"),
      QStringLiteral(R"(name="Microsoft.Windows.Common-Controls")"),
      QStringLiteral(R"(version="6.0.0.0")"),
      QStringLiteral(R"(processorArchitecture="x86")"),
      QStringLiteral(R"(publicKeyToken="6595b64144ccf1df")"),
      QStringLiteral(R"(language="*")"),
      QStringLiteral("/>"),
      QStringLiteral("</dependentAssembly>"),
      QStringLiteral("</dependency>"),
      QStringLiteral("</assembly>"),
  };
  QByteArray text;
  // Each line is encoded as UTF-8 and ended by CR LF, the last one included.
  for (const QString& line : lines) text += line.toUtf8() + "\r\n";
  return text;
}

bool WriteManifestFile(const QString& fileName, const QString& name, const QString& description) {
  // Written to a new file of a unique name beside it (created exclusively),
  // then renamed into place: a failed write leaves the old file whole, and a
  // link at the name is replaced by the file, never written through.
  QTemporaryFile file(fileName + QStringLiteral(".XXXXXX"));
  if (!file.open()) return false;
  // The temporary file starts readable by its owner alone; it gets read access for group and
  // others before it takes the final name.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  const QByteArray text = ManifestText(name, description);
  // A short write or a failed flush counts as failure, found before the rename, so a partial file
  // never takes the target's name.
  const bool written = file.write(text) == text.size() && file.flush();
  file.close();
  if (!written ||
      ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
    return false;  // the temporary file goes with `file`
  // Once renamed, the file lives under fileName; turning auto-removal off keeps the destructor
  // from deleting anything under the temporary name.
  file.setAutoRemove(false);
  return true;
}

QString ManifestFileName() {
  // For a program at /opt/x/dtmf this is "dtmf.manifest"; ProgramFilesFolder then chooses the
  // folder that holds it.
  const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".manifest");
  return ProgramFilesFolder(QCoreApplication::applicationDirPath()) + QLatin1Char('/') + fileName;
}

bool WriteManifest(const QString& name, const QString& description) {
  return WriteManifestFile(ManifestFileName(), name, description);
}

}  // namespace dtmf
