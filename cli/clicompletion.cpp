/*
 * Works out what can follow a partly typed command line. It first sorts the finished words into
 * command words and options, then answers from the first case that fits: the values of an option
 * still waiting for one, option names, or the word due at this position. The lists are not
 * narrowed to the letters already typed, and an empty list means there is nothing to offer.
 */
#include "clicommandline.h"

#include "clicommandwords.h"
#include "clioptions.h"
#include "clisspdcommands.h"
#include "clisspdsettings.h"

namespace cliCommandLine {

QStringList complete(const QStringList &words)
{
    const QString current = words.value(words.size() - 1);
    const QStringList before = words.mid(0, words.size() - 1);
    // The command words typed so far, and an option still waiting for its value
    // (bash splits "--timeout=5" at the "=" into three words).
    QStringList typed;
    const cliOption *waiting = nullptr;
    bool ended = false;
    for (int i = 0; i < before.size(); ++i) {
        const QString &word = before.at(i);
        // A lone "=" keeps the option waiting, so in "--timeout", "=", "5" it is the "5" that is
        // taken as the value; neither word reaches typed, where it would shift the positions.
        if (waiting) {
            if (word != QLatin1String("="))
                waiting = nullptr;
            continue;
        }
        if (ended || !cliOptions::looksLikeOption(word)) {
            typed << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            ended = true;
            continue;
        }
        // "--timeout=5" in one word already carries its value, so nothing waits after it.
        const cliOption *option = cliOptions::find(word.mid(2).section(QLatin1Char('='), 0, 0));
        if (option && option->takesValue && !word.contains(QLatin1Char('=')))
            waiting = option;
    }
    if (waiting) {
        if (current == QLatin1String("="))
            return {};
        return QString::fromLatin1(waiting->values).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // What the words typed name, for the options that belong to it.
    cliCommand command;
    QString ignored;
    // The result and message are ignored, as an unfinished line may well be refused; only what
    // parse() leaves in command is used. With --help added, the command meant is read from helpFor
    // and moved to kind for ownedBy().
    cliCommandLine::parse(typed + QStringList{QStringLiteral("--help")}, &command, &ignored);
    command.kind = command.helpFor;
    const QString action = typed.value(2);
    if (typed.value(0) == QLatin1String("sspd") && action == QLatin1String("set"))
        command.name = typed.value(3);
    if (current.startsWith(QLatin1Char('-'))) {
        QStringList options;
        for (const cliOption &row : cliOptions::all()) {
            // Options tied to a command are offered only once the word, address and action are all
            // there; before that, just those that belong to any.
            if (row.owner == cliOptionOwner::any ||
                (typed.size() > 2 && cliOptions::ownedBy(row.owner, command)))
                options << QStringLiteral("--") + QLatin1String(row.name);
        }
        return options;
    }

    const auto of = [](const auto &rows) {
        QStringList names;
        for (const auto &row : rows)
            names << QString::fromLatin1(row.name);
        return names;
    };
    const QString kind = typed.value(0);
    // Field names are offered again at each later position, since the test is "three or more".
    if (kind == QLatin1String("sspd") && action == QLatin1String("get") && typed.size() >= 3)
        return cliSspdCommands::fieldNames();
    if (kind == QLatin1String("sspd") && action == QLatin1String("wait-until")) {
        if (typed.size() == 3)
            return cliSspdCommands::fieldNames();
        if (typed.size() == 4)
            return cliSspdCommands::comparisons();
        return {};
    }
    // The count of typed words is the position being completed: 0 is the command, 2 the action
    // after the address. With one word typed the address is due, and nothing is offered for it.
    switch (typed.size()) {
    case 0:
        return cliCommandWords::commands();
    case 2:
        return cliCommandWords::actions(kind);
    case 3:
        if (!cliCommandWords::subActions(kind, action).isEmpty())
            return cliCommandWords::subActions(kind, action);
        if (kind == QLatin1String("sspd") && action == QLatin1String("set"))
            return of(cliSspdSettings::settings());
        if (kind == QLatin1String("sspd") && action == QLatin1String("switch"))
            return of(cliSspdSettings::switches());
        // "temp ADDR commutator" gets here, and its "on|off" becomes the two words "on" and "off".
        if (const cliCommandWord *row = cliCommandWords::find(kind, action); row && row->formSuffix)
            return QString::fromLatin1(row->formSuffix).split(QLatin1Char('|'));
        break;
    case 4:
        if (kind == QLatin1String("sspd") && action == QLatin1String("switch"))
            return {"on", "off"};
        if (!cliCommandWords::subActions(kind, action).isEmpty())
            return {"@files"}; // table read|write FILE
        break;
    default:
        break;
    }
    return {};
}

} // namespace cliCommandLine
