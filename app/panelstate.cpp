#include "panelstate.h"

#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/plotitem.h"
#include "app/plotsource.h"
#include "drivers/ckx7sdm0settings.h"

#include <QQmlEngine>

namespace {

int g_appCoreType = -1;

QVariantMap describe(const cKx7SdM0Setting &setting)
{
    return {
        {QStringLiteral("factor"), setting.pageFactor},
        {QStringLiteral("decimals"), setting.decimals},
        {QStringLiteral("step"), setting.step},
        {QStringLiteral("unit"), QString::fromLatin1(setting.pageUnit)},
        {QStringLiteral("minimum"), setting.minimum * setting.pageFactor},
        {QStringLiteral("maximum"), setting.maximum * setting.pageFactor},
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
