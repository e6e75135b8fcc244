#include "cliquantity.h"

#include "readings/cureadingcsv.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

struct UnitRow
{
    cliDimension dimension;
    const char *symbol; // UTF-8
    double factor;
    bool listed;    // named in messages; the others are spellings of a listed one
    bool displayed; // chosen by readable()
};

// The micro sign and the Greek mu both stand for "u". Larger units first in each
// dimension: readable() takes the first one a value reaches.
const UnitRow unitTable[] = {
    {cliDimension::current, "A", 1.0, true, true},
    {cliDimension::current, "mA", 1e-3, true, true},
    {cliDimension::current, "uA", 1e-6, true, true},
    {cliDimension::current, "\u00b5A", 1e-6, false, false},
    {cliDimension::current, "\u03bcA", 1e-6, false, false},
    {cliDimension::current, "nA", 1e-9, true, true},
    {cliDimension::voltage, "V", 1.0, true, true},
    {cliDimension::voltage, "mV", 1e-3, true, true},
    {cliDimension::voltage, "uV", 1e-6, true, true},
    {cliDimension::voltage, "\u00b5V", 1e-6, false, false},
    {cliDimension::voltage, "\u03bcV", 1e-6, false, false},
    // Minutes are typed, but values print in seconds: "3600s", not "60min".
    {cliDimension::time, "min", 60.0, true, false},
    {cliDimension::time, "s", 1.0, true, true},
    {cliDimension::time, "ms", 1e-3, true, true},
    {cliDimension::time, "us", 1e-6, true, true},
    {cliDimension::time, "\u00b5s", 1e-6, false, false},
    {cliDimension::time, "\u03bcs", 1e-6, false, false},
    {cliDimension::currentRate, "A/s", 1.0, true, true},
    {cliDimension::currentRate, "mA/s", 1e-3, true, true},
    {cliDimension::currentRate, "uA/s", 1e-6, true, true},
    {cliDimension::currentRate, "\u00b5A/s", 1e-6, false, false},
    {cliDimension::currentRate, "nA/s", 1e-9, true, true},
};

const UnitRow *findUnit(const QString &symbol)
{
    for (const UnitRow &row : unitTable) {
        if (symbol == QString::fromUtf8(row.symbol))
            return &row;
    }
    return nullptr;
}

// Dividing by a power of ten rounds once, multiplying by its inexact inverse twice:
// 5 / 1e6 is the double nearest 5e-6, 5 * 1e-6 is not.
double toSI(double number, double factor)
{
    return factor >= 1.0 ? number * factor : number / std::round(1.0 / factor);
}

double fromSI(double value, double factor)
{
    return factor >= 1.0 ? value / factor : value * std::round(1.0 / factor);
}

QString dimensionName(cliDimension dimension)
{
    switch (dimension) {
    case cliDimension::current:
        return QStringLiteral("a current");
    case cliDimension::voltage:
        return QStringLiteral("a voltage");
    case cliDimension::time:
        return QStringLiteral("a time");
    case cliDimension::currentRate:
        return QStringLiteral("a ramp rate");
    case cliDimension::count:
        break;
    }
    return QStringLiteral("a count");
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

namespace cliQuantity {

// The number and the unit written after it; false for text that starts with no number.
static bool splitNumber(const QString &text, double *number, QString *symbol, QString *error)
{
    // Digits with an optional point and exponent, then the unit, if any.
    static const QRegularExpression form(
        QStringLiteral("^([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)\\s*(.*)$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch()) {
        const QString lower = trimmed.toLower();
        const bool nonFinite =
            lower.contains(QLatin1String("nan")) || lower.contains(QLatin1String("inf"));
        *error = quoted(text) + (nonFinite ? QStringLiteral(" is not a finite number")
                                           : QStringLiteral(" is not a number"));
        return false;
    }
    *number = match.captured(1).toDouble();
    *symbol = match.captured(2);
    return true;
}

bool parse(const QString &text, cliDimension dimension, double *value, QString *error)
{
    double number = 0.0;
    QString symbol;
    if (!splitNumber(text, &number, &symbol, error))
        return false;

    double factor = 1.0;
    if (dimension == cliDimension::count) {
        if (!symbol.isEmpty()) {
            *error = quoted(text) + QStringLiteral(": a count takes no unit");
            return false;
        }
        if (std::isfinite(number) && number != std::floor(number)) {
            *error = quoted(text) + QStringLiteral(" is not a whole number");
            return false;
        }
    } else if (!symbol.isEmpty()) {
        const UnitRow *unit = findUnit(symbol);
        if (!unit) {
            *error = quoted(text) + QStringLiteral(": unknown unit ") + quoted(symbol) +
                     QStringLiteral(" (") + dimensionName(dimension) + QStringLiteral(" takes ") +
                     unitList(dimension) + QLatin1Char(')');
            return false;
        }
        if (unit->dimension != dimension) {
            *error = quoted(text) + QStringLiteral(": ") + dimensionName(dimension) +
                     QStringLiteral(" takes ") + unitList(dimension) + QStringLiteral(", not ") +
                     symbol;
            return false;
        }
        factor = unit->factor;
    }
    const double result = toSI(number, factor);
    if (!std::isfinite(result)) {
        *error = quoted(text) + QStringLiteral(" is too large");
        return false;
    }
    *value = result;
    return true;
}

bool parseNumber(const QString &text, double *value, QString *error)
{
    double number = 0.0;
    QString symbol;
    if (!splitNumber(text, &number, &symbol, error))
        return false;
    if (!symbol.isEmpty()) {
        *error = quoted(text) + QStringLiteral(" is not a number");
        return false;
    }
    if (!std::isfinite(number)) {
        *error = quoted(text) + QStringLiteral(" is too large");
        return false;
    }
    *value = number;
    return true;
}

bool parseInRange(const QString &text, cliDimension dimension, const cliRange &range,
                  const QString &what, double *value, QString *error)
{
    double parsed = 0.0;
    if (!parse(text, dimension, &parsed, error)) {
        *error = what + QStringLiteral(": ") + *error;
        return false;
    }
    if (!range.contains(parsed)) {
        *error = what + QLatin1Char(' ') + readable(parsed, dimension) +
                 QStringLiteral(" is out of range: ") + readable(range.lo, dimension) +
                 QStringLiteral(" to ") + readable(range.hi, dimension);
        return false;
    }
    *value = parsed;
    return true;
}

QString unitList(cliDimension dimension)
{
    QStringList symbols;
    for (const UnitRow &row : unitTable) {
        if (row.dimension == dimension && row.listed)
            symbols << QString::fromUtf8(row.symbol);
    }
    if (symbols.size() < 2)
        return symbols.join(QString());
    const QString last = symbols.takeLast();
    return symbols.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString readable(double value, cliDimension dimension, int digits)
{
    if (dimension == cliDimension::count && std::isfinite(value) && value == std::floor(value) &&
        std::fabs(value) < 1e18)
        return QString::number(qint64(value)); // "1000000000", not "1e+09"
    if (dimension == cliDimension::count || !std::isfinite(value))
        return shortest(value);
    // Nine digits at most hide the binary rounding of the scaling (1e-4 / 1e-6).
    digits = std::min(digits, 9);
    // The largest unit in which the value, rounded as it will print, is at least 1:
    // a float's 1e-6 (9.99999997e-07) is "1uA", not "1000nA". Zero is in the SI unit.
    const UnitRow *chosen = nullptr;
    QString text;
    for (const UnitRow &row : unitTable) {
        if (row.dimension != dimension || !row.displayed)
            continue;
        double number = fromSI(value, row.factor);
        // A float's value in the float's own digits: 1e-6f is 1uA, not 999.999997nA.
        if (float(value) == value && std::isfinite(float(number)))
            number = shortest(float(number)).toDouble();
        const QString scaled = QString::number(number, 'g', digits);
        if (value == 0.0) {
            if (row.factor != 1.0)
                continue;
            chosen = &row;
            text = scaled;
            break;
        }
        chosen = &row; // the smallest so far, if none is reached
        text = scaled;
        if (std::fabs(scaled.toDouble()) >= 1.0)
            break;
    }
    return text + QString::fromUtf8(chosen->symbol);
}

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
