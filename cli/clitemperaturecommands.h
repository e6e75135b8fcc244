#ifndef CLITEMPERATURECOMMANDS_H
#define CLITEMPERATURECOMMANDS_H

struct cliCommand;
class cliInterrupt;
class cliConnection;

// get, watch and the table transfers of a temperature/pressure module. Each starts by
// reading the module's data record, whose size tells that such a module sits at the
// address.
namespace cliTemperatureCommands {

int get(cliConnection &unit, const cliCommand &command);
// Switches the commutator on, reads every --interval (switching it on again when the
// module reports it off, as the panel does), and switches it off at the end.
int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt);
// Switches the commutator on or off and reads the state back: exitRefused, reported,
// when the module did not take it.
int setCommutator(cliConnection &unit, const cliCommand &command);
int tableRead(cliConnection &unit, const cliCommand &command);
int tableWrite(cliConnection &unit, const cliCommand &command);

} // namespace cliTemperatureCommands

#endif // CLITEMPERATURECOMMANDS_H
