#ifndef CUSWEEPCSV_H
#define CUSWEEPCSV_H

#include "drivers/ckx7sdm0driver.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// A bias sweep's CSV, one definition for cuctl's sweep and the panel's: the # lines
// that say who made it, when, from which settings and with which plan, the header, one
// row per measured point, and the # end: line that says why it ended and where the
// current was left. Only the first line differs between the programs (their name).
namespace cuSweepCsv {

QString header();

// The # lines and the header. program names the maker and its version ("cuctl 0.1"),
// unit the control unit ("127.0.0.1 port 9876"), before the module's reading and
// settings at the start (before()).
QStringList preamble(const QString &program, int module, const QString &unit,
                     const QDateTime &started, const QString &before, int points, double dwell,
                     double rate);

// The module's reading and settings as the "# before:" line gives them: name=value
// pairs, each value the shortest text of the module's own number ("current=1e-06
// voltage=... short=0 ... alarms=0").
QString before(const KX7SDM0V1_Data_t &data, const KX7SDM0V1_Param_t &params);

// A point: setpoint and current in A, voltage in V, seconds since the sweep reached its
// first point, the UTC time of the reading.
QString row(int point, double setpoint, float current, float voltage, float counts, double elapsed,
            const QDateTime &measured);

// "# end: " + why, and where the current was left after a restore: "; the current back
// at X" or "; the current left at X" (X as the caller writes a current), or nothing
// when there was no restore (a latch).
QString endLine(const QString &why);

// What another client changed under a run: each switch whose state is not the run's
// ("the short switch turned on"), else the current ("the current at X, not the run's Y",
// X and Y as the caller writes a current).
QString disturbance(quint8 runSwitches, quint8 status, const QString &current,
                    const QString &expected);
// The end of a sweep so disturbed: "disturbed: " + what + " by another client after N points".
QString disturbedEnd(int measured, const QString &what);
QString restoreClause(bool back, const QString &current);

} // namespace cuSweepCsv

#endif // CUSWEEPCSV_H
