#ifndef CLISSPDCOMMANDS_H
#define CLISSPDCOMMANDS_H

#include <QStringList>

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
