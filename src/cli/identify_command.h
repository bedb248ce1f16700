#pragma once

#include <QStringList>

// `tapewright-cli identify`: tells for each file, and each member of an
// archive, how the catalogue knows it. `args` are the arguments that follow
// the word "identify". Returns the exit status: 0 done, 2 unusable arguments
// or catalogue, 1 a file that could not be examined.
int runIdentifyCommand(const QStringList& args);
