#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Pure text helpers shared by the records, the name parser, the output
// naming and the catalogue. None of them keeps state or touches the disk.
namespace tw {

// Words left out of eight-letter names; compared in lower case.
extern const QStringList MEANINGLESS_WORDS;
// Leading articles, in the order they are tried.
extern const QStringList GAME_PREFIXES;

// Matches the company forms (" Software", " Ltd", " GmbH", " S.A." ...) that
// end a publisher name, to delete them; case-insensitive.
const QRegularExpression& publisher_regex();
// Matches a version mark in a title and all that follows it: a word after a
// blank that begins with "v" and a digit ("Luxecopy v3.5", not "TK90X_v3CA").
const QRegularExpression& version_regex();
// Matches the characters * ? : | " < > that cannot stand in a file name.
const QRegularExpression& filepath_regex();
// Matches a group opened by "[", "(" or "|" and closed by "]", ")" or "|".
const QRegularExpression& remove_brackets_regex();
// Matches a square-bracket group.
const QRegularExpression& remove_square_brackets_regex();

// Remove every match of filepath_regex, remove_brackets_regex and
// remove_square_brackets_regex from the text and return it. Text without any
// character that a match needs is passed over without running the regex:
// names go through these for every catalogue entry and every sorted file.
QString& removeFilepathCharacters(QString& text);
QString& removeBrackets(QString& text);
QString& removeSquareBrackets(QString& text);

// The letter in lower case, always one character.
QString lowerLetter(uint code_point);
// Short upper-case name from the first letters of the title's meaningful
// words, for 8.3 file systems: "Manic Miner" gives "MANICMIN".
QString getMeaningfulEightLetterName(const QString& game_name);
// The title's first letter in lower case, or "123" when it does not begin
// with a letter (an empty title included).
QString getWosSubfolder(const QString& game_name);
// The text made safe as a file name; accents are dropped only when no
// character is lost by doing so.
QString getFileSystemFriendlyName(const QString& name);
// "The Great Escape" gives "Great Escape, The".
QString putPrefixToEnd(const QString& game_name);
// Lower-case letters and digits only, without articles, for comparing
// titles loosely.
QString getSearchStringFromGameName(const QString& game_name);
// Writes the roman numerals II to VII that follow a blank as digits.
QString replaceRomanNumbers(const QString& game_name);
// Whether a file name is TOSEC-style: a title, then, past a "(demo)" group,
// a date group such as "(1984)", "(198x)" or "(19xx)". A bare name
// ("loader.tap") says nothing of which game it holds.
bool isTosecStyleName(const QString& file_name);

}  // namespace tw
