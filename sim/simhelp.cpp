/*
 * Builds the help text in two stages: constants are formatted into numbered placeholders, then the
 * finished paragraphs are broken into lines. sspdDefaults() and temperatureDefaults() each return
 * one unwrapped paragraph, scaling values to the printed unit and passing them through q() and
 * number(). description() wraps these with its own paragraphs and puts the sections in order.
 * Wrapping has to come after formatting, because q() ties a value to its unit with the keep
 * character, which wrapped() does not split at and turns into a plain space only once the lines
 * are joined.
 */
#include "simhelp.h"

#include "simcryostat.h"
#include "simfault.h"
#include "simnanowire.h"
#include "simsspdmodel.h"
#include "simtemperaturemodel.h"
#include "simtemperaturemodule.h"

#include <QStringList>

#include <cmath>

namespace {

// Counts the indent as well as the words, but not the newline.
constexpr int width = 80;
// Joins words that wrapping keeps on one line; printed as a space.
constexpr QChar keep(0x00a0);
// The pulse height is shown at a current a typical wire is biased at.
constexpr double exampleBias = 15e-6;

// Words of a paragraph on lines of width columns, the first line indented by
// firstIndent, the others by hangingIndent.
QString wrapped(const QString &text, int hangingIndent, int firstIndent = 0)
{
    // The result ends in exactly one newline, so paragraphs can be concatenated directly; a
    // further newline between two of them gives a blank line.
    QStringList lines;
    QString line(firstIndent, QLatin1Char(' '));
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The trimmed test tells a line holding only its indent from one with words. Without it, a
        // word too long for the width would push out an indent-only line first; as it is, such a
        // word simply overruns. With 74 columns used, a 5-letter word still fits (74 + 1 + 5 = 80)
        // and a 6-letter one starts a new line.
        if (!line.trimmed().isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line = QString(hangingIndent, QLatin1Char(' '));
        }
        // No space goes before the first word, which would otherwise sit one column right of the
        // indent.
        if (!line.trimmed().isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    lines << line;
    // Replacing keep any earlier would let the split above separate a value from its unit.
    return lines.join(QLatin1Char('\n')).replace(keep, QLatin1Char(' ')) + QLatin1Char('\n');
}

// A value and its unit, kept on one line: "20 uA", "1/s".
QString q(double value, const char *unit)
{
    // Six significant digits also hide the rounding error of scaling, so 20e-6 * 1e6 prints as 20.
    const QString text = simHelp::number(value);
    return unit[0] == '/' ? text + QLatin1String(unit) : text + keep + QLatin1String(unit);
}

// The placeholders are filled in three rounds because one multi-argument arg() call takes at most
// nine strings. Each round fills the lowest numbers still left: %1 to %9, %10 to %18, then %19 to
// %21. A value added in the middle therefore shifts all the later ones, and both numbers and
// arguments must be moved together. A number used twice, such as %1, is filled everywhere by its
// one argument.
QString sspdDefaults()
{
    // Default-constructed, so the text follows the member initialisers. With a critical current of
    // 20 uA, a retrapping fraction of 0.25 and 50 + 2000 ohm, it shows recovery below 5 uA and
    // 20e-6 * 2050 = 41 mV when latched.
    const simNanowireParameters wire;
    const simSspdModel::Params params;
    const double ic = wire.criticalCurrent;
    return QStringLiteral(
               "SSPD module, defaults: critical current %1 (latched wire recovers below %2); %3 "
               "in series, %4 hotspot when latched (%5 at %1); detection efficiency up to %6, "
               "half of it at %7; dark counts %8 plus %9 near the critical current; %10; pulses "
               "|I| x %11 x %12 (%13 at %14), %15 spread, %16 rms amplifier noise; current source "
               "+-%17. Power-on: current 0, output shorted, RF key, amplifier, comparator and "
               "counter on, auto-reset off; comparator %18, counter time constant %19, "
               "auto-reset threshold %20 and time-out %21. Calibration pairs (1, 0).")
        .arg(q(ic * 1e6, "uA"), q(ic * wire.retrappingFraction * 1e6, "uA"),
             q(wire.seriesResistance, "ohm"), q(wire.normalResistance / 1e3, "kohm"),
             q(ic * (wire.seriesResistance + wire.normalResistance) * 1e3, "mV"),
             q(wire.maxEfficiency * 100, "%"), q(wire.efficiencyMidpoint * ic * 1e6, "uA"),
             q(wire.darkRateBackground, "/s"), q(wire.darkRateAtCritical, "/s"))
        .arg(q(simSspdModel::defaultPhotonRate, "photons/s"),
             q(simSspdModel::loadResistance, "ohm"), simHelp::number(simSspdModel::amplifierGain),
             q(exampleBias * simSspdModel::loadResistance * simSspdModel::amplifierGain, "V"),
             q(exampleBias * 1e6, "uA"), q(simSspdModel::pulseHeightSpread * 100, "%"),
             q(simSspdModel::amplifierNoise * 1e3, "mV"), q(simSspdModel::maxCurrent * 1e6, "uA"),
             q(params.cmpReferenceLevel, "V"))
        .arg(q(params.timeConst, "s"), q(params.autoResetThreshold, "V"),
             q(params.autoResetTimeOut, "s"));
}

// Filled in two rounds, %1 to %9 and then %10 and %11, in the order of the arguments. The pressure
// is rounded to whole mbar and the resistance cut to two significant digits, since both are
// computed from model curves and number() would show up to six digits. The resistance is therefore
// joined to its unit by hand with keep instead of through q().
QString temperatureDefaults()
{
    const simCryostatParameters cryostat;
    const double base = cryostat.baseTemperature;
    return QStringLiteral(
               "Temperature module, defaults: base %1, drift %2 rms over %3, %4 read noise; "
               "helium bath pressure from the vapour-pressure curve (about %5 at %1); "
               "ruthenium-oxide thermometer, %6 at %1, at %7; pressure bridge outputs at %8, %9 "
               "per mbar apart. Commutator off at power-on, and every reading 0 while it is off. "
               "Table: the sensor's (ohm, K) curve from %10 to %11.")
        .arg(q(base, "K"), q(cryostat.driftAmplitude * 1e3, "mK"),
             q(cryostat.driftTime / 60, "min"),
             q(simTemperatureModel::temperatureReadNoise * 1e3, "mK"),
             q(std::round(simCryostat::vapourPressure(base)), "mbar"),
             QString::number(simCryostat::sensorResistance(base) / 1e3, 'g', 2) + keep +
                 QStringLiteral("kohm"),
             q(simTemperatureModel::defaultSensorCurrent * 1e6, "uA"),
             q(simTemperatureModel::bridgeCommonMode, "V"),
             q(simTemperatureModel::bridgeSensitivity * 1e6, "uV"))
        .arg(q(simTemperatureModule::tableFirstKelvin, "K"),
             q(simTemperatureModule::tableLastKelvin, "K"));
}

} // namespace

namespace simHelp {

QString number(double value)
{
    const double magnitude = std::fabs(value);
    // Zero and non-finite values must leave here: "inf" and "nan" have no exponent for the code
    // below to split off.
    if (value == 0.0 || !std::isfinite(value) || (magnitude >= 1e-2 && magnitude < 1e4))
        return QString::number(value, 'g', 6);
    // Five decimals give six significant digits, as in the plain form. For 2.5e-5 the text is
    // "2.50000e-05", the mantissa shrinks to "2.5" and the result is "2.5e-5".
    const QString text = QString::number(value, 'e', 5); // "1.00000e-03"
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    // The mantissa has a decimal point here, which stops the loop before it can eat a zero of the
    // integer part.
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    // Going through an integer drops the plus sign and the leading zero: "+04" becomes 4.
    return mantissa + QLatin1Char('e') + QString::number(text.mid(e + 1).toInt());
}

QString description()
{
    // The fault list from simFault::helpText() is inserted as it comes, neither wrapped nor given
    // a newline here. The table limit is the entry count minus one because entries are numbered
    // from 0. The final chopped(1) applies to the last paragraph alone and removes the newline
    // wrapped() put there, so the whole text ends without one.
    return wrapped(QStringLiteral(
                       "Simulated control unit: answers the device-list query \"SYST:DEVL?\" and "
                       "the module frames of SSPD bias modules (model KX7SDM0V1) and "
                       "temperature/pressure sensor modules (model KX7TDM0V1) on its bus, over "
                       "TCP. Lines typed on the standard input change the running unit (type "
                       "help)."),
                   0) +
           QStringLiteral("\n") + wrapped(sspdDefaults(), 2) + wrapped(temperatureDefaults(), 2) +
           wrapped(QStringLiteral(
                       "Every request gets one reply. Writes are acknowledged with no data; an "
                       "unknown code, request data of the wrong length, a value that is not a "
                       "finite number or a switch byte other than 0 and 1 are acknowledged the "
                       "same way but change nothing; code 4 then reports the reason as one byte "
                       "(1 length, 2 unknown code, 3 value refused, 4 table range) and clears "
                       "it. Table chunks reaching past entry %1 are refused (read: a reply "
                       "without entries). Frames to an address without a module are not "
                       "answered.")
                       .arg(simTemperatureModule::tableEntries - 1),
                   0) +
           QStringLiteral("\n") +
           wrapped(QStringLiteral("Modules: KIND:ADDRESS[,KEY=VALUE...], KIND sspd (keys ic, "
                                  "photons) or temp (key base), e.g. --module sspd:3,ic=25e-6 "
                                  "--module temp:12,base=4.2."),
                   2) +
           wrapped(QStringLiteral("Faults: [TARGET:]NAME[,KEY=VALUE...], TARGET a bus address "
                                  "or all (default); every fault also takes count=N (act N "
                                  "times, then switch off) and p=P (act with probability P):"),
                   2) +
           simFault::helpText() +
           wrapped(QStringLiteral("Configuration file: one setting per line, the long option name "
                                  "without dashes and its value (\"port 9876\", \"module "
                                  "sspd:3\", \"fault 3:silent\", \"verbose\"); #") +
                       keep + QStringLiteral("comments."),
                   2) +
           wrapped(QStringLiteral("Options on the command line come after the file; modules "
                                  "given there replace the file's."),
                   2, 2)
               .chopped(1);
}

} // namespace simHelp
