#pragma once

#include <QList>
#include <QString>

namespace dtmf {

// One folder tried as the output folder, and why it could not be used (empty
// for the folder in use).
struct OutputFolderAttempt {
  QString folder;
  QString reason;
};

// Where the output folder is, or where it was looked for and why it could not
// be made there.
struct OutputFolder {
  QString path;                        // the folder in use, no trailing separator; empty when none
  QList<OutputFolderAttempt> attempts;  // every folder tried, in order
  bool exists() const { return !path.isEmpty(); }
};

// Creates the output folder "out" inside exeDir (and any missing parents) and
// checks that a file can be written there. When it cannot (an installed
// copy), the user's data folder (QStandardPaths::AppDataLocation + "/out") is
// tried the same way. Neither usable: no path, and both attempts with reasons.
OutputFolder FindOutputFolder(const QString& exeDir);

// FindOutputFolder(exeDir).path.
QString MakeOutputFolder(const QString& exeDir);

// The message for a save or a recording when there is no output folder: the
// folders tried and why each could not be used. Empty when the folder exists.
QString OutputFolderMissingText(const OutputFolder& folder);

}  // namespace dtmf
