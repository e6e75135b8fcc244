#include "simconsole.h"

#include "simconfig.h"
#include "simcontrolunit.h"
#include "simmodule.h"
#include "simsspdmodule.h"
#include "simtemperaturemodule.h"

#include <QStringList>

namespace {

QString moduleState(simModule *module, simControlUnit *unit)
{
    if (simSspdModule *s = unit->sspd(module->address())) {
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

} // namespace

namespace simConsole {

QString HelpText()
{
    return QStringLiteral("commands:\n"
                          "  fault FAULT           switch a fault on, e.g. fault 3:delay,ms=700\n"
                          "  clear [TARGET[:NAME]] switch faults off: all, a target's, or one\n"
                          "  faults                list the faults switched on\n"
                          "  state                 show every module\n"
                          "  flash ADDRESS         a flash of light on an SSPD module's wire\n"
                          "  ic ADDRESS AMPS       set an SSPD module's critical current\n"
                          "  photons ADDRESS RATE  set the photon rate on an SSPD module's wire\n"
                          "  base ADDRESS KELVIN   set a temperature module's base temperature\n"
                          "  drop                  close every client connection\n"
                          "  help                  this text");
}

QString run(simControlUnit *unit, const QString &line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return notUnderstood(line);
    const QString verb = words.first();
    if (verb == QLatin1String("help") && words.size() == 1)
        return HelpText();
    if (verb == QLatin1String("fault") && words.size() == 2) {
        QString error;
        if (!unit->setFault(words.at(1), &error))
            return error;
        return QStringLiteral("fault on: %1").arg(words.at(1));
    }
    if (verb == QLatin1String("clear") && words.size() <= 2) {
        const QString spec = words.size() == 2 ? words.at(1) : QStringLiteral("all");
        const QString targetText = spec.section(QLatin1Char(':'), 0, 0);
        const QString name = spec.section(QLatin1Char(':'), 1);
        // "all" is every target: the unit-wide faults and each module's own.
        const bool everyTarget = targetText == QLatin1String("all");
        int target = simFault::allModules;
        if (!everyTarget && !parseAddress(targetText, &target))
            return QStringLiteral("not a target: %1").arg(targetText);
        simFault::Kind kind = simFault::Kind::silent;
        if (!name.isEmpty() && !simFault::kindFromName(name, &kind))
            return QStringLiteral("no fault named %1").arg(name);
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
    if (verb == QLatin1String("faults") && words.size() == 1) {
        QStringList lines;
        for (const simActiveFault &active : unit->faults()) {
            lines.append(QStringLiteral("  %1:%2").arg(active.target == simFault::allModules
                                                           ? QStringLiteral("all")
                                                           : QString::number(active.target),
                                                       active.fault.toString()));
        }
        return lines.isEmpty() ? QStringLiteral("no faults") : lines.join(QLatin1Char('\n'));
    }
    if (verb == QLatin1String("state") && words.size() == 1) {
        QStringList lines;
        for (const auto &m : unit->modules())
            lines.append(moduleState(m.get(), unit));
        lines.append(QStringLiteral("clients: %1, frames: %2")
                         .arg(unit->clientCount())
                         .arg(unit->frameCount()));
        return lines.join(QLatin1Char('\n'));
    }
    if (verb == QLatin1String("drop") && words.size() == 1) {
        unit->dropClients();
        return QStringLiteral("clients dropped");
    }
    const bool physics = verb == QLatin1String("ic") || verb == QLatin1String("photons") ||
                         verb == QLatin1String("base");
    if (!(verb == QLatin1String("flash") && words.size() == 2) && !(physics && words.size() == 3))
        return notUnderstood(line);
    int address = 0;
    if (!parseAddress(words.at(1), &address))
        return QStringLiteral("not a bus address: %1").arg(words.at(1));
    if (verb == QLatin1String("flash") && words.size() == 2) {
        simSspdModule *s = unit->sspd(quint8(address));
        if (!s)
            return QStringLiteral("no SSPD module at %1").arg(address);
        s->flash();
        return moduleState(s, unit);
    }
    if (words.size() == 3 && (verb == QLatin1String("ic") || verb == QLatin1String("photons") ||
                              verb == QLatin1String("base"))) {
        // The ranges of the command line's --critical-current, --photon-rate and
        // --base-temperature.
        const QString setting = verb == QLatin1String("ic") ? QStringLiteral("critical-current")
                                : verb == QLatin1String("photons")
                                    ? QStringLiteral("photon-rate")
                                    : QStringLiteral("base-temperature");
        double value = 0.0;
        QString error;
        if (!simConfig::parsePhysics(setting, words.at(2), &value, &error))
            return error;
        if (verb == QLatin1String("base")) {
            simTemperatureModule *t = unit->temperature(quint8(address));
            if (!t)
                return QStringLiteral("no temperature module at %1").arg(address);
            t->setBaseTemperature(value);
            return moduleState(t, unit);
        }
        simSspdModule *s = unit->sspd(quint8(address));
        if (!s)
            return QStringLiteral("no SSPD module at %1").arg(address);
        if (verb == QLatin1String("ic"))
            s->setCriticalCurrent(value);
        else
            s->setPhotonRate(value);
        return moduleState(s, unit);
    }
    return notUnderstood(line);
}

} // namespace simConsole
