#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "classes/records/poke.h"

namespace tw {

// One cheat of a game: a description and the pokes that make it.
class Cheat {
 public:
  // The description is trimmed and its first character put in upper case;
  // blanks right after that character go too.
  explicit Cheat(const QString& description = QString());

  // Appends the poke unless the cheat already holds an equal one.
  void addPoke(const Poke& poke);
  // Makes the poke first (ValueError when out of range), then as above.
  void addPoke(int address, int value, int memory_bank = Poke::DEFAULT_MEMORY_BANK,
               int original_value = 0);

  // The cheat's lines of a .pok text, without a final line end: "N" and the
  // description with its blanks tidied, then one "M" line per poke, the last
  // one marked "Z" instead.
  QString asFileRecord() const;

  // True when every poke of this cheat is among the other's pokes. This is
  // one-directional: a cheat without pokes equals every cheat.
  bool operator==(const Cheat& other) const;
  bool operator!=(const Cheat& other) const { return !(*this == other); }

  // Diagnostic forms: "address,value:address,value" and
  // "<Cheat "description": pokes>".
  QString pokesToString() const;
  QString toString() const;

  QString description;
  std::vector<Poke> pokes;
};

// Adds a cheat to a game's list. A cheat that equals one already listed is
// not added again; with modify_description_on_collision every listed cheat
// that equals the new one takes its description instead.
void addCheatTo(std::vector<Cheat>& cheats, const Cheat& cheat,
                bool modify_description_on_collision = false);

// The .pok text of the cheats, lines ended by "\n": each cheat's record
// except those whose description begins with "--", then a final "Y" line
// with no line end. No cheats at all give the empty text.
QString cheatsToPokText(const std::vector<Cheat>& cheats);
// Creates or empties the file and writes the .pok text as UTF-8 with the
// platform's line ends. Throws Error when the file cannot be written.
void writePokFile(const QString& file_path, const std::vector<Cheat>& cheats);

// The lines of a .pok text as the catalogue stores it: split at line feeds,
// empty lines dropped, each line trimmed.
QStringList pokTextLines(const QString& text);
// The lines of a .pok file in the platform's default encoding, without their
// line ends. Throws Error when the file cannot be read.
QStringList readPokFileLines(const QString& file_path);
// Reads cheats from .pok lines into the list (through addCheatTo, without
// the collision flag). A poke that cannot be made writes "Cannot add poke:"
// with the fields and the failure, then `owner` when given, to standard
// output and throws that ValueError; the cheats read before it stay. Poke
// lines before the first "N" line form a cheat without a description.
void addCheatsFromPokLines(std::vector<Cheat>& cheats, const QStringList& lines,
                           const QString& owner = QString());
// The cheats of a .pok text as the catalogue stores it.
std::vector<Cheat> cheatsFromPokText(const QString& text);

// A collected .pok file of a game, for building the catalogue: among the
// files in `folder`/<first letter of the name in upper case> whose names
// begin with the game's name and end with ".pok", the only one, or else the
// first (by name) whose path holds both the year and the publisher. Empty
// when there is none.
QString findCollectedPokFile(const QString& game_name, const QString& year,
                             const QString& publisher,
                             const QString& folder = QStringLiteral("AllTipshopPokes"));

}  // namespace tw
