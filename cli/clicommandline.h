#ifndef CLICOMMANDLINE_H
#define CLICOMMANDLINE_H

#include "clicommand.h"

#include <QStringList>

// cuctl's command line: "cuctl [OPTIONS] COMMAND ARGS...", options anywhere, "--"
// ending them. Everything is checked here, before any connection is made.
namespace cliCommandLine {

// The arguments without the program name; false with a message for anything wrong.
bool parse(const QStringList &arguments, cliCommand *command, QString *error);

QString usage();
QString help();

} // namespace cliCommandLine

#endif // CLICOMMANDLINE_H
