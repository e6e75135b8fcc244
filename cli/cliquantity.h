#ifndef CLIQUANTITY_H
#define CLIQUANTITY_H

#include "readings/cuquantity.h"

#include <QString>

#include <optional>

using cliDimension = cuDimension;
using cliRange = cuRange;

// Numbers with units as cuctl reads and prints them: the shared grammar, and cuctl's
// help and text output.
namespace cliQuantity {

using cuQuantity::parse;
using cuQuantity::parseInRange;
using cuQuantity::parseNumber;
using cuQuantity::readable;
using cuQuantity::unitList;

// Every dimension's units, one line each, for the help text.
QString unitHelp();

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
