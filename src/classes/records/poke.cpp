/*
 * Builds pokes from integers or from text and refuses numbers out of range. Both ways lead through
 * checkPoke, which works on Number pairs so that a failure message can show the digits as read,
 * even when they do not fit 64 bits. fromText parses all four fields before it checks a range, so
 * a malformed field is reported ahead of an address that is out of bounds.
 */
#include "classes/records/poke.h"

#include <QRegularExpression>
#include <limits>

#include "classes/base/errors.h"
#include "settings.h"

namespace tw {

namespace {

constexpr int MAX_MEMORY_BANK = 8;
// One less than the highest accepted value, because the original value has no "unknown" marker.
constexpr int MAX_ORIGINAL_VALUE = 255;

// A number as read, with the decimal form that failure messages show. A
// number too long for 64 bits is pinned to the nearest 64-bit bound, which
// is out of every range a poke accepts, while its message keeps every digit.
struct Number {
  qint64 value;
  QString text;
};

Number numberFromInt(int value) {
  return {value, QString::number(value)};
}

Number readWholeNumber(const QString& text) {
  // Leading zeros are skipped, but the last group needs at least one digit, so 000 leaves 0 and
  // -007 leaves -7. The sign of -0 is dropped below.
  static const QRegularExpression whole_number(QStringLiteral("^([+-]?)0*([0-9]+)$"));
  const QRegularExpressionMatch match = whole_number.match(text.trimmed());
  if (!match.hasMatch()) {
    throw ValueError(QStringLiteral("Not a whole number: \"") + text + QLatin1Char('"'));
  }
  const bool negative = match.captured(1) == QLatin1String("-");
  const QString digits = match.captured(2);
  const QString canonical =
      negative && digits != QLatin1String("0") ? QLatin1Char('-') + digits : digits;
  bool ok = false;
  qint64 value = canonical.toLongLong(&ok);
  if (!ok) {
    value = negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
  }
  return {value, canonical};
}

// Signed numbers count as unknown too: "?", "-5" and an empty field all give 256. Digits go on to
// the range check, so 300 fails with "Wrong value:300".
Number readValue(const QString& text) {
  static const QRegularExpression digits_only(QStringLiteral("^[0-9]+$"));
  if (!digits_only.match(text.trimmed()).hasMatch()) {
    return numberFromInt(Poke::UNKNOWN_VALUE);
  }
  return readWholeNumber(text);
}

void checkRange(const Number& number, qint64 lowest, qint64 highest, const QString& failure) {
  if (number.value < lowest || number.value > highest) throw ValueError(failure + number.text);
}

// The checks run in this order; the first that fails names its number.
void checkPoke(const Number& address, const Number& value, const Number& memory_bank,
               const Number& original_value) {
  checkRange(address, MIN_POKE_ADDRESS, MAX_POKE_ADDRESS, QStringLiteral("Wrong address:"));
  checkRange(value, 0, Poke::UNKNOWN_VALUE, QStringLiteral("Wrong value:"));
  checkRange(memory_bank, 0, MAX_MEMORY_BANK, QStringLiteral("Wrong memory bank:"));
  checkRange(original_value, 0, MAX_ORIGINAL_VALUE, QStringLiteral("Wrong original value:"));
}

}  // namespace

Poke::Poke(int address, int value, int memory_bank, int original_value)
    : memory_bank(memory_bank), address(address), value(value), original_value(original_value) {
  checkPoke(numberFromInt(address), numberFromInt(value), numberFromInt(memory_bank),
            numberFromInt(original_value));
}

Poke Poke::fromText(const QString& address, const QString& value, const QString& memory_bank,
                    const QString& original_value) {
  const Number address_number = readWholeNumber(address);
  const Number value_number = readValue(value);
  const Number bank_number = readWholeNumber(memory_bank);
  const Number original_number = readWholeNumber(original_value);
  // The check must come before the casts, since a number pinned to a 64-bit bound would not
  // survive narrowing to int.
  checkPoke(address_number, value_number, bank_number, original_number);
  return Poke(static_cast<int>(address_number.value), static_cast<int>(value_number.value),
              static_cast<int>(bank_number.value), static_cast<int>(original_number.value));
}

bool Poke::operator==(const Poke& other) const {
  return address == other.address && value == other.value;
}

QString Poke::toString() const {
  return QString::number(address) + QLatin1Char(',') + QString::number(value);
}

}  // namespace tw
