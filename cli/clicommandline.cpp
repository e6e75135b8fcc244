#include "clicommandline.h"

#include "clicommandwords.h"
#include "clioptions.h"
#include "cliquantity.h"
#include "clisspdcommands.h"
#include "clisspdsettings.h"
#include "clitext.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace {

using cliOptions::looksLikeOption;
using cliText::names;

constexpr cliRange timeoutRange = {1e-3, 60.0};
constexpr cliRange stepRange = {1e-9, 200e-6};
constexpr cliRange dwellRange = {0.0, 3600.0};
constexpr cliRange rampRange = {1e-9, 1e-3};
constexpr cliRange intervalRange = {0.01, 3600.0};
constexpr cliRange maxGapRange = {0.01, 30 * 86400.0};
constexpr cliRange waitRange = {0.001, 24 * 86400.0};
constexpr cliRange countRange = {1.0, 1e9};
constexpr cliRange portRange = {1.0, 65535.0};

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

class Parser
{
public:
    Parser(const QStringList &arguments, const QProcessEnvironment &environment,
           cliCommand *command, QString *error)
        : m_arguments(arguments), m_environment(environment), m_command(command), m_error(error)
    {
    }

    bool run()
    {
        if (!split())
            return false;
        if (m_options.contains(QStringLiteral("help"))) {
            // After a command word, that command's help, however incomplete the rest.
            QString ignored;
            QString *error = m_error;
            m_error = &ignored;
            command();
            m_error = error;
            m_command->helpFor = m_command->kind;
            m_command->kind = cliCommand::Kind::help;
            return true;
        }
        if (m_options.contains(QStringLiteral("version"))) {
            m_command->kind = cliCommand::Kind::version;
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
            // The short forms cu-sim takes too.
            if (arg == QLatin1String("-h") || arg == QLatin1String("-v")) {
                m_options.insert(arg == QLatin1String("-h") ? QStringLiteral("help")
                                                            : QStringLiteral("version"),
                                 QString());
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
            const cliOption *option = cliOptions::find(name);
            if (!option)
                return fail(QStringLiteral("unknown option --%1").arg(name));
            if (option->takesValue && !inline_) {
                if (i + 1 >= m_arguments.size())
                    return fail(QStringLiteral("--%1 needs a value").arg(name));
                value = m_arguments.at(++i);
            }
            // --on-change takes a deadband if a number follows.
            const bool optionalValue = name == QLatin1String("on-change");
            if (optionalValue && !inline_ && i + 1 < m_arguments.size() &&
                !looksLikeOption(m_arguments.at(i + 1))) {
                bool number = false;
                m_arguments.at(i + 1).toDouble(&number);
                if (number)
                    value = m_arguments.at(++i);
            }
            if (!option->takesValue && inline_ && !optionalValue)
                return fail(QStringLiteral("--%1 takes no value").arg(name));
            if (m_options.contains(name))
                return fail(QStringLiteral("--%1 is given twice").arg(name));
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
        const cliCommandWord *row = cliCommandWords::command(word);
        if (!row)
            return fail(QStringLiteral("unknown command \"%1\"").arg(word));
        if (row->action)
            return moduleCommand(word);
        m_command->kind = row->kind;
        if (row->kind == Kind::info)
            return expectCount(2, QStringLiteral("info ADDR")) &&
                   parseAddress(at(1), &m_command->address, m_error);
        return expectCount(1, word);
    }

    // "KIND ADDR ACTION ...": the module's address, the action word and what it takes.
    bool moduleCommand(const QString &word)
    {
        using Kind = cliCommand::Kind;
        const QString form = cliCommandWords::form(word);
        if (m_positional.size() < 3)
            return expectCount(3, form);
        if (!parseAddress(at(1), &m_command->address, m_error))
            return false;
        const QString action = at(2);
        const cliCommandWord *row = cliCommandWords::find(word, action);
        if (!row)
            return fail(QStringLiteral("unknown %1 action \"%2\" (%3)").arg(word, action, form));
        if (row->subAction)
            return fileAction(word, action);
        m_command->kind = row->kind;
        switch (row->kind) {
        case Kind::sspdGet:
            return getFields();
        case Kind::sspdWaitUntil:
            return waitUntil();
        case Kind::sspdSet:
            return setSetting();
        case Kind::sspdSwitch:
            return setSwitch();
        case Kind::tempCommutator:
            return setCommutator();
        default:
            return expectCount(3, form); // an action that takes no further words
        }
    }

    bool getFields()
    {
        for (const QString &field : m_positional.mid(3)) {
            if (!cliSspdCommands::fieldNames().contains(field))
                return fail(QStringLiteral("unknown field \"%1\" (%2)")
                                .arg(field, names(cliSspdCommands::fieldNames())));
            m_command->fields << field;
        }
        return true;
    }

    bool waitUntil()
    {
        if (!expectCount(6, QStringLiteral("sspd ADDR wait-until FIELD OP VALUE")))
            return false;
        if (!cliSspdCommands::fieldNames().contains(at(3)))
            return fail(QStringLiteral("unknown field \"%1\" (%2)")
                            .arg(at(3), names(cliSspdCommands::fieldNames())));
        m_command->fields = QStringList{at(3)};
        if (!cliSspdCommands::comparisons().contains(at(4)))
            return fail(QStringLiteral("wait-until \"%1\": expected one of %2")
                            .arg(at(4), names(cliSspdCommands::comparisons())));
        m_command->op = at(4);
        const cliSspdSetting *setting = cliSspdSettings::setting(at(3));
        const cliDimension dimension = at(3) == QLatin1String("voltage") ? cliDimension::voltage
                                       : setting                         ? setting->dimension
                                                                         : cliDimension::count;
        if (!cliQuantity::parse(at(5), dimension, &m_command->threshold, m_error))
            return false;
        if (!std::isfinite(m_command->threshold))
            return fail(
                QStringLiteral("wait-until %1: \"%2\" is not a finite number").arg(at(3), at(5)));
        return true;
    }

    bool setSetting()
    {
        if (!expectCount(5, QStringLiteral("sspd ADDR set NAME VALUE")))
            return false;
        const cliSspdSetting *setting = cliSspdSettings::setting(at(3));
        if (!setting)
            return fail(QStringLiteral("unknown setting \"%1\" (%2)").arg(at(3), settingNames()));
        m_command->name = at(3);
        return cliQuantity::parseInRange(at(4), setting->dimension, setting->range, at(3),
                                         &m_command->value, m_error);
    }

    bool setSwitch()
    {
        if (!expectCount(5, QStringLiteral("sspd ADDR switch NAME on|off")))
            return false;
        if (!cliSspdSettings::findSwitch(at(3)))
            return fail(QStringLiteral("unknown switch \"%1\" (%2)").arg(at(3), switchNames()));
        m_command->name = at(3);
        if (at(4) != QLatin1String("on") && at(4) != QLatin1String("off"))
            return fail(QStringLiteral("switch %1 \"%2\": expected on or off").arg(at(3), at(4)));
        m_command->on = at(4) == QLatin1String("on");
        return true;
    }

    bool setCommutator()
    {
        if (!expectCount(4, QStringLiteral("temp ADDR commutator on|off")))
            return false;
        if (at(3) != QLatin1String("on") && at(3) != QLatin1String("off"))
            return fail(QStringLiteral("commutator \"%1\": expected on or off").arg(at(3)));
        m_command->on = at(3) == QLatin1String("on");
        return true;
    }

    // "table read FILE", "table write FILE".
    bool fileAction(const QString &word, const QString &action)
    {
        const QString tableForm =
            QStringLiteral("%1 ADDR %2 %3 FILE")
                .arg(word, action,
                     cliCommandWords::subActions(word, action).join(QLatin1Char('|')));
        if (m_positional.size() < 4)
            return expectCount(5, tableForm);
        const cliCommandWord *row = cliCommandWords::find(word, action, at(3));
        if (!row)
            return fail(
                QStringLiteral("unknown %1 action \"%2\" (%3)").arg(action, at(3), tableForm));
        m_command->kind = row->kind;
        if (!expectCount(5, tableForm))
            return false;
        m_command->file = at(4);
        if (m_command->file.isEmpty())
            return fail(QStringLiteral("the table's FILE is empty"));
        return true;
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
            return fail(QStringLiteral("--%1 needs a file name (or - for stdout)")
                            .arg(QLatin1String(name)));
        return true;
    }

    // Options that belong to some commands are refused with any other.
    bool belongs()
    {
        for (const cliOption &row : cliOptions::all()) {
            if (has(row.name) && !cliOptions::ownedBy(row.owner, *m_command))
                return fail(QStringLiteral("--%1 belongs to %2")
                                .arg(QLatin1String(row.name),
                                     QLatin1String(cliOptions::ownerName(row.owner))));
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
        if (hostGiven || !host.isEmpty()) {
            if (cliCommandLine::hostAddress(host).isNull() && !cliCommandLine::isHostName(host))
                return fail(QStringLiteral("%1 \"%2\" is neither an IPv4 address of four decimal "
                                           "numbers nor a host name")
                                .arg(hostSource, host));
            c.host = host;
        }
        const bool portGiven = has("port");
        const QString port =
            portGiven ? value("port") : m_environment.value(QStringLiteral("CUCTL_PORT"));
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

    bool options()
    {
        using Kind = cliCommand::Kind;
        cliCommand &c = *m_command;
        const Kind kind = c.kind;

        if (!unitAddress())
            return false;
        double number = 0.0;
        if (has("timeout") && kind == Kind::sspdWaitUntil) {
            // The whole wait; each reading keeps the default answer wait.
            if (!quantity("timeout", cliDimension::time, waitRange, &number))
                return false;
            c.waitMs = int(std::lround(number * 1000.0));
        } else if (has("timeout")) {
            if (!quantity("timeout", cliDimension::time, timeoutRange, &number))
                return false;
            c.timeoutMs = int(std::lround(number * 1000.0));
        }
        c.verbose = has("verbose");
        c.json = has("json");

        const bool sweep = kind == Kind::sspdSweep;
        const bool watch = kind == Kind::tempWatch || kind == Kind::sspdWatch;
        if (!belongs())
            return false;

        if (has("ramp")) {
            if (value("ramp") == QLatin1String("off"))
                c.ramp = 0.0;
            else if (!quantity("ramp", cliDimension::currentRate, rampRange, &c.ramp))
                return false;
        }
        if (sweep && !sweepOptions())
            return false;
        if (watch) {
            if (!quantity("interval", cliDimension::time, intervalRange, &c.interval) ||
                !fileName("csv", &c.csv))
                return false;
            if (has("count")) {
                if (!quantity("count", cliDimension::count, countRange, &number))
                    return false;
                c.count = int(number);
            }
            if (c.json && c.csv == QLatin1String("-"))
                return fail(QStringLiteral("--csv - and --json both want stdout"));
            c.append = has("append");
            if (c.append && (c.csv.isEmpty() || c.csv == QLatin1String("-")))
                return fail(QStringLiteral("--append adds to the log of --csv FILE"));
            c.onChange = has("on-change");
            if (c.onChange && !value("on-change").isEmpty()) {
                bool isNumber = false;
                c.deadband = value("on-change").toDouble(&isNumber);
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

    bool sweepOptions()
    {
        cliCommand &c = *m_command;
        if (has("dwell") && value("dwell") != QLatin1String("auto")) {
            c.dwellAuto = false;
            if (!quantity("dwell", cliDimension::time, dwellRange, &c.dwell))
                return false;
        }
        c.thereAndBack = has("there-and-back");
        if (!fileName("output", &c.output))
            return false;
        if (has("points")) {
            if (has("from") || has("to") || has("step"))
                return fail(QStringLiteral("--points takes the place of --from, --to and --step"));
            return fileName("points", &c.pointsFile);
        }
        if (!has("from") || !has("to") || !has("step"))
            return fail(QStringLiteral("sweep needs --from, --to and --step, or --points FILE"));
        if (!quantity("from", cliDimension::current, cliSspdSettings::currentRange, &c.from) ||
            !quantity("to", cliDimension::current, cliSspdSettings::currentRange, &c.to) ||
            !quantity("step", cliDimension::current, stepRange, &c.step))
            return false;
        // A range that is a whole number of steps ends on "to" despite rounding.
        const double steps = std::floor(std::fabs(c.to - c.from) / c.step + 1e-9);
        const int total = int(steps + 1) * (c.thereAndBack ? 2 : 1) - (c.thereAndBack ? 1 : 0);
        if (steps + 1 > cliCommandLine::maxSweepPoints || total > cliCommandLine::maxSweepPoints)
            return fail(QStringLiteral("--step %1 makes %2 points; at most %3")
                            .arg(cliQuantity::readable(c.step, cliDimension::current))
                            .arg(steps + 1 > cliCommandLine::maxSweepPoints
                                     ? QString::number(steps + 1, 'f', 0)
                                     : QString::number(total))
                            .arg(cliCommandLine::maxSweepPoints));
        c.points = int(steps) + 1;
        return true;
    }

    const QStringList m_arguments;
    const QProcessEnvironment m_environment;
    cliCommand *m_command;
    QString *m_error;
    QStringList m_positional;
    QMap<QString, QString> m_options;
};

} // namespace

double cliCommand::sweepPoint(int i) const
{
    return msSweepPlan::rangePoint(from, to, step, points, i);
}

namespace cliCommandLine {

bool parse(const QStringList &arguments, cliCommand *command, QString *error,
           const QProcessEnvironment &environment)
{
    *command = cliCommand();
    return Parser(arguments, environment, command, error).run();
}

} // namespace cliCommandLine
