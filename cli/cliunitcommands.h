#ifndef CLIUNITCOMMANDS_H
#define CLIUNITCOMMANDS_H

struct cliCommand;
class cliConnection;

// The commands about the unit and any module on it.
namespace cliUnitCommands {

int list(cliConnection &unit, const cliCommand &command);
int info(cliConnection &unit, const cliCommand &command);
// The bias locks held on this machine, by any program of any user; sends nothing.
int locks(const cliCommand &command);

} // namespace cliUnitCommands

#endif // CLIUNITCOMMANDS_H
