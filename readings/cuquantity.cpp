#include "cuquantity.h"

#include "readings/cureadingcsv.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

struct UnitRow
{
    cuDimension dimension;
    const char *symbol; // UTF-8
    double factor;
    bool listed;    // named in messages; the others are spellings of a listed one
    bool displayed; // chosen by readable()
};

// The micro sign and the Greek mu both stand for "u". Larger units first in each
// dimension: readable() takes the first one a value reaches.
const UnitRow unitTable[] = {
    {cuDimension::current, "A", 1.0, true, true},
    {cuDimension::current, "mA", 1e-3, true, true},
    {cuDimension::current, "uA", 1e-6, true, true},
    {cuDimension::current, "\u00b5A", 1e-6, false, false},
    {cuDimension::current, "\u03bcA", 1e-6, false, false},
    {cuDimension::current, "nA", 1e-9, true, true},
    {cuDimension::voltage, "V", 1.0, true, true},
    {cuDimension::voltage, "mV", 1e-3, true, true},
    {cuDimension::voltage, "uV", 1e-6, true, true},
    {cuDimension::voltage, "\u00b5V", 1e-6, false, false},
    {cuDimension::voltage, "\u03bcV", 1e-6, false, false},
    // Minutes are typed, but values print in seconds: "3600s", not "60min".
    {cuDimension::time, "min", 60.0, true, false},
    {cuDimension::time, "s", 1.0, true, true},
    {cuDimension::time, "ms", 1e-3, true, true},
    {cuDimension::time, "us", 1e-6, true, true},
    {cuDimension::time, "\u00b5s", 1e-6, false, false},
    {cuDimension::time, "\u03bcs", 1e-6, false, false},
    {cuDimension::currentRate, "A/s", 1.0, true, true},
    {cuDimension::currentRate, "mA/s", 1e-3, true, true},
    {cuDimension::currentRate, "uA/s", 1e-6, true, true},
    {cuDimension::currentRate, "\u00b5A/s", 1e-6, false, false},
    {cuDimension::currentRate, "nA/s", 1e-9, true, true},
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

QString dimensionName(cuDimension dimension)
{
    switch (dimension) {
    case cuDimension::current:
        return QStringLiteral("a current");
    case cuDimension::voltage:
        return QStringLiteral("a voltage");
    case cuDimension::time:
        return QStringLiteral("a time");
    case cuDimension::currentRate:
        return QStringLiteral("a ramp rate");
    case cuDimension::count:
        break;
    }
    return QStringLiteral("a count");
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

namespace cuQuantity {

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

bool parse(const QString &text, cuDimension dimension, double *value, QString *error)
{
    double number = 0.0;
    QString symbol;
    if (!splitNumber(text, &number, &symbol, error))
        return false;

    double factor = 1.0;
    if (dimension == cuDimension::count) {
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

bool parseInRange(const QString &text, cuDimension dimension, const cuRange &range,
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

QString unitList(cuDimension dimension)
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

QString readable(double value, cuDimension dimension, int digits)
{
    if (dimension == cuDimension::count && std::isfinite(value) && value == std::floor(value) &&
        std::fabs(value) < 1e18)
        return QString::number(qint64(value)); // "1000000000", not "1e+09"
    if (dimension == cuDimension::count || !std::isfinite(value))
        return cuReadingCsv::shortest(value);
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
            number = cuReadingCsv::shortest(float(number)).toDouble();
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

} // namespace cuQuantity
