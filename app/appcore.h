#ifndef APPCORE_H
#define APPCORE_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7sdm0settings.h"
#include "drivers/ckx7tdm0driver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class cuTcpSocketIOInterface;
struct cuExchange;
class ModuleState;
class PanelState;
class SspdMeasure;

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
    // An SSPD module's records as it last answered them since its page opened.
    struct SspdValues
    {
        bool hasData = false;
        KX7SDM0V1_Data_t data;
        bool hasParams = false;
        KX7SDM0V1_Param_t params;
        // The settings are still the module's: false from an unanswered exchange (the
        // module may have restarted meanwhile) until they are read again.
        bool paramsCurrent = false;
        // The switch writes the module acknowledged since its status was last read:
        // the bits of ackedMask are as in ackedBits.
        quint8 ackedMask = 0;
        quint8 ackedBits = 0;
        // Switch frames sent and not acknowledged yet, oldest first: mask and state.
        QList<QPair<quint8, bool>> sentSwitches;
        // The current the module was set to: the panel's last write it took, or its
        // output while that is not held at zero. Its auto-reset holds the output at
        // zero and reports only the output.
        bool hasSetpoint = false;
        float setpoint = 0.0f;
        // Since the alarm count was last read while the output was held; invalid
        // while it is not held.
        QElapsedTimer alarmsRead;
    };

    // Reads cell with the unit's attempts; true only when its answer was stored in the
    // cell (the cell says so). A reply of the wrong length ends an attempt but stores
    // nothing, and the cell still holds what it held, perhaps another module's values:
    // those are never taken for this module's.
    bool readStored(cuDeviceParamBase *cell);
    template <typename T>
    bool writeAnswered(AbstractDriver *driver, cuWritableDeviceParam<T> *cell, const T &value);
    // Says in the log why an exchange came to nothing, unless the unit is out of reach.
    void gaveUp(const cuExchange &result) const;
    // The end of an exchange with the module at address, for its page and the unit.
    void noteExchange(ModuleState *module, uchar address, bool answered);
    // The status the module reported last, with the switch writes it acknowledged since.
    static quint8 sspdStatus(const SspdValues &values);
    // Its auto-reset holds the output at zero, away from the set point.
    static bool sspdHeld(const SspdValues &values);
    // While it does, the settings record (with the alarm count) is read this often.
    static constexpr qint64 alarmsReadIntervalMs = 2000;
    void sspdSwitchAcknowledged(cKx7SdM0Driver::StatusBit bit);
    void sendSspdSwitch(cKx7SdM0Driver::StatusBit bit, bool on);
    // noteExchange for the SSPD module, which after an unanswered exchange also wants
    // its settings read again.
    void sspdExchanged(uchar address, bool answered);
    bool readSspdData(uchar address);
    // The data record in the driver's cell, answered by the module at address, as its own.
    void takeSspdData(uchar address);
    bool readSspdParams(uchar address);
    // The copies and the page's state from what the module at address answered last.
    void showSspd(uchar address, bool answered);
    // The SSPD module the setters act on has answered with this record since its page
    // opened: nothing is written from values it has not given.
    bool sspdKnown(cKx7SdM0Setting::Record record) const;
    bool statusBit(cKx7SdM0Driver::StatusBit bit) const
    {
        return cKx7SdM0Settings::isOn(m_sspdData.status, bit);
    }
    // Writes value through the setting's cell, unless it cannot be a value of the
    // setting or the module has not given its record yet; copy takes it only when the
    // module answered the write.
    bool writeSspdFloat(float &copy, cKx7SdM0Settings::Id id, float value);

    cuTcpSocketIOInterface *m_transport; // owned (QObject child)
    KX7TDM0V1_Data_t m_temperatureData;
    KX7SDM0V1_Data_t m_sspdData;
    KX7SDM0V1_Param_t m_sspdParams;
    cKx7TdM0Driver *m_temperatureDriver; // owned (QObject child)
    cKx7SdM0Driver *m_sspdDriver;        // owned (QObject child)
    QString m_coreMessage;
    QString m_startAddress;
    PanelState *m_panelState;   // owned (QObject child)
    SspdMeasure *m_sspdMeasure; // owned (QObject child)
    // Each module's own last answered values, by bus address: the copies above show
    // the values of the module called last, or none, never another module's.
    QHash<uchar, SspdValues> m_sspdValues;
    QHash<uchar, KX7TDM0V1_Data_t> m_temperatureValues;
};

#endif // APPCORE_H
