#ifndef CLISSPDCOMMANDS_H
#define CLISSPDCOMMANDS_H

#include <QStringList>

#include "drivers/ckx7sdm0limits.h"

struct cliCommand;
class cliInterrupt;
class cliConnection;
class cKx7SdM0Driver;
class cuBiasLock;

// get, set, switch and watch of an SSPD bias module. Each starts by reading the module's
// data record, whose size tells that an SSPD module sits at the address; nothing is
// written to a module of another kind.
namespace cliSspdCommands {

// The fields "get FIELD" prints alone.
QStringList fieldNames();
// The comparisons of wait-until: <, <=, >, >=, ==.
QStringList comparisons();

// Takes the lock on driving the command's module before anything is sent: exitOk, or
// exitBusy, reported, while another program holds it. A lock that cannot be made at
// all is warned about and not waited for.
int lockBias(const cliConnection &unit, const cliCommand &command, cuBiasLock &lock);

// The lab's limits as the file holds them now, a file under its older name warned
// about: code exitOk, or exitFile, reported, when the file cannot be read or means
// nothing for the command's module.
cKx7SdM0Limits labLimits(const cliCommand &command, int *code);
// Whether value (SI) may be written as setting id to the command's module, before
// anything is sent: exitOk, or exitUsage, reported with the range or the limit, for a
// value outside the module's range or the lab's limits for it. what names the value in
// messages ("current 15A", "point 3 at 30uA").
int refusal(const cliCommand &command, const cKx7SdM0Limits &limits, cKx7SdM0Settings::Id id,
            double value, const QString &what);
// "sspd ADDR limits": the limits in force for the module, from the lab's file and the
// module's ranges; needs no unit.
int limits(const cliCommand &command);

int get(cliConnection &unit, const cliCommand &command);
int set(cliConnection &unit, const cliCommand &command);
int setSwitch(cliConnection &unit, const cliCommand &command);
// Reads every --interval: current, voltage, counts, count rate and switches; changes
// nothing on the module.
int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt);
// Reads a field every pollMs until it compares with the value as asked (exitOk, the
// value printed) or the wait is over (exitSilent, reported).
int waitUntil(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt);
constexpr int pollMs = 500;

} // namespace cliSspdCommands

#endif // CLISSPDCOMMANDS_H
