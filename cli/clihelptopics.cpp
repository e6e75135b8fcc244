/*
 * Cuts one command's help out of the full text, so that no second copy has to be kept. A table row
 * names the pieces the command needs; the full text is split at blank lines and the pieces are
 * copied from it, the command and option lists filtered entry by entry. The words in a row have to
 * match the beginnings in the help text exactly: one that matches nothing drops its piece without
 * a message.
 */
#include "clicommandline.h"

#include <QVector>

namespace cliCommandLine {

QString help(cliCommand::Kind command)
{
    using Kind = cliCommand::Kind;
    const QString full = help();
    if (command == Kind::help || command == Kind::version)
        return full;

    // What each command's help takes from the whole: its entries of the command
    // list, its group of options (beside the common ones), and its paragraphs, each
    // named by its first words.
    struct Topic
    {
        QVector<Kind> kinds;
        QStringList commands;
        QString optionGroup; // "sweep:", "watch:", or empty
        QStringList options; // of another group, by name
        QStringList paragraphs;
    };
    const QVector<Topic> topics = {
        {{Kind::list}, {"list"}, {}, {}, {}},
        {{Kind::locks}, {"locks"}, {}, {}, {"set, switch and sweep lock"}},
        {{Kind::session}, {"session"}, {}, {}, {"Session:"}},
        {{Kind::info}, {"info ADDR"}, {}, {}, {}},
        {{Kind::sspdGet}, {"sspd ADDR get"}, {}, {}, {}},
        {{Kind::sspdWaitUntil}, {"sspd ADDR wait-until"}, {}, {}, {}},
        {{Kind::sspdLimits}, {"sspd ADDR limits"}, {}, {}, {"Settings (set"}},
        {{Kind::sspdSet},
         {"sspd ADDR set"},
         {},
         {"--ramp"},
         {"Settings (set", "Ramp:", "set, switch and sweep lock"}},
        {{Kind::sspdSwitch},
         {"sspd ADDR switch"},
         {},
         {},
         {"Switches (switch", "set, switch and sweep lock"}},
        {{Kind::sspdSweep},
         {"sspd ADDR sweep"},
         QStringLiteral("sweep:"),
         {},
         {"Sweep:", "Ramp:", "set, switch and sweep lock", "Ctrl-C never"}},
        {{Kind::sspdWatch, Kind::tempWatch}, {}, QStringLiteral("watch:"), {}, {"Watch:"}},
        {{Kind::tempGet}, {"temp ADDR get"}, {}, {}, {}},
        {{Kind::tempCommutator}, {"temp ADDR commutator"}, {}, {}, {"Watch:"}},
        {{Kind::tableRead, Kind::tableWrite}, {"temp ADDR table"}, {}, {}, {}},
    };
    const Topic *topic = nullptr;
    for (const Topic &row : topics) {
        if (row.kinds.contains(command))
            topic = &row;
    }
    // A kind without a row falls back to the full text, so a new command has help before its row
    // exists.
    if (!topic)
        return full;
    // The two watches share a row that names no command; adding just the one asked for keeps the
    // other's entry out.
    QStringList commands = topic->commands;
    if (command == Kind::sspdWatch)
        commands << QStringLiteral("sspd ADDR watch");
    if (command == Kind::tempWatch)
        commands << QStringLiteral("temp ADDR watch");

    const QStringList paragraphs = full.split(QStringLiteral("\n\n"));
    // The usage line is kept for each command; the description after it matches no row and drops
    // out.
    QString out = paragraphs.value(0) + QStringLiteral("\n");
    for (const QString &paragraph : paragraphs) {
        QStringList lines = paragraph.split(QLatin1Char('\n'));
        if (lines.first() == QLatin1String("Commands:") ||
            lines.first() == QLatin1String("Options:")) {
            const bool isCommands = lines.first() == QLatin1String("Commands:");
            // An entry is its first line and the more deeply indented lines after it.
            QString kept;
            // Holds the verdict on the current entry, so that its indented further lines share it.
            bool keep = false;
            bool notes = false;
            QString group;
            for (const QString &line : lines.mid(1)) {
                // From the first unindented line on, the rest of the command list is kept, the
                // wrapped field names included.
                notes = notes || (isCommands && !line.startsWith(QLatin1Char(' ')));
                if (notes) {
                    kept += line + QLatin1Char('\n');
                    continue;
                }
                const bool entry =
                    line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "));
                const bool groupEntry = line.startsWith(QLatin1String("         --"));
                if (entry && isCommands) {
                    keep = false;
                    for (const QString &prefix : commands)
                        keep = keep || line.mid(2).startsWith(prefix);
                } else if (entry || groupEntry) {
                    const QString body = line.trimmed();
                    // Lines with nine blanks inherit the group: "--dwell" belongs to sweep:
                    // because "  sweep: --from I" came before it. An option such as --host clears
                    // it.
                    if (entry)
                        group = body.startsWith(QLatin1String("sweep:")) ||
                                        body.startsWith(QLatin1String("watch:"))
                                    ? body.section(QLatin1Char(' '), 0, 0)
                                    : QString();
                    // A group's first line has the group's name in front, so the option is word 1
                    // there ("sweep: --from" gives --from) and word 0 elsewhere.
                    const QString name =
                        body.section(QLatin1Char(' '), entry && !group.isEmpty() ? 1 : 0,
                                     entry && !group.isEmpty() ? 1 : 0);
                    // Options without a group are the common ones and stay. For set, --ramp is
                    // kept by name while the rest of sweep: goes.
                    keep = group.isEmpty() || group == topic->optionGroup ||
                           topic->options.contains(name);
                }
                if (keep)
                    kept += line + QLatin1Char('\n');
            }
            out += QLatin1Char('\n') + lines.first() + QLatin1Char('\n') + kept;
            continue;
        }
        // Paragraphs come out in the full text's order, whatever their order in the row.
        for (const QString &start : topic->paragraphs) {
            if (paragraph.startsWith(start))
                out += QLatin1Char('\n') + paragraph + QLatin1Char('\n');
        }
        // Part of each command's help and its last piece, added without a final newline.
        if (paragraph.startsWith(QLatin1String("Exit status:")))
            out += QLatin1Char('\n') + paragraph;
    }
    return out;
}

} // namespace cliCommandLine
