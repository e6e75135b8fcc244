#ifndef CLICOMMANDLINE_H
#define CLICOMMANDLINE_H

#include "clicommand.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStringList>

// cuctl's command line: "cuctl [OPTIONS] COMMAND ARGS...", options anywhere, "--"
// ending them. Everything is checked here, before any connection is made.
namespace cliCommandLine {

constexpr int maxSweepPoints = 100000;

// The arguments without the program name, and the environment that stands in for
// --host and --port (CUCTL_HOST, CUCTL_PORT); false with a message for anything wrong.
bool parse(const QStringList &arguments, cliCommand *command, QString *error,
           const QProcessEnvironment &environment = QProcessEnvironment());

// An IPv4 address of exactly four decimal numbers; null for anything else.
QHostAddress hostAddress(const QString &text);
// A host name to look up: letters, digits, hyphens and dots, ending in a label that
// starts with a letter.
bool isHostName(const QString &text);

// The words that may come at the last of words (the command line after the program
// name, the last word the one being typed), from the parser's own tables: command
// words, names, options of the command typed, an option's values; "@files" for a
// file name.
QStringList complete(const QStringList &words);

QString usage();
QString help();
// One command's help: its usage, the options it takes, what it does, and the exit
// statuses; the whole help for Kind::help.
QString help(cliCommand::Kind command);

} // namespace cliCommandLine

#endif // CLICOMMANDLINE_H
