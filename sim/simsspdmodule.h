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
    static constexpr StatusBit shortEnableMask = simSspdModel::shortEnableMask;
    static constexpr StatusBit ampEnableMask = simSspdModel::ampEnableMask;
    static constexpr StatusBit rfKeyEnableMask = simSspdModel::rfKeyEnableMask;
    static constexpr StatusBit cmpLatchEnableMask = simSspdModel::cmpLatchEnableMask;
    static constexpr StatusBit counterEnableMask = simSspdModel::counterEnableMask;
    static constexpr StatusBit autoResetEnableMask = simSspdModel::autoResetEnableMask;

    enum Command : quint8
    {
        cmdReadData = 16,
        cmdReadCurrent = 17,
        cmdWriteCurrent = 18,
        cmdReadVoltage = 19,
        cmdReadCounts = 20,
        cmdReadStatus = 21,
        cmdWriteStatus = 22,
        cmdSwitchShort = 23,
        cmdSwitchAmp = 24,
        cmdSwitchRfKey = 25,
        cmdSwitchCmpLatch = 26,
        cmdSwitchCounter = 27,
        cmdSwitchAutoReset = 28,
        cmdReadParams = 29,
        cmdWriteParams = 30,
        cmdReadCmpReferenceLevel = 31,
        cmdWriteCmpReferenceLevel = 32,
        cmdReadTimeConst = 33,
        cmdWriteTimeConst = 34,
        cmdReadAutoResetThreshold = 35,
        cmdWriteAutoResetThreshold = 36,
        cmdReadAutoResetTimeOut = 37,
        cmdWriteAutoResetTimeOut = 38,
        cmdReadAlarmCount = 39,
        cmdWriteAlarmCount = 40,
        cmdReadEepromConst = 41,
        cmdWriteEepromConst = 42,
        cmdReadCurrentAdcCoeff = 43,
        cmdWriteCurrentAdcCoeff = 44,
        cmdReadVoltageAdcCoeff = 45,
        cmdWriteVoltageAdcCoeff = 46,
        cmdReadCurrentDacCoeff = 47,
        cmdWriteCurrentDacCoeff = 48,
        cmdReadCmpReferenceCoeff = 49,
        cmdWriteCmpReferenceCoeff = 50,
    };

    // The calibration constants: four (gain, offset) pairs, in the order of their codes.
    using EepromConst = std::array<float, 8>;

    simSspdModule(quint8 address, const simClock *clock, quint64 seed,
                  const simNanowireParameters &wire = simNanowireParameters(),
                  double photonRate = simSspdModel::defaultPhotonRate);

    Kind kind() const override { return Kind::sspd; }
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
