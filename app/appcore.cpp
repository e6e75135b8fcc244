/*
 * Moves the panel from one unit to another and turns a page's requests into store calls followed
 * by a signal. An address is stored, set on the transport and tried with one device list query;
 * PanelState gets the outcome before connectionApply or connectionReject goes out. Both stores
 * talk through that one transport, so a new address applies to them too.
 */
#include "appcore.h"

#include "app/panelstate.h"
#include "app/qCustomLib.h"
#include "app/sspdmeasure.h"
#include "io/cutcpsocketiointerface.h"
#include "io/cuunit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

#include <utility>

// Members are initialised in the header's order, whatever the order here: the transport and
// PanelState must stay declared before the stores that take them, and m_sspd before m_sspdMeasure,
// which needs its driver.
AppCore::AppCore(QObject *parent)
    : QObject(parent), m_transport(new cuTcpSocketIOInterface(this)),
      m_panelState(new PanelState(this)),
      m_temperature(new TemperatureStore(m_transport, m_panelState, this)),
      m_sspd(new SspdStore(m_transport, m_panelState, this)),
      m_sspdMeasure(new SspdMeasure(this, m_sspd->driver()))
{
}

// QObject deletes the children only after this body, so the measurement and the driver it uses
// still exist here.
AppCore::~AppCore()
{
    // Its facade goes with the core: a sweep nobody saved is kept first.
    m_sspdMeasure->keepUnsaved();
}

void AppCore::coreConnectToDefaultIpAddress()
{
    // Taking the start address empties it, so it serves one call; later calls find it in the
    // settings, where connecting stored it.
    if (!m_startAddress.isEmpty()) {
        coreConnectToIpAddress(std::exchange(m_startAddress, QString()));
        return;
    }
    QSettings settings(cuUnit::settingsOrganisation, cuUnit::settingsApplication);
    const QString address = settings.value(cuUnit::addressKey, cuUnit::defaultAddress).toString();
    coreConnectToIpAddress(address);
}

void AppCore::coreConnectToIpAddress(QString ipAddress)
{
    QSettings settings(cuUnit::settingsOrganisation, cuUnit::settingsApplication);
    // Stored before the unit is tried: an address that did not answer is still the next default.
    settings.setValue(cuUnit::addressKey, ipAddress);

    m_transport->setAddress(convertToHostAddress(ipAddress));
    m_transport->setPort(cuUnit::port);
    QCoreApplication::processEvents();

    bool ok = false;
    const QString reply =
        m_transport->tcpIpQuery(cuUnit::deviceListQuery, cuUnit::queryTimeoutMs, &ok);
    // State and message are set before the signal, so its handler reads the new ones: the unit's
    // reply on success, the address tried on failure.
    m_panelState->setUnit(ipAddress, ok);
    if (ok) {
        m_coreMessage = reply;
        emit connectionApply();
    } else {
        m_coreMessage = ipAddress;
        emit connectionReject();
    }
}

void AppCore::getTemperatureDriverData(uchar address)
{
    m_temperature->poll(address);
    emit temperatureDataDone();
}

void AppCore::connectTemperatureSensor(uchar address)
{
    m_temperature->connectSensor(address);
}

void AppCore::disConnectTemperatureSensor(uchar address)
{
    m_temperature->disconnectSensor(address);
}

void AppCore::initializeSspdDriver(uchar address)
{
    qDebug() << "initializeSspdDriver";
    m_sspd->open(address);
    qDebug() << "emit signal";
    emit sspdDriverInitialized();
}

void AppCore::getSspdData(uchar address)
{
    m_sspd->poll(address);
    emit sspdDataUpdated();
    // Recorded only: the ramp's exchanges start from the engine's timer.
    if (const std::optional<SspdStore::NotTaken> notTaken = m_sspd->takeNotTaken())
        m_sspdMeasure->putBack(notTaken->address, double(notTaken->before),
                               double(notTaken->written), double(notTaken->held));
}

bool AppCore::readSspdRecords(uchar address)
{
    const bool answered = m_sspd->reread(address);
    emit sspdDataUpdated();
    return answered;
}

void AppCore::sspdMeasured(uchar address, bool answered)
{
    m_sspd->measured(address, answered);
    emit sspdDataUpdated();
}
