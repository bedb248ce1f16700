#pragma once

#include <QString>

namespace tw {

// A path typed as "~" or "~/..." names the home folder; any other path is
// given back as it is.
QString expandHome(const QString& path);

// Why a sort could not read `path` as an input folder; empty when it can.
QString inputFolderProblem(const QString& path);

// Why a sort could not write into `path` as its output folder (creating it
// when it is missing); empty when it can. Tries a real write, so that
// read-only mounts and permissions count as the system sees them.
QString outputFolderProblem(const QString& path);

}  // namespace tw
