/*
 * Turns the words of a cuctl command line into a filled cliCommand or one error message, and
 * supplies the help text and shell completion for the same grammar. Parser::run() works in a fixed
 * order: split() sorts words into positionals and options, command() reads the positionals and
 * sets the command's kind, and options() then judges the options by that kind. The option table is
 * shared by the parser, the ownership check and complete(). complete() runs the parser in its
 * tolerant --help mode to learn which command is being typed. The help for one command is cut out
 * of the full text by matching its wording and indentation, so the two must change together.
 */
#include "clicommandline.h"

#include "app/qCustomLib.h"

#include "cliexitcode.h"
#include "cliquantity.h"
#include "clisspdcommands.h"
#include "clisspdsettings.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace {

// Which commands an option belongs to; the others refuse it.
enum class Owner
{
    // Tied to no command: ownedBy() accepts such an option whatever the kind, and complete()
    // offers it even before a command is typed.
    any,
    sweep,
    rampable, // set current and sweep
    watch,
};

// One long option, its name stored without the leading dashes. The row drives three things:
// whether split() takes the next word as a value, which commands accept the option, and what
// complete() offers for its value.
struct OptionRow
{
    const char *name;
    bool takesValue;
    Owner owner;
    // Several words are separated by single spaces, since complete() splits the text there.
    const char *values; // the words it takes, for completion: "@files", or words
};

// The order of the rows matters in two places: belongs() names the first misplaced option in this
// order, not in the order typed, and complete() lists the options in it. on-change is marked as
// taking no value although it may have one, because split() treats its optional number as a
// special case.
const OptionRow optionTable[] = {
    {"host", true, Owner::any, ""},         {"port", true, Owner::any, ""},
    {"timeout", true, Owner::any, ""},      {"json", false, Owner::any, ""},
    {"verbose", false, Owner::any, ""},     {"from", true, Owner::sweep, ""},
    {"to", true, Owner::sweep, ""},         {"step", true, Owner::sweep, ""},
    {"dwell", true, Owner::sweep, "auto"},  {"output", true, Owner::sweep, "@files"},
    {"ramp", true, Owner::rampable, "off"}, {"points", true, Owner::sweep, "@files"},
    {"interval", true, Owner::watch, ""},   {"there-and-back", false, Owner::sweep, ""},
    {"count", true, Owner::watch, ""},      {"csv", true, Owner::watch, "@files"},
    {"help", false, Owner::any, ""},        {"version", false, Owner::any, ""},
    {"append", false, Owner::watch, ""},    {"max-gap", true, Owner::watch, ""},
    {"on-change", false, Owner::watch, ""},
};

// The words that end belongs()'s message "--NAME belongs to ...". Owner::any needs no text, since
// ownedBy() never refuses it.
const char *ownerName(Owner owner)
{
    switch (owner) {
    case Owner::sweep:
        return "sspd ADDR sweep";
    case Owner::rampable:
        return "sspd ADDR set current and sweep";
    case Owner::watch:
        return "watch";
    case Owner::any:
        break;
    }
    return "";
}

// Judges by command.kind and, for a set, by command.name as well, so both must be filled in before
// the call. With "sspd 3 set current 15uA" the option --ramp passes; with another setting's name
// the same option is refused.
bool ownedBy(Owner owner, const cliCommand &command)
{
    using Kind = cliCommand::Kind;
    switch (owner) {
    case Owner::any:
        return true;
    case Owner::sweep:
        return command.kind == Kind::sspdSweep;
    case Owner::rampable:
        return command.kind == Kind::sspdSweep ||
               (command.kind == Kind::sspdSet && command.name == QLatin1String("current"));
    case Owner::watch:
        return command.kind == Kind::tempWatch || command.kind == Kind::sspdWatch;
    }
    return false;
}

// These limits are in SI base units, so this one runs from 1 ms to 60 s. quantity() hands them to
// cliQuantity::parseInRange().
constexpr cliRange timeoutRange = {1e-3, 60.0};
// Starts above zero, which lets sweepOptions() divide by the step without a test of its own. The
// upper end, 200 uA, is the whole span from -100uA to 100uA.
constexpr cliRange stepRange = {1e-9, 200e-6};
constexpr cliRange dwellRange = {0.0, 3600.0};
// Zero lies outside on purpose for options(): a stored ramp of 0.0 can come only from the word
// "off", never from a typed rate.
constexpr cliRange rampRange = {1e-9, 1e-3};
constexpr cliRange intervalRange = {0.01, 3600.0};
constexpr cliRange maxGapRange = {0.01, 30 * 86400.0};
// The upper end is 24 days, or 2,073,600,000 ms, which still fits the 32-bit int that options()
// rounds the wait into. 25 days would not fit.
constexpr cliRange waitRange = {0.001, 24 * 86400.0};
// The upper end stays below the largest 32-bit int, so the cast in options() cannot overflow.
constexpr cliRange countRange = {1.0, 1e9};
// Leaves out port 0 and ends at the largest value a quint16 holds, which unitAddress() casts to.
constexpr cliRange portRange = {1.0, 65535.0};

// Takes the name without dashes and compares it exactly, with no abbreviations and no folding of
// case. The result points into the static table, so it stays valid; it is null for an unknown
// name.
const OptionRow *findOption(const QString &name)
{
    for (const OptionRow &row : optionTable) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// A word that starts like an option but is a number ("-5uA", "-.5", "-inf") is a
// value; the quantity parser then says what is wrong with it.
bool looksLikeOption(const QString &arg)
{
    // A lone "-" is not an option, so it can stand as a file name for stdin or stdout.
    if (arg.size() < 2 || arg.at(0) != QLatin1Char('-'))
        return false;
    if (arg.at(1).isDigit() || arg.at(1) == QLatin1Char('.'))
        return false;
    // Only the start of the word is compared, in any case, so "-Infinity" and "-NaN" count as
    // values too.
    const QString word = arg.mid(1).toLower();
    return !(word.startsWith(QLatin1String("inf")) || word.startsWith(QLatin1String("nan")));
}

// Writes *address only on success; on failure it sets *error and leaves the address alone.
bool parseAddress(const QString &text, quint8 *address, QString *error)
{
    // Digits alone are let through, so a sign or a unit is refused here rather than by toInt().
    // Leading zeros pass: "007" is address 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    // Three digits reach up to 999, so the pattern alone is not enough: "300" matches it and fails
    // on the limit. The limit also makes the cast to quint8 lossless.
    if (!digits.match(text).hasMatch() || text.toInt() > 255) {
        *error = QStringLiteral("bus address \"%1\": expected a number from 0 to 255").arg(text);
        return false;
    }
    *address = quint8(text.toInt());
    return true;
}

QString names(const QStringList &list)
{
    return list.join(QStringLiteral(", "));
}

// Words filled into lines of at most 80 columns, the first line already indent
// columns in, the others indented by two.
// Words on lines of 80 columns from column indent on, the lines after the first
// indented by continuation.
QString wrapped(const QString &text, int indent, int continuation = 2)
{
    QString out;
    // Counts what the caller has already put on the line, so the first line breaks earlier than
    // the later ones.
    int column = indent;
    // True until a word stands on the current line. It keeps a space from being put before the
    // first word, and a break from being put before a word too long for any line, which then
    // stands alone and uncut.
    bool lineStart = true;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        // The 1 is the space before the word. At column 75 a word of 4 letters ends at 80 and
        // stays; one of 5 would reach 81 and goes to the next line.
        if (!lineStart && column + 1 + word.size() > 80) {
            out += QLatin1Char('\n') + QString(continuation, QLatin1Char(' '));
            column = continuation;
            lineStart = true;
        }
        if (!lineStart) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out;
}

// "  4  the module ...", the text's further lines under its first.
QString exitStatusHelp()
{
    QString out;
    for (const cliExitStatus &status : cliExitStatuses()) {
        QStringList codes;
        for (int code : status.codes)
            codes << QString::number(code);
        // The width of this term serves as both the starting column and the continuation indent,
        // which makes the text hang: for the single code 4 the term is "  4  ", so further lines
        // start 5 columns in.
        const QString term = QStringLiteral("  %1  ").arg(codes.join(QStringLiteral(", ")));
        out += term + wrapped(QLatin1String(status.meaning), term.size(), term.size()) +
               QLatin1Char('\n');
    }
    return out;
}

QString settingNames()
{
    // Collected from the settings table at each call, so the list in the "unknown setting" message
    // follows the table.
    QStringList list;
    for (const cliSspdSetting &row : cliSspdSettings::settings())
        list << QString::fromLatin1(row.name);
    return names(list);
}

QString switchNames()
{
    QStringList list;
    for (const cliSspdSwitch &row : cliSspdSettings::switches())
        list << QString::fromLatin1(row.name);
    return names(list);
}

// Parses one command line and is meant for a single run(), since the positionals and options it
// gathers are not cleared. Every step returns false after leaving a message in *m_error, and the
// caller stops at the first one. On failure the command may be partly filled.
class Parser
{
public:
    // Arguments and environment are kept as members of their own, while command and error are
    // plain pointers to the caller's objects. Both must be non-null and outlive the parser.
    Parser(const QStringList &arguments, const QProcessEnvironment &environment,
           cliCommand *command, QString *error)
        : m_arguments(arguments), m_environment(environment), m_command(command), m_error(error)
    {
    }

    // Help wins over version, and both win over errors in the command words, because they are
    // looked at before command() is checked.
    bool run()
    {
        // An option that cannot be read fails even beside --help: "cuctl --nonsense --help"
        // reports the unknown option.
        if (!split())
            return false;
        if (m_options.contains(QStringLiteral("help"))) {
            // After a command word, that command's help, however incomplete the rest.
            QString ignored;
            QString *error = m_error;
            // command() is run here only for the kind it leaves behind. Its messages go to the
            // local string, so an incomplete command does not hand the caller an error along with
            // a successful result.
            m_error = &ignored;
            command();
            m_error = error;
            // This works because command() sets the kind before it counts the words: "sspd 3 set
            // --help" fails for want of a name and value, yet the kind is already sspdSet. If the
            // action was not reached, as in "sspd --help", the kind is still the one cliCommand()
            // starts with.
            m_command->helpFor = m_command->kind;
            m_command->kind = cliCommand::Kind::help;
            return true;
        }
        if (m_options.contains(QStringLiteral("version"))) {
            m_command->kind = cliCommand::Kind::version;
            return true;
        }
        // options() depends on the kind, and for --ramp on the setting's name, that command() has
        // stored, so the order cannot be swapped.
        return command() && options();
    }

private:
    // Returns false so that a caller can report and leave in one statement, "return fail(...)".
    bool fail(const QString &message)
    {
        *m_error = message;
        return false;
    }

    // Options may stand anywhere among the command words. "sspd 3 --ramp=2uA/s set current -5uA"
    // gives the positionals sspd, 3, set, current, -5uA and the option ramp with the value 2uA/s.
    // Nothing is checked here against the command, which is not known yet.
    bool split()
    {
        bool optionsEnded = false;
        for (int i = 0; i < m_arguments.size(); ++i) {
            const QString arg = m_arguments.at(i);
            // After "--" each word is positional, even one that starts with dashes. Before it,
            // negative numbers such as -5uA also come this way.
            if (optionsEnded || !looksLikeOption(arg)) {
                m_positional << arg;
                continue;
            }
            // Only the first "--" is dropped; a second one is caught by the test above and kept as
            // a positional.
            if (arg == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            // The short forms cu-sim takes too.
            if (arg == QLatin1String("-h") || arg == QLatin1String("-v")) {
                // Stored under the long name, so run() has a single key to ask for.
                m_options.insert(arg == QLatin1String("-h") ? QStringLiteral("help")
                                                            : QStringLiteral("version"),
                                 QString());
                continue;
            }
            // Past the two short forms, a single dash has no meaning: "-hv" is refused as a whole
            // rather than read as two letters.
            if (!arg.startsWith(QLatin1String("--")))
                return fail(QStringLiteral("unknown option %1").arg(arg));
            QString name = arg.mid(2);
            QString value;
            // Only the first "=" separates, so a value may contain others: "--csv=a=b.csv" names
            // the file a=b.csv.
            const int equals = name.indexOf(QLatin1Char('='));
            // Kept apart from the value, since "--csv=" has an empty value but still has one. It
            // must not swallow the next word, and the check for an empty file name comes later in
            // fileName().
            const bool inline_ = equals >= 0;
            if (inline_) {
                value = name.mid(equals + 1);
                name.truncate(equals);
            }
            const OptionRow *option = findOption(name);
            if (!option)
                return fail(QStringLiteral("unknown option --%1").arg(name));
            if (option->takesValue && !inline_) {
                if (i + 1 >= m_arguments.size())
                    return fail(QStringLiteral("--%1 needs a value").arg(name));
                // Taken as it stands, whatever it looks like. That is what lets "--from -5uA" and
                // "--csv -" work, and it also means "--csv --json" names a file called --json.
                value = m_arguments.at(++i);
            }
            // --on-change takes a deadband if a number follows.
            const bool optionalValue = name == QLatin1String("on-change");
            // Looks one word ahead without taking it yet, because the next word may just as well
            // be part of the command.
            if (optionalValue && !inline_ && i + 1 < m_arguments.size() &&
                !looksLikeOption(m_arguments.at(i + 1))) {
                // The word is consumed only if all of it is a plain number. In "--on-change sspd 3
                // watch" the word sspd stays a positional, while in "--on-change 0.5" the number
                // becomes the deadband. A negative number is consumed too and refused in
                // options().
                bool number = false;
                m_arguments.at(i + 1).toDouble(&number);
                if (number)
                    value = m_arguments.at(++i);
            }
            // "--json=1" is refused, while "--on-change=0.5" is let through as the one option
            // whose value is optional.
            if (!option->takesValue && inline_ && !optionalValue)
                return fail(QStringLiteral("--%1 takes no value").arg(name));
            // A repeated option is an error; neither the first nor the last silently wins.
            if (m_options.contains(name))
                return fail(QStringLiteral("--%1 is given twice").arg(name));
            m_options.insert(name, value);
        }
        return true;
    }

    // Gives an empty string past the end, so callers can compare optional words without checking
    // the size first. An empty argument looks the same as a missing one, which is why the number
    // of words is checked separately.
    QString at(int i) const { return i < m_positional.size() ? m_positional.at(i) : QString(); }

    // The count includes the command word and the address: "sspd 3 set current" has 4 words, so a
    // count of 5 reports it as incomplete and shows the form. With too many words, the first
    // surplus one is named.
    bool expectCount(int count, const QString &form)
    {
        if (m_positional.size() < count)
            return fail(QStringLiteral("%1 is incomplete: %2").arg(m_positional.join(' '), form));
        // Both texts go into one arg() call, which fills the places in a single pass. A "%2" typed
        // by the user is then not taken for a place to fill.
        if (m_positional.size() > count)
            return fail(QStringLiteral("unexpected argument \"%1\" after %2")
                            .arg(m_positional.at(count), m_positional.mid(0, count).join(' ')));
        return true;
    }

    // Each branch stores the kind before it checks the rest. run() relies on this to find the
    // right help for a command that is only half typed.
    bool command()
    {
        using Kind = cliCommand::Kind;
        if (m_positional.isEmpty())
            return fail(QStringLiteral("no command given"));
        const QString word = at(0);
        if (word == QLatin1String("help")) {
            m_command->kind = Kind::help;
            return expectCount(1, QStringLiteral("help"));
        }
        if (word == QLatin1String("session")) {
            m_command->kind = cliCommand::Kind::session;
            return expectCount(1, QStringLiteral("session"));
        }
        if (word == QLatin1String("list")) {
            m_command->kind = Kind::list;
            return expectCount(1, QStringLiteral("list"));
        }
        if (word == QLatin1String("info")) {
            m_command->kind = Kind::info;
            // The number of words is checked first, so a missing address is reported as an
            // incomplete command and not as a bad address.
            return expectCount(2, QStringLiteral("info ADDR")) &&
                   parseAddress(at(1), &m_command->address, m_error);
        }
        if (word == QLatin1String("sspd"))
            return sspd();
        if (word == QLatin1String("temp"))
            return temp();
        return fail(QStringLiteral("unknown command \"%1\"").arg(word));
    }

    // "KIND ADDR ACTION ...": the module's address and the action word.
    bool moduleAndAction(const QString &form, QString *action)
    {
        // Called here only for its message: with fewer than 3 words expectCount(3, ...) returns
        // false.
        if (m_positional.size() < 3)
            return expectCount(3, form);
        // The address is judged before the action, so with a bad address the kind is never set and
        // --help cannot tell which action was meant.
        if (!parseAddress(at(1), &m_command->address, m_error))
            return false;
        *action = at(2);
        return true;
    }

    // An action that takes no further words.
    bool simpleAction(cliCommand::Kind kind, const QString &form)
    {
        // Set ahead of the count, so that help still finds the command when surplus words follow.
        m_command->kind = kind;
        return expectCount(3, form);
    }

    bool sspd()
    {
        using Kind = cliCommand::Kind;
        // Shown both when words are missing and when the action is unknown, so a new action has to
        // be added here as well as in its branch below.
        const QString form = QStringLiteral("sspd ADDR get|set|switch|sweep|watch|wait-until");
        QString action;
        if (!moduleAndAction(form, &action))
            return false;
        if (action == QLatin1String("get")) {
            m_command->kind = Kind::sspdGet;
            // Any number of names may follow, none included, which leaves the list empty. They are
            // kept in the order typed, and a repeated name is kept twice.
            for (const QString &field : m_positional.mid(3)) {
                if (!cliSspdCommands::fieldNames().contains(field))
                    return fail(QStringLiteral("unknown field \"%1\" (%2)")
                                    .arg(field, names(cliSspdCommands::fieldNames())));
                m_command->fields << field;
            }
            return true;
        }
        // A sweep has no further words. Its points, dwell and output all come as options, which
        // sweepOptions() checks later.
        if (action == QLatin1String("sweep"))
            return simpleAction(Kind::sspdSweep, form);
        if (action == QLatin1String("watch"))
            return simpleAction(Kind::sspdWatch, form);
        if (action == QLatin1String("wait-until")) {
            m_command->kind = Kind::sspdWaitUntil;
            // The three words after the action are checked from left to right, so the message is
            // about the first one that is wrong.
            if (!expectCount(6, QStringLiteral("sspd ADDR wait-until FIELD OP VALUE")))
                return false;
            if (!cliSspdCommands::fieldNames().contains(at(3)))
                return fail(QStringLiteral("unknown field \"%1\" (%2)")
                                .arg(at(3), names(cliSspdCommands::fieldNames())));
            // Uses the same list as get, with exactly one entry.
            m_command->fields = QStringList{at(3)};
            if (!cliSspdCommands::comparisons().contains(at(4)))
                return fail(QStringLiteral("wait-until \"%1\": expected one of %2")
                                .arg(at(4), names(cliSspdCommands::comparisons())));
            m_command->op = at(4);
            // Null for a field that can be read but not set, so the choice below tests it before
            // using it.
            const cliSspdSetting *setting = cliSspdSettings::setting(at(3));
            // The dimension decides which units the value may have. voltage is picked by name, a
            // field that is also a setting takes that setting's dimension, and the rest are read
            // as plain counts. So "wait-until voltage > 1mV" compares against 0.001.
            const cliDimension dimension = at(3) == QLatin1String("voltage") ? cliDimension::voltage
                                           : setting                         ? setting->dimension
                                                                             : cliDimension::count;
            if (!cliQuantity::parse(at(5), dimension, &m_command->threshold, m_error))
                return false;
            // Unlike a setting, the threshold has no range to catch these. A not-a-number
            // threshold would make each of the comparisons false, and the wait could end only by
            // its timeout.
            if (!std::isfinite(m_command->threshold))
                return fail(QStringLiteral("wait-until %1: \"%2\" is not a finite number")
                                .arg(at(3), at(5)));
            return true;
        }
        if (action == QLatin1String("set")) {
            m_command->kind = Kind::sspdSet;
            if (!expectCount(5, QStringLiteral("sspd ADDR set NAME VALUE")))
                return false;
            const cliSspdSetting *setting = cliSspdSettings::setting(at(3));
            // Must come before the row's dimension and range are used, since an unknown name gives
            // null.
            if (!setting)
                return fail(
                    QStringLiteral("unknown setting \"%1\" (%2)").arg(at(3), settingNames()));
            // Also read by ownedBy(), which accepts --ramp for a set only when this name is
            // "current".
            m_command->name = at(3);
            // The limits come from the setting's own row. parseInRange() gets the name for its
            // message and m_error to write it to, so no fail() is needed here.
            return cliQuantity::parseInRange(at(4), setting->dimension, setting->range, at(3),
                                             &m_command->value, m_error);
        }
        if (action == QLatin1String("switch")) {
            m_command->kind = Kind::sspdSwitch;
            if (!expectCount(5, QStringLiteral("sspd ADDR switch NAME on|off")))
                return false;
            if (!cliSspdSettings::findSwitch(at(3)))
                return fail(QStringLiteral("unknown switch \"%1\" (%2)").arg(at(3), switchNames()));
            m_command->name = at(3);
            // Only the two lower-case words are taken; "ON", "1" or "true" are errors. After this
            // test, comparing with "on" alone is enough, as the only other word left is "off".
            if (at(4) != QLatin1String("on") && at(4) != QLatin1String("off"))
                return fail(
                    QStringLiteral("switch %1 \"%2\": expected on or off").arg(at(3), at(4)));
            m_command->on = at(4) == QLatin1String("on");
            return true;
        }
        return fail(QStringLiteral("unknown sspd action \"%1\" (%2)").arg(action, form));
    }

    bool temp()
    {
        using Kind = cliCommand::Kind;
        // The same text answers missing words and an unknown action, so it has to list each action
        // handled below.
        const QString form =
            QStringLiteral("temp ADDR get|watch|commutator on|off|table read|table write");
        QString action;
        if (!moduleAndAction(form, &action))
            return false;
        if (action == QLatin1String("get"))
            return simpleAction(Kind::tempGet, form);
        if (action == QLatin1String("watch"))
            return simpleAction(Kind::tempWatch, form);
        if (action == QLatin1String("commutator")) {
            m_command->kind = Kind::tempCommutator;
            if (!expectCount(4, QStringLiteral("temp ADDR commutator on|off")))
                return false;
            if (at(3) != QLatin1String("on") && at(3) != QLatin1String("off"))
                return fail(QStringLiteral("commutator \"%1\": expected on or off").arg(at(3)));
            m_command->on = at(3) == QLatin1String("on");
            return true;
        }
        if (action == QLatin1String("table")) {
            const QString tableForm = QStringLiteral("temp ADDR table read|write FILE");
            // The kind is chosen before the words are counted, so that "temp 12 table read --help"
            // finds the table's help without a file name. With no word after table, at(3) is empty
            // and the size test further down reports an incomplete command instead of an unknown
            // action "".
            if (at(3) == QLatin1String("read"))
                m_command->kind = Kind::tableRead;
            else if (at(3) == QLatin1String("write"))
                m_command->kind = Kind::tableWrite;
            else if (m_positional.size() < 4)
                return expectCount(5, tableForm);
            else
                return fail(
                    QStringLiteral("unknown table action \"%1\" (%2)").arg(at(3), tableForm));
            if (!expectCount(5, tableForm))
                return false;
            m_command->file = at(4);
            // An argument of "" counts as a word and passes expectCount(), so it needs a test of
            // its own. "-" passes and stands for stdin or stdout.
            if (m_command->file.isEmpty())
                return fail(QStringLiteral("the table's FILE is empty"));
            return true;
        }
        return fail(QStringLiteral("unknown temp action \"%1\" (%2)").arg(action, form));
    }

    bool has(const char *name) const { return m_options.contains(QLatin1String(name)); }
    // Empty both for an option not given and for one given without a value, so code that must tell
    // them apart asks has() first.
    QString value(const char *name) const { return m_options.value(QLatin1String(name)); }

    // An option that was not given counts as success and leaves *out untouched, which is how the
    // defaults in cliCommand survive. A caller that passes a scratch variable must therefore check
    // has() before it uses the result.
    bool quantity(const char *name, cliDimension dimension, const cliRange &range, double *out)
    {
        if (!has(name))
            return true;
        return cliQuantity::parseInRange(value(name), dimension, range,
                                         QStringLiteral("--%1").arg(QLatin1String(name)), out,
                                         m_error);
    }

    // As with quantity(), a missing option succeeds and keeps the default. "-" is a valid name
    // here; what it means is up to the code that opens the file.
    bool fileName(const char *name, QString *out)
    {
        if (!has(name))
            return true;
        *out = value(name);
        if (out->isEmpty())
            return fail(QStringLiteral("--%1 needs a file name (or - for stdout)")
                            .arg(QLatin1String(name)));
        return true;
    }

    // Options that belong to some commands are refused with any other.
    bool belongs()
    {
        // Goes through the table, not the words typed: "list --csv x --from 1uA" complains about
        // --from, whose row comes first.
        for (const OptionRow &row : optionTable) {
            if (has(row.name) && !ownedBy(row.owner, *m_command))
                return fail(QStringLiteral("--%1 belongs to %2")
                                .arg(QLatin1String(row.name), QLatin1String(ownerName(row.owner))));
        }
        return true;
    }

    // --host, else CUCTL_HOST; --port, else CUCTL_PORT.
    bool unitAddress()
    {
        cliCommand &c = *m_command;
        const bool hostGiven = has("host");
        const QString hostSource =
            hostGiven ? QStringLiteral("--host") : QStringLiteral("CUCTL_HOST");
        const QString host =
            hostGiven ? value("host") : m_environment.value(QStringLiteral("CUCTL_HOST"));
        // An empty CUCTL_HOST counts as not set, and c.host keeps its default. An empty --host=
        // was given on purpose and still goes through the check.
        if (hostGiven || !host.isEmpty()) {
            if (cliCommandLine::hostAddress(host).isNull() && !cliCommandLine::isHostName(host))
                return fail(QStringLiteral("%1 \"%2\" is neither an IPv4 address of four decimal "
                                           "numbers nor a host name")
                                .arg(hostSource, host));
            // Stored as typed. No name is looked up while parsing.
            c.host = host;
        }
        const bool portGiven = has("port");
        const QString port =
            portGiven ? value("port") : m_environment.value(QStringLiteral("CUCTL_PORT"));
        // The same rule as for the host: an empty variable is ignored, an empty option is parsed
        // and so can be refused.
        if (portGiven || !port.isEmpty()) {
            double number = 0.0;
            if (!cliQuantity::parseInRange(port, cliDimension::count, portRange,
                                           portGiven ? QStringLiteral("--port")
                                                     : QStringLiteral("CUCTL_PORT"),
                                           &number, m_error))
                return false;
            c.port = quint16(number);
        }
        return true;
    }

    // Runs after command() has succeeded. Common options come first, then belongs(), and after it
    // each group of options that only some commands take.
    bool options()
    {
        using Kind = cliCommand::Kind;
        cliCommand &c = *m_command;
        const Kind kind = c.kind;

        if (!unitAddress())
            return false;
        double number = 0.0;
        // --timeout means two things. For wait-until it limits the whole wait and goes into
        // waitMs, with a range of up to 24 days; for any other command it limits one answer, goes
        // into timeoutMs and ends at 60 s.
        if (has("timeout") && kind == Kind::sspdWaitUntil) {
            // The whole wait; each reading keeps the default answer wait.
            if (!quantity("timeout", cliDimension::time, waitRange, &number))
                return false;
            c.waitMs = int(std::lround(number * 1000.0));
        } else if (has("timeout")) {
            if (!quantity("timeout", cliDimension::time, timeoutRange, &number))
                return false;
            // Rounded and not cut off, so a product that lands just below a whole millisecond does
            // not lose one. 0.5 s gives 500.
            c.timeoutMs = int(std::lround(number * 1000.0));
        }
        c.verbose = has("verbose");
        c.json = has("json");

        const bool sweep = kind == Kind::sspdSweep;
        const bool watch = kind == Kind::tempWatch || kind == Kind::sspdWatch;
        // From here on, an option that is present also fits the command, so the blocks below need
        // not check that again.
        if (!belongs())
            return false;

        // No test of the kind is needed, because belongs() has already refused --ramp for anything
        // but a sweep or set current.
        if (has("ramp")) {
            // "off" is stored as a rate of 0.0. It needs its own branch because rampRange does not
            // include zero.
            if (value("ramp") == QLatin1String("off"))
                c.ramp = 0.0;
            else if (!quantity("ramp", cliDimension::currentRate, rampRange, &c.ramp))
                return false;
        }
        if (sweep && !sweepOptions())
            return false;
        if (watch) {
            // Both calls do nothing for an option that is absent, so the default interval stays
            // and c.csv stays as it was.
            if (!quantity("interval", cliDimension::time, intervalRange, &c.interval) ||
                !fileName("csv", &c.csv))
                return false;
            // Without this test, number would still hold whatever an earlier option left in it,
            // such as the timeout.
            if (has("count")) {
                if (!quantity("count", cliDimension::count, countRange, &number))
                    return false;
                c.count = int(number);
            }
            // Both would write to stdout, and CSV rows mixed with JSON objects could be read as
            // neither.
            if (c.json && c.csv == QLatin1String("-"))
                return fail(QStringLiteral("--csv - and --json both want stdout"));
            c.append = has("append");
            // An empty c.csv means --csv was not given, since fileName() refuses an empty name.
            // Stdout is refused as well, as it has no earlier log to add to.
            if (c.append && (c.csv.isEmpty() || c.csv == QLatin1String("-")))
                return fail(QStringLiteral("--append adds to the log of --csv FILE"));
            c.onChange = has("on-change");
            // Without a number the deadband keeps the default from cliCommand.
            if (c.onChange && !value("on-change").isEmpty()) {
                bool isNumber = false;
                // Read as a plain number without a unit, because the one value is applied to
                // fields of different units.
                c.deadband = value("on-change").toDouble(&isNumber);
                // Catches what split() lets through: "--on-change -1" was consumed as a number,
                // and "--on-change=abc" was taken without being looked at.
                if (!isNumber || !std::isfinite(c.deadband) || c.deadband < 0.0)
                    return fail(QStringLiteral("--on-change \"%1\": the deadband is a number of 0 "
                                               "or more, in each field's own unit")
                                    .arg(value("on-change")));
            }
            if (has("max-gap")) {
                if (!quantity("max-gap", cliDimension::time, maxGapRange, &number))
                    return false;
                c.maxGapMs = int(std::lround(number * 1000.0));
            }
        }
        return true;
    }

    // Fills in the sweep either as a file of points or as a range. The two exclude each other, and
    // a range needs all three of its options.
    bool sweepOptions()
    {
        cliCommand &c = *m_command;
        // "--dwell auto" and no --dwell take the same path and leave dwellAuto and dwell at their
        // defaults. Only a given time turns the automatic dwell off.
        if (has("dwell") && value("dwell") != QLatin1String("auto")) {
            c.dwellAuto = false;
            if (!quantity("dwell", cliDimension::time, dwellRange, &c.dwell))
                return false;
        }
        c.thereAndBack = has("there-and-back");
        if (!fileName("output", &c.output))
            return false;
        if (has("points")) {
            // Even one of the three is refused, so that no option the user typed is silently
            // ignored.
            if (has("from") || has("to") || has("step"))
                return fail(QStringLiteral("--points takes the place of --from, --to and --step"));
            // Only the name is stored. The file is not read here, and c.from, c.to, c.step and
            // c.points keep their defaults.
            return fileName("points", &c.pointsFile);
        }
        if (!has("from") || !has("to") || !has("step"))
            return fail(QStringLiteral("sweep needs --from, --to and --step, or --points FILE"));
        // from may be greater than to for a falling sweep. The step has no sign to give, as
        // stepRange is positive, so the direction lies in from and to alone.
        if (!quantity("from", cliDimension::current, cliSspdSettings::currentRange, &c.from) ||
            !quantity("to", cliDimension::current, cliSspdSettings::currentRange, &c.to) ||
            !quantity("step", cliDimension::current, stepRange, &c.step))
            return false;
        // A range that is a whole number of steps ends on "to" despite rounding.
        const double steps = std::floor(std::fabs(c.to - c.from) / c.step + 1e-9);
        // The far end is measured once, not twice, hence the 1 taken off on the way back. From 0uA
        // to 25uA in steps of 0.1uA is 250 steps and 251 points, or 251 * 2 - 1 = 501 with
        // --there-and-back. Equal ends give 0 steps and a single point.
        const int total = int(steps + 1) * (c.thereAndBack ? 2 : 1) - (c.thereAndBack ? 1 : 0);
        // The limit covers the points of both directions together. The message names the one-way
        // count if that alone is too large, otherwise the total with the way back.
        if (steps + 1 > cliCommandLine::maxSweepPoints || total > cliCommandLine::maxSweepPoints)
            return fail(QStringLiteral("--step %1 makes %2 points; at most %3")
                            .arg(cliQuantity::readable(c.step, cliDimension::current))
                            .arg(steps + 1 > cliCommandLine::maxSweepPoints
                                     ? QString::number(steps + 1, 'f', 0)
                                     : QString::number(total))
                            .arg(cliCommandLine::maxSweepPoints));
        // The one-way count. The way back is not in it and has to be derived from thereAndBack.
        c.points = int(steps) + 1;
        return true;
    }

    const QStringList m_arguments;
    const QProcessEnvironment m_environment;
    // Not owned, like m_error. m_error is also pointed at a local string for a moment while run()
    // works out the help.
    cliCommand *m_command;
    QString *m_error;
    // The words that are neither options nor their values, in the order typed: the command word at
    // 0, the address at 1, the action at 2.
    QStringList m_positional;
    // Keyed by the long name without dashes. An option without a value is stored with an empty
    // one, so presence is told by the key.
    QMap<QString, QString> m_options;
};

} // namespace

double cliCommand::sweepPoint(int i) const
{
    // Meant for a sweep given by --from, --to and --step, where sweepOptions() has filled all four
    // fields. step is positive for a falling sweep too.
    return msSweepPlan::rangePoint(from, to, step, points, i);
}

namespace cliCommandLine {

// The command is reset first, so nothing from an earlier parse survives and each option left out
// has its default. When false is returned, *error holds the message and the command should not be
// used, as it may be half filled.
bool parse(const QStringList &arguments, cliCommand *command, QString *error,
           const QProcessEnvironment &environment)
{
    *command = cliCommand();
    return Parser(arguments, environment, command, error).run();
}

// An address that is null means the text is not in this form; unitAddress() then tries it as a
// host name.
QHostAddress hostAddress(const QString &text)
{
    // As the panel stores it ("127.000.000.001"); nothing a resolver would read otherwise.
    return dottedDecimalAddress(text);
}

bool isHostName(const QString &text)
{
    // Labels of letters, digits and inner hyphens; the last one starts with a letter, as
    // every top-level domain does, so that nothing a resolver reads as a number
    // ("127.0.84", "2130706433", "0x7f.0.0.1") passes for a name.
    static const QRegularExpression name(
        QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)*"
                       "[A-Za-z]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.?$"));
    // The pattern limits each label to 63 characters (1 + 61 + 1) but not the name as a whole,
    // which DNS limits to 253. A closing dot is allowed and counts toward that length.
    return text.size() <= 253 && name.match(text).hasMatch();
}

QString usage()
{
    return QStringLiteral("usage: cuctl [OPTIONS] COMMAND [ARGS...]  (cuctl --help for more)");
}

// The layout is more than looks, since help(Kind) takes this text apart: blank lines separate the
// paragraphs, an entry is indented by exactly two spaces, its further lines by more, and topics
// are found by their first words. A changed heading or indent here can make a part vanish from a
// command's own help without any error.
QString help()
{
    QString settings;
    for (const cliSspdSetting &row : cliSspdSettings::settings()) {
        // A float setting takes what a float holds: "any", or "0 or more" for a time.
        const bool floatRange = row.range.hi == cliSspdSettings::range(row.id).hi;
        // Three forms: a setting with a narrower upper limit shows both ends, one with the full
        // range and a negative lower end shows "any", and one that starts at zero shows zero with
        // its unit and "or more".
        const QString values = !floatRange ? cliQuantity::readable(row.range.lo, row.dimension) +
                                                 QStringLiteral(" to ") +
                                                 cliQuantity::readable(row.range.hi, row.dimension)
                               : row.range.lo < 0.0 ? QStringLiteral("any")
                                                    : cliQuantity::readable(0.0, row.dimension) +
                                                          QStringLiteral(" or more");
        // The name is padded to 17 columns and the description to 34, so the values line up at
        // column 53. leftJustified() does not cut, so a longer text pushes its own row to the
        // right.
        settings += QStringLiteral("  %1%2%3\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description).leftJustified(34))
                        .arg(values);
    }
    QString switches;
    for (const cliSspdSwitch &row : cliSspdSettings::switches()) {
        switches += QStringLiteral("  %1%2\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description));
    }
    // Taken from the constants in cliCommand, as the two ramp steps are, so the numbers in the
    // text follow the code.
    const QString ramp = cliQuantity::readable(cliCommand::defaultRamp, cliDimension::currentRate);
    const QString rampStep = cliQuantity::readable(cliCommand::rampStep, cliDimension::current);

    // Several pieces end in the middle of a line where a computed value is put in, so the line
    // breaks around such a joint belong to the next piece. The 17 passed to wrapped() is the width
    // of "FIELD is one of: ", which already stands on that line. A blank line added inside a
    // section would split it in two for help(Kind).
    return QStringLiteral(
               "usage: cuctl [OPTIONS] COMMAND [ARGS...]\n"
               "\n"
               "Talks to a zentrivo control unit over TCP, as the panel does: lists its modules,\n"
               "reads and sets SSPD bias modules, sweeps and watches them, and reads\n"
               "temperature/pressure modules and their temperature tables. Every exchange with a\n"
               "module is tried up to 5 times.\n"
               "\n"
               "Commands:\n"
               "  list                          the unit's modules: bus address and type\n"
               "  info ADDR                     a module's self-description\n"
               "  sspd ADDR get [FIELD...]      an SSPD bias module's data and parameters; with\n"
               "                                FIELDs only those, plain numbers in SI on one\n"
               "                                line\n"
               "  sspd ADDR set NAME VALUE      change a setting, then read it back\n"
               "  sspd ADDR switch NAME on|off  turn a switch on or off, then read it back\n"
               "  sspd ADDR sweep --from I --to I --step I | --points FILE\n"
               "                  [--dwell T|auto] [--there-and-back] [--ramp R] [--output FILE]\n"
               "                                step the bias current: CSV of voltage and counts\n"
               "  sspd ADDR watch [--interval T] [--count N] [--csv FILE [--append]]\n"
               "                  [--max-gap T] [--on-change [DEADBAND]]\n"
               "                                current, voltage, counts and count rate until\n"
               "                                Ctrl-C\n"
               "  sspd ADDR wait-until FIELD OP VALUE [--timeout T]\n"
               "                                read FIELD every 500 ms until it is OP (<, <=,\n"
               "                                >, >=, ==) VALUE, then print it (exit 0); at\n"
               "                                --timeout T, the whole wait here, exit 4\n"
               "  temp ADDR get                 one reading of a temperature/pressure module\n"
               "  temp ADDR watch [--interval T] [--count N] [--csv FILE [--append]]\n"
               "                  [--max-gap T] [--on-change [DEADBAND]]\n"
               "                                readings until Ctrl-C, the commutator on\n"
               "                                meanwhile\n"
               "  temp ADDR commutator on|off   connect or disconnect the sensors, then read\n"
               "                                the state back\n"
               "  temp ADDR table read FILE     the module's temperature table into a CSV file\n"
               "  temp ADDR table write FILE    a CSV file of the table's 100 entries to the\n"
               "                                module\n"
               "  session                       commands from stdin, one per line as after\n"
               "                                cuctl (sspd 3 get current), each answered by\n"
               "                                one JSON object on stdout, over one\n"
               "                                connection, until EOF\n"
               "ADDR is the module's bus address (0 to 255) as list shows it. FILE may be - for\n"
               "stdout (when written) or stdin (when read), for every option that takes one.\n"
               "FIELD is one of: ") +
           wrapped(names(cliSspdCommands::fieldNames()) + QLatin1Char('.'), 17) +
           QStringLiteral(
               "\n"
               "\n"
               "Options:\n"
               "  --host ADDR      the unit's IPv4 address, four decimal numbers, or its host\n"
               "                   name (looked up once); default: CUCTL_HOST, else the\n"
               "                   address the panel used last (read from its settings and\n"
               "                   never changed)\n"
               "  --port N         the unit's TCP port (default: CUCTL_PORT, else 9876)\n"
               "  --timeout T      how long a module may take to answer one attempt (default\n"
               "                   500ms, 1ms to 60s)\n"
               "  --json           JSON output for list (an array), info, get, set, switch and\n"
               "                   watch (one object per reading and line); messages on stderr\n"
               "                   as JSON too, errors as one {\"error\": ..., \"exit\": N}, also\n"
               "                   for sweep and table, whose output stays CSV\n"
               "  --verbose        on stderr, in hex, with the time since the start: the bytes\n"
               "                   as they arrive, every frame sent and received with its\n"
               "                   command code named, the device-list query as it goes out,\n"
               "                   each (re)connect before the send it serves; and the\n"
               "                   transport's debug log\n"
               "  -h, --help       this text\n"
               "  -v, --version    cuctl's version\n"
               "  sweep: --from I --to I --step I  the bias points, FROM to TO in steps of STEP\n"
               "                                   (-100uA to 100uA; TO itself when the range is\n"
               "                                   a whole number of steps)\n"
               "         --points FILE             the bias points from FILE instead, one per\n"
               "                                   line (units allowed, # comments)\n"
               "         --there-and-back          then back again to the first point\n"
               "         --dwell T|auto            wait at each point before reading (default\n"
               "                                   auto: twice the counter's time constant)\n"
               "         --output FILE             the CSV into FILE instead of stdout\n"
               "         --ramp R|off              move the current at most R fast to the first\n"
               "                                   point, between points farther apart than\n"
               "                                   one ramp step, back at the end, and for set\n"
               "                                   current (default ") +
           ramp +
           QStringLiteral(
               ")\n"
               "  watch: --interval T              time between readings (default 1s, 10ms\n"
               "                                   or more)\n"
               "         --count N                 stop after N readings\n"
               "         --csv FILE                the readings also into FILE, as CSV (-: the\n"
               "                                   CSV on stdout in place of the readings); an\n"
               "                                   existing FILE is overwritten, row by row\n"
               "         --append                  add to an existing FILE instead (its header\n"
               "                                   once, and only onto the same header)\n"
               "         --max-gap T               stop (exit 4) when the module has not\n"
               "                                   answered for longer than T (default: go on)\n"
               "         --on-change [DEADBAND]    a reading only when a value moved by more\n"
               "                                   than DEADBAND (default 0) since the last\n"
               "                                   one written, or a switch changed; DEADBAND\n"
               "                                   is in each field's unit: uA, mV, counts,\n"
               "                                   counts/s (sspd), K, mbar (temp)\n"
               "\n"
               "Settings (set NAME VALUE):\n") +
           settings +
           QStringLiteral(
               "Values are numbers with an optional unit: 12.5uA, 250mV, 0.5. A plain number is\n"
               "in A, V, s or A/s. The units (u may also be written \u00b5):\n") +
           cliQuantity::unitHelp() +
           QStringLiteral(
               "Not-a-number, infinity, a negative time or count, and values outside the\n"
               "limits a lab set for the module (in the limits file beside the panel's\n"
               "settings, see the README) are refused before anything is sent.\n"
               "\n"
               "Switches (switch NAME on|off):\n") +
           switches +
           QStringLiteral(
               "\n"
               "Sweep: writes CSV: # lines with the start time (UTC), cuctl's version and the\n"
               "module's settings before the sweep, then the header\n"
               "  point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp\n"
               "and one row per point as it is measured; a progress bar goes to stderr when\n"
               "stderr is a terminal that does not also show the rows. A last line\n"
               "  # end: complete|latched at I|interrupted|failed: WHY; the current back at I\n"
               "says why it ended. A file is written via a temporary one and replaces an old\n"
               "file at the end (also when the sweep stops early) once a point was measured.\n"
               "The counter's gates run freely and a read gives the last complete gate, so a\n"
               "reading is free of the previous setpoint only after twice the time constant:\n"
               "the dwell must be at least 2 x the time constant (auto takes exactly that;\n"
               "cuctl warns below it). At the end, and on Ctrl-C, the starting current is\n"
               "restored, ramped all the way back; a second Ctrl-C during the restore stops it\n"
               "where it is. When the wire latches while auto-reset is off (the bias voltage\n"
               "above the module's auto-reset threshold, or above 1 kOhm times the current\n"
               "from 0.5 uA), the current is set to zero and the\n"
               "sweep stops with exit status 6: a latched wire stays latched at its starting\n"
               "current, a current near zero recovers it. A threshold of 0 cannot tell a latch\n"
               "and is refused; a voltage or threshold that is not a number stops the sweep\n"
               "(exit 5).\n"
               "\n"
               "Ramp: set current, the sweep's move to its first point, between points farther\n"
               "apart than one step, and its restore at the end step the current in steps of\n"
               "at most ") +
           rampStep +
           QStringLiteral(
               " at no more than the ramp rate, and read the module after each\n"
               "step: with auto-reset off, a latch stops the ramp,\n"
               "the current goes to zero and cuctl exits with status 6. A wire within a few\n"
               "tenths of a microampere of its critical current thus never gets a step that\n"
               "carries it far past the latch, and the latch is caught one step after it.\n"
               "With auto-reset on the module catches a latch itself: on a link too slow for\n"
               "those steps, a step covers what the rate allows since the last, up to ") +
           cliQuantity::readable(cliCommand::rampStepAutoReset, cliDimension::current) +
           QStringLiteral(
               ".\n"
               "\n"
               "Watch: temp watch switches the commutator on if it is off, again whenever the\n"
               "module reports it off, and off at the end only if it was off at the start;\n"
               "readings taken while it was off are empty in the CSV. sspd watch only reads;\n"
               "its count rate is the counts over the counter's time constant. Ctrl-C ends a\n"
               "watch normally. The CSV log is written row by row into FILE itself (a reader\n"
               "follows it as it grows; a killed watch leaves every row it wrote). A reading\n"
               "the module does not answer is a gap: said on stderr when it starts and ends,\n"
               "a row of empty fields in the CSV, and the watch goes on (--max-gap ends it).\n"
               "\n"
               "Session: each line is a command as after cuctl, without --host, --port,\n"
               "--timeout and --verbose, which the session takes; the answer is one line\n"
               "  {\"command\": LINE, \"exit\": N, \"result\": ...}\n"
               "with the command's JSON (an array for list and for watch --count N), or\n"
               "\"error\" and the exit status the command would have had. sweep, table and a\n"
               "watch without --count are not taken. Empty lines and # lines are skipped; EOF\n"
               "or a signal ends the session (exit 0, or the signal's). The commands share\n"
               "one connection; list asks for the device list on a fresh one, which the\n"
               "commands after it go on using.\n"
               "\n"
               "set, switch and sweep lock the module they drive (a file per unit and module\n"
               "in $XDG_RUNTIME_DIR/zentrivo, else in the temporary folder): a second one for\n"
               "the same module is refused with exit status 7. Reads and watches take no lock.\n"
               "\n"
               "Ctrl-C never cuts an exchange off: cuctl finishes the attempt under way, gives\n"
               "up its retries, puts the module back as the command requires, and then stops.\n"
               "A closed stdout (cuctl ... | head) stops a command the same way.\n"
               "\n"
               "Exit status:\n") +
           exitStatusHelp() +
           QStringLiteral(
               "\n"
               "Examples:\n"
               "  cuctl --host 192.0.2.10 list\n"
               "  cuctl sspd 3 switch short off\n"
               "  cuctl sspd 3 set current 15uA --ramp 2uA/s\n"
               "  cuctl sspd 3 sweep --from 0uA --to 25uA --step 0.1uA --output sweep.csv\n"
               "  CUCTL_HOST=192.0.2.10 cuctl sspd 3 get voltage\n"
               "  cuctl temp 12 watch --interval 2s --csv cryostat.csv\n");
}

// Gives the candidates for the last of the words, which is the one being typed and may be empty.
// They are not narrowed down to what is already typed of it. "@files" is a marker that asks for
// file names, not a word to insert.
QStringList complete(const QStringList &words)
{
    // value() gives an empty string when there are no words at all, where last() would not be
    // allowed.
    const QString current = words.value(words.size() - 1);
    const QStringList before = words.mid(0, words.size() - 1);
    // The command words typed so far, and an option still waiting for its value
    // (bash splits "--timeout=5" at the "=" into three words).
    QStringList typed;
    const OptionRow *waiting = nullptr;
    bool ended = false;
    for (int i = 0; i < before.size(); ++i) {
        const QString &word = before.at(i);
        // The word after such an option is its value and is skipped, whatever it is, but a "="
        // from bash is not yet the value. For "--timeout", "=", "5" the option keeps waiting over
        // the "=" and is settled by the 5.
        if (waiting) {
            if (word != QLatin1String("="))
                waiting = nullptr;
            continue;
        }
        // The same rules as in Parser::split(), so that negative numbers and words after "--"
        // count as command words here too.
        if (ended || !looksLikeOption(word)) {
            typed << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            ended = true;
            continue;
        }
        // Cuts off "=value" where the shell left the word whole. Such a word brings its value with
        // it, so nothing is left waiting.
        const OptionRow *option = findOption(word.mid(2).section(QLatin1Char('='), 0, 0));
        if (option && option->takesValue && !word.contains(QLatin1Char('=')))
            waiting = option;
    }
    if (waiting) {
        // The cursor stands right behind the option's "=", and the value itself has not been
        // started.
        if (current == QLatin1String("="))
            return {};
        // SkipEmptyParts turns a row without words into an empty list instead of a list with one
        // empty candidate.
        return QString::fromLatin1(waiting->values).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // What the words typed name, for the options that belong to it.
    cliCommand command;
    QString ignored;
    // The added --help makes the parser put up with a command that is still incomplete and leave
    // the kind it reached in helpFor. The typed words hold no options, so those cannot get in the
    // way.
    cliCommandLine::parse(typed + QStringList{QStringLiteral("--help")}, &command, &ignored);
    // Moved back because ownedBy() looks at kind, which the parser has set to help.
    command.kind = command.helpFor;
    const QString action = typed.value(2);
    // The parser stores the name only once the value is there as well. Without this, "sspd 3 set
    // current --" would not offer --ramp.
    if (typed.value(0) == QLatin1String("sspd") && action == QLatin1String("set"))
        command.name = typed.value(3);
    if (current.startsWith(QLatin1Char('-'))) {
        QStringList options;
        for (const OptionRow &row : optionTable) {
            // With fewer than three words no action is known and the kind means nothing yet, so
            // only the options common to all commands are offered.
            if (row.owner == Owner::any || (typed.size() > 2 && ownedBy(row.owner, command)))
                options << QStringLiteral("--") + QLatin1String(row.name);
        }
        return options;
    }

    // Generic because settings and switches are rows of different types that both have a name.
    const auto of = [](const auto &rows) {
        QStringList names;
        for (const auto &row : rows)
            names << QString::fromLatin1(row.name);
        return names;
    };
    const QString kind = typed.value(0);
    // Handled before the switch on the number of words, because get takes any number of fields and
    // each later position offers the same names.
    if (kind == QLatin1String("sspd") && action == QLatin1String("get") && typed.size() >= 3)
        return cliSspdCommands::fieldNames();
    // The positions after the action are field, comparison and value. A value is a free number, so
    // nothing is offered for it.
    if (kind == QLatin1String("sspd") && action == QLatin1String("wait-until")) {
        if (typed.size() == 3)
            return cliSspdCommands::fieldNames();
        if (typed.size() == 4)
            return cliSspdCommands::comparisons();
        return {};
    }
    // The number of words typed is the position of the one being completed: 0 is the command, 2
    // the action, 3 and 4 its arguments. Position 1, the address, falls to default and offers
    // nothing, as this code does not know which modules the unit has.
    switch (typed.size()) {
    case 0:
        return {"help", "list", "info", "sspd", "temp", "session"};
    case 2:
        if (kind == QLatin1String("sspd"))
            return {"get", "set", "switch", "sweep", "watch", "wait-until"};
        if (kind == QLatin1String("temp"))
            return {"get", "watch", "commutator", "table"};
        break;
    case 3:
        if (kind == QLatin1String("sspd") && action == QLatin1String("set"))
            return of(cliSspdSettings::settings());
        if (kind == QLatin1String("sspd") && action == QLatin1String("switch"))
            return of(cliSspdSettings::switches());
        if (kind == QLatin1String("temp") && action == QLatin1String("table"))
            return {"read", "write"};
        if (kind == QLatin1String("temp") && action == QLatin1String("commutator"))
            return {"on", "off"};
        break;
    case 4:
        if (kind == QLatin1String("sspd") && action == QLatin1String("switch"))
            return {"on", "off"};
        if (kind == QLatin1String("temp") && action == QLatin1String("table"))
            return {"@files"};
        break;
    default:
        break;
    }
    return {};
}

// Cuts one command's help out of the full text, so there is no second wording to keep in step. A
// kind without a topic gets the full text.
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
        // Compared with the start of an entry, after its two spaces of indent.
        QStringList commands;
        QString optionGroup; // "sweep:", "watch:", or empty
        QStringList options; // of another group, by name
        // Only the first words are given, but they must match help() to the letter. A heading
        // changed in one place alone drops its paragraph from the result.
        QStringList paragraphs;
    };
    const QVector<Topic> topics = {
        {{Kind::list}, {"list"}, {}, {}, {}},
        {{Kind::session}, {"session"}, {}, {}, {"Session:"}},
        {{Kind::info}, {"info ADDR"}, {}, {}, {}},
        {{Kind::sspdGet}, {"sspd ADDR get"}, {}, {}, {}},
        {{Kind::sspdWaitUntil}, {"sspd ADDR wait-until"}, {}, {}, {}},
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
    // Points into topics, which has to stay alive until the end of the function.
    const Topic *topic = nullptr;
    for (const Topic &row : topics) {
        if (row.kinds.contains(command))
            topic = &row;
    }
    if (!topic)
        return full;
    QStringList commands = topic->commands;
    // The two watches share one topic but each shows only its own entry of the command list, so
    // that entry is added here by kind and not held in the row.
    if (command == Kind::sspdWatch)
        commands << QStringLiteral("sspd ADDR watch");
    if (command == Kind::tempWatch)
        commands << QStringLiteral("temp ADDR watch");

    // Relies on a blank line standing between any two sections. The first piece is the usage line,
    // which opens the result and matches none of the tests in the loop.
    const QStringList paragraphs = full.split(QStringLiteral("\n\n"));
    QString out = paragraphs.value(0) + QStringLiteral("\n");
    for (const QString &paragraph : paragraphs) {
        QStringList lines = paragraph.split(QLatin1Char('\n'));
        if (lines.first() == QLatin1String("Commands:") ||
            lines.first() == QLatin1String("Options:")) {
            const bool isCommands = lines.first() == QLatin1String("Commands:");
            // An entry is its first line and the more deeply indented lines after it.
            QString kept;
            // Set by each entry and left alone by the lines that follow, so an entry's further
            // lines share its fate.
            bool keep = false;
            bool notes = false;
            QString group;
            for (const QString &line : lines.mid(1)) {
                // The first line of the command list without an indent starts the notes on ADDR,
                // FILE and FIELD, and from there all is kept. This has to stay set: the wrapped
                // field names are indented by two spaces and would otherwise be taken for entries.
                notes = notes || (isCommands && !line.startsWith(QLatin1Char(' ')));
                if (notes) {
                    kept += line + QLatin1Char('\n');
                    continue;
                }
                // Exactly two spaces. Three or more mean the line continues an entry or, with nine
                // and a "--", is a further option of a group.
                const bool entry =
                    line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "));
                const bool groupEntry = line.startsWith(QLatin1String("         --"));
                if (entry && isCommands) {
                    keep = false;
                    // One matching prefix is enough, so a topic may show several entries.
                    for (const QString &prefix : commands)
                        keep = keep || line.mid(2).startsWith(prefix);
                } else if (entry || groupEntry) {
                    const QString body = line.trimmed();
                    // Only an entry can change the group. "  sweep: --from I" opens the group
                    // "sweep:", and the lines with "         --" below it belong to it until the
                    // next entry. A common option such as "  --json" sets the group back to empty.
                    if (entry)
                        group = body.startsWith(QLatin1String("sweep:")) ||
                                        body.startsWith(QLatin1String("watch:"))
                                    ? body.section(QLatin1Char(' '), 0, 0)
                                    : QString();
                    // In a line that opens a group the option is the second word, after "sweep:"
                    // or "watch:"; in the others it is the first.
                    const QString name =
                        body.section(QLatin1Char(' '), entry && !group.isEmpty() ? 1 : 0,
                                     entry && !group.isEmpty() ? 1 : 0);
                    // Common options are kept for each command, a group's options for its own
                    // topic, and single ones by name. That is how set gets --ramp, which stands in
                    // the sweep group, without the rest of that group.
                    keep = group.isEmpty() || group == topic->optionGroup ||
                           topic->options.contains(name);
                }
                if (keep)
                    kept += line + QLatin1Char('\n');
            }
            // Each part brings its own line break in front, which makes the blank line after the
            // one before.
            out += QLatin1Char('\n') + lines.first() + QLatin1Char('\n') + kept;
            continue;
        }
        // The paragraphs come out in the order of the full text, whatever the order in the topic.
        for (const QString &start : topic->paragraphs) {
            if (paragraph.startsWith(start))
                out += QLatin1Char('\n') + paragraph + QLatin1Char('\n');
        }
        // Shown for each command without being listed in its topic. The examples are listed in no
        // topic and stay out.
        if (paragraph.startsWith(QLatin1String("Exit status:")))
            out += QLatin1Char('\n') + paragraph;
    }
    return out;
}

} // namespace cliCommandLine
