/*
 * Answers lookups of command words from one constant table, scanned from top to bottom by each
 * function. Row order therefore sets the order of the lists and decides which row wins when
 * several match. The rows handed out are pointers into that table, so they stay valid for the
 * whole run and the caller must not free them.
 */
#include "clicommandwords.h"

namespace {

using Kind = cliCommand::Kind;

const cliCommandWord wordTable[] = {
    {"help", nullptr, nullptr, nullptr, Kind::help},
    {"list", nullptr, nullptr, nullptr, Kind::list},
    {"locks", nullptr, nullptr, nullptr, Kind::locks},
    {"info", nullptr, nullptr, nullptr, Kind::info},
    {"sspd", "get", nullptr, nullptr, Kind::sspdGet},
    {"sspd", "set", nullptr, nullptr, Kind::sspdSet},
    {"sspd", "switch", nullptr, nullptr, Kind::sspdSwitch},
    {"sspd", "sweep", nullptr, nullptr, Kind::sspdSweep},
    {"sspd", "watch", nullptr, nullptr, Kind::sspdWatch},
    {"sspd", "wait-until", nullptr, nullptr, Kind::sspdWaitUntil},
    {"sspd", "limits", nullptr, nullptr, Kind::sspdLimits},
    {"temp", "get", nullptr, nullptr, Kind::tempGet},
    {"temp", "watch", nullptr, nullptr, Kind::tempWatch},
    {"temp", "commutator", nullptr, "on|off", Kind::tempCommutator},
    {"temp", "table", "read", nullptr, Kind::tableRead},
    {"temp", "table", "write", nullptr, Kind::tableWrite},
    {"session", nullptr, nullptr, nullptr, Kind::session},
};

// A null word adds nothing, and a repeated one keeps its first place: the two table rows of temp
// give "table" once.
void addOnce(QStringList *list, const char *word)
{
    if (word && !list->contains(QLatin1String(word)))
        list->append(QString::fromLatin1(word));
}

} // namespace

namespace cliCommandWords {

QStringList commands()
{
    QStringList list;
    for (const cliCommandWord &row : wordTable)
        addOnce(&list, row.word);
    return list;
}

const cliCommandWord *command(const QString &word)
{
    // The first row stands for the word: sspd yields the get row, so its kind does not tell which
    // action was typed.
    for (const cliCommandWord &row : wordTable) {
        if (word == QLatin1String(row.word))
            return &row;
    }
    return nullptr;
}

QStringList actions(const QString &word)
{
    QStringList list;
    for (const cliCommandWord &row : wordTable) {
        if (word == QLatin1String(row.word))
            addOnce(&list, row.action);
    }
    return list;
}

QStringList subActions(const QString &word, const QString &action)
{
    QStringList list;
    for (const cliCommandWord &row : wordTable) {
        if (word == QLatin1String(row.word) && row.action && action == QLatin1String(row.action))
            addOnce(&list, row.subAction);
    }
    return list;
}

const cliCommandWord *find(const QString &word, const QString &action, const QString &subAction)
{
    for (const cliCommandWord &row : wordTable) {
        if (word != QLatin1String(row.word) || !row.action || action != QLatin1String(row.action))
            continue;
        // Null takes the action's first row, so temp with table gives the read row. An empty but
        // non-null subAction matches no row, nor does "on" after commutator, whose row has a
        // formSuffix but no subAction.
        if (subAction.isNull() || (row.subAction && subAction == QLatin1String(row.subAction)))
            return &row;
    }
    return nullptr;
}

// For temp this gives "temp ADDR get|watch|commutator on|off|table read|table write".
QString form(const QString &word)
{
    QStringList shown;
    for (const cliCommandWord &row : wordTable) {
        if (word != QLatin1String(row.word) || !row.action)
            continue;
        QString piece = QString::fromLatin1(row.action);
        for (const char *more : {row.subAction, row.formSuffix}) {
            if (more)
                piece += QLatin1Char(' ') + QLatin1String(more);
        }
        shown << piece;
    }
    // One arg call fills both places, so a percent sign in word is not expanded again.
    return QStringLiteral("%1 ADDR %2").arg(word, shown.join(QLatin1Char('|')));
}

} // namespace cliCommandWords
