#include "panelstate.h"

#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/plotitem.h"
#include "app/plotsource.h"
#include "app/sspdmeasure.h"
#include "drivers/ckx7sdm0settings.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int g_appCoreType = -1;

QVariantMap describe(const cKx7SdM0Setting &setting)
{
    return {
        {QStringLiteral("factor"), setting.pageFactor},
        {QStringLiteral("decimals"), setting.decimals},
        {QStringLiteral("step"), setting.step},
        {QStringLiteral("unit"), QString::fromUtf8(setting.pageUnit)},
        {QStringLiteral("record"), setting.record == cKx7SdM0Setting::Record::data
                                       ? QStringLiteral("data")
                                       : QStringLiteral("params")},
    };
}

} // namespace

PanelState::PanelState(QObject *parent)
    : QObject(parent), m_sspdModule(new ModuleState(this)),
      m_temperatureModule(new ModuleState(this)), m_history(new PanelHistory(this))
{
    for (const cKx7SdM0Setting &setting : cKx7SdM0Settings::table) {
        if (setting.pageRow)
            m_sspdSettings.insert(QString::fromLatin1(setting.pageRow), describe(setting));
    }
}

void PanelState::setUnit(const QString &address, bool reachable)
{
    if (address == m_unitAddress && reachable == m_unitReachable)
        return;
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

const cKx7SdM0Setting *PanelState::rowSetting(const QString &row, cKx7SdM0Settings::Id *id)
{
    for (int i = 0; i < cKx7SdM0Settings::count; ++i) {
        const cKx7SdM0Setting &setting = cKx7SdM0Settings::table[size_t(i)];
        if (setting.pageRow && row == QLatin1String(setting.pageRow)) {
            *id = cKx7SdM0Settings::Id(i);
            return &setting;
        }
    }
    return nullptr;
}

void PanelState::setSspdLimits(int address, const cKx7SdM0Limits &limits)
{
    m_limitsAddress = address;
    m_limits = limits;
    m_sspdLimits.clear();
    for (auto row = m_sspdSettings.constBegin(); row != m_sspdSettings.constEnd(); ++row) {
        cKx7SdM0Settings::Id id;
        const cKx7SdM0Setting *setting = rowSetting(row.key(), &id);
        const cKx7SdM0Limits::Limit limit = limits.limit(address, id);
        // A time is never below 0.
        const double lowest = setting->nonNegative ? std::max(0.0, limit.minimum) : limit.minimum;
        m_sspdLimits.insert(row.key(),
                            QVariantMap{
                                {QStringLiteral("minimum"), lowest * setting->pageFactor},
                                {QStringLiteral("maximum"), limit.maximum * setting->pageFactor},
                            });
    }
    emit sspdLimitsChanged();
}

QString PanelState::sspdRefusal(const QString &row, double value) const
{
    cKx7SdM0Settings::Id id;
    const cKx7SdM0Setting *setting = rowSetting(row, &id);
    if (!setting)
        return tr("not a setting");
    if (!std::isfinite(value))
        return tr("not a number");
    const double moduleValue = value / setting->pageFactor;
    if (!setting->canBe(moduleValue))
        return std::fabs(moduleValue) <= double(std::numeric_limits<float>::max())
                   ? tr("a time cannot be negative")
                   : tr("too large for the module");
    return m_limits.refusal(m_limitsAddress, id, moduleValue, setting->pageFactor,
                            QString::fromUtf8(setting->pageUnit));
}

void PanelState::setSspdHold(bool held, float setpoint, int alarms)
{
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
    qmlRegisterUncreatableType<ModuleState>("AppCore", 1, 0, "ModuleState",
                                            QStringLiteral("PanelState holds them"));
    qmlRegisterUncreatableType<PanelHistory>("AppCore", 1, 0, "PanelHistory",
                                             QStringLiteral("PanelState holds it"));
    qmlRegisterUncreatableType<ModuleHistory>("AppCore", 1, 0, "ModuleHistory",
                                              QStringLiteral("PanelHistory holds them"));
    qmlRegisterUncreatableType<PlotSource>("AppCore", 1, 0, "PlotSource",
                                           QStringLiteral("a history or a table gives one"));
    qmlRegisterType<PlotItem>("AppCore", 1, 0, "PlotItem");
    SspdMeasure::registerQmlType(appCoreType);
    qmlRegisterSingletonType<PanelState>(
        "AppCore", 1, 0, "PanelState", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            auto *core = engine->singletonInstance<AppCore *>(g_appCoreType);
            if (!core)
                return nullptr;
            // AppCore owns it; the engine must not delete it a second time.
            QQmlEngine::setObjectOwnership(core->panelState(), QQmlEngine::CppOwnership);
            return core->panelState();
        });
}
