#ifndef SIMSSPDMODEL_H
#define SIMSSPDMODEL_H

#include "simnanowire.h"

#include <QtGlobal>

class simRandom;

// The physics of an SSPD bias module: a current source biasing a nanowire detector,
// the bias voltage read back, the read-out chain of RF key, amplifier, comparator and
// counter, and the auto-reset. With the auto-reset on, a latched wire (voltage above
// the threshold) is recovered by dropping the current to zero for the time-out; each
// reset counts one alarm. It knows no command codes or bytes: simSspdModule puts it
// on the bus and keeps its time.
//
// Pulse heights are |I| x load x amplifier gain. The comparator counts pulses above
// its reference level; the pulse heights spread, and amplifier noise crosses a
// reference set too low.
class simSspdModel
{
public:
    enum StatusBit : quint8
    {
        shortEnableMask = 0x02,
        ampEnableMask = 0x04,
        rfKeyEnableMask = 0x08,
        cmpLatchEnableMask = 0x10,
        counterEnableMask = 0x20,
        autoResetEnableMask = 0x40,
    };

    // Switched on at power-on: the output shorted to protect the wire, the read-out
    // chain and the counter on, the auto-reset off.
    static constexpr quint8 powerOnStatus =
        shortEnableMask | ampEnableMask | rfKeyEnableMask | cmpLatchEnableMask | counterEnableMask;

    // The adjustable parameters, at their power-on values.
    struct Params
    {
        float cmpReferenceLevel = 0.2f;   // V
        float timeConst = 1.0f;           // s, the counter's gate
        float autoResetThreshold = 0.02f; // V
        float autoResetTimeOut = 0.5f;    // s
        quint32 autoResetAlarmsCounts = 0;
    };
    // The float parameters, one at a time.
    enum class Param
    {
        cmpReferenceLevel,
        timeConst,
        autoResetThreshold,
        autoResetTimeOut,
    };
    // Values outside are clamped to it.
    struct Range
    {
        float lo;
        float hi;
    };
    static Range range(Param param);

    static constexpr double maxCurrent = 100e-6;     // A, either sign: the source's range
    static constexpr double defaultPhotonRate = 1e4; // photons per second on the wire
    // A latched wire carries at least its retrapping current, a quarter of the critical
    // current: from 2 uA up that is 0.5 uA or more, enough current for its voltage to
    // tell the latch (the normal resistance against the leads' 50 ohm) above the noise.
    static constexpr double minCriticalCurrent = 2e-6; // A
    static constexpr double maxCriticalCurrent = 1e-3;
    static constexpr double maxPhotonRate = 1e9;

    static constexpr double loadResistance = 50.0;   // ohm, the amplifier's input
    static constexpr double amplifierGain = 1000.0;  // 60 dB
    static constexpr double pulseHeightSpread = 0.1; // relative, from pulse to pulse
    static constexpr double amplifierNoise = 0.02;   // V rms at the comparator
    static constexpr double noiseCrossingRate = 1e6; // 1/s: noise crossings of a zero level
    static constexpr double voltageReadNoise = 2e-6; // V rms of the bias voltage read-out

    explicit simSspdModel(const simNanowireParameters &wire = simNanowireParameters(),
                          double photonRate = defaultPhotonRate);

    float setpoint() const { return m_setpoint; }
    float outputCurrent() const { return m_holding ? 0.0f : m_setpoint; } // 0 while reset holds
    // Clamped to the source's range; false, and nothing changed, when not finite.
    bool setCurrent(double amps);
    double voltage() const; // at the bias terminals, without read-out noise
    float measuredVoltage(simRandom &random) const;
    double counts() const { return m_counts; } // of the last complete counter gate

    quint8 status() const { return m_status; }
    void setStatus(quint8 status);
    void setSwitch(StatusBit bit, bool on);

    const Params &params() const { return m_params; }
    // Every float clamped to its range; false, and nothing changed, unless all are finite.
    bool setParams(const Params &params);
    float param(Param param) const;
    bool setParam(Param param, float value); // false, nothing changed, when not finite
    quint32 alarmCount() const { return m_params.autoResetAlarmsCounts; }
    void setAlarmCount(quint32 count) { m_params.autoResetAlarmsCounts = count; }

    bool latched() const { return m_wire.latched(); }
    bool autoResetHolding() const { return m_holding; }
    void flash(); // see simNanowire::flash

    double criticalCurrent() const { return m_wire.criticalCurrent(); }
    void setCriticalCurrent(double amps); // clamped to the range above; not finite: ignored
    double photonRate() const { return m_photonRate; }
    void setPhotonRate(double perSecond); // clamped to 0..maxPhotonRate; not finite: ignored
    // Expected counts per second at the comparator for the present state.
    double countRate() const;

    // Moves the model on by seconds (> 0); the counter's gates draw their counts.
    void step(double seconds, simRandom &random);
    // Back to the power-on state, the wire and the light as they are.
    void initialize();
    // Safe for the wire: no bias, output shorted.
    void park();

private:
    double wireCurrent() const;
    void settle();
    void startGate();
    void triggerAutoReset();
    bool autoResetWouldRepeat() const;
    void count(double seconds, simRandom &random);
    void completeGate(simRandom &random);

    simNanowire m_wire;
    double m_photonRate = 0.0;
    float m_setpoint = 0.0f;
    quint8 m_status = powerOnStatus;
    Params m_params;
    bool m_holding = false;
    double m_holdLeft = 0.0;
    double m_gateElapsed = 0.0;
    double m_gateExpected = 0.0;
    double m_counts = 0.0;
};

#endif // SIMSSPDMODEL_H
