/*
 * Formats numbers for cuctl's help and text output; the digits come from cuReadingCsv, the units
 * from the shared grammar, and displayed() chooses between fixed decimals, readable() and a whole
 * number.
 */
#include "cliquantity.h"

#include "readings/cureadingcsv.h"

#include <cmath>

namespace cliQuantity {

QString unitHelp()
{
    const struct
    {
        cliDimension dimension;
        const char *name;
    } dimensions[] = {{cliDimension::current, "currents"},
                      {cliDimension::voltage, "voltages"},
                      {cliDimension::time, "times"},
                      {cliDimension::currentRate, "ramp rates"}};
    QString out;
    for (const auto &d : dimensions)
        out += QStringLiteral("  %1%2\n")
                   .arg(QString::fromLatin1(d.name).leftJustified(12))
                   .arg(unitList(d.dimension));
    return out;
}

QString fixed(double value, double scale, int decimals)
{
    return cuReadingCsv::fixed(value, scale, decimals);
}

QString displayed(double value, double scale, int decimals, const char *unit,
                  std::optional<cliDimension> dimension)
{
    if (dimension == cliDimension::count)
        return QString::number(qint64(value));
    const QString text = fixed(value, scale, decimals);
    // The test is on the rounded text: 2e-10 A at scale 1e6 with 3 decimals gives "0.000", so
    // readable() writes it instead. A true zero, nan and infinity keep the fixed form.
    if (dimension && std::isfinite(value) && value != 0.0 && text.toDouble() == 0.0)
        return readable(value, *dimension, 4);
    return text + QLatin1Char(' ') + QLatin1String(unit);
}

QString shortest(float value)
{
    return cuReadingCsv::shortest(value);
}

QString shortest(double value)
{
    return cuReadingCsv::shortest(value);
}

} // namespace cliQuantity
