#ifndef APPCORE_H
#define APPCORE_H

#include "app/sspdstore.h"
#include "app/temperaturestore.h"

#include <QObject>
#include <QString>

class cuTcpSocketIOInterface;
class PanelState;
class SspdMeasure;

// The one object through which the QML user interface reaches the control unit: it
// keeps the unit's address and reads its device list itself, and is the facade over a
// store per module kind (SspdStore, TemperatureStore) for the modules' values. Every
// call returns when its exchange has ended; the results are read back as properties,
// which therefore have no change signals.
class AppCore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString coreMessage READ coreMessage)
    Q_PROPERTY(float temperature READ temperature)
    Q_PROPERTY(float pressure READ pressure)
    Q_PROPERTY(float tempSensorVoltage READ tempSensorVoltage)
    Q_PROPERTY(float pressSensorVoltageP READ pressSensorVoltageP)
    Q_PROPERTY(float pressSensorVoltageN READ pressSensorVoltageN)
    Q_PROPERTY(float commutatorOn READ commutatorOn)
    Q_PROPERTY(float sspdCurrent READ sspdCurrent WRITE setSspdCurrent)
    Q_PROPERTY(float sspdVoltage READ sspdVoltage)
    Q_PROPERTY(float sspdCounts READ sspdCounts)
    Q_PROPERTY(bool sspdShorted READ sspdShorted WRITE setSspdShorted)
    Q_PROPERTY(bool sspdAmplifierTurnedOn READ sspdAmplifierTurnedOn WRITE setSspdAmplifierTurnedOn)
    Q_PROPERTY(
        bool sspdComparatorTurnedOn READ sspdComparatorTurnedOn WRITE setSspdComparatorTurnedOn)
    Q_PROPERTY(bool sspdAutoResetTurnedOn READ sspdAutoResetTurnedOn WRITE setSspdAutoResetTurnedOn)
    Q_PROPERTY(float sspdCmpRefLevel READ sspdCmpRefLevel WRITE setSspdCmpRefLevel)
    Q_PROPERTY(float sspdCounterTimeConst READ sspdCounterTimeConst WRITE setSspdCounterTimeConst)
    Q_PROPERTY(
        float sspdAutoResetThreshold READ sspdAutoResetThreshold WRITE setSspdAutoResetThreshold)
    Q_PROPERTY(float sspdAutoResetTimeOut READ sspdAutoResetTimeOut WRITE setSspdAutoResetTimeOut)
    Q_PROPERTY(bool sspdCounterTurnedOn READ sspdCounterTurnedOn)

public:
    explicit AppCore(QObject *parent = nullptr);
    ~AppCore() override;

    QString coreMessage() const { return m_coreMessage; }
    // What the pages know beside the properties below (not part of the QML interface
    // of this class: QML reaches it as the singleton PanelState).
    PanelState *panelState() const { return m_panelState; }
    // The address the first coreConnectToDefaultIpAddress() connects to in place of the
    // stored one (the panel's command line gives it); stored then as a typed one is.
    void setStartAddress(const QString &address) { m_startAddress = address; }
    // The ramps and sweeps of the SSPD module shown (QML: the singleton SspdMeasure).
    SspdMeasure *sspdMeasure() const { return m_sspdMeasure; }

    // For SspdMeasure, whose engine drives the SSPD driver: the unit's transport, both
    // records of the module at address read anew with the driver pointed at it (true
    // when both were answered) and shown as a poll's are, and a reading the engine took
    // (in the driver's data cell when answered) shown as a poll's.
    const cuTcpSocketIOInterface *transport() const { return m_transport; }
    bool readSspdRecords(uchar address);
    void sspdMeasured(uchar address, bool answered);

    float temperature() const { return temperatureData().temperature; }
    float pressure() const { return temperatureData().pressure; }
    float tempSensorVoltage() const { return temperatureData().tempSensorVoltage; }
    float pressSensorVoltageP() const { return temperatureData().pressSensorVoltageP; }
    float pressSensorVoltageN() const { return temperatureData().pressSensorVoltageN; }
    float commutatorOn() const { return float(temperatureData().commutatorOn); }

    float sspdCurrent() const { return m_sspd->data().current; }
    float sspdVoltage() const { return m_sspd->data().voltage; }
    float sspdCounts() const { return m_sspd->data().counts; }
    bool sspdShorted() const { return statusBit(cKx7SdM0Driver::shortEnableBit); }
    bool sspdAmplifierTurnedOn() const { return statusBit(cKx7SdM0Driver::ampEnableBit); }
    bool sspdComparatorTurnedOn() const { return statusBit(cKx7SdM0Driver::cmpLatchEnableBit); }
    bool sspdAutoResetTurnedOn() const { return statusBit(cKx7SdM0Driver::autoResetEnableBit); }
    bool sspdCounterTurnedOn() const { return statusBit(cKx7SdM0Driver::counterEnableBit); }
    float sspdCmpRefLevel() const { return m_sspd->params().cmpReferenceLevel; }
    float sspdCounterTimeConst() const { return m_sspd->params().timeConst; }
    float sspdAutoResetThreshold() const { return m_sspd->params().autoResetThreshold; }
    float sspdAutoResetTimeOut() const { return m_sspd->params().autoResetTimeOut; }

    void setSspdCurrent(const float &value) { m_sspd->setFloat(cKx7SdM0Settings::current, value); }
    void setSspdShorted(const bool &value)
    {
        m_sspd->setSwitch(cKx7SdM0Driver::shortEnableBit, value);
    }
    void setSspdAmplifierTurnedOn(const bool &value)
    {
        m_sspd->setSwitch(cKx7SdM0Driver::ampEnableBit, value);
    }
    void setSspdComparatorTurnedOn(const bool &value) { m_sspd->setComparator(value); }
    void setSspdAutoResetTurnedOn(const bool &value)
    {
        m_sspd->setSwitch(cKx7SdM0Driver::autoResetEnableBit, value);
    }
    void setSspdCmpRefLevel(const float &value)
    {
        m_sspd->setFloat(cKx7SdM0Settings::cmpReferenceLevel, value);
    }
    void setSspdCounterTimeConst(const float &value)
    {
        m_sspd->setFloat(cKx7SdM0Settings::timeConst, value);
    }
    void setSspdAutoResetThreshold(const float &value)
    {
        m_sspd->setFloat(cKx7SdM0Settings::autoResetThreshold, value);
    }
    void setSspdAutoResetTimeOut(const float &value)
    {
        m_sspd->setFloat(cKx7SdM0Settings::autoResetTimeOut, value);
    }

public slots:
    void coreConnectToDefaultIpAddress();
    void coreConnectToIpAddress(QString ipAddress);
    void getTemperatureDriverData(uchar address);
    void connectTemperatureSensor(uchar address);
    void disConnectTemperatureSensor(uchar address);
    void initializeSspdDriver(uchar address);
    void getSspdData(uchar address);

signals:
    void connectionApply();
    void connectionReject();
    void temperatureDataDone();
    void sspdDriverInitialized();
    void sspdDataUpdated();

private:
    const KX7TDM0V1_Data_t &temperatureData() const { return m_temperature->shown(); }
    bool statusBit(cKx7SdM0Driver::StatusBit bit) const
    {
        return cKx7SdM0Settings::isOn(m_sspd->data().status, bit);
    }

    cuTcpSocketIOInterface *m_transport; // owned (QObject child)
    QString m_coreMessage;
    QString m_startAddress;
    PanelState *m_panelState;        // owned (QObject child)
    TemperatureStore *m_temperature; // owned (QObject child)
    SspdStore *m_sspd;               // owned (QObject child)
    SspdMeasure *m_sspdMeasure;      // owned (QObject child)
};

#endif // APPCORE_H
