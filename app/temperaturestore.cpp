/*
 * Polls the temperature modules through one shared driver and switches their sensor commutators.
 * Each call points the driver first, runs one exchange and reports its result through exchanged();
 * poll() also passes the readings to m_shown and the history.
 */
#include "temperaturestore.h"

#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "io/cutcpsocketiointerface.h"

TemperatureStore::TemperatureStore(cuTcpSocketIOInterface *transport, PanelState *panel,
                                   QObject *parent)
    : ModuleStore(transport, panel, panel->temperatureModule(), parent),
      m_driver(new cKx7TdM0Driver(this))
{
}

void TemperatureStore::poll(uchar address)
{
    m_driver->pointAt(address, m_transport);
    const bool answered = read(m_driver->deviceData());
    // An unanswered poll leaves the earlier readings in place, so they go on being shown.
    if (answered)
        m_values.insert(address, m_driver->deviceData()->currentValue());
    m_shown = m_values.value(address);
    publishKnown(address, m_values.contains(address), false);
    exchanged(address, answered);
    m_panel->history()->temperaturePolled(address, answered, m_shown);
}

void TemperatureStore::connectSensor(uchar address)
{
    if (m_module->address() != address)
        m_module->begin(address);
    m_driver->pointAt(address, m_transport);
    exchanged(address, write<quint8>(m_driver->commutatorOn(), 1));
}

void TemperatureStore::disconnectSensor(uchar address)
{
    m_driver->pointAt(address, m_transport);
    exchanged(address, write<quint8>(m_driver->commutatorOn(), 0));
    m_values.remove(address);
    // Another module's page may have opened meanwhile; its state is then left alone.
    if (m_module->address() == address)
        m_module->begin(-1);
}
