#include "cusweepcsv.h"

#include "readings/cureadingcsv.h"

namespace cuSweepCsv {

QString header()
{
    return QStringLiteral("point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp");
}

QStringList preamble(const QString &program, int module, const QString &unit,
                     const QDateTime &started, const QString &before, int points, double dwell,
                     double rate)
{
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

QString row(int point, double setpoint, float current, float voltage, float counts, double elapsed,
            const QDateTime &measured)
{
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

QString restoreClause(bool back, const QString &current)
{
    return back ? QStringLiteral("; the current back at %1").arg(current)
                : QStringLiteral("; the current left at %1").arg(current);
}

} // namespace cuSweepCsv
