// Writes a program's manual page and bash completion from its own --help (and the
// completion's word lists, where the program answers --complete, from its parser),
// so neither can fall behind the program:
//   zentrivo-helpdoc man PROGRAM PAGES VERSION DATE OUT
//   zentrivo-helpdoc completion PROGRAM TEMPLATE OUT
// The help is read as a terminal would show it: a usage line, a description, and
// sections under headings ending in a colon (a blank line before), holding paragraphs,
// verbatim lines and entries ("  TERM  text", or TERM alone with its text indented
// below). PAGES is hand-written text of the same form for what the help leaves out
// (Name, Files, Environment...); a section it shares with the help is added to it.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QVector>

#include <algorithm>

namespace {

struct HelpItem
{
    enum class Kind
    {
        paragraph,
        verbatim,
        entry,
        label // a group's name in front of its entries ("sweep:" before --from ...)
    };
    Kind kind;
    QString term;               // entries only
    QStringList lines;          // trimmed, but verbatim lines keep their inner indentation
    int indent = 0;             // the term's column
    int textColumn = -1;        // where the entry's text starts on the term's line; -1: below it
    bool continues = false;     // within the paragraph before: a literal line, and its rest
    QStringList termLines = {}; // an entry's further term lines: a usage that goes on
};

struct HelpSection
{
    QString heading; // empty: the description
    QVector<HelpItem> items;
};

struct HelpText
{
    QString usage; // without "usage:" and the program's name
    QVector<HelpSection> sections;
};

int indentOf(const QString &line)
{
    int i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return i;
}

// The column after the first gap of two or more spaces behind the term, or -1.
int gapColumn(const QString &line, int from)
{
    const int gap = line.indexOf(QLatin1String("  "), from);
    if (gap < 0)
        return -1;
    const int text = indentOf(line.mid(gap)) + gap;
    return text < line.size() ? text : -1;
}

bool isHeading(const QString &line, const QString &previous)
{
    return !line.isEmpty() && line.at(0) != QLatin1Char(' ') && line.endsWith(QLatin1Char(':')) &&
           line.size() < 60 && previous.trimmed().isEmpty();
}

HelpText parse(const QString &text)
{
    static const QRegularExpression usageLine(QStringLiteral("^usage:\\s*\\S+\\s*(.*)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    HelpText help;
    help.sections.append(HelpSection());
    const QStringList lines = text.split(QLatin1Char('\n'));
    HelpItem *open = nullptr;
    bool lastAtColumnZero = false;
    bool afterInlineLiteral = false;
    auto add = [&](HelpItem item) {
        help.sections.last().items.append(item);
        open = &help.sections.last().items.last();
    };
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        const QString previous = i > 0 ? lines.at(i - 1) : QString();
        const QRegularExpressionMatch usage = usageLine.match(line);
        if (help.usage.isEmpty() && usage.hasMatch()) {
            help.usage = usage.captured(1);
            continue;
        }
        if (line.isEmpty()) {
            open = nullptr;
            continue;
        }
        if (isHeading(line, previous)) {
            help.sections.append(HelpSection{line.chopped(1), {}});
            open = nullptr;
            continue;
        }
        const int indent = indentOf(line);
        const bool atColumnZero = indent == 0;
        const bool paragraphOpen = open && open->kind == HelpItem::Kind::paragraph;
        if (atColumnZero) {
            if (paragraphOpen && lastAtColumnZero) {
                open->lines << line;
            } else {
                add({HelpItem::Kind::paragraph, {}, {line}});
                open->continues = afterInlineLiteral;
            }
            lastAtColumnZero = true;
            afterInlineLiteral = false;
            continue;
        }
        lastAtColumnZero = false;
        afterInlineLiteral = false;
        const QString content = line.mid(indent);
        if (open && open->kind == HelpItem::Kind::entry &&
            (open->textColumn >= 0 ? indent >= open->textColumn : indent > open->indent)) {
            // "sspd ADDR sweep --from I ...", then "[--dwell T|auto] ..." under it: the
            // usage goes on before its text.
            if (open->textColumn < 0 && open->lines.isEmpty() &&
                content.startsWith(QLatin1Char('[')))
                open->termLines << content;
            else
                open->lines << content;
            continue;
        }
        const int gap = gapColumn(line, indent);
        if (gap > 0) {
            QString term = line.mid(indent, gap - indent).trimmed();
            // "sweep: --from I": the options of sweep start here; the name is no option.
            const int space = term.indexOf(QLatin1Char(' '));
            if (space > 0 && term.at(space - 1) == QLatin1Char(':') &&
                term.mid(space + 1).startsWith(QLatin1Char('-'))) {
                add({HelpItem::Kind::label, term.left(space - 1), {}});
                term = term.mid(space + 1);
            }
            add({HelpItem::Kind::entry, term, {line.mid(gap)}, indent, gap});
            continue;
        }
        const QString next = i + 1 < lines.size() ? lines.at(i + 1) : QString();
        if (!next.trimmed().isEmpty() && indentOf(next) > indent) {
            add({HelpItem::Kind::entry, content, {}, indent, -1});
            continue;
        }
        // An indented line under a paragraph's text goes on with it (a hanging indent),
        // unless it is one word: a literal (a CSV header), which must not be filled.
        if (paragraphOpen && !content.contains(QLatin1Char(' '))) {
            add({HelpItem::Kind::verbatim, {}, {content}, indent});
            open->continues = true;
            afterInlineLiteral = true;
            continue;
        }
        if (paragraphOpen) {
            open->lines << content;
            continue;
        }
        if (open && open->kind == HelpItem::Kind::verbatim) {
            open->lines << line.mid(std::min(indent, open->indent));
            continue;
        }
        add({HelpItem::Kind::verbatim, {}, {content}, indent});
    }
    return help;
}

// Headings of a manual page's own sections, in their usual order; any other heading
// becomes a subsection of the one before it.
const QStringList &manSections()
{
    static const QStringList names = {
        QStringLiteral("Description"), QStringLiteral("Commands"),    QStringLiteral("Options"),
        QStringLiteral("Arguments"),   QStringLiteral("Exit status"), QStringLiteral("Environment"),
        QStringLiteral("Files"),       QStringLiteral("Examples"),    QStringLiteral("Bugs"),
        QStringLiteral("Author"),      QStringLiteral("See also"),
    };
    return names;
}

int sectionRank(const QString &heading)
{
    return manSections().indexOf(heading.isEmpty() ? QStringLiteral("Description") : heading);
}

QString roffText(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar before = i > 0 ? text.at(i - 1) : QChar(' ');
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\e");
        else if (c == QLatin1Char('-') &&
                 (before.isSpace() || QStringLiteral("-[(|,").contains(before)))
            out += QLatin1String("\\-"); // an option's dash, not a hyphen
        else if (c.unicode() > 0x7e)
            out += QStringLiteral("\\[u%1]").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QLatin1String("\\&"));
    return out;
}

// Literal words bold, placeholders (capitals, <angle brackets>) in italics.
QString roffTerm(const QString &term)
{
    static const QRegularExpression literal(QStringLiteral("[a-z0-9]"));
    QStringList words;
    for (const QString &word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool isLiteral = word.startsWith(QLatin1Char('-')) ||
                               (!word.contains(QLatin1Char('<')) && literal.match(word).hasMatch());
        words << (isLiteral ? QLatin1String("\\fB") : QLatin1String("\\fI")) + roffText(word) +
                     QLatin1String("\\fR");
    }
    QString out = words.join(QLatin1Char(' '));
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QLatin1String("\\&"));
    return out;
}

// The help's own entry says "this text" or the like, which on a page is not so.
bool isHelpOption(const QString &term)
{
    static const QRegularExpression help(QStringLiteral("(^|[ ,])--help(,| |$)"));
    return help.match(term).hasMatch();
}

void writeItems(QTextStream &out, const QString &heading, const QVector<HelpItem> &items)
{
    for (const HelpItem &item : items) {
        switch (item.kind) {
        case HelpItem::Kind::paragraph:
            if (!item.continues)
                out << ".PP\n";
            for (const QString &line : item.lines)
                out << roffText(line) << "\n";
            break;
        case HelpItem::Kind::verbatim:
            out << (item.continues ? "" : ".PP\n") << ".RS 4\n.nf\n";
            for (const QString &line : item.lines)
                out << roffText(line) << "\n";
            out << ".fi\n.RE\n";
            break;
        case HelpItem::Kind::entry:
            // An option's text always below it: "--json JSON output" on one line would
            // read as an option that takes a value.
            out << ".TP\n"
                << roffTerm(item.term)
                << (item.term.startsWith(QLatin1Char('-')) ? "\n.br\n" : "\n");
            // Each line of a usage on a line of its own, as the help lays it out.
            for (const QString &line : item.termLines)
                out << ".TQ\n" << roffTerm(line) << "\n";
            if (isHelpOption(item.term)) {
                out << "print the help text this page is written from, and exit\n";
                break;
            }
            for (const QString &line : item.lines)
                out << roffText(line) << "\n";
            break;
        case HelpItem::Kind::label:
            out << ".SS \"" << roffText(heading + QLatin1String(" of ") + item.term) << "\"\n";
            break;
        }
    }
}

QString manPage(const QString &name, const HelpText &help, const HelpText &pages,
                const QString &version, const QString &date, QString *error)
{
    // The hand-written sections join the help's of the same name or follow them.
    QVector<HelpSection> sections = help.sections;
    QString summary;
    for (const HelpSection &page : pages.sections) {
        if (page.heading == QLatin1String("Name")) {
            for (const HelpItem &item : page.items)
                summary += item.lines.join(QLatin1Char(' '));
            continue;
        }
        if (page.heading.isEmpty() && page.items.isEmpty())
            continue;
        const QString heading =
            page.heading == QLatin1String("Description") ? QString() : page.heading;
        auto same = std::find_if(sections.begin(), sections.end(),
                                 [&](const HelpSection &s) { return s.heading == heading; });
        if (same != sections.end())
            same->items += page.items;
        else
            sections.append(HelpSection{heading, page.items});
    }
    if (summary.isEmpty()) {
        *error = QStringLiteral("the hand-written text has no Name section");
        return QString();
    }
    // A subsection keeps the rank of the section it follows.
    QVector<QPair<int, HelpSection>> ranked;
    int rank = 0;
    for (const HelpSection &section : sections) {
        const int own = sectionRank(section.heading);
        if (own >= 0)
            rank = own;
        ranked.append({rank, section});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    QString page;
    QTextStream out(&page);
    out << ".\\\" Written at build time from \"" << name << " --help\" and packaging/man/" << name
        << ".txt; change those.\n";
    out << ".TH " << name.toUpper() << " 1 " << date << " \"zentrivo " << version
        << "\" \"zentrivo manual\"\n";
    // No word broken at a line's end: a copied header or option must read as typed.
    out << ".nh\n";
    out << ".SH NAME\n" << roffText(name) << " \\- " << roffText(summary) << "\n";
    out << ".SH SYNOPSIS\n.B " << roffText(name) << "\n" << roffText(help.usage) << "\n";
    for (const auto &rankedSection : ranked) {
        const HelpSection &section = rankedSection.second;
        const QString heading =
            section.heading.isEmpty() ? QStringLiteral("Description") : section.heading;
        if (manSections().contains(heading))
            out << ".SH " << roffText(heading.toUpper()) << "\n";
        else
            out << ".SS \"" << roffText(heading) << "\"\n";
        writeItems(out, heading, section.items);
    }
    out.flush();
    return page;
}

// What completion needs: the options, which take a value and which a file, the
// command forms ("sspd ADDR set NAME VALUE") and the words a placeholder or an
// option's value stands for.
struct CompletionData
{
    QStringList options, valued, files, forms;
    QMap<QString, QStringList> values; // "set NAME" -> the setting names; "--dwell" -> auto
};

CompletionData completion(const HelpText &help)
{
    // "--name", "-n," or "--name=VALUE" / "--name[=VALUE]" with the value in the word.
    static const QRegularExpression option(
        QStringLiteral("^(--?[A-Za-z0-9][A-Za-z0-9-]*)(\\[?=(\\S+))?,?$"));
    // "T", "<FILE>", or one with its literal choices: "T|auto".
    static const QRegularExpression placeholder(
        QStringLiteral("^<?[A-Z][A-Z_:]*(\\|[a-z]+)*>?\\]?$"));
    CompletionData data;
    for (const HelpSection &section : help.sections) {
        for (const HelpItem &item : section.items) {
            if (item.kind != HelpItem::Kind::entry)
                continue;
            const QStringList words = item.term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (section.heading == QLatin1String("Options")) {
                for (int i = 0; i < words.size(); ++i) {
                    const QRegularExpressionMatch m = option.match(words.at(i));
                    if (!m.hasMatch())
                        continue;
                    const QString name = m.captured(1);
                    if (!data.options.contains(name))
                        data.options << name;
                    const QString inWord = m.captured(3);
                    const QString next = !inWord.isEmpty()      ? inWord
                                         : i + 1 < words.size() ? words.at(i + 1)
                                                                : QString();
                    // An optional value ("--name[=VALUE]") is only ever given after "=".
                    if (m.captured(2).startsWith(QLatin1Char('[')))
                        continue;
                    if (!inWord.isEmpty() || (!words.at(i).endsWith(QLatin1Char(',')) &&
                                              placeholder.match(next).hasMatch())) {
                        data.valued << name;
                        if (next.contains(QLatin1String("FILE")))
                            data.files << name;
                    }
                }
            } else if (section.heading == QLatin1String("Commands")) {
                QStringList form;
                for (const QString &word : words) {
                    if (word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('[')))
                        break;
                    form << word;
                }
                data.forms << form.join(QLatin1Char(' '));
            }
        }
    }
    return data;
}

// "PROGRAM --complete WORDS...": a program that completes from its own parser answers
// "@ok" and the words that may come last, one a line; false for one that does not.
bool askCompletion(const QString &program, const QStringList &words, QStringList *answer)
{
    QProcess process;
    process.start(program, QStringList{QStringLiteral("--complete")} + words);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        lines.value(0) != QLatin1String("@ok"))
        return false;
    lines.removeFirst();
    lines.removeAll(QStringLiteral("@files"));
    *answer = lines;
    return true;
}

// The words a placeholder of a form stands for ("set NAME": the settings) and the
// values of an option, from the program's own parser where it answers, so that the
// script's lists for a program it cannot ask are the parser's tables.
void addValues(const QString &program, CompletionData *data)
{
    static const QRegularExpression placeholder(QStringLiteral("^[A-Z]+$"));
    QStringList answer;
    if (!askCompletion(program, {QString()}, &answer))
        return;
    for (const QString &form : data->forms) {
        const QStringList words = form.split(QLatin1Char(' '));
        QStringList typed; // the form's words, a placeholder by its first value
        for (int i = 0; i < words.size(); ++i) {
            const QString &word = words.at(i);
            if (i > 0 && placeholder.match(word).hasMatch() &&
                askCompletion(program, typed + QStringList{QString()}, &answer) &&
                !answer.isEmpty()) {
                QStringList &values = data->values[words.at(i - 1) + QLatin1Char(' ') + word];
                for (const QString &value : answer)
                    if (!values.contains(value))
                        values << value;
                typed << answer.first();
                continue;
            }
            typed << word.section(QLatin1Char('|'), 0, 0);
        }
    }
    for (const QString &option : data->valued) {
        if (!data->files.contains(option) && askCompletion(program, {option, QString()}, &answer) &&
            !answer.isEmpty())
            data->values[option] = answer;
    }
}

QString bashWords(const QStringList &words)
{
    QStringList quoted;
    for (const QString &word : words)
        quoted << QLatin1Char('\'') +
                      QString(word).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
                      QLatin1Char('\'');
    return quoted.join(QLatin1Char(' '));
}

QString completionScript(const QString &name, const CompletionData &data, QString script)
{
    QString lines;
    QTextStream out(&lines);
    out << "    local options=(" << bashWords(data.options) << ")\n";
    out << "    local valued=(" << bashWords(data.valued) << ")\n";
    out << "    local files=(" << bashWords(data.files) << ")\n";
    out << "    local forms=(" << bashWords(data.forms) << ")\n";
    out << "    local -A values=(";
    for (auto it = data.values.cbegin(); it != data.values.cend(); ++it)
        out << "[" << bashWords({it.key()}) << "]=" << bashWords({it.value().join(' ')}) << " ";
    out << ")\n";
    out.flush();
    QString function = name;
    function.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    return script.replace(QLatin1String("@DATA@\n"), lines)
        .replace(QLatin1String("@FUNCTION@"), function)
        .replace(QLatin1String("@PROGRAM@"), name);
}

bool runHelp(const QString &program, QString *help, QString *error)
{
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("%1 --help failed: %2").arg(program, process.errorString());
        return false;
    }
    *help = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

bool readFile(const QString &path, QString *text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

bool writeFile(const QString &path, const QString &text, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    const QString mode = args.value(0);
    if (!((mode == QLatin1String("man") && args.size() == 6) ||
          (mode == QLatin1String("completion") && args.size() == 4))) {
        err << "usage: zentrivo-helpdoc man PROGRAM PAGES VERSION DATE OUT\n"
               "       zentrivo-helpdoc completion PROGRAM TEMPLATE OUT\n";
        return 2;
    }
    const QString name = QFileInfo(args.at(1)).fileName();
    QString helpOutput, source, output, error;
    bool ok = runHelp(args.at(1), &helpOutput, &error) && readFile(args.at(2), &source, &error);
    if (ok && mode == QLatin1String("man")) {
        output = manPage(name, parse(helpOutput), parse(source), args.at(3), args.at(4), &error);
        ok = !output.isEmpty() && writeFile(args.at(5), output, &error);
    } else if (ok) {
        CompletionData data = completion(parse(helpOutput));
        addValues(args.at(1), &data);
        output = completionScript(name, data, source);
        ok = writeFile(args.at(3), output, &error);
    }
    if (!ok) {
        err << "zentrivo-helpdoc: " << error << "\n";
        return 1;
    }
    return 0;
}
