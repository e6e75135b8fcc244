#ifndef SIMCONSOLE_H
#define SIMCONSOLE_H

#include <QString>

class simControlUnit;

// Text commands that change a running unit, one per line (cu-sim reads them from its
// standard input): switch faults, look at the modules, disturb the physics.
namespace simConsole {

// Runs one command line on the unit; the text to show (never empty).
QString run(simControlUnit *unit, const QString &line);
QString helpText();

} // namespace simConsole

#endif // SIMCONSOLE_H
