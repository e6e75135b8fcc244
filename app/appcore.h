#ifndef APPCORE_H
#define APPCORE_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7sdm0settings.h"
#include "drivers/ckx7tdm0driver.h"

#include <QObject>
#include <QString>

class cuTcpSocketIOInterface;
class PanelState;

// The one object through which the QML user interface reaches the control unit.
// Every call returns when its exchange has ended; the results are read back as
// properties, which therefore have no change signals.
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
    static constexpr quint16 unitPort = 9876;
    static constexpr int queryTimeoutMs = 1000;
    static constexpr const char *deviceListQuery = "SYST:DEVL?\r\n";
    // The one setting: the address tried last, in the per-user settings store.
    static constexpr const char *settingsOrganisation = "Mirtavo";
    static constexpr const char *settingsApplication = "zentrivo";
    static constexpr const char *addressKey = "TcpIpAddress";
    static constexpr const char *defaultAddress = "127.000.000.001";
    // Every exchange is tried this often and stops at the first answered attempt.
    static constexpr int attempts = 5;

    explicit AppCore(QObject *parent = nullptr);
    ~AppCore() override;

    QString coreMessage() const { return m_coreMessage; }
    // What the pages know beside the properties below (not part of the QML interface
    // of this class: QML reaches it as the singleton PanelState).
    PanelState *panelState() const { return m_panelState; }

    float temperature() const { return m_temperatureData.temperature; }
    float pressure() const { return m_temperatureData.pressure; }
    float tempSensorVoltage() const { return m_temperatureData.tempSensorVoltage; }
    float pressSensorVoltageP() const { return m_temperatureData.pressSensorVoltageP; }
    float pressSensorVoltageN() const { return m_temperatureData.pressSensorVoltageN; }
    float commutatorOn() const { return float(m_temperatureData.commutatorOn); }

    float sspdCurrent() const { return m_sspdData.current; }
    float sspdVoltage() const { return m_sspdData.voltage; }
    float sspdCounts() const { return m_sspdData.counts; }
    bool sspdShorted() const { return statusBit(cKx7SdM0Driver::shortEnableBit); }
    bool sspdAmplifierTurnedOn() const { return statusBit(cKx7SdM0Driver::ampEnableBit); }
    bool sspdComparatorTurnedOn() const { return statusBit(cKx7SdM0Driver::cmpLatchEnableBit); }
    bool sspdAutoResetTurnedOn() const { return statusBit(cKx7SdM0Driver::autoResetEnableBit); }
    bool sspdCounterTurnedOn() const { return statusBit(cKx7SdM0Driver::counterEnableBit); }
    float sspdCmpRefLevel() const { return m_sspdParams.cmpReferenceLevel; }
    float sspdCounterTimeConst() const { return m_sspdParams.timeConst; }
    float sspdAutoResetThreshold() const { return m_sspdParams.autoResetThreshold; }
    float sspdAutoResetTimeOut() const { return m_sspdParams.autoResetTimeOut; }

    void setSspdCurrent(const float &value);
    void setSspdShorted(const bool &value);
    void setSspdAmplifierTurnedOn(const bool &value);
    void setSspdComparatorTurnedOn(const bool &value);
    void setSspdAutoResetTurnedOn(const bool &value);
    void setSspdCmpRefLevel(const float &value);
    void setSspdCounterTimeConst(const float &value);
    void setSspdAutoResetThreshold(const float &value);
    void setSspdAutoResetTimeOut(const float &value);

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
    void pointAt(AbstractDriver *driver, uchar address);
    bool statusBit(cKx7SdM0Driver::StatusBit bit) const
    {
        return cKx7SdM0Settings::isOn(m_sspdData.status, bit);
    }
    void setStatusBits(quint8 mask, bool on);
    // Stores value in copy and writes it through the setting's cell, unless it is not a
    // finite number or lies outside the module's range.
    void writeSspdFloat(float &copy, cKx7SdM0Settings::Id id, float value);

    cuTcpSocketIOInterface *m_transport; // owned (QObject child)
    KX7TDM0V1_Data_t m_temperatureData;
    KX7SDM0V1_Data_t m_sspdData;
    KX7SDM0V1_Param_t m_sspdParams;
    cKx7TdM0Driver *m_temperatureDriver; // owned (QObject child)
    cKx7SdM0Driver *m_sspdDriver;        // owned (QObject child)
    QString m_coreMessage;
    PanelState *m_panelState; // owned (QObject child)
};

#endif // APPCORE_H
