#ifndef CLISSPDCOMMANDS_H
#define CLISSPDCOMMANDS_H

#include <QtGlobal>

struct cliCommand;
class cliSession;
class cKx7SdM0Driver;

// get, set and switch of an SSPD bias module. Each starts by reading the module's
// data record, whose size tells that an SSPD module sits at the address; nothing is
// written to a module of another kind.
namespace cliSspdCommands {

int get(cliSession &session, const cliCommand &command);
int set(cliSession &session, const cliCommand &command);
int setSwitch(cliSession &session, const cliCommand &command);

// The data record with the attempts and the kind check; exit code.
int readData(cliSession &session, cKx7SdM0Driver *driver);

} // namespace cliSspdCommands

#endif // CLISSPDCOMMANDS_H
