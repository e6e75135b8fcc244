#ifndef SIMSSPDMODULE_H
#define SIMSSPDMODULE_H

#include "simmodule.h"
#include "simnanowire.h"

#include <array>

// SSPD bias module (model KX7SDM0V1): a current source biasing a nanowire detector,
// the bias voltage read back, and a read-out chain of RF key, amplifier, comparator
// and counter. With the auto-reset on, a latched wire (voltage above the threshold)
// is recovered by dropping the current to zero for the time-out; each reset counts
// one alarm.
//
// Pulse heights are |I| x 50 ohm x amplifier gain (1000): 0.75 V at 15 uA. The
// comparator counts pulses above its reference level; the pulse heights spread by
// 10 %, and amplifier noise (20 mV rms) crosses a reference set too low.
class simSspdModule : public simModule
{
public:
    enum StatusBit : quint8
    {
        ShortEnable = 0x02,
        AmpEnable = 0x04,
        RfKeyEnable = 0x08,
        CmpLatchEnable = 0x10,
        CounterEnable = 0x20,
        AutoResetEnable = 0x40,
    };

    enum Command : quint8
    {
        ReadData = 16,
        ReadCurrent = 17,
        WriteCurrent = 18,
        ReadVoltage = 19,
        ReadCounts = 20,
        ReadStatus = 21,
        WriteStatus = 22,
        SwitchShort = 23, // 23 + bit - 1 up to 28 for the auto-reset
        SwitchAutoReset = 28,
        ReadParams = 29,
        WriteParams = 30,
        ReadCmpReferenceLevel = 31,
        ReadAlarmCount = 39,
        WriteAlarmCount = 40,
        ReadEepromConst = 41,
        WriteEepromConst = 42,
        ReadFirstCoeff = 43,
        WriteLastCoeff = 50,
    };

    // Switched on at power-on: the output shorted to protect the wire, the read-out
    // chain and the counter on, the auto-reset off.
    static constexpr quint8 powerOnStatus =
        ShortEnable | AmpEnable | RfKeyEnable | CmpLatchEnable | CounterEnable;

    // The adjustable parameters, as on the wire.
    struct Params
    {
        float cmpReferenceLevel = 0.2f;   // V
        float timeConst = 1.0f;           // s, the counter's gate
        float autoResetThreshold = 0.02f; // V
        float autoResetTimeOut = 0.5f;    // s
        quint32 autoResetAlarmsCounts = 0;
    };
    using EepromConst = std::array<float, 8>; // four (gain, offset) pairs

    static constexpr double maxCurrent = 100e-6;     // A, either sign: the source's range
    static constexpr double defaultPhotonRate = 1e4; // photons per second on the wire

    simSspdModule(quint8 address, const simClock *clock, quint64 seed,
                  const simNanowireParameters &wire = simNanowireParameters(),
                  double photonRate = defaultPhotonRate);

    Kind kind() const override { return Kind::Sspd; }
    QString modelCode() const override { return QStringLiteral("KX7SDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7SD"); }
    QString description() const override { return QStringLiteral("SSPD bias driver"); }

    // Model state; every operation first brings the model up to the clock's time.
    // Values set here are clamped and refused as over the wire.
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
    QByteArray paramsRecord() const;
    QByteArray eepromRecord() const;
    float measuredVoltage();
    bool writeParamField(int field, float value);
    bool applyStatus(quint8 status);

    double wireCurrent() const;
    double rateNow() const;
    void settle();
    void triggerAutoReset();
    bool autoResetWouldRepeat() const;
    void count(double seconds);
    void completeGate();

    simNanowire m_wire;
    double m_photonRate;
    float m_setpoint = 0.0f;
    quint8 m_status = powerOnStatus;
    Params m_params;
    EepromConst m_eeprom;
    EepromConst m_eepromStored;
    bool m_holding = false;
    double m_holdLeft = 0.0;
    double m_gateElapsed = 0.0;
    double m_gateExpected = 0.0;
    double m_counts = 0.0;
};

#endif // SIMSSPDMODULE_H
