/*
 * Holds the values the QML pages bind to. The setters for the unit, the latch, the hold and the
 * holder compare first and stay silent when nothing changed; the one for the limits rebuilds and
 * signals at every call. The table in cuSspdFacts drives the maps per row, the limits text and the
 * refusal check, with each fact's factor converting between module and page units. Registration
 * has to come before an engine loads a page that uses these types.
 */
#include "panelstate.h"

#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/modulestate.h"
#include "app/pagecallqueue.h"
#include "app/panelhistory.h"
#include "app/plotitem.h"
#include "app/plotsource.h"
#include "app/sspdmeasure.h"
#include "drivers/ckx7sdm0settings.h"
#include "readings/cusspdfacts.h"

#include <QDir>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stays -1 until registerQmlType() runs; the singleton's factory reads it later, when an engine
// first needs PanelState.
int g_appCoreType = -1;

QVariantMap describe(const cuFact &fact)
{
    QVariantMap map = {
        {QStringLiteral("factor"), fact.page.factor},
        {QStringLiteral("decimals"), fact.page.decimals},
        {QStringLiteral("step"), fact.page.increment},
        {QStringLiteral("unit"), QString::fromUtf8(fact.page.unit)},
    };
    if (fact.isSetting())
        map.insert(QStringLiteral("record"),
                   fact.moduleSetting().record == cKx7SdM0Setting::Record::data
                       ? QStringLiteral("data")
                       : QStringLiteral("params"));
    return map;
}

// Page units to six significant digits, without trailing zeros: with a factor of 1e6, 1.25e-05
// reads 12.5.
QString number(double value, const cuFact &fact)
{
    return QString::number(value * fact.page.factor, 'g', 6);
}

QString withUnit(const QString &text, const cuFact &fact)
{
    const QString unit = QString::fromUtf8(fact.page.unit);
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

// What the foot of the module's page says of its limits.
QString limitsText(int address, const cKx7SdM0Limits &limits)
{
    const QString file = QDir::toNativeSeparators(limits.path());
    // A problem with the file replaces the whole text, so no limit is listed from a file in doubt.
    const QString problem = limits.problem(address);
    if (!problem.isEmpty())
        return PanelState::tr("No setting is written to module %1: the limits file is in doubt "
                              "(%2)")
            .arg(address)
            .arg(problem);
    QStringList set;
    for (const cuFact &fact : cuSspdFacts::table) {
        if (!fact.isSetting())
            continue;
        const cKx7SdM0Limits::Limit limit =
            limits.limit(address, cKx7SdM0Settings::Id(fact.setting));
        // A bound that is not finite counts as not set: a minimum alone reads "at least", a
        // maximum alone "at most", and with neither the setting is left out.
        const bool low = std::isfinite(limit.minimum);
        const bool high = std::isfinite(limit.maximum);
        const QString title = QString::fromLatin1(fact.title);
        if (low && high)
            set << PanelState::tr("%1 %2–%3")
                       .arg(title, number(limit.minimum, fact),
                            withUnit(number(limit.maximum, fact), fact));
        else if (low || high)
            set << PanelState::tr("%1 %2 %3")
                       .arg(title, low ? PanelState::tr("at least") : PanelState::tr("at most"),
                            withUnit(number(low ? limit.minimum : limit.maximum, fact), fact));
    }
    // The file and the list go in with one arg() call, so a %3 inside the path is left as it
    // stands.
    QString text = set.isEmpty()
                       ? PanelState::tr("No limits set for module %1 (%2)").arg(address).arg(file)
                       : PanelState::tr("Limits for module %1 (%2): %3")
                             .arg(address)
                             .arg(file, set.join(QStringLiteral(", ")));
    if (!limits.warning().isEmpty())
        text += QStringLiteral("; ") + limits.warning();
    return text;
}

} // namespace

PanelState::PanelState(QObject *parent)
    : QObject(parent), m_sspdModule(new ModuleState(this)),
      m_temperatureModule(new ModuleState(this)), m_history(new PanelHistory(this))
{
    // Filled once here, as sspdSettings is a CONSTANT property with no signal to tell of a later
    // change; a fact without a page row is left out.
    for (const cuFact &fact : cuSspdFacts::table) {
        if (fact.pageRow)
            m_sspdSettings.insert(QString::fromLatin1(fact.pageRow), describe(fact));
    }
}

void PanelState::setUnit(const QString &address, bool reachable)
{
    if (address == m_unitAddress && reachable == m_unitReachable)
        return;
    // Compared before the members are overwritten. The time is taken when the unit is lost or
    // another address fails; a repeated failure at the same address has returned above and keeps
    // the earlier time, and a recovery leaves it standing.
    if (!reachable && (m_unitReachable || address != m_unitAddress))
        m_unreachableSince = QDateTime::currentDateTime();
    m_unitAddress = address;
    m_unitReachable = reachable;
    m_history->setUnitAddress(address);
    emit unitChanged();
}

void PanelState::setUnitReachable(bool reachable)
{
    setUnit(m_unitAddress, reachable);
}

void PanelState::setSspdLatched(bool latched)
{
    if (latched == m_sspdLatched)
        return;
    m_sspdLatched = latched;
    emit sspdLatchedChanged();
}

void PanelState::setSspdDrivenBy(const QString &holder)
{
    if (holder == m_sspdDrivenBy)
        return;
    m_sspdDrivenBy = holder;
    emit sspdDrivenByChanged();
}

void PanelState::setSspdLimits(int address, const cKx7SdM0Limits &limits)
{
    // Kept with the limits because sspdRefusal() and sspdLimitsInDoubt() ask about this module.
    m_limitsAddress = address;
    m_limits = limits;
    m_sspdLimits.clear();
    for (const cuFact &fact : cuSspdFacts::table) {
        if (!fact.pageRow || !fact.isSetting())
            continue;
        const auto id = cKx7SdM0Settings::Id(fact.setting);
        const cKx7SdM0Limits::Limit limit = limits.inForce(address, id);
        m_sspdLimits.insert(QString::fromLatin1(fact.pageRow),
                            QVariantMap{
                                {QStringLiteral("minimum"), limit.minimum * fact.page.factor},
                                {QStringLiteral("maximum"), limit.maximum * fact.page.factor},
                            });
    }
    m_sspdLimitsText = limitsText(address, limits);
    // One signal covers the map, the text and the doubt, so all are replaced before it.
    emit sspdLimitsChanged();
}

QString PanelState::sspdRefusal(const QString &row, double value) const
{
    const cuFact *fact = cuSspdFacts::ofPageRow(row);
    if (!fact || !fact->isSetting())
        return tr("not a setting");
    // The fact checks the value in page units first; only then do the lab's limits see it, divided
    // back into module units: 25 with a factor of 1e6 is checked as 2.5e-05.
    const QString refusal = fact->refusal(value);
    if (!refusal.isEmpty())
        return refusal;
    return m_limits.refusal(m_limitsAddress, cKx7SdM0Settings::Id(fact->setting),
                            value / fact->page.factor, fact->page.factor,
                            QString::fromUtf8(fact->page.unit));
}

void PanelState::setSspdHold(bool held, float setpoint, int alarms)
{
    // The three share one signal, so a change in any of them passes; the set point is compared
    // exactly, without a tolerance.
    if (held == m_sspdHeld && setpoint == m_sspdSetpoint && alarms == m_sspdAlarms)
        return;
    m_sspdHeld = held;
    m_sspdSetpoint = setpoint;
    m_sspdAlarms = alarms;
    emit sspdHoldChanged();
}

void PanelState::registerQmlType(int appCoreType)
{
    g_appCoreType = appCoreType;
    // An uncreatable type can be named in QML and its objects used through properties, but not
    // instantiated there; the text is the error given for an attempt.
    qmlRegisterUncreatableType<ModuleState>("AppCore", 1, 0, "ModuleState",
                                            QStringLiteral("PanelState holds them"));
    qmlRegisterUncreatableType<PanelHistory>("AppCore", 1, 0, "PanelHistory",
                                             QStringLiteral("PanelState holds it"));
    qmlRegisterUncreatableType<ModuleHistory>("AppCore", 1, 0, "ModuleHistory",
                                              QStringLiteral("PanelHistory holds them"));
    qmlRegisterUncreatableType<PlotSource>("AppCore", 1, 0, "PlotSource",
                                           QStringLiteral("a history or a table gives one"));
    qmlRegisterType<PlotItem>("AppCore", 1, 0, "PlotItem");
    qmlRegisterType<PageCallQueue>("AppCore", 1, 0, "PageCallQueue");
    SspdMeasure::registerQmlType(appCoreType);
    qmlRegisterSingletonType<PanelState>(
        "AppCore", 1, 0, "PanelState", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            // Looked up by type id, which creates AppCore if this engine has not done so yet;
            // without an AppCore there is no PanelState to offer.
            auto *core = engine->singletonInstance<AppCore *>(g_appCoreType);
            if (!core)
                return nullptr;
            // AppCore owns it; the engine must not delete it a second time.
            QQmlEngine::setObjectOwnership(core->panelState(), QQmlEngine::CppOwnership);
            return core->panelState();
        });
}
