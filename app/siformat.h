#ifndef SIFORMAT_H
#define SIFORMAT_H

#include <QString>

// Values for people, with an SI prefix on the unit: 12500 Hz as "12.5 kHz".
namespace siFormat {

struct Prefix
{
    double factor;
    const char *symbol; // UTF-8
};

// The prefix under which magnitude reads between 1 and 1000 (none for 0, or beyond
// the table's ends, the nearest end).
Prefix prefixFor(double magnitude);
// value in unit, with a prefix, in digits significant digits; "–" when not a number.
QString text(double value, const QString &unit, int digits);
// The float in full: its shortest exact digits under the prefix (or in unit itself
// when prefixed is false), with at least minDecimals decimals.
QString full(float value, const QString &unit, bool prefixed, int minDecimals);

} // namespace siFormat

#endif // SIFORMAT_H
