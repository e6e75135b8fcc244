/*
 * Turns module readings into CSV text. A header function and its row function walk the same static
 * column table, which keeps those names and fields in step; the columns outside the tables are
 * written out in both and must change together. Numbers pass through shortest(), which keeps the
 * value, or fixed(), which rounds. No string returned here ends in a line break.
 */
#include "cureadingcsv.h"

#include "drivers/ckx7sdm0settings.h"

#include <QLocale>

#include <cmath>

namespace {

struct SwitchColumn
{
    const char *name;
    cKx7SdM0Driver::StatusBit bit;
};

// The switch states of a reading, the counter's among them (it follows the comparator).
const SwitchColumn switchColumns[] = {
    {"short", cKx7SdM0Driver::shortEnableBit},
    {"amplifier", cKx7SdM0Driver::ampEnableBit},
    {"comparator", cKx7SdM0Driver::cmpLatchEnableBit},
    {"counter", cKx7SdM0Driver::counterEnableBit},
    {"auto_reset", cKx7SdM0Driver::autoResetEnableBit},
};

struct TemperatureColumn
{
    const char *name; // with its unit
    float KX7TDM0V1_Data_t::*field;
};

const TemperatureColumn temperatureColumns[] = {
    {"temperature_K", &KX7TDM0V1_Data_t::temperature},
    {"pressure_mbar", &KX7TDM0V1_Data_t::pressure},
    {"sensor_current_A", &KX7TDM0V1_Data_t::tempSensorCurrent},
    {"sensor_voltage_V", &KX7TDM0V1_Data_t::tempSensorVoltage},
    {"pressure_p_V", &KX7TDM0V1_Data_t::pressSensorVoltageP},
    {"pressure_n_V", &KX7TDM0V1_Data_t::pressSensorVoltageN},
};

// The timestamp goes in unquoted, so it must hold no comma; elapsed 1.5 becomes "1.500".
QString rowStart(const QString &timestamp, double elapsed)
{
    return timestamp + QLatin1Char(',') + cuReadingCsv::fixed(elapsed, 1.0, 3);
}

} // namespace

namespace cuReadingCsv {

float countRate(float counts, float timeConst)
{
    // A NaN gate length fails this test too, as do zero and negative ones; 50 counts over 0.2 s
    // give 250.
    return timeConst > 0.0f ? counts / timeConst : float(qQNaN());
}

QString shortest(float value)
{
    // NaN equals nothing, so the loop below could never match it; the double overload spells such
    // values out.
    if (!std::isfinite(value) || value == 0.0f)
        return shortest(double(value));
    // Nine significant digits identify any float. The float nearest 0.2 is about 0.200000003 as a
    // double, yet "0.2" already reads back as it, so one digit is enough.
    for (int digits = 1; digits <= 9; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        if (float(text.toDouble()) == value)  // toFloat() refuses the rounding past FLT_MAX
            return shortest(text.toDouble()); // the same digits, in the plainest notation
    }
    return shortest(double(value));
}

QString shortest(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0.0) // the sign of a zero is kept: a table reads back bit for bit
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString fixed(double value, double scale, int decimals)
{
    if (!std::isfinite(value))
        return shortest(value);
    QString text = QString::number(value * scale, 'f', decimals);
    // Tested on the rounded text, since the value itself need not be zero: -0.0004 at three
    // decimals prints as "-0.000".
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0)
        text.remove(0, 1); // no "-0.000"
    return text;
}

QString sspdHeader()
{
    QString header = QStringLiteral("timestamp,elapsed_s,current_A,voltage_V,counts,"
                                    "count_rate_per_s,status");
    for (const SwitchColumn &column : switchColumns)
        header += QLatin1Char(',') + QLatin1String(column.name);
    return header + QStringLiteral(",latched,gate");
}

QString sspdRow(const QString &timestamp, double elapsed, const KX7SDM0V1_Data_t &data,
                float timeConst, bool latched, int gate)
{
    QString row = rowStart(timestamp, elapsed) + QLatin1Char(',') + shortest(data.current) +
                  QLatin1Char(',') + shortest(data.voltage) + QLatin1Char(',') +
                  shortest(data.counts) + QLatin1Char(',') +
                  shortest(countRate(data.counts, timeConst)) + QLatin1Char(',') +
                  QString::number(data.status);
    for (const SwitchColumn &column : switchColumns)
        row += cKx7SdM0Settings::isOn(data.status, column.bit) ? QStringLiteral(",1")
                                                               : QStringLiteral(",0");
    // The comma after the latched digit opens the gate field, so a row without a gate number still
    // matches the header's columns.
    row += latched ? QStringLiteral(",1,") : QStringLiteral(",0,");
    if (gate > 0)
        row += QString::number(gate);
    return row;
}

QString temperatureHeader()
{
    QString header = QStringLiteral("timestamp,elapsed_s");
    for (const TemperatureColumn &column : temperatureColumns)
        header += QLatin1Char(',') + QLatin1String(column.name);
    return header + QStringLiteral(",commutator");
}

QString temperatureRow(const QString &timestamp, double elapsed, const KX7TDM0V1_Data_t &data)
{
    QString row = rowStart(timestamp, elapsed);
    for (const TemperatureColumn &column : temperatureColumns) {
        // Written before the test, so that an empty field still holds its place.
        row += QLatin1Char(',');
        if (data.commutatorOn)
            row += shortest(data.*column.field);
    }
    return row + QLatin1Char(',') + QString::number(data.commutatorOn);
}

// A header of 14 columns has 13 commas; rowStart() brings one, and the 12 added here leave the
// other 12 fields empty.
QString missedRow(const QString &header, const QString &timestamp, double elapsed)
{
    // The header's first two columns are the ones filled.
    return rowStart(timestamp, elapsed) +
           QString(header.count(QLatin1Char(',')) - 1, QLatin1Char(','));
}

} // namespace cuReadingCsv
