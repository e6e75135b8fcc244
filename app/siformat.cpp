/*
 * Turns numbers into text with a prefixed unit. Both text() and full() get their divisor and
 * symbol from prefixFor(), which searches one table; text() rounds to significant digits, while
 * full() keeps a float's shortest digits and pads them.
 */
#include "siformat.h"

#include "readings/cureadingcsv.h"

#include <cmath>
#include <iterator>

namespace {

// Largest first, since prefixFor() takes the first that fits: 1.25e-5 passes 1e-3, stops at 1e-6
// and reads 12.5.
const siFormat::Prefix prefixes[] = {
    {1e9, "G"},  {1e6, "M"},       {1e3, "k"},  {1.0, ""},
    {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}, {1e-12, "p"},
};

} // namespace

namespace siFormat {

Prefix prefixFor(double magnitude)
{
    magnitude = std::fabs(magnitude);
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return {1.0, ""};
    for (const Prefix &prefix : prefixes) {
        // A hair below the boundary: 999.96 rounds to 1000 and reads as 1 k.
        if (magnitude >= prefix.factor * 0.9999995)
            return prefix;
    }
    // Smaller than the table reaches: 2e-14 reads as 0.02 p.
    return prefixes[std::size(prefixes) - 1];
}

QString text(double value, const QString &unit, int digits)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2013");
    const Prefix prefix = prefixFor(value);
    return QString::number(value / prefix.factor, 'g', digits) + QLatin1Char(' ') +
           QString::fromUtf8(prefix.symbol) + unit;
}

QString full(float value, const QString &unit, bool prefixed, int minDecimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2013");
    const Prefix prefix = prefixed ? prefixFor(double(value)) : Prefix{1.0, ""};
    const float scaled = float(double(value) / prefix.factor);
    QString number = cuReadingCsv::shortest(scaled);
    // An exponent beside a prefix would be hard to read, so fixed notation replaces it.
    if (number.contains(QLatin1Char('e')))
        number = QString::number(double(scaled), 'f', qMax(minDecimals, 6));
    const int point = number.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : number.size() - point - 1;
    // Pads with zeros: 12.5 with minDecimals 3 becomes 12.500.
    if (decimals < minDecimals)
        number = QString::number(double(scaled), 'f', minDecimals);
    return number + QLatin1Char(' ') + QString::fromUtf8(prefix.symbol) + unit;
}

} // namespace siFormat
