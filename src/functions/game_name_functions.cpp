#include "functions/game_name_functions.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tw {

const QStringList MEANINGLESS_WORDS = {QStringLiteral("of"), QStringLiteral("the"),
                                       QStringLiteral("in"), QStringLiteral("an"),
                                       QStringLiteral("at"), QStringLiteral("for")};

const QStringList GAME_PREFIXES = {
    QStringLiteral("A"),   QStringLiteral("An"),  QStringLiteral("The"), QStringLiteral("La"),
    QStringLiteral("Le"),  QStringLiteral("De"),  QStringLiteral("L'"),  QStringLiteral("D'Les"),
    QStringLiteral("Los"), QStringLiteral("Las"), QStringLiteral("El"),  QStringLiteral("Une"),
    QStringLiteral("Una"), QStringLiteral("Uno"), QStringLiteral("Het"), QStringLiteral("Der"),
    QStringLiteral("Die"), QStringLiteral("Das")};

const QRegularExpression& publisher_regex() {
  // Only whole words at the end: "E.S.A. Productions" or "Voltmace" are names,
  // not company forms. "Inc" stays, as crack and demo groups bear it in their
  // names ("Flash Inc").
  static const QRegularExpression regex(
      QStringLiteral(R"((?:,? (?:Software|Ltda|Ltd\.?|GmbH|plc|S\.A\.))+$)"),
      QRegularExpression::CaseInsensitiveOption);
  return regex;
}

const QRegularExpression& version_regex() {
  static const QRegularExpression regex(QStringLiteral(R"((?<=\s)v[0-9].*)"));
  return regex;
}

const QRegularExpression& filepath_regex() {
  static const QRegularExpression regex(QStringLiteral(R"(\*|\?|\:|\||\|/|"|<|>|")"));
  return regex;
}

const QRegularExpression& remove_brackets_regex() {
  static const QRegularExpression regex(QStringLiteral(R"([\[|\(][^\]]*[\]|\)])"));
  return regex;
}

const QRegularExpression& remove_square_brackets_regex() {
  static const QRegularExpression regex(QStringLiteral(R"(\[[^\]]*\])"));
  return regex;
}

namespace {

// Whether the text holds one of the ASCII characters listed.
bool containsAnyOf(const QString& text, QLatin1String characters) {
  for (const QChar unit : text) {
    const ushort code = unit.unicode();
    if (code < 128 && code != 0 &&
        std::memchr(characters.data(), code, static_cast<std::size_t>(characters.size())))
      return true;
  }
  return false;
}

}  // namespace

QString& removeFilepathCharacters(QString& text) {
  if (containsAnyOf(text, QLatin1String("*?:|\"<>"))) text.remove(filepath_regex());
  return text;
}

QString& removeBrackets(QString& text) {
  if (containsAnyOf(text, QLatin1String("[(|"))) text.remove(remove_brackets_regex());
  return text;
}

QString& removeSquareBrackets(QString& text) {
  if (text.contains(QLatin1Char('['))) text.remove(remove_square_brackets_regex());
  return text;
}

namespace {

// QString holds UTF-16, so a character outside the Basic Multilingual Plane
// takes two units. These helpers walk whole characters (code points).
struct Character {
  uint code_point;
  int index;
  int length;
};

Character characterAt(const QString& text, int index) {
  const QChar unit = text.at(index);
  if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
    return {QChar::surrogateToUcs4(unit, text.at(index + 1)), index, 2};
  }
  return {unit.unicode(), index, 1};
}

int characterCount(const QString& text) {
  int count = 0;
  for (int i = 0; i < text.size(); i += characterAt(text, i).length) ++count;
  return count;
}

// The first `count` characters of the text (all of it when it is shorter).
QString firstCharacters(const QString& text, int count) {
  int end = 0;
  for (int taken = 0; taken < count && end < text.size(); ++taken) {
    end += characterAt(text, end).length;
  }
  return text.left(end);
}

bool isLetterOrDigit(uint code_point) {
  return QChar::isLetter(code_point) || QChar::isDigit(code_point);
}

// Written unit by unit into one buffer: every search string passes here.
QString keepLettersAndDigits(const QString& text, bool keep_spaces) {
  QString result(text.size(), Qt::Uninitialized);
  const QChar* in = text.constData();
  QChar* out = result.data();
  int kept = 0;
  for (int i = 0; i < text.size();) {
    const Character c = characterAt(text, i);
    if (isLetterOrDigit(c.code_point) || (keep_spaces && c.code_point == ' ')) {
      for (int unit = 0; unit < c.length; ++unit) out[kept++] = in[c.index + unit];
    }
    i += c.length;
  }
  result.truncate(kept);
  return result;
}

}  // namespace

// One letter in lower case is one letter: lower-casing "İ" gives "i" and a
// combining dot, and the dot goes.
QString lowerLetter(uint code_point) {
  const auto letter = static_cast<char32_t>(code_point);
  const QString lower = QString::fromUcs4(&letter, 1).toLower();
  return lower.left(characterAt(lower, 0).length);
}

QString getMeaningfulEightLetterName(const QString& game_name) {
  if (game_name.isEmpty()) return QString();
  QString name = game_name;
  const QString before_comma = name.section(QLatin1Char(','), 0, 0);
  if (characterCount(before_comma) > 2) name = before_comma;
  name = keepLettersAndDigits(name, true);

  QStringList kept;
  const QStringList pieces = name.split(QLatin1Char(' '));
  for (const QString& piece : pieces) {
    if (!MEANINGLESS_WORDS.contains(piece.toLower())) kept.append(piece);
  }
  name = kept.join(QLatin1Char(' '));
  name.replace(QStringLiteral(" III"), QStringLiteral(" 3"));
  name.replace(QStringLiteral(" IV"), QStringLiteral(" 4"));
  name.replace(QStringLiteral(" II"), QStringLiteral(" 2"));
  // Upper-cased before the cut: a letter may grow ("ß" becomes "SS").
  name = name.toUpper();

  const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString result;
  if (words.isEmpty()) return QString();
  if (words.size() == 1) {
    result = firstCharacters(words[0], 8);
  } else if (words.size() == 2) {
    int n = characterCount(words[0]);
    if (n > 4) n = 8 - qMin(3, characterCount(words[1]));
    result = firstCharacters(words[0], n) + firstCharacters(words[1], 8 - n);
  } else {
    const int length2 = characterCount(words[1]);
    const int length3 = characterCount(words[2]);
    int c1 = characterCount(words[0]);
    if (c1 > 3) c1 = 8 - qMin(2, length3) - qMin(3, length2);
    int c2 = length2;
    if (c2 > 3 && c1 + length3 >= 5) c2 = 3;
    const int c3 = 8 - c2 - c1;
    result = firstCharacters(words[0], c1) + firstCharacters(words[1], c2);
    if (c3 > 0) result += firstCharacters(words[2], c3);
    const int length = characterCount(result);
    if (length < 8 && words.size() > 3) result += firstCharacters(words[3], 8 - length);
  }
  // The rules above keep a long second word whole after a short first one
  // ("A Wonderful Day"); the name must still fit eight letters.
  return firstCharacters(result, 8);
}

QString getWosSubfolder(const QString& game_name) {
  if (game_name.isEmpty()) return QStringLiteral("123");
  const Character first = characterAt(game_name, 0);
  if (!QChar::isLetter(first.code_point)) return QStringLiteral("123");
  return lowerLetter(first.code_point);
}

namespace {

// Drops accents only when every character has an ASCII base; otherwise a
// Cyrillic or otherwise non-Latin title would lose letters.
QString foldToAscii(const QString& text) {
  // ASCII text decomposes to itself.
  if (std::all_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.unicode() < 128; }))
    return text;
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString ascii;
  ascii.reserve(decomposed.size());
  for (const QChar unit : decomposed) {
    if (unit.unicode() < 128) ascii.append(unit);
  }
  return characterCount(ascii) == characterCount(text) ? ascii : text;
}

}  // namespace

QString getFileSystemFriendlyName(const QString& name) {
  if (name.isEmpty()) return QString();
  // Folded first, so that what folding brings out (a full-width colon becomes
  // ":") still meets the filters below.
  QString text = foldToAscii(name);
  text.replace(QLatin1Char(':'), QStringLiteral(" -"));
  text.replace(QLatin1Char('/'), QLatin1Char('-'));
  // Trimming the words between spaces changes only a text with other white
  // space, which few names have; the catalogue load passes every name here.
  if (std::any_of(text.cbegin(), text.cend(),
                  [](QChar unit) { return unit != QLatin1Char(' ') && unit.isSpace(); })) {
    QStringList pieces = text.split(QLatin1Char(' '));
    for (QString& piece : pieces) piece = piece.trimmed();
    text = pieces.join(QLatin1Char(' '));
  }
  removeFilepathCharacters(text);
  return text.trimmed();
}

QString putPrefixToEnd(const QString& game_name) {
  if (game_name.isEmpty()) return QString();
  for (const QString& prefix : GAME_PREFIXES) {
    if (game_name.startsWith(prefix + QLatin1Char(' '))) {
      return game_name.mid(game_name.indexOf(QLatin1Char(' ')) + 1) + QStringLiteral(", ") + prefix;
    }
  }
  return game_name;
}

QString getSearchStringFromGameName(const QString& game_name) {
  if (game_name.isEmpty()) return QString();
  // Built once: the catalogue load computes a search string for every name
  // of every release.
  struct Article {
    QString leading;   // "the "
    QString trailing;  // ", the"
  };
  static const std::vector<Article> articles = [] {
    std::vector<Article> list;
    for (const QString& prefix : GAME_PREFIXES) {
      const QString article = prefix.toLower();
      list.push_back({article + QLatin1Char(' '), QStringLiteral(", ") + article});
    }
    return list;
  }();
  QString text = game_name.toLower();
  text.remove(QStringLiteral("issue"));
  text.remove(QStringLiteral("the "));
  // The first letter and a comma tell cheaply which comparisons can succeed.
  bool has_comma = text.contains(QLatin1Char(','));
  for (const Article& article : articles) {
    if (!text.isEmpty() && text.at(0) == article.leading.at(0) &&
        text.startsWith(article.leading)) {
      text.remove(0, article.leading.size());
      break;
    }
    if (has_comma && text.endsWith(article.trailing)) {
      text.chop(article.trailing.size());
      has_comma = text.contains(QLatin1Char(','));
    }
  }
  return keepLettersAndDigits(text, false);
}

QString replaceRomanNumbers(const QString& game_name) {
  QString text = game_name;
  text.replace(QStringLiteral(" III"), QStringLiteral(" 3"));
  text.replace(QStringLiteral(" II"), QStringLiteral(" 2"));
  text.replace(QStringLiteral(" IV"), QStringLiteral(" 4"));
  text.replace(QStringLiteral(" VII"), QStringLiteral(" 7"));
  text.replace(QStringLiteral(" VI"), QStringLiteral(" 6"));
  text.replace(QStringLiteral(" V "), QStringLiteral(" 5 "));
  return text;
}

bool isTosecStyleName(const QString& file_name) {
  static const QRegularExpression group(QStringLiteral(R"(\(([^()]*)\))"));
  static const QRegularExpression date(
      QStringLiteral(R"(^[12][90][x0-9][x0-9](-[x01][x0-9](-[x0-3][x0-9])?)?$)"));
  const int open = file_name.indexOf(QLatin1Char('('));
  if (open < 0 || file_name.left(open).trimmed().isEmpty()) return false;
  auto groups = group.globalMatch(file_name, open);
  while (groups.hasNext()) {
    const QString content = groups.next().captured(1);
    if (content != QLatin1String("demo")) return date.match(content).hasMatch();
  }
  return false;
}

}  // namespace tw
