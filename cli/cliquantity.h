#ifndef CLIQUANTITY_H
#define CLIQUANTITY_H

#include <QString>

#include <optional>

// What a value on the command line measures; a plain number is in its SI unit.
enum class cliDimension
{
    current,     // A
    voltage,     // V
    time,        // s
    count,       // a whole number, no unit
    currentRate, // A/s
};

// A closed range of sane values, in SI units.
struct cliRange
{
    double lo;
    double hi;
    bool contains(double value) const { return value >= lo && value <= hi; }
};

// Numbers with units as people type them ("12.5uA", "250mV", "0.5", "200ms"), and
// numbers as cuctl prints them.
namespace cliQuantity {

// The value in SI units; false with a message for text that is not a finite number,
// a unit of another dimension or one that does not exist, or a count with a fraction.
bool parse(const QString &text, cliDimension dimension, double *value, QString *error);
// A plain finite number, no unit.
bool parseNumber(const QString &text, double *value, QString *error);
// parse() and the range check in one; what names the value in the message.
bool parseInRange(const QString &text, cliDimension dimension, const cliRange &range,
                  const QString &what, double *value, QString *error);

// The units parse() takes for a dimension, for messages and help: "A, mA, uA or nA".
QString unitList(cliDimension dimension);
// Every dimension's units, one line each, for the help text.
QString unitHelp();
// A value in SI units written with a readable prefix: 1.25e-05 A as "12.5uA", in at
// most digits significant digits.
QString readable(double value, cliDimension dimension, int digits = 9);

// Fixed decimals after scaling (1e6 for microamperes), no unit.
QString fixed(double value, double scale, int decimals);
// How text output shows a value: fixed decimals after scaling, then the unit
// ("12.500 uA"). With a dimension, a value the decimals would show as zero is written
// readable() instead (1 uV is not "0.0 mV"), and a count as a whole number.
QString displayed(double value, double scale, int decimals, const char *unit,
                  std::optional<cliDimension> dimension = std::nullopt);
// The shortest text that reads back as the same float ("1.25e-05", "0.2", "nan").
QString shortest(float value);
QString shortest(double value);

} // namespace cliQuantity

#endif // CLIQUANTITY_H
