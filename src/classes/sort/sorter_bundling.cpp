// How many levels of the output tree the bundler looks at.
#include <QRegularExpression>
#include <algorithm>

#include "classes/sort/sorter.h"

namespace tw {

int Sorter::getBundleDepth() const {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QStringList levels = options_.output_folder_structure.split(separators);
  return static_cast<int>(std::count_if(levels.cbegin(), levels.cend(),
                                        [](const QString& level) { return !level.isEmpty(); })) +
         1;
}

}  // namespace tw
