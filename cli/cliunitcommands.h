#ifndef CLIUNITCOMMANDS_H
#define CLIUNITCOMMANDS_H

struct cliCommand;
class cliSession;

// The commands about the unit and any module on it.
namespace cliUnitCommands {

int list(cliSession &session, const cliCommand &command);
int info(cliSession &session, const cliCommand &command);

} // namespace cliUnitCommands

#endif // CLIUNITCOMMANDS_H
