/*
 * Turns cheats, which are lists of pokes, into .pok text and back. Reading splits a text or file
 * into lines, and addCheatsFromPokLines gathers an "N" line with the "M" and "Z" lines after it
 * into one cheat. Writing joins the cheats' records and closes them with "Y". Repeats are kept out
 * on two levels, equal pokes by addPoke and equal cheats by addCheatTo, which relies on the
 * one-way equality of Cheat.
 */
#include "classes/records/cheat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>

#include "classes/base/errors.h"
#include "classes/base/full_write.h"

namespace tw {

namespace {

// Characters outside the Basic Multilingual Plane take two UTF-16 units.
int firstCharacterLength(const QString& text) {
  return text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
}

// Runs of blanks (line ends included, which would break the record) become
// one blank, and "] " becomes "]".
QString tidiedDescription(const QString& description) {
  // The blanks must be joined first: "[1]   on" becomes "[1] on" and then "[1]on", while a replace
  // on the raw text would leave two blanks behind.
  return description.simplified().replace(QStringLiteral("] "), QStringLiteral("]"));
}

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseSensitive;
#endif

}  // namespace

Cheat::Cheat(const QString& description) {
  const QString trimmed = description.trimmed();
  if (trimmed.isEmpty()) return;
  const int first_length = firstCharacterLength(trimmed);
  // Only the first character changes case: "i nfinite Lives" becomes "Infinite Lives".
  this->description = trimmed.left(first_length).toUpper() + trimmed.mid(first_length).trimmed();
}

void Cheat::addPoke(const Poke& poke) {
  if (std::find(pokes.begin(), pokes.end(), poke) == pokes.end()) pokes.push_back(poke);
}

void Cheat::addPoke(int address, int value, int memory_bank, int original_value) {
  addPoke(Poke(address, value, memory_bank, original_value));
}

QString Cheat::asFileRecord() const {
  QStringList lines{QLatin1Char('N') + tidiedDescription(description)};
  for (size_t i = 0; i < pokes.size(); ++i) {
    const Poke& poke = pokes[i];
    // The order is bank, address, value, original value, which addCheatsFromPokLines reads back by
    // position. A last poke of 0 at 23296 in bank 8, with original value 0, gives "Z 8 23296 0 0".
    // A cheat without pokes has only its "N" line and so no "Z".
    lines.append(QLatin1Char(i + 1 == pokes.size() ? 'Z' : 'M') + QLatin1Char(' ') +
                 QString::number(poke.memory_bank) + QLatin1Char(' ') +
                 QString::number(poke.address) + QLatin1Char(' ') + QString::number(poke.value) +
                 QLatin1Char(' ') + QString::number(poke.original_value));
  }
  return lines.join(QLatin1Char('\n'));
}

bool Cheat::operator==(const Cheat& other) const {
  // Order does not count: {a, b} equals {b, a} and {a} equals {a, b}, but {a, b} does not equal
  // {a}.
  return std::all_of(pokes.begin(), pokes.end(), [&other](const Poke& poke) {
    return std::find(other.pokes.begin(), other.pokes.end(), poke) != other.pokes.end();
  });
}

QString Cheat::pokesToString() const {
  QStringList forms;
  for (const Poke& poke : pokes) forms.append(poke.toString());
  return forms.join(QLatin1Char(':'));
}

QString Cheat::toString() const {
  return QStringLiteral("<Cheat \"") + description + QStringLiteral("\": ") + pokesToString() +
         QLatin1Char('>');
}

void addCheatTo(std::vector<Cheat>& cheats, const Cheat& cheat,
                bool modify_description_on_collision) {
  // The new cheat stands on the left, so it counts as listed when its pokes are a subset of a
  // listed cheat's; one with an extra poke is added. A cheat without pokes gets in only while the
  // list is empty.
  const bool collides = std::any_of(cheats.begin(), cheats.end(),
                                    [&cheat](const Cheat& listed) { return cheat == listed; });
  if (!collides) {
    cheats.push_back(cheat);
    return;
  }
  if (!modify_description_on_collision) return;
  for (Cheat& listed : cheats) {
    if (listed == cheat) listed.description = cheat.description;
  }
}

QString cheatsToPokText(const std::vector<Cheat>& cheats) {
  if (cheats.empty()) return QString();
  QString text;
  for (const Cheat& cheat : cheats) {
    // When every cheat is skipped here the text is a lone "Y", not the empty text of an empty
    // list.
    if (cheat.description.startsWith(QLatin1String("--"))) continue;
    text += cheat.asFileRecord() + QLatin1Char('\n');
  }
  return text + QLatin1Char('Y');
}

void writePokFile(const QString& file_path, const std::vector<Cheat>& cheats) {
  QFile file(file_path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    throw Error(QStringLiteral("Could not write ") + file_path + QStringLiteral(": ") +
                file.errorString());
  }
  const QByteArray bytes = cheatsToPokText(cheats).toUtf8();
  // QFile buffers what it is given, so a full disk may show only at the flush; the close in the
  // destructor would report nothing.
  if (!writeAll(file, bytes) || !flushAll(file)) {
    throw Error(QStringLiteral("Could not write ") + file_path + QStringLiteral(": ") +
                file.errorString());
  }
}

QStringList pokTextLines(const QString& text) {
  // Empty parts go before the trim, so a line of blanks stays as an empty string;
  // addCheatsFromPokLines passes over it.
  QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (QString& line : lines) line = line.trimmed();
  return lines;
}

QStringList readPokFileLines(const QString& file_path) {
  QFile file(file_path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    throw Error(QStringLiteral("Could not read ") + file_path + QStringLiteral(": ") +
                file.errorString());
  }
  QTextStream stream(&file);
  QStringList lines;
  QString line;
  while (stream.readLineInto(&line)) lines.append(line);
  return lines;
}

void addCheatsFromPokLines(std::vector<Cheat>& cheats, const QStringList& lines,
                           const QString& owner) {
  Cheat current;
  // Once the current cheat is in the list, later poke lines without a new
  // "N" line go to that listed cheat.
  constexpr size_t kNotListed = static_cast<size_t>(-1);
  size_t listed_at = kNotListed;
  for (QString line : lines) {
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (line.startsWith(QLatin1Char('N'))) {
      current = Cheat(line.mid(1).trimmed());
      // A cheat enters the list at its "Z" line; an "N" line that comes earlier discards the pokes
      // gathered so far.
      listed_at = kNotListed;
      continue;
    }
    if (!line.startsWith(QLatin1Char('M')) && !line.startsWith(QLatin1Char('Z'))) continue;

    // Skipping empty parts lets columns be padded: "M   8 23296   0   0" gives the mark, bank,
    // address, value and original value as fields 0 to 4.
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Cheat& target = listed_at != kNotListed ? cheats[listed_at] : current;
    try {
      if (fields.size() < 5) {
        throw ValueError(QStringLiteral("A poke line needs five fields: ") + line);
      }
      target.addPoke(Poke::fromText(fields[2], fields[3], fields[1], fields[4]));
    } catch (const ValueError& failure) {
      QTextStream out(stdout);
      out << "Cannot add poke: [" << fields.join(QStringLiteral(", ")) << "] " << failure.message()
          << '\n';
      if (!owner.isEmpty()) out << owner << '\n';
      throw;
    }
    if (fields[0] == QLatin1String("Z") && listed_at == kNotListed) {
      const size_t count_before = cheats.size();
      addCheatTo(cheats, current);
      // An added cheat sits at the old count, the end of the list. When the list did not grow the
      // cheat was a repeat: its pokes stay in `current`, later poke lines join them, and the next
      // "Z" line tries again with the larger set.
      if (cheats.size() > count_before) listed_at = count_before;
    }
  }
}

std::vector<Cheat> cheatsFromPokText(const QString& text) {
  std::vector<Cheat> cheats;
  addCheatsFromPokLines(cheats, pokTextLines(text));
  return cheats;
}

QString findCollectedPokFile(const QString& game_name, const QString& year,
                             const QString& publisher, const QString& folder) {
  // Every file name begins with the empty text, so without this check any .pok file could match.
  if (game_name.isEmpty()) return QString();
  const QDir letter_folder(folder + QLatin1Char('/') +
                           game_name.left(firstCharacterLength(game_name)).toUpper());
  // Compared by hand, not through a wildcard filter: titles may hold "[" or "*".
  QStringList candidates;
  const QFileInfoList entries = letter_folder.entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString file_name = entry.fileName();
    if (file_name.startsWith(game_name, FILE_NAME_CASE) &&
        file_name.endsWith(QLatin1String(".pok"), FILE_NAME_CASE)) {
      candidates.append(entry.filePath());
    }
  }
  // A lone candidate is taken whatever its year and publisher. A game "Maze" also matches "Maze
  // Race (1985)(Y).pok", so with several candidates both texts must occur in the path; an empty
  // one occurs in every path.
  if (candidates.size() == 1) return candidates.first();
  for (const QString& candidate : candidates) {
    if (candidate.contains(year) && candidate.contains(publisher)) return candidate;
  }
  return QString();
}

}  // namespace tw
