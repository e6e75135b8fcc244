#ifndef CUSWEEPCSV_H
#define CUSWEEPCSV_H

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
// unit the control unit ("127.0.0.1 port 9876"), before the module's settings at the
// start as text.
QStringList preamble(const QString &program, int module, const QString &unit,
                     const QDateTime &started, const QString &before, int points, double dwell,
                     double rate);

// A point: setpoint and current in A, voltage in V, seconds since the sweep reached its
// first point, the UTC time of the reading.
QString row(int point, double setpoint, float current, float voltage, float counts, double elapsed,
            const QDateTime &measured);

// "# end: " + why, and where the current was left after a restore: "; the current back
// at X" or "; the current left at X" (X as the caller writes a current), or nothing
// when there was no restore (a latch).
QString endLine(const QString &why);
QString restoreClause(bool back, const QString &current);

} // namespace cuSweepCsv

#endif // CUSWEEPCSV_H
