#ifndef CLIUNITCOMMANDS_H
#define CLIUNITCOMMANDS_H

struct cliCommand;
class cliConnection;

// The commands about the unit and any module on it.
namespace cliUnitCommands {

int list(cliConnection &unit, const cliCommand &command);
int info(cliConnection &unit, const cliCommand &command);

} // namespace cliUnitCommands

#endif // CLIUNITCOMMANDS_H
