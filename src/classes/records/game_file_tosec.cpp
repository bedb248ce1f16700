// Reading TOSEC-style names into a file record, its game and its release.

#include <QRegularExpression>
#include <algorithm>

#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

// Cut out of a name before its groups are counted, because getGameFromFileName reads the date from
// the first round group and the publisher from the second; a demo group ahead of them would shift
// both.
const QString DEMO_GROUP = QStringLiteral("(demo)");
// The TOSEC copyright groups of two capitals (cardware, freeware, giftware,
// licenceware, public domain, shareware): no country.
const QStringList COPYRIGHT_STATUSES = {QStringLiteral("CW"), QStringLiteral("FW"),
                                        QStringLiteral("GW"), QStringLiteral("LW"),
                                        QStringLiteral("PD"), QStringLiteral("SW")};

// The texts of the first capture group of every match, left to right.
QStringList groupContents(const QRegularExpression& regex, const QString& text) {
  QStringList contents;
  auto matches = regex.globalMatch(text);
  while (matches.hasNext()) {
    contents.append(matches.next().captured(1));
  }
  return contents;
}

// Square-bracket contents without repeats, sorted by character code.
QStringList distinctSortedContents(const QString& text) {
  QStringList contents = groupContents(SQUARE_BRACKETS_REGEX(), text);
  contents.removeDuplicates();
  std::sort(contents.begin(), contents.end());
  return contents;
}

QString bracketed(const QStringList& contents) {
  QString text;
  for (const QString& content : contents) {
    text += QLatin1Char('[') + content + QLatin1Char(']');
  }
  return text;
}

bool isAsciiDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

QString GameFile::lastPathComponent(const QString& path) {
  const int separator =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(separator + 1);
}

QString GameFile::withoutExtension(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString GameFile::tosecNameOf(const QString& path) {
  QString name = lastPathComponent(path);
  name.remove(DEMO_GROUP);
  return withoutExtension(name);
}

void GameFile::getGameFromFileName(const QString& path) {
  if (path.contains(QStringLiteral("(demo"))) is_demo = 1;
  const QString name = tosecNameOf(path);
  const QStringList groups = groupContents(ROUND_BRACKETS_REGEX(), name);

  QString title = name;
  title.remove(TOSEC_REGEX());
  title = title.trimmed();
  const QRegularExpressionMatch version = version_regex().match(title);
  // The version moves from the title to content_desc, so that it doesn't become part of the game's
  // name. The leading space is required: getGameName appends the description directly, and
  // setContentDesc clears one that does not start with a space.
  if (version.hasMatch()) {
    const QString version_text = version.captured(0);
    title.remove(version_text);
    title = title.trimmed();
    content_desc = QLatin1Char(' ') + version_text.trimmed();
  }

  // The game must be in place before the date and publisher are set: setReleaseDate passes the
  // year on to the game and the release and skips whichever is null. An existing game is renamed,
  // not replaced.
  if (game == nullptr) {
    game = arena().make<Game>(title);
  } else {
    game->name = title;
  }
  GameRelease* first_release = arena().make<GameRelease>(0, QString(), QString(), QString(), game);
  game->addRelease(first_release);
  game->addFile(this);

  if (!groups.isEmpty()) setReleaseDate(groups.at(0));
  if (groups.size() >= 2) game->setPublisher(groups.at(1));
  game->setGenreFromFilePath(path);
  getParamsFromTOSECPath(path);
}

void GameFile::getParamsFromTOSECPath(const QString& path) {
  tosec_path = path;
  const QString name = tosecNameOf(path);
  setMachineType(name);

  static const QRegularExpression numbered_language_regex(QStringLiteral("^M[0-9]$"));
  static const QRegularExpression language_pair_regex(QStringLiteral("^[a-z][a-z]-[a-z][a-z]$"));
  const QStringList round = groupContents(ROUND_BRACKETS_REGEX(), name);
  // The first two round groups hold date and publisher, so the loop starts at index 2. Later
  // groups overwrite earlier ones: setCountry also sets a language, so "(ES)(en)" ends with "en".
  for (int i = 2; i < round.size(); ++i) {
    const QString& content = round.at(i);
    if (numbered_language_regex.match(content).hasMatch() ||
        language_pair_regex.match(content).hasMatch()) {
      setLanguage(content);
    } else if (content.size() == 2 && content.at(0).isLetter() && content.at(1).isLetter()) {
      if (content.at(0).isLower() && content.at(1).isLower()) {
        setLanguage(content);
      } else if (content.at(0).isUpper() && content.at(1).isUpper() &&
                 !COPYRIGHT_STATUSES.contains(content)) {
        setCountry(content);
      }
    } else if (content.contains(QStringLiteral("Part")) ||
               content.contains(QStringLiteral("Disk")) ||
               content.contains(QStringLiteral("Tape"))) {
      setPart(content);
    } else if (content.contains(QStringLiteral("Side"))) {
      setSide(content);
    }
  }

  static const QRegularExpression alternate_regex(QStringLiteral("^a[0-9]?[0-9]?$"));
  static const QRegularExpression memory_regex(QStringLiteral("^[0-9\\-]+K?$"));
  for (const QString& content : groupContents(SQUARE_BRACKETS_REGEX(), name)) {
    if (alternate_regex.match(content).hasMatch()) continue;
    if (memory_regex.match(content).hasMatch()) {
      setMachineType(content);
    } else if (isModFlag(content)) {
      addModFlag(QLatin1Char('[') + content + QLatin1Char(']'));
    } else if (content.startsWith(QStringLiteral("aka ")) || notes.contains(content) ||
               content.contains(QStringLiteral("re-release")) ||
               content.contains(QStringLiteral("ZXDB=")) ||
               content.startsWith(QStringLiteral("48")) ||
               content.startsWith(QStringLiteral("Pentagon")) ||
               (!machine_type.isEmpty() && content.contains(machine_type))) {
      // These groups stay out of notes: setAka and setReRelease write such notes from the release
      // data, a text already noted would be repeated, and the machine is held in machine_type.
      continue;
    } else if (content == QStringLiteral("adult")) {
      if (game != nullptr) game->x_rated = true;
    } else {
      addNotes(QLatin1Char('[') + content + QLatin1Char(']'));
    }
  }

  if (path.toLower().contains(QStringLiteral("(demo"))) is_demo = 1;
}

void GameFile::setReleaseDate(const QString& date) {
  static const QRegularExpression date_regex(
      QStringLiteral("([12][90][x0-9][x0-9](-[x01][x0-9](-[x0-3][x0-9])?)?)"));
  const QRegularExpressionMatch match = date_regex.match(date);
  if (!match.hasMatch()) return;
  const QString found = match.captured(1);
  // "1985-03-12" is kept in full as release_date and gives the year "1985"; "198x" sets the year
  // and leaves release_date as it was. Text without a date changes nothing.
  if (found.size() > 4) release_date = found;
  const QString year = found.left(4);
  if (game != nullptr) game->setYear(year);
  if (release != nullptr) release->setYear(year);
}

void GameFile::setMachineType(const QString& text) {
  if (text.isEmpty()) return;
  const QString lower = text.toLower();
  auto has = [&lower](const QString& piece) { return lower.contains(piece); };
  // The first match wins, so longer marks must come before their own beginnings: "[+2A]" also
  // contains "[+2", and "+2a-+3" has to be tried before both. The short marks need their opening
  // bracket, since the text may be a whole file name with "+3" in its title. A text that matches
  // nothing leaves machine_type unchanged.
  if (has(QStringLiteral("pentagon 128")) || has(QStringLiteral("(pentagon")) ||
      has(QStringLiteral("[pentagon"))) {
    machine_type = QStringLiteral("Pentagon 128K");
  } else if (has(QStringLiteral("timex")) || has(QStringLiteral("tc2048")) ||
             has(QStringLiteral("ts2068"))) {
    machine_type = format == QStringLiteral("dck") ? QStringLiteral("TC2068-TS2068")
                                                   : QStringLiteral("TC2048-TS2068");
  } else if (has(QStringLiteral("+2a-+3"))) {
    machine_type = QStringLiteral("+2A-+3");
  } else if (has(QStringLiteral("[+2a")) || has(QStringLiteral("(+2a"))) {
    machine_type = QStringLiteral("+2A");
  } else if (has(QStringLiteral("[+2")) || has(QStringLiteral("(+2"))) {
    machine_type = QStringLiteral("+2");
  } else if (has(QStringLiteral("[+3")) || has(QStringLiteral("(+3")) ||
             format == QStringLiteral("dsk")) {
    // A "dsk" file that reaches this branch ends here whatever memory size its name gives, because
    // the 128K and 48K tests come later.
    machine_type = QStringLiteral("+3");
  } else if (has(QStringLiteral("128k")) && has(QStringLiteral("48"))) {
    machine_type = QStringLiteral("48K-128K");
  } else if (has(QStringLiteral("128k"))) {
    machine_type = QStringLiteral("128K");
  } else if (has(QStringLiteral("48k"))) {
    machine_type = QStringLiteral("48K");
  } else if (has(QStringLiteral("16k"))) {
    machine_type = QStringLiteral("16K");
  } else if (has(QStringLiteral("zx-uno")) || has(QStringLiteral("zxuno"))) {
    machine_type = QStringLiteral("ZX-UNO");
  } else if (has(QStringLiteral("(vega)"))) {
    machine_type = QStringLiteral("Vega");
  } else if (has(QStringLiteral("(next)"))) {
    machine_type = QStringLiteral("Next");
  } else if (has(QStringLiteral("(atm"))) {
    machine_type = QStringLiteral("ATM");
  }
}

void GameFile::setLanguage(const QString& language_code) {
  if (language_code.size() == 2 || language_code.size() == 5) language = language_code;
}

void GameFile::setCountry(const QString& country) {
  const QString code = country.toUpper();
  if (code.size() != 2) return;
  if (release != nullptr) release->country = code;
  // Without an entry in the dictionary the lower-case country code serves as the language, so "XX"
  // would give "xx". The language is set even when there is no release to take the country.
  language = COUNTRY_LANGUAGE_DICT.value(code, code.toLower());
}

void GameFile::setPart(const QString& text) {
  QString compact = text.toLower();
  compact.remove(QLatin1Char(' '));
  // Digits are read up to the first other character: "Disk 1 of 2" is compacted to "disk1of2" and
  // gives 1. The loop doesn't stop at a match, so a later word with a number overrides an earlier
  // one. A word without a number leaves part unchanged.
  for (const char* word : {"part", "disk", "tape"}) {
    const QLatin1String needle(word);
    const int found = compact.indexOf(needle);
    if (found < 0) continue;
    int position = found + needle.size();
    if (position < compact.size() && compact.at(position) == QLatin1Char('-')) ++position;
    int end = position;
    while (end < compact.size() && isAsciiDigit(compact.at(end))) ++end;
    bool ok = false;
    const int number = compact.mid(position, end - position).toInt(&ok);
    if (ok) part = number;
  }
  // Must come after the loop, because setSide replaces the part number for sides 3 to 6.
  if (compact.contains(QStringLiteral("side"))) setSide(compact);
}

void GameFile::setSide(const QString& text) {
  QString compact = text.toLower();
  compact.remove(QLatin1Char(' '));
  auto has = [&compact](const QString& piece) { return compact.contains(piece); };
  if (has(QStringLiteral("sidea")) || has(QStringLiteral("side1"))) {
    side = SIDE_A;
  } else if (has(QStringLiteral("sideb")) || has(QStringLiteral("side2"))) {
    side = SIDE_B;
  } else if (has(QStringLiteral("side3"))) {
    // Sides are numbered through, two to a part: side 3 is side A of part 2, and side 6 is side B
    // of part 3. Sides 1, 2, A and B leave part alone.
    side = SIDE_A;
    part = 2;
  } else if (has(QStringLiteral("side4"))) {
    side = SIDE_B;
    part = 2;
  } else if (has(QStringLiteral("side5"))) {
    side = SIDE_A;
    part = 3;
  } else if (has(QStringLiteral("side6"))) {
    side = SIDE_B;
    part = 3;
  }
}

bool GameFile::isModFlag(const QString& text) const {
  for (const QString& flag : MOD_FLAGS_ORDER) {
    if (text == flag) return true;
    // A longer text counts when a space or a digit follows the flag. If "cr" is in the list, "cr
    // Group" and "cr2" match it, while "crypt" does not.
    if (text.size() > flag.size() && text.startsWith(flag)) {
      const QChar next = text.at(flag.size());
      if (next == QLatin1Char(' ') || next.isDigit()) return true;
    }
  }
  return false;
}

void GameFile::addModFlag(const QString& flag) {
  if (mod_flags.contains(flag)) return;
  const bool is_bracketed = flag.startsWith(QLatin1Char('[')) && flag.endsWith(QLatin1Char(']'));
  const QString content = is_bracketed ? flag.mid(1, flag.size() - 2) : flag;
  auto held_flags = SQUARE_BRACKETS_REGEX().globalMatch(mod_flags);
  while (held_flags.hasNext()) {
    const QRegularExpressionMatch held_flag = held_flags.next();
    const QString held = held_flag.captured(1);
    // A fuller flag takes the place of the shorter one it extends: "[cr Group]" replaces "[cr]"
    // where it stood. One-letter flags are exempt, or "[tr es]" would overwrite "[t]".
    if (held.size() > 1 && content.startsWith(held)) {
      mod_flags.replace(held_flag.capturedStart(0), held_flag.capturedLength(0), flag);
      return;
    }
    // The shorter form adds nothing to a longer one already held, so "[cr]" is dropped when "[cr
    // Group]" is there.
    if (held.startsWith(content)) return;
  }
  mod_flags += flag;
}

void GameFile::sortModFlags() {
  QStringList contents = distinctSortedContents(mod_flags);
  const QString bad_dump = QStringLiteral("b");
  // The bare "b" flag goes last, whatever the sort order: "[b][cr]" becomes "[cr][b]".
  if (contents.removeOne(bad_dump)) contents.append(bad_dump);
  mod_flags = bracketed(contents);
}

void GameFile::addNotes(const QString& note) {
  // Notes marked "NONE" or "ALT " are closed to additions. Otherwise a note already contained in
  // the text is not repeated.
  if (notes == QStringLiteral("NONE") || notes.startsWith(QStringLiteral("ALT ")) ||
      notes.contains(note)) {
    return;
  }
  notes += note;
}

void GameFile::sortNotes() {
  // The markers stand outside square brackets, and rebuilding the text from bracket contents would
  // discard them, so marked notes are left alone.
  if (notes.startsWith(QStringLiteral("NONE")) || notes.startsWith(QStringLiteral("ALT"))) return;
  notes = bracketed(distinctSortedContents(notes));
}

void GameFile::setLanguageFromWosName() {
  const QString name = wos_name.toLower();
  for (const auto& entry : INCLUDED_LANGUAGES_LIST) {
    if (name.contains(QLatin1Char('(') + entry.first + QLatin1Char(')')) ||
        name.contains(QLatin1Char('(') + entry.second.toLower() + QLatin1Char(')'))) {
      language = entry.first;
      return;
    }
  }
}

void GameFile::setContentDesc(const QString& file_name) {
  if (game == nullptr || game->zxdb_id == 0) return;
  const QString title = file_name.section(QLatin1Char('('), 0, 0).trimmed();
  const QStringList aliases = game->getAliases();

  if (content_desc.isEmpty()) {
    // " - " is looked for in the whole title before " + ", so "A + B - C" gives " - C". The
    // separator stays at the front, as the check for a leading space below needs it.
    for (const QString& separator : {QStringLiteral(" - "), QStringLiteral(" + ")}) {
      const int found = title.indexOf(separator);
      if (found >= 0) {
        content_desc = separator + title.mid(found + separator.size());
        break;
      }
    }
  }
  if (!content_desc.startsWith(QLatin1Char(' '))) content_desc.clear();

  const QString search = getSearchStringFromGameName(content_desc);
  if (getSearchStringFromGameName(getGameName()).contains(search)) content_desc.clear();
  for (const QString& alias : aliases) {
    // A description already found within an alias adds nothing to the title, so it is cleared and
    // no part number is looked for.
    if (getSearchStringFromGameName(alias).contains(search)) {
      content_desc.clear();
      return;
    }
    content_desc.remove(alias + QStringLiteral(" - "));
    content_desc.remove(QStringLiteral(" - ") + alias);
  }

  const QString part_marker = QStringLiteral(" - Part ");
  const int part_found = content_desc.indexOf(part_marker);
  const int digit_at = part_found + part_marker.size();
  if (getSearchStringFromGameName(notes).contains(search) ||
      content_desc.contains(QStringLiteral(" - Issue"))) {
    content_desc.clear();
  } else if (part_found >= 0 && digit_at < content_desc.size() &&
             content_desc.at(digit_at).isDigit()) {
    // " - Part 2" sets part to 2 and leaves an empty description. The digit goes first, while
    // digit_at still points at it; removing the marker first would shift it. One digit is read.
    part = content_desc.at(digit_at).digitValue();
    content_desc.remove(digit_at, 1);
    content_desc.remove(part_marker);
    while (content_desc.endsWith(QLatin1Char(' '))) content_desc.chop(1);
  }
}

void GameFile::setReRelease() {
  if (release == nullptr || release->release_seq <= 0 || game == nullptr) return;
  const QString year = release->getYear();
  for (const GameRelease* other : game->releases) {
    // The note goes to a release numbered above 0 whose year equals that of another release, since
    // the year in the name can't tell the two apart.
    if (other != nullptr && other->release_seq != release->release_seq &&
        other->getYear() == year) {
      addNotes(QStringLiteral("[re-release]"));
      return;
    }
  }
}

void GameFile::setAka() {
  if (notes.contains(QStringLiteral("[aka")) || release == nullptr) return;
  // The list starts with the file's own title, and aliases that get a note join it. An alias
  // contained in one of these, or containing one, is passed over, so variants of one title give
  // one note.
  QStringList seen = {getSearchStringFromGameName(replaceRomanNumbers(getGameName(-1, true)))};
  for (const QString& alias : release->getAllAliases()) {
    const QString title = replaceRomanNumbers(alias);
    const QString search = getSearchStringFromGameName(title);
    const bool resembles = std::any_of(seen.cbegin(), seen.cend(), [&search](const QString& s) {
      return s.contains(search) || search.contains(s);
    });
    if (resembles) continue;
    addNotes(QStringLiteral("[aka ") + putPrefixToEnd(title) + QLatin1Char(']'));
    seen.append(search);
  }
}

void GameFile::removeAka() {
  if (!notes.contains(QStringLiteral("[aka"))) return;
  // The shortest match ends at the first "]", so "[aka X][adult]" keeps "[adult]". One call
  // removes one group, the first.
  static const QRegularExpression aka_regex(QStringLiteral("(\\[aka.+?\\])"));
  const QRegularExpressionMatch match = aka_regex.match(notes);
  if (match.hasMatch()) notes.remove(match.capturedStart(1), match.capturedLength(1));
}

void GameFile::sortPublishers() {
  if (release == nullptr) return;
  const QString separator = QStringLiteral(" - ");
  const QString publisher = release->getPublisher();
  if (!publisher.contains(separator)) return;
  QStringList pieces = publisher.split(separator);
  // Case is ignored, so "beta - Alpha" becomes "Alpha - beta", and names that differ just in case
  // keep their order. The result is written to the release itself, so other records that point to
  // it see the new order too.
  std::stable_sort(pieces.begin(), pieces.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  release->publisher = pieces.join(separator);
}

}  // namespace tw
