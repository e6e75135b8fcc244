#include "clicommandline.h"

#include "cliquantity.h"
#include "clisspdsettings.h"

#include "app/qCustomLib.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace {

struct optionRow
{
    const char *name;
    bool takesValue;
};

const optionRow kOptions[] = {
    {"host", true},     {"port", true},  {"timeout", true}, {"json", false}, {"verbose", false},
    {"from", true},     {"to", true},    {"step", true},    {"dwell", true}, {"output", true},
    {"interval", true}, {"count", true}, {"csv", true},     {"help", false}, {"version", false},
};

constexpr cliRange kTimeoutRange = {1e-3, 60.0};
constexpr cliRange kStepRange = {1e-9, 200e-6};
constexpr cliRange kDwellRange = {0.0, 3600.0};
constexpr cliRange kIntervalRange = {0.01, 3600.0};
constexpr cliRange kCountRange = {1.0, 1e9};
constexpr cliRange kPortRange = {1.0, 65535.0};
constexpr int kMaxSweepPoints = 100000;

const optionRow *findOption(const QString &name)
{
    for (const optionRow &row : kOptions) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// A word that starts like an option but is a negative number ("-5uA") is a value.
bool looksLikeOption(const QString &arg)
{
    return arg.size() > 1 && arg.at(0) == QLatin1Char('-') && !arg.at(1).isDigit() &&
           arg.at(1) != QLatin1Char('.');
}

bool parseAddress(const QString &text, quint8 *address, QString *error)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch() || text.toInt() > 255) {
        *error = QStringLiteral("bus address \"%1\": expected a number from 0 to 255").arg(text);
        return false;
    }
    *address = quint8(text.toInt());
    return true;
}

QString settingNames()
{
    QStringList names;
    for (const cliSspdSetting &row : cliSspdSettings::settings())
        names << QString::fromLatin1(row.name);
    return names.join(QStringLiteral(", "));
}

QString switchNames()
{
    QStringList names;
    for (const cliSspdSwitch &row : cliSspdSettings::switches())
        names << QString::fromLatin1(row.name);
    return names.join(QStringLiteral(", "));
}

class parser
{
public:
    parser(const QStringList &arguments, cliCommand *command, QString *error)
        : m_arguments(arguments), m_command(command), m_error(error)
    {
    }

    bool run()
    {
        if (!split())
            return false;
        if (m_options.contains(QStringLiteral("help"))) {
            m_command->kind = cliCommand::Kind::Help;
            return true;
        }
        if (m_options.contains(QStringLiteral("version"))) {
            m_command->kind = cliCommand::Kind::Version;
            return true;
        }
        return command() && options();
    }

private:
    bool fail(const QString &message)
    {
        *m_error = message;
        return false;
    }

    bool split()
    {
        bool optionsEnded = false;
        for (int i = 0; i < m_arguments.size(); ++i) {
            const QString arg = m_arguments.at(i);
            if (optionsEnded || !looksLikeOption(arg)) {
                m_positional << arg;
                continue;
            }
            if (arg == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            if (arg == QLatin1String("-h")) {
                m_options.insert(QStringLiteral("help"), QString());
                continue;
            }
            if (!arg.startsWith(QLatin1String("--")))
                return fail(QStringLiteral("unknown option %1").arg(arg));
            QString name = arg.mid(2);
            QString value;
            const int equals = name.indexOf(QLatin1Char('='));
            const bool inline_ = equals >= 0;
            if (inline_) {
                value = name.mid(equals + 1);
                name.truncate(equals);
            }
            const optionRow *option = findOption(name);
            if (!option)
                return fail(QStringLiteral("unknown option --%1").arg(name));
            if (option->takesValue && !inline_) {
                if (i + 1 >= m_arguments.size())
                    return fail(QStringLiteral("--%1 needs a value").arg(name));
                value = m_arguments.at(++i);
            }
            if (!option->takesValue && inline_)
                return fail(QStringLiteral("--%1 takes no value").arg(name));
            m_options.insert(name, value);
        }
        return true;
    }

    QString at(int i) const { return i < m_positional.size() ? m_positional.at(i) : QString(); }

    bool expectCount(int count, const QString &form)
    {
        if (m_positional.size() < count)
            return fail(QStringLiteral("%1 is incomplete: %2").arg(m_positional.join(' '), form));
        if (m_positional.size() > count)
            return fail(QStringLiteral("unexpected argument \"%1\" after %2")
                            .arg(m_positional.at(count), m_positional.mid(0, count).join(' ')));
        return true;
    }

    bool command()
    {
        using Kind = cliCommand::Kind;
        if (m_positional.isEmpty())
            return fail(QStringLiteral("no command given"));
        const QString word = at(0);
        if (word == QLatin1String("help")) {
            m_command->kind = Kind::Help;
            return expectCount(1, QStringLiteral("help"));
        }
        if (word == QLatin1String("list")) {
            m_command->kind = Kind::List;
            return expectCount(1, QStringLiteral("list"));
        }
        if (word == QLatin1String("info")) {
            m_command->kind = Kind::Info;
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
        if (m_positional.size() < 3)
            return expectCount(3, form);
        if (!parseAddress(at(1), &m_command->address, m_error))
            return false;
        *action = at(2);
        return true;
    }

    // An action that takes no further words.
    bool simpleAction(cliCommand::Kind kind, const QString &form)
    {
        m_command->kind = kind;
        return expectCount(3, form);
    }

    bool sspd()
    {
        using Kind = cliCommand::Kind;
        const QString form = QStringLiteral("sspd ADDR get|set|switch|sweep");
        QString action;
        if (!moduleAndAction(form, &action))
            return false;
        if (action == QLatin1String("get"))
            return simpleAction(Kind::SspdGet, form);
        if (action == QLatin1String("sweep"))
            return simpleAction(Kind::SspdSweep, form);
        if (action == QLatin1String("set")) {
            m_command->kind = Kind::SspdSet;
            if (!expectCount(5, QStringLiteral("sspd ADDR set NAME VALUE")))
                return false;
            const cliSspdSetting *setting = cliSspdSettings::setting(at(3));
            if (!setting)
                return fail(
                    QStringLiteral("unknown setting \"%1\" (%2)").arg(at(3), settingNames()));
            m_command->name = at(3);
            return cliQuantity::parseInRange(at(4), setting->dimension, setting->range, at(3),
                                             &m_command->value, m_error);
        }
        if (action == QLatin1String("switch")) {
            m_command->kind = Kind::SspdSwitch;
            if (!expectCount(5, QStringLiteral("sspd ADDR switch NAME on|off")))
                return false;
            if (!cliSspdSettings::findSwitch(at(3)))
                return fail(QStringLiteral("unknown switch \"%1\" (%2)").arg(at(3), switchNames()));
            m_command->name = at(3);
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
        const QString form = QStringLiteral("temp ADDR get|watch|table read|table write");
        QString action;
        if (!moduleAndAction(form, &action))
            return false;
        if (action == QLatin1String("get"))
            return simpleAction(Kind::TempGet, form);
        if (action == QLatin1String("watch"))
            return simpleAction(Kind::TempWatch, form);
        if (action == QLatin1String("table")) {
            const QString tableForm = QStringLiteral("temp ADDR table read|write FILE");
            if (at(3) == QLatin1String("read"))
                m_command->kind = Kind::TableRead;
            else if (at(3) == QLatin1String("write"))
                m_command->kind = Kind::TableWrite;
            else if (m_positional.size() < 4)
                return expectCount(5, tableForm);
            else
                return fail(
                    QStringLiteral("unknown table action \"%1\" (%2)").arg(at(3), tableForm));
            if (!expectCount(5, tableForm))
                return false;
            m_command->file = at(4);
            if (m_command->file.isEmpty())
                return fail(QStringLiteral("the table's FILE is empty"));
            return true;
        }
        return fail(QStringLiteral("unknown temp action \"%1\" (%2)").arg(action, form));
    }

    bool has(const char *name) const { return m_options.contains(QLatin1String(name)); }
    QString value(const char *name) const { return m_options.value(QLatin1String(name)); }

    bool quantity(const char *name, cliDimension dimension, const cliRange &range, double *out)
    {
        if (!has(name))
            return true;
        return cliQuantity::parseInRange(value(name), dimension, range,
                                         QStringLiteral("--%1").arg(QLatin1String(name)), out,
                                         m_error);
    }

    bool fileName(const char *name, QString *out)
    {
        if (!has(name))
            return true;
        *out = value(name);
        if (out->isEmpty())
            return fail(QStringLiteral("--%1 needs a file name").arg(QLatin1String(name)));
        return true;
    }

    // Options that belong to one command are refused with any other.
    bool belongs(std::initializer_list<const char *> names, bool applies, const QString &owner)
    {
        for (const char *name : names) {
            if (has(name) && !applies)
                return fail(QStringLiteral("--%1 belongs to %2").arg(QLatin1String(name), owner));
        }
        return true;
    }

    bool options()
    {
        using Kind = cliCommand::Kind;
        cliCommand &c = *m_command;
        const Kind kind = c.kind;

        if (has("host")) {
            c.host = value("host");
            if (convertToHostAddress(c.host).isNull())
                return fail(QStringLiteral("--host \"%1\" is not an IP address (host names are "
                                           "not looked up)")
                                .arg(c.host));
        }
        double number = 0.0;
        if (has("port")) {
            if (!quantity("port", cliDimension::Count, kPortRange, &number))
                return false;
            c.port = quint16(number);
        }
        if (has("timeout")) {
            if (!quantity("timeout", cliDimension::Time, kTimeoutRange, &number))
                return false;
            c.timeoutMs = int(std::lround(number * 1000.0));
        }
        c.verbose = has("verbose");
        c.json = has("json");
        if (c.json) {
            if (kind == Kind::SspdSweep)
                return fail(QStringLiteral("--json does not apply to sweep: its output is CSV"));
            if (kind == Kind::TableRead || kind == Kind::TableWrite)
                return fail(QStringLiteral("--json does not apply to table: its file is CSV"));
        }

        if (!belongs({"from", "to", "step", "dwell", "output"}, kind == Kind::SspdSweep,
                     QStringLiteral("sspd ADDR sweep")))
            return false;
        if (!belongs({"interval", "count", "csv"}, kind == Kind::TempWatch,
                     QStringLiteral("temp ADDR watch")))
            return false;

        if (kind == Kind::SspdSweep) {
            if (!has("from") || !has("to") || !has("step"))
                return fail(QStringLiteral("sweep needs --from, --to and --step"));
            if (!quantity("from", cliDimension::Current, cliSspdSettings::currentRange, &c.from) ||
                !quantity("to", cliDimension::Current, cliSspdSettings::currentRange, &c.to) ||
                !quantity("step", cliDimension::Current, kStepRange, &c.step) ||
                !quantity("dwell", cliDimension::Time, kDwellRange, &c.dwell) ||
                !fileName("output", &c.output))
                return false;
            // A range that is a whole number of steps ends on "to" despite rounding.
            const double steps = std::floor(std::fabs(c.to - c.from) / c.step + 1e-9);
            if (steps + 1 > kMaxSweepPoints)
                return fail(QStringLiteral("--step %1 makes %2 points; at most %3")
                                .arg(cliQuantity::readable(c.step, cliDimension::Current))
                                .arg(steps + 1, 0, 'f', 0)
                                .arg(kMaxSweepPoints));
            c.points = int(steps) + 1;
        }
        if (kind == Kind::TempWatch) {
            if (!quantity("interval", cliDimension::Time, kIntervalRange, &c.interval) ||
                !fileName("csv", &c.csv))
                return false;
            if (has("count")) {
                if (!quantity("count", cliDimension::Count, kCountRange, &number))
                    return false;
                c.count = int(number);
            }
        }
        return true;
    }

    const QStringList m_arguments;
    cliCommand *m_command;
    QString *m_error;
    QStringList m_positional;
    QMap<QString, QString> m_options;
};

} // namespace

double cliCommand::sweepPoint(int i) const
{
    if (i >= points - 1 && points > 1 &&
        std::fabs(std::fabs(to - from) - (points - 1) * step) <= 1e-9 * step)
        return to;
    return from + (to >= from ? 1.0 : -1.0) * i * step;
}

namespace cliCommandLine {

bool parse(const QStringList &arguments, cliCommand *command, QString *error)
{
    *command = cliCommand();
    return parser(arguments, command, error).run();
}

QString usage()
{
    return QStringLiteral("usage: cuctl [OPTIONS] COMMAND [ARGS...]  (cuctl --help for more)");
}

QString help()
{
    QString settings;
    for (const cliSspdSetting &row : cliSspdSettings::settings()) {
        settings += QStringLiteral("  %1%2%3 to %4\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description).leftJustified(34))
                        .arg(cliQuantity::readable(row.range.lo, row.dimension))
                        .arg(cliQuantity::readable(row.range.hi, row.dimension));
    }
    QString switches;
    for (const cliSspdSwitch &row : cliSspdSettings::switches()) {
        switches += QStringLiteral("  %1%2\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description));
    }

    return QStringLiteral(
               "usage: cuctl [OPTIONS] COMMAND [ARGS...]\n"
               "\n"
               "Talks to a zentrivo control unit over TCP, as the panel does: lists its modules,\n"
               "reads and sets SSPD bias modules, sweeps their bias current, and reads\n"
               "temperature/pressure modules and their temperature tables. Every exchange with a\n"
               "module is tried up to 5 times.\n"
               "\n"
               "Commands:\n"
               "  list                          the unit's modules: bus address and type\n"
               "  info ADDR                     a module's self-description\n"
               "  sspd ADDR get                 an SSPD bias module's data and parameters\n"
               "  sspd ADDR set NAME VALUE      change a setting, then read it back\n"
               "  sspd ADDR switch NAME on|off  turn a switch on or off, then read it back\n"
               "  sspd ADDR sweep --from I --to I --step I [--dwell T] [--output FILE]\n"
               "                                step the bias current: CSV of voltage and counts\n"
               "  temp ADDR get                 one reading of a temperature/pressure module\n"
               "  temp ADDR watch [--interval T] [--count N] [--csv FILE]\n"
               "                                readings until Ctrl-C, the commutator on "
               "meanwhile\n"
               "  temp ADDR table read FILE     the module's temperature table into a CSV file\n"
               "  temp ADDR table write FILE    a CSV file of the table's 100 entries to the "
               "module\n"
               "ADDR is the module's bus address (0 to 255) as list shows it. FILE may be - for\n"
               "stdout (read) or stdin (write).\n"
               "\n"
               "Options:\n"
               "  --host ADDR      the unit's IP address; default: the address the panel used\n"
               "                   last, read from its settings and never changed\n"
               "  --port N         the unit's TCP port (default 9876)\n"
               "  --timeout T      how long a module may take to answer one attempt (default\n"
               "                   500ms, 1ms to 60s)\n"
               "  --json           JSON output for list (an array), info, get, set, switch and\n"
               "                   watch (one object per reading and line)\n"
               "  --verbose        the transport's and the drivers' debug log on stderr\n"
               "  -h, --help       this text\n"
               "  --version        cuctl's version\n"
               "  sweep: --from I --to I --step I  the bias points, FROM to TO in steps of STEP\n"
               "                                   (-100uA to 100uA; TO itself when the range is\n"
               "                                   a whole number of steps)\n"
               "         --dwell T                 wait at each point before reading (default 1s)\n"
               "         --output FILE             the CSV into FILE instead of stdout\n"
               "  watch: --interval T              time between readings (default 1s, 10ms or "
               "more)\n"
               "         --count N                 stop after N readings\n"
               "         --csv FILE                the readings also into FILE, as CSV\n"
               "\n"
               "Settings (set NAME VALUE):\n") +
           settings +
           QStringLiteral(
               "Values are numbers with an optional unit: 12.5uA, 250mV, 0.5. A plain number is\n"
               "in A, V or s; the prefixes are m, u (or \u00b5) and n; times also take ms or min.\n"
               "Not-a-number, infinity and values outside the ranges are refused before\n"
               "anything is sent.\n"
               "\n"
               "Switches (switch NAME on|off):\n") +
           switches +
           QStringLiteral(
               "\n"
               "Sweep: writes CSV with the header\n"
               "  point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s\n"
               "and one row per point as it is measured; a progress bar goes to stderr\n"
               "when stderr is a terminal. The counts are those of the counter's last complete\n"
               "gate, so give a dwell of at least the counter's time constant. At the end, and\n"
               "on Ctrl-C, the starting current is restored. When the wire latches while\n"
               "auto-reset is off (the bias voltage above the module's auto-reset threshold),\n"
               "the current is set to zero and the sweep stops with exit status 6: a latched\n"
               "wire stays latched at its starting current, a current near zero recovers it.\n"
               "\n"
               "Watch: switches the module's commutator on first, again whenever the module\n"
               "reports it off, and off at the end. Ctrl-C ends a watch normally.\n"
               "\n"
               "Ctrl-C never cuts an exchange off: cuctl finishes the one under way, puts the\n"
               "module back as the command requires, and then stops.\n"
               "\n"
               "Exit status:\n"
               "  0  done\n"
               "  1  a local file could not be read or written, or is malformed\n"
               "  2  bad arguments or values; nothing was sent\n"
               "  3  the control unit cannot be reached\n"
               "  4  the module did not answer (no module at that address, or a silent one)\n"
               "  5  an answer of the wrong kind: another module type, or a value not taken\n"
               "  6  a sweep stopped because the wire latched with auto-reset off\n"
               "  130, 143, 129  stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP (watch: 0)\n"
               "\n"
               "Examples:\n"
               "  cuctl --host 192.0.2.10 list\n"
               "  cuctl sspd 3 switch short off\n"
               "  cuctl sspd 3 sweep --from 0uA --to 25uA --step 0.1uA --dwell 1s > sweep.csv\n"
               "  cuctl temp 12 watch --interval 2s --csv cryostat.csv\n");
}

} // namespace cliCommandLine
