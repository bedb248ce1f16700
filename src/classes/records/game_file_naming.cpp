// Output names of a file record and the values of the path placeholders.

#include <QDir>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

const QString UNKNOWN_YEAR = QStringLiteral("19xx");
const QString NO_NAME = QStringLiteral("-");
const QString FORMAT_SUFFIX = QStringLiteral(".{Format}");
// Holds the place of the catalogue's name while the rest of an output name is
// filled and cleaned: a noncharacter, which no name or pattern contains.
const QString DAT_NAME_MARK = QString(QChar(0xFDD0));

// Titles are measured in characters as people count them, so a letter
// outside the Basic Multilingual Plane counts once, not as two UTF-16 units.
int characterCount(const QString& text) {
  int count = text.size();
  for (int i = 1; i < text.size(); ++i) {
    if (text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) --count;
  }
  return count;
}

// Cuts by the same measure as characterCount: end advances two units over a surrogate pair, so the
// cut can't split one. A zero or negative count gives an empty string, and a text that is short
// enough comes back whole.
QString leftCharacters(const QString& text, int characters) {
  int end = 0;
  for (int taken = 0; taken < characters && end < text.size(); ++taken) {
    const bool pair = end + 1 < text.size() && text.at(end).isHighSurrogate() &&
                      text.at(end + 1).isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

// A lone "-", "+" or "&" left at the end of a cut title.
bool isDanglingSign(const QString& word) {
  const QVector<uint> characters = word.toUcs4();
  return characters.size() == 1 && !QChar::isLetterOrNumber(characters.first());
}

// The first three pieces, or two when the third is shorter than 3 characters,
// joined by single spaces.
QString firstPieces(const QStringList& pieces) {
  // "Alpha Beta Co Games" gives "Alpha Beta", as "Co" has two characters, while "Alpha Beta Gamma
  // Games" gives "Alpha Beta Gamma". Two pieces or fewer skip the test, which keeps at(2) within
  // range.
  if (pieces.size() <= 2) return pieces.join(QLatin1Char(' '));
  const int kept = characterCount(pieces.at(2)) < 3 ? 2 : 3;
  return pieces.mid(0, kept).join(QLatin1Char(' '));
}

bool sameText(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What makes a name safe for the file system, shared by titles and names.
QString withoutUnsafeCharacters(QString text) {
  // These two characters get a readable substitute before removeFilepathCharacters sees the text:
  // "Alpha: A/B" becomes "Alpha - A-B".
  text.replace(QLatin1Char('/'), QLatin1Char('-'));
  text.replace(QLatin1Char(':'), QStringLiteral(" -"));
  return removeFilepathCharacters(text);
}

}  // namespace

// Scans left to right and copies the text between placeholders unchanged. Inserted values go
// straight to the result and are not scanned again, so a title that contains braces can't trigger
// a further lookup. "{Year}-{Side}" calls value_of with "Year", then with "Side".
QString fillOutputPattern(const QString& pattern, const PlaceholderValue& value_of) {
  QString result;
  int position = 0;
  while (position < pattern.size()) {
    const int open = pattern.indexOf(QLatin1Char('{'), position);
    const int close = open < 0 ? -1 : pattern.indexOf(QLatin1Char('}'), open + 1);
    // An opening brace without a closing one is plain text: the rest of the pattern, brace
    // included, is copied and the scan ends. The same branch copies the tail when no brace is
    // left.
    if (close < 0) {
      result += QStringView(pattern).mid(position);
      break;
    }
    result += QStringView(pattern).mid(position, open - position);
    const QString key = pattern.mid(open + 1, close - open - 1);
    const std::optional<QString> value = value_of(key);
    // An unknown key stops the whole name with an exception. A known key with an empty value adds
    // nothing, and getOutputName later drops the empty brackets around it.
    if (!value) throw PlaceholderError(key);
    result += *value;
    position = close + 1;
  }
  return result;
}

QString fillOutputPattern(const QString& pattern, const QMap<QString, QString>& values) {
  return fillOutputPattern(pattern, [&values](const QString& key) -> std::optional<QString> {
    const auto value = values.constFind(key);
    if (value == values.constEnd()) return std::nullopt;
    return *value;
  });
}

// The position of a name here is its case number in placeholderValue, so both must change
// together: a name inserted in the middle would shift the later ones onto the wrong values.
const QStringList& GameFile::placeholderNames() {
  static const QStringList names = {
      QStringLiteral("Type"),        QStringLiteral("Genre"),       QStringLiteral("Year"),
      QStringLiteral("Letter"),      QStringLiteral("MachineType"), QStringLiteral("Publisher"),
      QStringLiteral("Author"),      QStringLiteral("MaxPlayers"),  QStringLiteral("GameName"),
      QStringLiteral("Country"),     QStringLiteral("Language"),    QStringLiteral("Format"),
      QStringLiteral("Media"),       QStringLiteral("Part"),        QStringLiteral("Side"),
      QStringLiteral("ModFlags"),    QStringLiteral("ZXDB_ID"),     QStringLiteral("Notes"),
      QStringLiteral("OriginalName")};
  return names;
}

std::optional<QString> GameFile::placeholderValue(const QString& key, const QString& game_name,
                                                  bool restricted, bool for_filename) const {
  switch (placeholderNames().indexOf(key)) {
    case 0:
      return getType();
    case 1:
      return getGenre();
    case 2:
      return getYear(for_filename);
    case 3:
      return getWosSubfolder(game_name);
    case 4:
      return getMachineType();
    case 5: {
      const QString publisher = getPublisher(restricted);
      return !for_filename && publisher == NO_NAME ? QStringLiteral("Unknown Publisher")
                                                   : publisher;
    }
    case 6: {
      const QString author = getAuthor(restricted);
      return !for_filename && author == NO_NAME ? QStringLiteral("Unknown Author") : author;
    }
    case 7:
      return getMaxPlayers();
    case 8:
      return game_name;
    case 9:
      return getCountry();
    case 10:
      return getLanguage();
    case 11:
      return format.toLower();
    case 12:
      return getMedia();
    case 13:
      return getPart();
    case 14:
      return getSide();
    case 15:
      return mod_flags + alt_mod_flag;
    case 16:
      return game != nullptr ? game->getWosID() : QStringLiteral("0000000");
    case 17:
      return getNotes();
    case 18:
      return getOriginalName();
    default:
      return std::nullopt;
  }
}

QString GameFile::fillPattern(const QString& pattern, int game_name_length, bool for_filename) {
  // A negative length stands for the maximum. Below the maximum, restricted is set, and publisher
  // and author are shortened along with the title.
  if (game_name_length < 0) game_name_length = MAX_GAME_NAME_LENGTH;
  const bool restricted = game_name_length < MAX_GAME_NAME_LENGTH;
  // The title first, always: it may drop an alternative title from the notes.
  const QString game_name = getGameName(game_name_length, for_filename);
  return fillOutputPattern(pattern, [&](const QString& key) {
    return placeholderValue(key, game_name, restricted, for_filename);
  });
}

QMap<QString, QString> GameFile::getOutputPathFormatKwargs(int game_name_length,
                                                           bool for_filename) {
  if (game_name_length < 0) game_name_length = MAX_GAME_NAME_LENGTH;
  const bool restricted = game_name_length < MAX_GAME_NAME_LENGTH;
  // The title comes before the loop for the same reason as in fillPattern: with a limit of 70 or
  // less getGameName can remove text from notes, and the "Notes" value is read afterwards.
  const QString game_name = getGameName(game_name_length, for_filename);
  QMap<QString, QString> values;
  for (const QString& key : placeholderNames())
    values.insert(key, *placeholderValue(key, game_name, restricted, for_filename));
  return values;
}

QString GameFile::getOutputName(const QString& structure, int game_name_length) {
  QString pattern = structure.isEmpty() ? TOSEC_COMPLIANT_FILENAME_STRUCTURE : structure;
  pattern.replace(QStringLiteral("{TOSECName}"), TOSEC_COMPLIANT_FILENAME_STRUCTURE);
  // The suffix must be there before the name is filled, because the last dot is later taken as the
  // start of the extension.
  if (!pattern.endsWith(FORMAT_SUFFIX)) pattern += FORMAT_SUFFIX;
  // The catalogue's own name is the file's TOSEC name, exactly as its DAT has
  // it; rebuilt from the fields it could differ. A shortened name is rebuilt.
  const QString dat_name = game_name_length < 0 || game_name_length >= MAX_GAME_NAME_LENGTH
                               ? withoutUnsafeCharacters(getDatName())
                               : QString();
  // With the mark in place the pattern no longer contains the TOSEC structure, so the omissions
  // below are skipped and the catalogue's name keeps its country, language and machine groups.
  if (!dat_name.isEmpty()) pattern.replace(TOSEC_COMPLIANT_FILENAME_STRUCTURE, DAT_NAME_MARK);
  QString name = fillPattern(pattern, game_name_length, true);

  // The TOSEC convention leaves out what goes without saying: the language a
  // country speaks, English with its country, and the 48K machine.
  if (pattern.endsWith(TOSEC_COMPLIANT_FILENAME_STRUCTURE + FORMAT_SUFFIX)) {
    const QString country_code = getCountry();
    const QString country = country_code.toLower();
    const QString file_language = getLanguage();
    const QString country_upper = country_code.toUpper();
    const bool translated = mod_flags.contains(QStringLiteral("[tr "));
    // For country "ES" and language "es" the name loses "(es)" and keeps "(ES)", since the
    // lower-case country equals the language and the removal is case-sensitive. Countries whose
    // code differs from their language go through COUNTRY_LANGUAGE_DICT. A translated file already
    // states its language in its "[tr " flag.
    const bool spoken_there =
        country == file_language || (COUNTRY_LANGUAGE_DICT.contains(country_upper) &&
                                     COUNTRY_LANGUAGE_DICT.value(country_upper) == file_language);
    if (spoken_there || translated) {
      name.remove(QLatin1Char('(') + file_language + QLatin1Char(')'));
      if (file_language == QStringLiteral("en") ||
          (country_upper == QStringLiteral("GB") && translated)) {
        name.remove(QLatin1Char('(') + country_code + QLatin1Char(')'));
      }
    }
    name.remove(QLatin1Char('(') + DEFAULT_MACHINE_TYPE + QLatin1Char(')'));
  }

  static const QRegularExpression space_runs(QStringLiteral(" {2,}"));
  // Placeholders without a value leave empty brackets behind. They go before the runs of spaces
  // are collapsed, because removing them can bring two spaces together, as in "A () B".
  name.remove(QStringLiteral("()"));
  name.remove(QStringLiteral("[]"));
  name.replace(space_runs, QStringLiteral(" "));
  name = withoutUnsafeCharacters(name.trimmed());
  // Put in last, so that nothing above changes the catalogue's name.
  if (!dat_name.isEmpty()) name.replace(DAT_NAME_MARK, dat_name);
  // A space in front of the extension would survive a plain trim, so the stem is trimmed alone:
  // "Title .tap" becomes "Title.tap".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name.trimmed() : name.left(dot).trimmed() + name.mid(dot);
}

QString GameFile::getTOSECName(int game_name_length) {
  return getOutputName(TOSEC_COMPLIANT_FILENAME_STRUCTURE, game_name_length);
}

QString GameFile::getDatName() const {
  // The name is empty unless a file of the catalogued game has both the same checksum and the same
  // TOSEC path. A file matched by name alone therefore gets a name rebuilt from its fields in
  // getOutputName.
  if (tosec_path.isEmpty() || md5.isEmpty() || game == nullptr || game->zxdb_id == 0) return {};
  for (const GameFile* known : game->getFiles()) {
    if (known->md5 == md5 && known->tosec_path == tosec_path)
      return withoutExtension(lastPathComponent(tosec_path));
  }
  return {};
}

// The title comes from the release's first alias, or else from the game's name. The call can
// change the record: for a file name limited to 70 characters or less it takes an "[aka" group out
// of notes, so code that also reads the notes must call this first.
QString GameFile::getGameName(int game_name_length, bool for_filename, bool short_name) {
  if (game_name_length < 0) game_name_length = MAX_GAME_NAME_LENGTH;
  // Alternative titles are the first thing a too-long file name gives up.
  if (for_filename && game_name_length <= 70) removeAka();

  QString title;
  if (release != nullptr) {
    const QStringList aliases = release->getAllAliases();
    if (!aliases.isEmpty()) title = aliases.first();
  }
  if (title.isEmpty() && game != nullptr) title = game->name;
  if (title.isEmpty()) {
    QTextStream(stdout) << "No game_name for file: " << toString() << Qt::endl;
    return {};
  }

  title = withoutUnsafeCharacters(title).trimmed();
  // Windows drops dots at the end of a folder name, so a title used as a folder must not end in
  // them. File names keep theirs, because more text follows.
  if (!for_filename) {
    while (title.endsWith(QLatin1Char('.'))) title.chop(1);
  }
  if (short_name) return getMeaningfulEightLetterName(title);
  if (for_filename) title += getContentDesc();

  QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Whole words are dropped from the end until the title fits, and then signs left hanging: with a
  // limit of 8, "Cat & Mouse" becomes "Cat &" and ends as "Cat".
  while (!words.isEmpty() && characterCount(words.join(QLatin1Char(' '))) > game_name_length) {
    words.removeLast();
  }
  while (!words.isEmpty() && isDanglingSign(words.last())) words.removeLast();
  title = words.join(QLatin1Char(' ')).trimmed();
  // Added after the cut, so the demo mark survives a low limit and comes on top of
  // game_name_length.
  if (for_filename && is_demo) title += QStringLiteral(" (demo)");
  return title;
}

QString GameFile::getType() const {
  if (game != nullptr && game->name.startsWith(QStringLiteral("ZZZ-UNK"))) {
    return QStringLiteral("Unknown");
  }
  const QString genre = getGenre();
  auto has = [&genre](const QString& piece) { return genre.contains(piece); };
  const bool is_rom = format == QStringLiteral("rom");
  QString type;
  // The first matching branch wins, so the order decides for a genre that holds several of these
  // words. Compilations come first and give two folder levels: "Compilation" together with
  // "Utilit" leads to "Compilations" and, below it, "Applications".
  if (has(QStringLiteral("Compilation"))) {
    QString contents = QStringLiteral("Games");
    if (has(QStringLiteral("Utilit"))) {
      contents = QStringLiteral("Applications");
    } else if (has(QStringLiteral("Education"))) {
      contents = QStringLiteral("Educational");
    } else if (has(QStringLiteral("Demo"))) {
      contents = QStringLiteral("Demos");
    } else if (has(QStringLiteral("Magazine"))) {
      contents = QStringLiteral("Magazines");
    } else if (has(QStringLiteral("Book"))) {
      contents = QStringLiteral("Books");
    } else if (has(QStringLiteral("Music"))) {
      contents = QStringLiteral("Music");
    } else if (has(QStringLiteral("Mixed"))) {
      contents = QStringLiteral("Mixed");
    }
    type = QStringLiteral("Compilations") + QDir::separator() + contents;
  } else if ((has(QStringLiteral("Firmware")) || has(QStringLiteral("Hardware"))) && !is_rom) {
    type = QStringLiteral("Applications");
  } else if (has(QStringLiteral("Education"))) {
    type = QStringLiteral("Educational");
  } else if (genre.startsWith(QStringLiteral("Utilit")) || has(QStringLiteral("Programming")) ||
             has(QStringLiteral("General")) || has(QStringLiteral("Emulator"))) {
    type = QStringLiteral("Applications");
  } else if (has(QStringLiteral("Magazine"))) {
    type = QStringLiteral("Magazines");
  } else if (has(QStringLiteral("Covertape"))) {
    type = QStringLiteral("Covertapes");
  } else if (has(QStringLiteral("Demo"))) {
    type = QStringLiteral("Demos");
  } else if (has(QStringLiteral("Book"))) {
    type = QStringLiteral("Books");
  } else if (has(QStringLiteral("Documentation"))) {
    type = QStringLiteral("Documentation");
  } else if (has(QStringLiteral("Game"))) {
    type = QStringLiteral("Games");
  } else if (has(QStringLiteral("Music"))) {
    type = QStringLiteral("Music");
  } else {
    type = QStringLiteral("Unknown");
  }
  // ROM images skip the firmware and hardware branch above and are settled here: whatever type
  // they got becomes "Firmware", unless it contains "Games", which also spares a compilation of
  // games.
  if (is_rom && !type.contains(QStringLiteral("Games"))) type = QStringLiteral("Firmware");
  return type;
}

QString GameFile::getGenre() const {
  return game != nullptr ? game->getGenre() : QStringLiteral("Unknown");
}

QString GameFile::getYear(bool for_filename) const {
  QString year = UNKNOWN_YEAR;
  if (release != nullptr) {
    year = release->getYear();
  } else if (game != nullptr) {
    year = game->getYear();
  }
  // Outside file names the year is cut to four characters. A file name prefers release_date, which
  // setReleaseDate fills for dates longer than a year, so it can show "1985-03" where the other
  // form shows "1985".
  if (!for_filename) return year.left(4);
  return release_date.isEmpty() ? year : release_date;
}

QString GameFile::getPublisher(bool restricted) const {
  QString publisher = NO_NAME;
  if (release != nullptr) {
    publisher = release->getPublisher();
  } else if (game != nullptr) {
    publisher = game->getPublisher();
  }
  return restricted ? firstPieces(publisher.split(QLatin1Char(' '))) : publisher;
}

QString GameFile::getAuthor(bool restricted) const {
  const QString author = game != nullptr ? game->getAuthor() : NO_NAME;
  return restricted ? firstPieces(author.split(QStringLiteral(" - "))) : author;
}

QString GameFile::getMaxPlayers() const {
  return QString::number(game != nullptr ? game->number_of_players : 1) + QLatin1Char('P');
}

QString GameFile::getCountry() const {
  return release != nullptr ? release->country : QString();
}

QString GameFile::getMachineType() const {
  if (!machine_type.isEmpty() || game == nullptr) return machine_type;
  return game->machine_type;
}

QString GameFile::getMedia() const {
  return QString(getPart() + QLatin1Char(' ') + getSide()).trimmed();
}

QString GameFile::getPart() const {
  // Part 0 means that no part is known, and a game with fewer than two parts needs no part in its
  // names. Part 1 of a two-part game in a tape format gives "Tape 1 of 2".
  if (part == 0 || game == nullptr || game->parts < 2) return {};
  QString media = QStringLiteral("Part");
  if (DISK_FORMATS.contains(format)) {
    media = QStringLiteral("Disk");
  } else if (TAPE_FORMATS.contains(format)) {
    media = QStringLiteral("Tape");
  }
  return media + QLatin1Char(' ') + QString::number(part) + QStringLiteral(" of ") +
         QString::number(game->parts);
}

QString GameFile::getSide() const {
  if (side == SIDE_A) return QStringLiteral("Side A");
  if (side == SIDE_B) return QStringLiteral("Side B");
  return {};
}

QString GameFile::getOriginalName() const {
  return src.isEmpty() ? QString() : withoutExtension(lastPathComponent(src));
}

QString GameFile::getLanguage() const {
  // The file's own language wins, then the two characters after "[tr " in the flags, so "[tr es]"
  // gives "es". The game's language is asked last, because a translation differs from it.
  if (!language.isEmpty()) return language;
  const QString translation = QStringLiteral("[tr ");
  const int found = mod_flags.indexOf(translation);
  if (found >= 0) return mod_flags.mid(found + translation.size(), 2);
  return game != nullptr ? game->getLanguage() : QStringLiteral("en");
}

QString GameFile::getNotes() const {
  // "NONE" gives no notes at all, not even the game's X-rated mark. Otherwise the four characters
  // of "ALT " are cut, so "ALT [x]" gives "[x]".
  if (notes == QStringLiteral("NONE")) return {};
  QString text = notes.startsWith(QStringLiteral("ALT ")) ? notes.mid(4) : notes;
  if (game != nullptr && game->x_rated) text += X_RATED_FLAG;
  return text;
}

QString GameFile::getContentDesc() const {
  if (content_desc == QStringLiteral("NONE")) return {};
  // Three characters go here, not four as in getNotes: the space after "ALT" must stay because
  // getGameName appends the text directly to the title. "ALT - Level 2" gives " - Level 2".
  if (content_desc.startsWith(QStringLiteral("ALT"))) return content_desc.mid(3);
  return content_desc;
}

int GameFile::countAlternateDumpsIn(const std::vector<GameFile*>& files) {
  // Files count as alternates when title, year, publisher, release and the other fields compared
  // below agree; checksums play no part. This file's values are read once, ahead of the loop, and
  // the file itself and null entries are not counted.
  const QString game_name = game != nullptr ? game->name : QString();
  const QString year = getYear();
  const QString publisher = getPublisher();
  const int sequence = release != nullptr ? release->release_seq : 0;
  const QString machine = getMachineType();
  const QString media = getMedia();
  const QString file_language = getLanguage();
  const QString description = getContentDesc();
  const QString file_notes = getNotes();
  const auto count = std::count_if(files.cbegin(), files.cend(), [&](const GameFile* other) {
    return other != nullptr && other != this &&
           (other->game != nullptr ? other->game->name : QString()) == game_name &&
           other->getYear() == year && other->getPublisher() == publisher &&
           (other->release != nullptr ? other->release->release_seq : 0) == sequence &&
           other->getMachineType() == machine && other->getMedia() == media &&
           other->getLanguage() == file_language && sameText(other->mod_flags, mod_flags) &&
           sameText(other->getContentDesc(), description) && sameText(other->format, format) &&
           sameText(other->getNotes(), file_notes) && other->is_demo == is_demo;
  });
  return static_cast<int>(count);
}

int GameFile::countFilesWithSameDestIn(const std::vector<GameFile*>& files) const {
  // A file without a destination clashes with none. This file is counted too when it is in the
  // list, so a result of 1 then means that no other file shares its destination.
  if (dest.isEmpty()) return 0;
  return static_cast<int>(std::count_if(
      files.cbegin(), files.cend(),
      [this](const GameFile* other) { return other != nullptr && other->dest == dest; }));
}

int GameFile::getOwnAlternateNumber() const {
  if (!isKnownByNameOnly()) return 0;
  static const QRegularExpression mark(QStringLiteral("\\[a([0-9]{0,2})\\]"));
  const QRegularExpressionMatch found = mark.match(lastPathComponent(tosec_path));
  if (!found.hasMatch()) return 0;
  // "[a]" is the first alternate and gives 1, "[a2]" gives 2. This is the numbering that
  // addAlternateModFlag writes.
  return found.captured(1).isEmpty() ? 1 : found.captured(1).toInt();
}

bool GameFile::bearsDatNameOfOtherContent(const QString& file_name) const {
  if (!game || game->zxdb_id == 0) return false;
  bool other_content = false;
  for (const GameFile* known : game->getFiles()) {
    if (known->tosec_path.isEmpty() ||
        !sameText(withoutUnsafeCharacters(lastPathComponent(known->tosec_path)), file_name))
      continue;
    // A name the catalogue gives to this content as well is this file's own.
    if (!md5.isEmpty() && known->md5 == md5) return false;
    // The search goes on after a match with other content, because a later entry may give the same
    // name to this file's checksum, and that entry then decides.
    other_content = true;
  }
  return other_content;
}

void GameFile::addAlternateModFlag(int copies_count, bool tosec_compliant, bool short_filenames) {
  if (copies_count == 0) return;
  const QString destination = dest.isEmpty() ? getTOSECName() : dest;
  const int separator = std::max(destination.lastIndexOf(QLatin1Char('/')),
                                 destination.lastIndexOf(QLatin1Char('\\')));
  const QString folder = destination.left(separator + 1);
  const QString file_name = destination.mid(separator + 1);
  const QString stem = withoutExtension(file_name);
  const QString extension = file_name.mid(stem.size());
  // The plain suffix runs one ahead of the TOSEC mark: one existing copy leads to "_2" or "[a]",
  // two copies lead to "_3" or "[a2]".
  const QString number = QString::number(copies_count + 1);

  if (short_filenames) {
    const QString suffix = QLatin1Char('_') + number;
    // The stem gives way so that stem and suffix fit in eight characters: "ABCDEFGH" with "_2"
    // becomes "ABCDEF_2".
    alt_dest = folder + leftCharacters(stem, 8 - suffix.size()) + suffix + extension;
  } else if (tosec_compliant && game != nullptr && game->zxdb_id != 0) {
    alt_mod_flag = copies_count == 1
                       ? QStringLiteral("[a]")
                       : QStringLiteral("[a") + QString::number(copies_count) + QLatin1Char(']');
    const QString file_notes = getNotes();
    QString base = stem;
    // The mark belongs before the notes, so they are taken out of the stem and put back behind it:
    // "Title (1984)(-)[aka X]" becomes "Title (1984)(-)[a][aka X]".
    if (!file_notes.isEmpty()) base.remove(file_notes);
    alt_dest = folder + base + alt_mod_flag + file_notes + QLatin1Char('.') + format;
  } else {
    alt_dest = folder + stem + QLatin1Char('_') + number + extension;
  }
}

}  // namespace tw
