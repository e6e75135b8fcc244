#include "appcore.h"

#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "app/qCustomLib.h"
#include "app/sspdmeasure.h"
#include "drivers/cuexchange.h"
#include "io/cutcpsocketiointerface.h"
#include "io/cuunit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

#include <cmath>
#include <utility>

AppCore::AppCore(QObject *parent)
    : QObject(parent), m_transport(new cuTcpSocketIOInterface(this)),
      m_temperatureDriver(new cKx7TdM0Driver(this)), m_sspdDriver(new cKx7SdM0Driver(this)),
      m_panelState(new PanelState(this)), m_sspdMeasure(new SspdMeasure(this, m_sspdDriver))
{
    connect(m_sspdDriver, &cKx7SdM0Driver::switchSetted, this, &AppCore::sspdSwitchAcknowledged);
}

AppCore::~AppCore() = default;

void AppCore::coreConnectToDefaultIpAddress()
{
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

bool AppCore::readStored(cuDeviceParamBase *cell)
{
    const cuExchange result = cuExchange::read(cell, cuUnit::attempts);
    if (!result.stored)
        gaveUp(result);
    return result.stored;
}

template <typename T>
bool AppCore::writeAnswered(AbstractDriver *driver, cuWritableDeviceParam<T> *cell, const T &value)
{
    Q_ASSERT(cell->driver() == driver);
    const cuExchange result = cuExchange::write(cell, value, cuUnit::attempts);
    if (!result.answered)
        gaveUp(result);
    return result.answered;
}

void AppCore::gaveUp(const cuExchange &result) const
{
    // With the unit out of reach the transport has said so; the module is not to blame.
    if (!m_transport->isSocketReady())
        return;
    QString what;
    if (result.answered)
        what = QStringLiteral("answered code %1 with %2 bytes, which it does not store")
                   .arg(result.command)
                   .arg(result.answerLength);
    else if (result.lateMs >= 0)
        what = QStringLiteral("answered code %1 too late, after %2 ms")
                   .arg(result.command)
                   .arg(result.lateMs);
    else
        what = QStringLiteral("did not answer code %1").arg(result.command);
    qDebug().noquote() << QStringLiteral("module %1 %2 (%3 attempts, %4 ms)")
                              .arg(result.address)
                              .arg(what)
                              .arg(result.attempts)
                              .arg(result.elapsedMs);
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
    const bool answered = readStored(m_temperatureDriver->deviceData());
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

quint8 AppCore::sspdStatus(const SspdValues &values)
{
    return quint8((values.data.status & ~values.ackedMask) | (values.ackedBits & values.ackedMask));
}

// An acknowledgement comes as a frame of its own, whenever the module sends it.
void AppCore::sspdSwitchAcknowledged(cKx7SdM0Driver::StatusBit bit)
{
    const auto values = m_sspdValues.find(m_sspdDriver->devAddress());
    if (values == m_sspdValues.end())
        return;
    const quint8 mask = cKx7SdM0Driver::statusMask(bit);
    for (int i = 0; i < values->sentSwitches.size(); ++i) {
        if (values->sentSwitches.at(i).first != mask)
            continue;
        const bool on = values->sentSwitches.takeAt(i).second;
        values->ackedMask |= mask;
        values->ackedBits =
            on ? quint8(values->ackedBits | mask) : quint8(values->ackedBits & ~mask);
        return;
    }
}

bool AppCore::sspdHeld(const SspdValues &values)
{
    const quint8 status = sspdStatus(values);
    return values.hasData && values.hasSetpoint &&
           cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::autoResetEnableBit) &&
           !cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::shortEnableBit) &&
           std::fabs(values.setpoint) >= cKx7SdM0Settings::latchCurrentFloor &&
           std::fabs(values.data.current) < cKx7SdM0Settings::latchCurrentFloor;
}

void AppCore::sspdExchanged(uchar address, bool answered)
{
    if (!answered) {
        const auto values = m_sspdValues.find(address);
        if (values != m_sspdValues.end())
            values->paramsCurrent = false;
    }
    ModuleState *module = m_panelState->sspdModule();
    if (module->address() == address)
        module->setSettingsCurrent(m_sspdValues.value(address).paramsCurrent);
    noteExchange(module, address, answered);
}

bool AppCore::readSspdData(uchar address)
{
    if (!readStored(m_sspdDriver->deviceData()))
        return false;
    takeSspdData(address);
    return true;
}

void AppCore::takeSspdData(uchar address)
{
    SspdValues &values = m_sspdValues[address];
    values.hasData = true;
    values.data = m_sspdDriver->deviceData()->currentValue();
    // The status read holds every switch the module acknowledged before it.
    values.ackedMask = 0;
    values.ackedBits = 0;
    if (!sspdHeld(values) &&
        (std::fabs(values.data.current) >= cKx7SdM0Settings::latchCurrentFloor ||
         !cKx7SdM0Settings::isOn(values.data.status, cKx7SdM0Driver::autoResetEnableBit))) {
        values.hasSetpoint = true;
        values.setpoint = values.data.current;
    }
}

bool AppCore::readSspdParams(uchar address)
{
    if (!readStored(m_sspdDriver->deviceParams()))
        return false;
    SspdValues &values = m_sspdValues[address];
    values.hasParams = true;
    values.paramsCurrent = true;
    values.params = m_sspdDriver->deviceParams()->currentValue();
    m_sspdParams = values.params;
    return true;
}

void AppCore::showSspd(uchar address, bool answered)
{
    const SspdValues values = m_sspdValues.value(address);
    m_sspdData = values.hasData ? values.data : KX7SDM0V1_Data_t();
    m_sspdData.status = sspdStatus(values);
    if (!values.hasParams)
        m_sspdParams = KX7SDM0V1_Param_t();
    ModuleState *module = m_panelState->sspdModule();
    if (module->address() == address)
        module->setKnown(values.hasData, values.hasParams);
    sspdExchanged(address, answered);
    m_panelState->setSspdLatched(
        values.hasData && cKx7SdM0Settings::latched(m_sspdData, m_sspdParams.autoResetThreshold));
    const bool held = sspdHeld(values);
    m_panelState->setSspdHold(held, held ? values.setpoint : 0.0f,
                              values.hasParams ? values.params.autoResetAlarmsCounts : 0);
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
    // The lab may have changed its limits since the last page.
    m_panelState->setSspdLimits(address, cKx7SdM0Limits::load());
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
    // A page that opened while the module was silent gets its settings once it answers,
    // and so does a module that answers again: it may have restarted meanwhile.
    if (answered && !m_sspdValues.value(address).paramsCurrent) {
        answered = readSspdParams(address);
    } else if (answered) {
        // While the auto-reset holds the output, its alarm count is read now and then.
        SspdValues &values = m_sspdValues[address];
        if (!sspdHeld(values)) {
            values.alarmsRead.invalidate();
        } else if (!values.alarmsRead.isValid() ||
                   values.alarmsRead.elapsed() >= alarmsReadIntervalMs) {
            values.alarmsRead.start();
            answered = readSspdParams(address);
        }
    }
    showSspd(address, answered);
    emit sspdDataUpdated();
}

bool AppCore::readSspdRecords(uchar address)
{
    m_sspdDriver->pointAt(address, m_transport);
    const bool data = readSspdData(address);
    const bool params = data && readSspdParams(address);
    showSspd(address, params);
    emit sspdDataUpdated();
    return params;
}

void AppCore::sspdMeasured(uchar address, bool answered)
{
    if (answered)
        takeSspdData(address);
    showSspd(address, answered);
    emit sspdDataUpdated();
}

bool AppCore::sspdKnown(cKx7SdM0Setting::Record record) const
{
    const auto values = m_sspdValues.constFind(m_sspdDriver->devAddress());
    if (values == m_sspdValues.constEnd())
        return false;
    return record == cKx7SdM0Setting::Record::data ? values->hasData
                                                   : values->hasParams && values->paramsCurrent;
}

bool AppCore::writeSspdFloat(float &copy, cKx7SdM0Settings::Id id, float value)
{
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(id);
    if (!std::isfinite(value)) {
        // Nothing that is not a number may reach the module.
        qDebug() << "ignored a value that is not a finite number:" << value;
        return false;
    }
    if (!setting.canBe(value)) {
        qDebug() << "ignored" << setting.name << value << "which it cannot be";
        return false;
    }
    const uchar address = m_sspdDriver->devAddress();
    const QString refusal = m_panelState->limits().refusal(address, id, value, setting.pageFactor,
                                                           QString::fromUtf8(setting.pageUnit));
    if (!refusal.isEmpty()) {
        qDebug().noquote() << "ignored" << setting.name << value << refusal;
        return false;
    }
    if (!sspdKnown(setting.record)) {
        qDebug() << "ignored" << setting.name << value << "for module" << m_sspdDriver->devAddress()
                 << "which has given no values since its page opened";
        return false;
    }
    const bool answered = writeAnswered(m_sspdDriver, (m_sspdDriver->*setting.cell)(), value);
    // A value the module did not take is not shown as its own.
    if (answered)
        copy = value;
    sspdExchanged(m_sspdDriver->devAddress(), answered);
    return answered;
}

void AppCore::setSspdCurrent(const float &value)
{
    if (!writeSspdFloat(m_sspdData.current, cKx7SdM0Settings::current, value))
        return;
    SspdValues &values = m_sspdValues[m_sspdDriver->devAddress()];
    values.hasSetpoint = true;
    values.setpoint = value;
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

// The short, amplifier and auto-reset switches are one frame each, never waited for:
// the switch shows as the module's once it acknowledges the frame.
void AppCore::sendSspdSwitch(cKx7SdM0Driver::StatusBit bit, bool on)
{
    const auto values = m_sspdValues.find(m_sspdDriver->devAddress());
    if (values != m_sspdValues.end())
        values->sentSwitches.append({cKx7SdM0Driver::statusMask(bit), on});
    switch (bit) {
    case cKx7SdM0Driver::shortEnableBit:
        m_sspdDriver->setShortEnable(on);
        break;
    case cKx7SdM0Driver::ampEnableBit:
        m_sspdDriver->setAmpEnable(on);
        break;
    default:
        m_sspdDriver->setAutoResetEnable(on);
        break;
    }
}

void AppCore::setSspdShorted(const bool &value)
{
    sendSspdSwitch(cKx7SdM0Driver::shortEnableBit, value);
}

void AppCore::setSspdAmplifierTurnedOn(const bool &value)
{
    sendSspdSwitch(cKx7SdM0Driver::ampEnableBit, value);
}

void AppCore::setSspdAutoResetTurnedOn(const bool &value)
{
    sendSspdSwitch(cKx7SdM0Driver::autoResetEnableBit, value);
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
    const uchar address = m_sspdDriver->devAddress();
    const quint8 status =
        cKx7SdM0Settings::withComparator(sspdStatus(m_sspdValues[address]), value);
    const bool answered = writeAnswered(m_sspdDriver, m_sspdDriver->deviceStatus(), status);
    if (answered) {
        // The module took the whole byte.
        SspdValues &values = m_sspdValues[address];
        values.ackedMask = 0xff;
        values.ackedBits = status;
        m_sspdData.status = status;
    }
    sspdExchanged(address, answered);
}
