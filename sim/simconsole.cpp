/*
 * Runs a typed line as a command on the control unit and returns the text to show. run splits the
 * line into words, finds the table entry whose first word and word count fit, and calls its
 * function with all the words. That match is what lets the functions index their words without
 * checking how many there are. Commands that change a module look it up by address and answer with
 * its new state, and problems come back as plain text in the same way.
 */
#include "simconsole.h"

#include "simconfig.h"
#include "simcontrolunit.h"
#include "simmodule.h"
#include "simsspdmodule.h"
#include "simtemperaturemodule.h"

#include <QStringList>

namespace {

// Whatever is not an SSPD module is taken for a temperature module without a check, which holds
// because the unit builds only these two kinds. A third kind would need a branch here.
QString moduleState(simModule *module, simControlUnit *unit)
{
    if (simSspdModule *s = unit->sspd(module->address())) {
        // The models work in amperes and volts; the factors 1e6 and 1e3 turn them into the uA and
        // mV of the text.
        return QStringLiteral("%1 at %2: I=%3 uA (set %4 uA) V=%5 mV counts=%6 status=0x%7 "
                              "alarms=%8 Ic=%9 uA%10")
            .arg(module->modelCode())
            .arg(module->address())
            .arg(s->appliedCurrent() * 1e6, 0, 'f', 3)
            .arg(s->currentSetpoint() * 1e6, 0, 'f', 3)
            .arg(s->voltage() * 1e3, 0, 'f', 3)
            .arg(s->counts(), 0, 'f', 0)
            .arg(s->status(), 2, 16, QLatin1Char('0'))
            .arg(s->alarmCount())
            .arg(s->criticalCurrent() * 1e6, 0, 'f', 2)
            .arg(s->latched() ? QStringLiteral(" latched") : QString());
    }
    simTemperatureModule *t = unit->temperature(module->address());
    return QStringLiteral("%1 at %2: commutator %3 T=%4 K P=%5 mbar base=%6 K")
        .arg(module->modelCode())
        .arg(module->address())
        .arg(t->commutatorOn() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(t->temperature(), 0, 'f', 4)
        .arg(t->pressure(), 0, 'f', 2)
        .arg(t->baseTemperature(), 0, 'f', 3);
}

// *address is written even when the text is refused, so callers must look at the result first. The
// range is that of one byte, which makes the later casts to quint8 lossless.
bool parseAddress(const QString &text, int *address)
{
    bool ok = false;
    *address = text.toInt(&ok);
    return ok && *address >= 0 && *address <= 255;
}

// A line that is no command gets a short answer, not the whole help.
QString notUnderstood(const QString &line)
{
    return QStringLiteral("not understood: \"%1\" (type help)").arg(line.simplified());
}

// "clear" alone means "all". "clear 3" removes each fault set on module 3, "clear 3:delay" only
// its delay, and "clear all:delay" the delay of every target.
QString clearFaults(simControlUnit *unit, const QStringList &words)
{
    const QString spec = words.size() == 2 ? words.at(1) : QStringLiteral("all");
    const QString targetText = spec.section(QLatin1Char(':'), 0, 0);
    const QString name = spec.section(QLatin1Char(':'), 1);
    // "all" is every target: the unit-wide faults and each module's own.
    const bool everyTarget = targetText == QLatin1String("all");
    int target = simFault::allModules;
    if (!everyTarget && !parseAddress(targetText, &target))
        return QStringLiteral("not a target: %1").arg(targetText);
    // Only a starting value: without a name the kind is not used.
    simFault::Kind kind = simFault::Kind::silent;
    if (!name.isEmpty() && !simFault::kindFromName(name, &kind))
        return QStringLiteral("no fault named %1").arg(name);
    // For "all" the list starts with the unit-wide target and gains each other target once. It is
    // complete before the first fault is cleared, so the walk over the faults is not disturbed by
    // their removal.
    QVector<int> targets{target};
    if (everyTarget) {
        for (const simActiveFault &active : unit->faults()) {
            if (!targets.contains(active.target))
                targets.append(active.target);
        }
    }
    for (int t : qAsConst(targets)) {
        if (name.isEmpty())
            unit->clearFaults(t);
        else
            unit->clearFault(t, kind);
    }
    return everyTarget && name.isEmpty() ? QStringLiteral("all faults off")
                                         : QStringLiteral("faults off: %1").arg(spec);
}

QString listFaults(simControlUnit *unit, const QStringList &)
{
    QStringList lines;
    for (const simActiveFault &active : unit->faults()) {
        lines.append(QStringLiteral("  %1:%2").arg(active.target == simFault::allModules
                                                       ? QStringLiteral("all")
                                                       : QString::number(active.target),
                                                   active.fault.toString()));
    }
    return lines.isEmpty() ? QStringLiteral("no faults") : lines.join(QLatin1Char('\n'));
}

QString showState(simControlUnit *unit, const QStringList &)
{
    QStringList lines;
    for (const auto &m : unit->modules())
        lines.append(moduleState(m.get(), unit));
    lines.append(
        QStringLiteral("clients: %1, frames: %2").arg(unit->clientCount()).arg(unit->frameCount()));
    return lines.join(QLatin1Char('\n'));
}

QString flash(simControlUnit *unit, const QStringList &words)
{
    int address = 0;
    if (!parseAddress(words.at(1), &address))
        return QStringLiteral("not a bus address: %1").arg(words.at(1));
    simSspdModule *s = unit->sspd(quint8(address));
    if (!s)
        return QStringLiteral("no SSPD module at %1").arg(address);
    // The state is read after the flash, so the answer shows its effect.
    s->flash();
    return moduleState(s, unit);
}

// "VERB ADDRESS VALUE", the value in the range of the command line's setting (its
// --critical-current, --photon-rate or --base-temperature); false with the answer.
bool physics(const QStringList &words, const QString &setting, int *address, double *value,
             QString *answer)
{
    if (!parseAddress(words.at(1), address)) {
        *answer = QStringLiteral("not a bus address: %1").arg(words.at(1));
        return false;
    }
    return simConfig::parsePhysics(setting, words.at(2), value, answer);
}

// Shared by the commands that set one number on an SSPD module; apply is the setter to call. The
// value is checked before the module is looked up, so when both are wrong the answer is about the
// value.
QString setSspd(simControlUnit *unit, const QStringList &words, const char *setting,
                void (simSspdModule::*apply)(double))
{
    int address = 0;
    double value = 0.0;
    QString answer;
    if (!physics(words, QLatin1String(setting), &address, &value, &answer))
        return answer;
    simSspdModule *s = unit->sspd(quint8(address));
    if (!s)
        return QStringLiteral("no SSPD module at %1").arg(address);
    (s->*apply)(value);
    return moduleState(s, unit);
}

QString setBaseTemperature(simControlUnit *unit, const QStringList &words)
{
    int address = 0;
    double value = 0.0;
    QString answer;
    if (!physics(words, QStringLiteral("base-temperature"), &address, &value, &answer))
        return answer;
    simTemperatureModule *t = unit->temperature(quint8(address));
    if (!t)
        return QStringLiteral("no temperature module at %1").arg(address);
    t->setBaseTemperature(value);
    return moduleState(t, unit);
}

QString help(simControlUnit *, const QStringList &)
{
    return simConsole::helpText();
}

QString setFault(simControlUnit *unit, const QStringList &words)
{
    QString error;
    if (!unit->setFault(words.at(1), &error))
        return error;
    return QStringLiteral("fault on: %1").arg(words.at(1));
}

QString drop(simControlUnit *unit, const QStringList &)
{
    // Replies already queued for a client still go out before its connection closes.
    unit->dropClients();
    return QStringLiteral("clients dropped");
}

// The console's commands: the words after the first one name what it takes, a word
// in brackets one that may be left out.
struct Command
{
    const char *usage;
    const char *help;
    QString (*run)(simControlUnit *unit, const QStringList &words);
};

// The usage text is also the grammar: its first word is the command and its word count says how
// many words are needed. Changing a usage therefore changes what is accepted, and each function
// must match its own.
const Command commands[] = {
    {"fault FAULT", "switch a fault on, e.g. fault 3:delay,ms=700", setFault},
    {"clear [TARGET[:NAME]]", "switch faults off: all, a target's, or one", clearFaults},
    {"faults", "list the faults switched on", listFaults},
    {"state", "show every module", showState},
    {"flash ADDRESS", "a flash of light on an SSPD module's wire", flash},
    {"ic ADDRESS AMPS", "set an SSPD module's critical current",
     [](simControlUnit *unit, const QStringList &words) {
         return setSspd(unit, words, "critical-current", &simSspdModule::setCriticalCurrent);
     }},
    {"photons ADDRESS RATE", "set the photon rate on an SSPD module's wire",
     [](simControlUnit *unit, const QStringList &words) {
         return setSspd(unit, words, "photon-rate", &simSspdModule::setPhotonRate);
     }},
    {"base ADDRESS KELVIN", "set a temperature module's base temperature", setBaseTemperature},
    {"drop", "close every client connection", drop},
    {"help", "this text", help},
};

// Whether a command's usage takes that many words, the command's own among them.
bool takes(const Command &command, int count)
{
    // "ic ADDRESS AMPS" takes exactly 3 words; "clear [TARGET[:NAME]]" has 2, one of them
    // optional, so it takes 1 or 2. A bracketed word must not contain a space, or it would count
    // as two.
    const QStringList words = QString::fromLatin1(command.usage).split(QLatin1Char(' '));
    int optional = 0;
    for (const QString &word : words)
        optional += word.startsWith(QLatin1Char('[')) ? 1 : 0;
    return count <= words.size() && count >= words.size() - optional;
}

} // namespace

namespace simConsole {

QString helpText()
{
    QStringList lines{QStringLiteral("commands:")};
    // 21 is the length of the longest usage, that of "clear", so the descriptions line up. A
    // longer one would not be cut but would push its description to the right.
    for (const Command &command : commands)
        lines << QStringLiteral("  %1 %2").arg(QString::fromLatin1(command.usage).leftJustified(21),
                                               QString::fromLatin1(command.help));
    return lines.join(QLatin1Char('\n'));
}

QString run(simControlUnit *unit, const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const Command &command : commands) {
        // The empty check must come first, since a blank line gives no words and first() needs
        // one. A known command with the wrong number of words matches nothing and ends as not
        // understood.
        if (!words.isEmpty() && takes(command, words.size()) &&
            words.first() == QString::fromLatin1(command.usage).section(QLatin1Char(' '), 0, 0))
            return command.run(unit, words);
    }
    return notUnderstood(line);
}

} // namespace simConsole
