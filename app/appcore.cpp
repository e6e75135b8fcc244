#include "appcore.h"

#include "app/panelstate.h"
#include "app/qCustomLib.h"
#include "io/cutcpsocketiointerface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

#include <cmath>

AppCore::AppCore(QObject *parent)
    : QObject(parent), m_transport(new cuTcpSocketIOInterface(this)),
      m_temperatureDriver(new cKx7TdM0Driver(this)), m_sspdDriver(new cKx7SdM0Driver(this)),
      m_panelState(new PanelState(this))
{
}

AppCore::~AppCore() = default;

void AppCore::coreConnectToDefaultIpAddress()
{
    QSettings settings(settingsOrganisation, settingsApplication);
    const QString address = settings.value(addressKey, defaultAddress).toString();
    coreConnectToIpAddress(address);
}

void AppCore::coreConnectToIpAddress(QString ipAddress)
{
    QSettings settings(settingsOrganisation, settingsApplication);
    settings.setValue(addressKey, ipAddress);

    m_transport->setAddress(convertToHostAddress(ipAddress));
    m_transport->setPort(unitPort);
    QCoreApplication::processEvents();

    bool ok = false;
    const QString reply = m_transport->tcpIpQuery(deviceListQuery, queryTimeoutMs, &ok);
    if (ok) {
        m_coreMessage = reply;
        emit connectionApply();
    } else {
        m_coreMessage = ipAddress;
        emit connectionReject();
    }
}

void AppCore::pointAt(AbstractDriver *driver, uchar address)
{
    driver->setDevAddress(address);
    driver->setIOInterface(m_transport);
}

void AppCore::getTemperatureDriverData(uchar address)
{
    pointAt(m_temperatureDriver, address);
    m_temperatureDriver->deviceData()->readValueSync(attempts);
    m_temperatureData = m_temperatureDriver->deviceData()->currentValue();
    emit temperatureDataDone();
}

void AppCore::connectTemperatureSensor(uchar address)
{
    pointAt(m_temperatureDriver, address);
    m_temperatureDriver->commutatorOn()->writeValueSync(1, attempts);
}

void AppCore::disConnectTemperatureSensor(uchar address)
{
    pointAt(m_temperatureDriver, address);
    m_temperatureDriver->commutatorOn()->writeValueSync(0, attempts);
}

void AppCore::initializeSspdDriver(uchar address)
{
    qDebug() << "initializeSspdDriver";
    pointAt(m_sspdDriver, address);
    qDebug() << "getDeviceData";
    m_sspdDriver->deviceData()->readValueSync(attempts);
    m_sspdData = m_sspdDriver->deviceData()->currentValue();
    qDebug() << "getDeviceParams";
    m_sspdDriver->deviceParams()->readValueSync(attempts);
    m_sspdParams = m_sspdDriver->deviceParams()->currentValue();
    qDebug() << "emit signal";
    emit sspdDriverInitialized();
}

void AppCore::getSspdData(uchar address)
{
    pointAt(m_sspdDriver, address);
    m_sspdDriver->deviceData()->readValueSync(attempts);
    m_sspdData = m_sspdDriver->deviceData()->currentValue();
    emit sspdDataUpdated();
}

void AppCore::writeSspdFloat(float &copy, cKx7SdM0Settings::Id id, float value)
{
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(id);
    if (!std::isfinite(value)) {
        // Nothing that is not a number may reach the module.
        qDebug() << "ignored a value that is not a finite number:" << value;
        return;
    }
    if (!setting.contains(value)) {
        qDebug() << "ignored" << setting.name << value << "outside the module's range"
                 << setting.minimum << "to" << setting.maximum;
        return;
    }
    copy = value;
    (m_sspdDriver->*setting.cell)()->writeValueSync(value, attempts);
}

void AppCore::setSspdCurrent(const float &value)
{
    writeSspdFloat(m_sspdData.current, cKx7SdM0Settings::current, value);
}

void AppCore::setSspdCmpRefLevel(const float &value)
{
    writeSspdFloat(m_sspdParams.cmpReferenceLevel, cKx7SdM0Settings::cmpReferenceLevel, value);
}

void AppCore::setSspdCounterTimeConst(const float &value)
{
    writeSspdFloat(m_sspdParams.timeConst, cKx7SdM0Settings::timeConst, value);
}

void AppCore::setSspdAutoResetThreshold(const float &value)
{
    writeSspdFloat(m_sspdParams.autoResetThreshold, cKx7SdM0Settings::autoResetThreshold, value);
}

void AppCore::setSspdAutoResetTimeOut(const float &value)
{
    writeSspdFloat(m_sspdParams.autoResetTimeOut, cKx7SdM0Settings::autoResetTimeOut, value);
}

void AppCore::setStatusBits(quint8 mask, bool on)
{
    m_sspdData.status = on ? quint8(m_sspdData.status | mask) : quint8(m_sspdData.status & ~mask);
}

// The short, amplifier and auto-reset switches are one frame each, never waited for.
void AppCore::setSspdShorted(const bool &value)
{
    setStatusBits(cKx7SdM0Driver::statusMask(cKx7SdM0Driver::shortEnableBit), value);
    m_sspdDriver->setShortEnable(value);
}

void AppCore::setSspdAmplifierTurnedOn(const bool &value)
{
    setStatusBits(cKx7SdM0Driver::statusMask(cKx7SdM0Driver::ampEnableBit), value);
    m_sspdDriver->setAmpEnable(value);
}

void AppCore::setSspdAutoResetTurnedOn(const bool &value)
{
    setStatusBits(cKx7SdM0Driver::statusMask(cKx7SdM0Driver::autoResetEnableBit), value);
    m_sspdDriver->setAutoResetEnable(value);
}

// The whole status byte is written, the other switches as last copied.
void AppCore::setSspdComparatorTurnedOn(const bool &value)
{
    m_sspdData.status = cKx7SdM0Settings::withComparator(m_sspdData.status, value);
    m_sspdDriver->deviceStatus()->writeValueSync(m_sspdData.status, attempts);
}
