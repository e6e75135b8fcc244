#ifndef SIMSSPDMODULE_H
#define SIMSSPDMODULE_H

#include "simmodule.h"
#include "simsspdmodel.h"

#include <array>

// SSPD bias module (model KX7SDM0V1) on the bus: its command codes and records over
// the physics of simSspdModel. Every public operation first brings the model up to
// the clock's time; values set here are clamped and refused as over the wire.
class simSspdModule : public simModule
{
public:
    // The status byte and the parameters record are the model's.
    using StatusBit = simSspdModel::StatusBit;
    using Params = simSspdModel::Params;
    static constexpr StatusBit ShortEnable = simSspdModel::ShortEnable;
    static constexpr StatusBit AmpEnable = simSspdModel::AmpEnable;
    static constexpr StatusBit RfKeyEnable = simSspdModel::RfKeyEnable;
    static constexpr StatusBit CmpLatchEnable = simSspdModel::CmpLatchEnable;
    static constexpr StatusBit CounterEnable = simSspdModel::CounterEnable;
    static constexpr StatusBit AutoResetEnable = simSspdModel::AutoResetEnable;

    enum Command : quint8
    {
        ReadData = 16,
        ReadCurrent = 17,
        WriteCurrent = 18,
        ReadVoltage = 19,
        ReadCounts = 20,
        ReadStatus = 21,
        WriteStatus = 22,
        SwitchShort = 23,
        SwitchAmp = 24,
        SwitchRfKey = 25,
        SwitchCmpLatch = 26,
        SwitchCounter = 27,
        SwitchAutoReset = 28,
        ReadParams = 29,
        WriteParams = 30,
        ReadCmpReferenceLevel = 31,
        WriteCmpReferenceLevel = 32,
        ReadTimeConst = 33,
        WriteTimeConst = 34,
        ReadAutoResetThreshold = 35,
        WriteAutoResetThreshold = 36,
        ReadAutoResetTimeOut = 37,
        WriteAutoResetTimeOut = 38,
        ReadAlarmCount = 39,
        WriteAlarmCount = 40,
        ReadEepromConst = 41,
        WriteEepromConst = 42,
        ReadCurrentAdcCoeff = 43,
        WriteCurrentAdcCoeff = 44,
        ReadVoltageAdcCoeff = 45,
        WriteVoltageAdcCoeff = 46,
        ReadCurrentDacCoeff = 47,
        WriteCurrentDacCoeff = 48,
        ReadCmpReferenceCoeff = 49,
        WriteCmpReferenceCoeff = 50,
    };

    // The calibration constants: four (gain, offset) pairs, in the order of their codes.
    using EepromConst = std::array<float, 8>;

    simSspdModule(quint8 address, const simClock *clock, quint64 seed,
                  const simNanowireParameters &wire = simNanowireParameters(),
                  double photonRate = simSspdModel::defaultPhotonRate);

    Kind kind() const override { return Kind::Sspd; }
    QString modelCode() const override { return QStringLiteral("KX7SDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7SD"); }
    QString description() const override { return QStringLiteral("SSPD bias driver"); }

    double currentSetpoint();
    void setCurrentSetpoint(double amps);
    double appliedCurrent(); // zero while an auto-reset holds the current
    double voltage();        // at the bias terminals, without read-out noise
    double counts();         // of the last complete counter gate
    quint8 status();
    void setStatus(quint8 status);
    void setSwitch(StatusBit bit, bool on);
    Params params();
    void setParams(const Params &params);
    quint32 alarmCount();
    EepromConst eepromConst();
    bool latched();
    bool autoResetHolding();
    void flash(); // see simNanowire::flash

    double criticalCurrent();
    void setCriticalCurrent(double amps);
    double photonRate();
    void setPhotonRate(double perSecond);
    // Expected counts per second at the comparator for the present state.
    double countRate();

protected:
    bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) override;
    void step(double seconds) override;
    void initialize() override;
    void park() override;
    void reboot() override;
    void saveEeprom() override;

private:
    QByteArray dataRecord();
    QByteArray eepromRecord() const;

    simSspdModel m_model;
    EepromConst m_eeprom;
    EepromConst m_eepromStored;
};

#endif // SIMSSPDMODULE_H
