#ifndef CLISSPDCOMMANDS_H
#define CLISSPDCOMMANDS_H

#include <QtGlobal>

struct cliCommand;
class cliConnection;
class cKx7SdM0Driver;

// get, set and switch of an SSPD bias module. Each starts by reading the module's
// data record, whose size tells that an SSPD module sits at the address; nothing is
// written to a module of another kind.
namespace cliSspdCommands {

int get(cliConnection &unit, const cliCommand &command);
int set(cliConnection &unit, const cliCommand &command);
int setSwitch(cliConnection &unit, const cliCommand &command);

} // namespace cliSspdCommands

#endif // CLISSPDCOMMANDS_H
