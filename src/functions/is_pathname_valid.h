#pragma once

#include <QString>

namespace tw {

// Whether the file system would accept `pathname` as a name, without
// creating or changing anything: each of its pieces is looked up directly
// under the root folder, and only the errors that mean "this is no valid
// name" (too long, bad syntax) reject it; a piece that merely does not exist
// passes. Throws tw::Error when the root folder itself is missing.
bool is_pathname_valid(const QString& pathname);

}  // namespace tw
