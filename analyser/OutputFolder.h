#pragma once

#include <QString>

namespace dtmf {

// Creates the output folder "out" inside exeDir (and any missing parents) and
// returns its path without a trailing separator. When it cannot be created or
// written there (an installed copy), the user's data folder
// (QStandardPaths::AppDataLocation + "/out") is created and returned instead.
QString MakeOutputFolder(const QString& exeDir);

}  // namespace dtmf
