#pragma once

#include <QString>

namespace tw {

// One write into the Spectrum's memory: a bank, an address, the value written
// and the value that was there before.
class Poke {
 public:
  static constexpr int DEFAULT_MEMORY_BANK = 8;
  // The value of a poke whose value is asked of the player ("?" in a .pok line).
  static constexpr int UNKNOWN_VALUE = 256;

  // Throws ValueError ("Wrong address:", "Wrong value:", "Wrong memory bank:"
  // or "Wrong original value:" followed by the number) for a value out of range.
  Poke(int address, int value, int memory_bank = DEFAULT_MEMORY_BANK, int original_value = 0);
  // The same from the fields of a .pok line. Blanks and line ends around a
  // number are allowed; a value that is not made of digits alone becomes
  // UNKNOWN_VALUE. Throws ValueError for a field that is not a whole number,
  // and as above for a value out of range.
  static Poke fromText(const QString& address, const QString& value,
                       const QString& memory_bank = QStringLiteral("8"),
                       const QString& original_value = QStringLiteral("0"));

  // Bank and original value do not count: two pokes writing the same value
  // to the same address are the same cheat step.
  bool operator==(const Poke& other) const;
  bool operator!=(const Poke& other) const { return !(*this == other); }

  // "address,value", for diagnostic lines.
  QString toString() const;

  int memory_bank = DEFAULT_MEMORY_BANK;
  int address = 0;
  int value = 0;
  int original_value = 0;
};

}  // namespace tw
