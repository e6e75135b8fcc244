#include "appcore.h"

#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "app/qCustomLib.h"
#include "io/cutcpsocketiointerface.h"
#include "io/cuunit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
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
    QSettings settings(cuUnit::settingsOrganisation, cuUnit::settingsApplication);
    const QString address = settings.value(cuUnit::addressKey, cuUnit::defaultAddress).toString();
    coreConnectToIpAddress(address);
}

void AppCore::coreConnectToIpAddress(QString ipAddress)
{
    QSettings settings(cuUnit::settingsOrganisation, cuUnit::settingsApplication);
    settings.setValue(cuUnit::addressKey, ipAddress);

    m_transport->setAddress(convertToHostAddress(ipAddress));
    m_transport->setPort(cuUnit::port);
    QCoreApplication::processEvents();

    bool ok = false;
    const QString reply =
        m_transport->tcpIpQuery(cuUnit::deviceListQuery, cuUnit::queryTimeoutMs, &ok);
    m_panelState->setUnit(ipAddress, ok);
    if (ok) {
        m_coreMessage = reply;
        emit connectionApply();
    } else {
        m_coreMessage = ipAddress;
        emit connectionReject();
    }
}

template <typename Driver, typename Cell, typename Record>
bool AppCore::readStored(Driver *driver, Cell *cell, void (Driver::*stored)(Record))
{
    bool storedReply = false;
    const QMetaObject::Connection connection = connect(
        driver, stored, this, [&storedReply] { storedReply = true; }, Qt::DirectConnection);
    QElapsedTimer waited;
    waited.start();
    const bool answered = cell->readValueSync(cuUnit::attempts);
    disconnect(connection);
    if (!answered)
        gaveUp(driver, cell->command(), waited.elapsed());
    else if (!storedReply)
        qDebug().noquote() << QStringLiteral("module %1 answered code %2 with nothing usable")
                                  .arg(driver->devAddress())
                                  .arg(cell->command());
    return answered && storedReply;
}

template <typename T>
bool AppCore::writeAnswered(AbstractDriver *driver, cuWritableDeviceParam<T> *cell, const T &value)
{
    QElapsedTimer waited;
    waited.start();
    const bool answered = cell->writeValueSync(value, cuUnit::attempts);
    if (!answered)
        gaveUp(driver, cell->writeCommand(), waited.elapsed());
    return answered;
}

void AppCore::gaveUp(const AbstractDriver *driver, quint8 command, qint64 waitedMs) const
{
    qDebug().noquote() << QStringLiteral(
                              "module %1 did not answer code %2 after %3 attempts, %4 ms")
                              .arg(driver->devAddress())
                              .arg(command)
                              .arg(cuUnit::attempts)
                              .arg(waitedMs);
}

void AppCore::noteExchange(ModuleState *module, uchar address, bool answered)
{
    if (module->address() == address)
        module->exchanged(answered);
    // Unanswered with the connection down: the unit itself is out of reach.
    m_panelState->setUnitReachable(answered || m_transport->isSocketReady());
}

void AppCore::getTemperatureDriverData(uchar address)
{
    m_temperatureDriver->pointAt(address, m_transport);
    const bool answered = readStored(m_temperatureDriver, m_temperatureDriver->deviceData(),
                                     &cKx7TdM0Driver::dataUpdated);
    if (answered)
        m_temperatureValues.insert(address, m_temperatureDriver->deviceData()->currentValue());
    m_temperatureData = m_temperatureValues.value(address);
    ModuleState *module = m_panelState->temperatureModule();
    if (module->address() == address)
        module->setKnown(m_temperatureValues.contains(address), false);
    noteExchange(module, address, answered);
    m_panelState->history()->temperaturePolled(address, answered, m_temperatureData);
    emit temperatureDataDone();
}

void AppCore::connectTemperatureSensor(uchar address)
{
    ModuleState *module = m_panelState->temperatureModule();
    if (module->address() != address)
        module->begin(address);
    m_temperatureDriver->pointAt(address, m_transport);
    noteExchange(
        module, address,
        writeAnswered<quint8>(m_temperatureDriver, m_temperatureDriver->commutatorOn(), 1));
}

void AppCore::disConnectTemperatureSensor(uchar address)
{
    m_temperatureDriver->pointAt(address, m_transport);
    ModuleState *module = m_panelState->temperatureModule();
    noteExchange(
        module, address,
        writeAnswered<quint8>(m_temperatureDriver, m_temperatureDriver->commutatorOn(), 0));
    // Its page closes: what it said is not shown again.
    m_temperatureValues.remove(address);
    if (module->address() == address)
        module->begin(-1);
}

bool AppCore::readSspdData(uchar address)
{
    if (!readStored(m_sspdDriver, m_sspdDriver->deviceData(), &cKx7SdM0Driver::dataUpdated))
        return false;
    SspdValues &values = m_sspdValues[address];
    values.hasData = true;
    values.data = m_sspdDriver->deviceData()->currentValue();
    return true;
}

bool AppCore::readSspdParams(uchar address)
{
    if (!readStored(m_sspdDriver, m_sspdDriver->deviceParams(), &cKx7SdM0Driver::paramsUpdated))
        return false;
    SspdValues &values = m_sspdValues[address];
    values.hasParams = true;
    values.params = m_sspdDriver->deviceParams()->currentValue();
    m_sspdParams = values.params;
    return true;
}

void AppCore::showSspd(uchar address, bool answered)
{
    const SspdValues values = m_sspdValues.value(address);
    m_sspdData = values.hasData ? values.data : KX7SDM0V1_Data_t();
    if (!values.hasParams)
        m_sspdParams = KX7SDM0V1_Param_t();
    ModuleState *module = m_panelState->sspdModule();
    if (module->address() == address)
        module->setKnown(values.hasData, values.hasParams);
    noteExchange(module, address, answered);
    m_panelState->setSspdLatched(values.hasData && values.hasParams &&
                                 cKx7SdM0Settings::latched(values.data, m_sspdParams));
    m_panelState->history()->sspdPolled(address, answered, m_sspdData, m_sspdParams,
                                        values.hasParams, m_panelState->sspdLatched());
}

void AppCore::initializeSspdDriver(uchar address)
{
    qDebug() << "initializeSspdDriver";
    m_sspdDriver->pointAt(address, m_transport);
    // A page opens: only what the module answers from now on is shown.
    m_sspdValues.remove(address);
    m_panelState->sspdModule()->begin(address);
    qDebug() << "getDeviceData";
    const bool data = readSspdData(address);
    qDebug() << "getDeviceParams";
    const bool params = readSspdParams(address);
    showSspd(address, data && params);
    qDebug() << "emit signal";
    emit sspdDriverInitialized();
}

void AppCore::getSspdData(uchar address)
{
    m_sspdDriver->pointAt(address, m_transport);
    bool answered = readSspdData(address);
    // A page that opened while the module was silent gets its settings once it answers.
    if (answered && !m_sspdValues.value(address).hasParams)
        answered = readSspdParams(address);
    showSspd(address, answered);
    emit sspdDataUpdated();
}

bool AppCore::sspdKnown(cKx7SdM0Setting::Record record) const
{
    const auto values = m_sspdValues.constFind(m_sspdDriver->devAddress());
    if (values == m_sspdValues.constEnd())
        return false;
    return record == cKx7SdM0Setting::Record::data ? values->hasData : values->hasParams;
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
    if (!sspdKnown(setting.record)) {
        qDebug() << "ignored" << setting.name << value << "for module" << m_sspdDriver->devAddress()
                 << "which has given no values since its page opened";
        return;
    }
    copy = value;
    noteExchange(m_panelState->sspdModule(), m_sspdDriver->devAddress(),
                 writeAnswered(m_sspdDriver, (m_sspdDriver->*setting.cell)(), value));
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
    // The other switches go with it: a module whose status is not known gets nothing.
    if (!sspdKnown(cKx7SdM0Setting::Record::data)) {
        qDebug() << "ignored the comparator for module" << m_sspdDriver->devAddress()
                 << "which has given no status since its page opened";
        return;
    }
    m_sspdData.status = cKx7SdM0Settings::withComparator(m_sspdData.status, value);
    noteExchange(m_panelState->sspdModule(), m_sspdDriver->devAddress(),
                 writeAnswered(m_sspdDriver, m_sspdDriver->deviceStatus(), m_sspdData.status));
}
