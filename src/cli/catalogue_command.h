#pragma once

#include <QStringList>

// `tapewright-cli catalogue build`: builds a catalogue from TOSEC DATs. `args`
// are the arguments that follow the word "catalogue". Returns the exit status:
// 0 built, 2 unusable arguments or inputs, 1 a build that failed, 130 interrupted.
int runCatalogueCommand(const QStringList& args);
