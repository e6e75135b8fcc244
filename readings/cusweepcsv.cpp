/*
 * Builds the text of a sweep's CSV file: preamble() gives the comment lines and ends with the
 * column header, row() formats one measured point, endLine() the closing remark. before() packs
 * the module's state into one line that fits the preamble, while disturbance(), disturbedEnd() and
 * restoreClause() word how a run ended. The functions only return strings and keep no state;
 * writing them in order is the caller's part.
 */
#include "cusweepcsv.h"

#include "readings/cureadingcsv.h"
#include "readings/cusspdfacts.h"

#include "drivers/ckx7sdm0settings.h"

namespace {

struct SwitchField
{
    const char *name;
    cKx7SdM0Driver::StatusBit bit;
};

// The switches a reading shows, the counter's among them (it follows the comparator).
const SwitchField switchFields[] = {
    {"short", cKx7SdM0Driver::shortEnableBit},
    {"amplifier", cKx7SdM0Driver::ampEnableBit},
    {"comparator", cKx7SdM0Driver::cmpLatchEnableBit},
    {"counter", cKx7SdM0Driver::counterEnableBit},
    {"auto-reset", cKx7SdM0Driver::autoResetEnableBit},
};

QString pair(const char *name, float value)
{
    return QLatin1String(name) + QLatin1Char('=') + cuReadingCsv::shortest(value);
}

// A count in the shortest text of its float when that is exact, as a float field's.
QString count(qint32 value)
{
    // A qint32 is always exact as a double but not as a float: 16777216 survives the narrowing,
    // 16777217 does not and takes the double overload.
    const double exact = value;
    return float(exact) == exact ? cuReadingCsv::shortest(float(exact))
                                 : cuReadingCsv::shortest(exact);
}

} // namespace

namespace cuSweepCsv {

QString header()
{
    return QStringLiteral("point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp");
}

QStringList preamble(const QString &program, int module, const QString &unit,
                     const QDateTime &started, const QString &before, int points, double dwell,
                     double rate)
{
    // The dwell is narrowed to float so that a 0.2f widened on its way here prints as "0.2",
    // without the digits the widening brings.
    return {
        QStringLiteral("# %1 sweep of SSPD module %2 at %3").arg(program).arg(module).arg(unit),
        QStringLiteral("# started %1").arg(started.toUTC().toString(Qt::ISODateWithMs)),
        QStringLiteral("# before: %1").arg(before),
        QStringLiteral("# points %1, dwell %2 s, ramp %3 A/s")
            .arg(points)
            .arg(cuReadingCsv::shortest(float(dwell)), cuReadingCsv::shortest(rate)),
        header(),
    };
}

QString before(const KX7SDM0V1_Data_t &data, const KX7SDM0V1_Param_t &params)
{
    // Named as cuctl's get names them.
    using F = cuSspdFacts;
    // Values stay in the module's units here: 12.5 uA reads "current=1.25e-05", while row() writes
    // 12.5000.
    const auto named = [](F::Id id, float value) { return pair(F::fact(id).key, value); };
    // No name or value holds a space, so the joined line splits back into pairs at the spaces.
    QStringList pairs = {
        named(F::current, data.current),
        named(F::voltage, data.voltage),
        named(F::counts, data.counts),
        named(F::countRate, cuReadingCsv::countRate(data.counts, params.timeConst)),
        pair("status", float(data.status)),
    };
    for (const SwitchField &field : switchFields)
        pairs << pair(field.name, cKx7SdM0Settings::isOn(data.status, field.bit) ? 1.0f : 0.0f);
    pairs << named(F::cmpReferenceLevel, params.cmpReferenceLevel)
          << named(F::timeConst, params.timeConst)
          << named(F::autoResetThreshold, params.autoResetThreshold)
          << named(F::autoResetTimeOut, params.autoResetTimeOut)
          << QStringLiteral("%1=%2")
                 .arg(QLatin1String(F::fact(F::autoResetAlarmsCounts).key))
                 .arg(count(params.autoResetAlarmsCounts));
    return pairs.join(QLatin1Char(' '));
}

QString row(int point, double setpoint, float current, float voltage, float counts, double elapsed,
            const QDateTime &measured)
{
    // Each arg() fills the lowest marker left, so the chain must follow header()'s column order.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
        .arg(point)
        .arg(cuReadingCsv::fixed(setpoint, 1e6, 4))
        .arg(cuReadingCsv::fixed(double(current), 1e6, 4))
        .arg(cuReadingCsv::fixed(double(voltage), 1e3, 4))
        .arg(cuReadingCsv::shortest(counts))
        .arg(cuReadingCsv::fixed(elapsed, 1.0, 3))
        .arg(measured.toUTC().toString(Qt::ISODateWithMs));
}

QString endLine(const QString &why)
{
    return QStringLiteral("# end: ") + why;
}

// Looks for the change in a fixed order: the named switches, then the other bits of switchMask,
// then the current. The current is blamed without being compared, so the caller must already know
// that something differs.
QString disturbance(quint8 runSwitches, quint8 status, const QString &current,
                    const QString &expected)
{
    QStringList changes;
    for (const SwitchField &field : switchFields) {
        const bool now = cKx7SdM0Settings::isOn(status, field.bit);
        if (now != cKx7SdM0Settings::isOn(runSwitches, field.bit))
            changes << QStringLiteral("the %1 switch turned %2")
                           .arg(QLatin1String(field.name),
                                now ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // runSwitches is compared as it comes, so it must hold no bit outside switchMask, or unchanged
    // switches would count as a change.
    if (changes.isEmpty() && (status & cKx7SdM0Settings::switchMask) != runSwitches)
        changes << QStringLiteral("the status byte %1, not the run's %2")
                       .arg(status & cKx7SdM0Settings::switchMask)
                       .arg(runSwitches);
    if (changes.isEmpty())
        changes << QStringLiteral("the current at %1, not the run's %2").arg(current, expected);
    return changes.join(QStringLiteral(", "));
}

// For 12 points and "the short switch turned on" this gives "disturbed: the short switch turned on
// by another client after 12 points".
QString disturbedEnd(int measured, const QString &what)
{
    return QStringLiteral("disturbed: %1 by another client after %2 points")
        .arg(what)
        .arg(measured);
}

// The leading semicolon lets the clause follow an end reason directly.
QString restoreClause(bool back, const QString &current)
{
    return back ? QStringLiteral("; the current back at %1").arg(current)
                : QStringLiteral("; the current left at %1").arg(current);
}

} // namespace cuSweepCsv
