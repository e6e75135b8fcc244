#ifndef CUQUANTITY_H
#define CUQUANTITY_H

#include <QString>

// What a value measures; a plain number is in its SI unit.
enum class cuDimension
{
    current,     // A
    voltage,     // V
    time,        // s
    count,       // a whole number, no unit
    currentRate, // A/s
};

// A closed range of sane values, in SI units.
struct cuRange
{
    double lo;
    double hi;
    bool contains(double value) const { return value >= lo && value <= hi; }
};

// Numbers with units as people type them ("12.5uA", "250 mV", "0.5", "200ms"): one
// grammar for what cuctl's arguments and the files that cuctl and the panel read
// take, and values written back with a readable prefix.
namespace cuQuantity {

// The value in SI units; false with a message for text that is not a finite number,
// a unit of another dimension or one that does not exist, or a count with a fraction.
bool parse(const QString &text, cuDimension dimension, double *value, QString *error);
// A plain finite number, no unit.
bool parseNumber(const QString &text, double *value, QString *error);
// parse() and the range check in one; what names the value in the message.
bool parseInRange(const QString &text, cuDimension dimension, const cuRange &range,
                  const QString &what, double *value, QString *error);

// The units parse() takes for a dimension, for messages and help: "A, mA, uA or nA".
QString unitList(cuDimension dimension);
// A value in SI units written with a readable prefix: 1.25e-05 A as "12.5uA", in at
// most digits significant digits.
QString readable(double value, cuDimension dimension, int digits = 9);

} // namespace cuQuantity

#endif // CUQUANTITY_H
