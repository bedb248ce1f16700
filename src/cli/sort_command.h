#pragma once

#include <QStringList>

// `tapewright-cli sort`: one sort run from the command line. `args` are the
// arguments that follow the word "sort". Returns the exit status: 0 sorted
// without skips or failures, 3 finished with skips or failures, 2 unusable
// arguments, settings or catalogue, 130 interrupted, 1 a run that failed.
int runSortCommand(const QStringList& args);
