#ifndef CLICOMMANDWORDS_H
#define CLICOMMANDWORDS_H

#include "clicommand.h"

#include <QStringList>

// The words that name a cuctl command: its first word, and for a module's commands
// the action after ADDR (and the word after that, for table read and write). The
// parser dispatches on them and completion offers them.
struct cliCommandWord
{
    const char *word;       // "list", "sspd", "temp"
    const char *action;     // after ADDR; null for a command that names no module
    const char *subAction;  // after the action; null for none
    const char *formSuffix; // what the kind's form shows after the action: "on|off"
    cliCommand::Kind kind;
};

namespace cliCommandWords {

// The first words, in the order help and completion give them.
QStringList commands();
const cliCommandWord *command(const QString &word);
// The actions of a module's kind ("sspd": get, set, ...) and the words after one.
QStringList actions(const QString &word);
QStringList subActions(const QString &word, const QString &action);
// The row of "WORD ADDR ACTION [SUBACTION]"; the first of the action's rows when
// subAction is null.
const cliCommandWord *find(const QString &word, const QString &action,
                           const QString &subAction = QString());
// "sspd ADDR get|set|switch|sweep|watch|wait-until", for the errors that show it.
QString form(const QString &word);

} // namespace cliCommandWords

#endif // CLICOMMANDWORDS_H
