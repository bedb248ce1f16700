#pragma once

#include <QStringList>

// `tapewright-cli audit`: compares folders with the catalogue and tells what
// is had, misnamed, damaged, missing and unknown; writes a fixdat and a CSV
// on request.
// `args` are the arguments that follow the word "audit". Returns the exit
// status: 0 done, 1 failed, 2 unusable arguments or catalogue, 130 interrupted.
int runAuditCommand(const QStringList& args);
