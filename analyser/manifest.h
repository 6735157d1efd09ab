#pragma once

#include <QString>

namespace dtmf {

// The 22 lines of the side-by-side manifest for name and description, each
// ended by CR LF.
QByteArray ManifestText(const QString& name, const QString& description);

// Writes the manifest into fileName, replacing any earlier file (a link at
// that name is replaced too; its target is never written). Returns false
// when the file cannot be written; nothing else happens then.
bool WriteManifestFile(const QString& fileName, const QString& name, const QString& description);

// Where the running program keeps its manifest: next to the executable (its
// full path with ".manifest" appended) when it runs from a folder the user can
// write; for an installed copy the same file name in the user's data folder
// (see ProgramFilesFolder). Needs the application object.
QString ManifestFileName();

// Writes the manifest into ManifestFileName(). A failure is reported by the
// result only: the program still starts. Needs the application object.
bool WriteManifest(const QString& name, const QString& description);

}  // namespace dtmf
