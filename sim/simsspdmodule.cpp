#include "simsspdmodule.h"

#include "simlereader.h"
#include "simlewriter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLoadResistance = 50.0;   // ohm, the amplifier's input
constexpr double kAmplifierGain = 1000.0;  // 60 dB
constexpr double kPulseHeightSpread = 0.1; // relative, from pulse to pulse
constexpr double kAmplifierNoise = 0.02;   // V rms at the comparator
constexpr double kNoiseCrossingRate = 1e6; // 1/s: noise crossings of a zero reference
constexpr double kVoltageReadNoise = 2e-6; // V rms of the bias voltage read-out

struct ParamRange
{
    float lo;
    float hi;
};

// cmpReferenceLevel, timeConst, autoResetThreshold, autoResetTimeOut, in record order.
// The time constants stay above a millisecond so the counter and the auto-reset
// always move on.
constexpr ParamRange kParamRanges[4] = {
    {-2.5f, 2.5f}, {0.001f, 100.0f}, {0.0f, 2.5f}, {0.001f, 60.0f}};

constexpr simSspdModule::EepromConst kDefaultEeprom = {1.0f, 0.0f, 1.0f, 0.0f,
                                                       1.0f, 0.0f, 1.0f, 0.0f};

float clampParam(int field, float value)
{
    return std::clamp(value, kParamRanges[field].lo, kParamRanges[field].hi);
}

float *paramField(simSspdModule::Params &params, int field)
{
    float *fields[4] = {&params.cmpReferenceLevel, &params.timeConst, &params.autoResetThreshold,
                        &params.autoResetTimeOut};
    return fields[field];
}

float clampCurrent(double amps)
{
    return float(std::clamp(amps, -simSspdModule::maxCurrent, simSspdModule::maxCurrent));
}

double normalTail(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

} // namespace

simSspdModule::simSspdModule(quint8 address, const simClock *clock, quint64 seed,
                             const simNanowireParameters &wire, double photonRate)
    : simModule(address, clock, seed), m_wire(wire), m_photonRate(0.0), m_eeprom(kDefaultEeprom),
      m_eepromStored(kDefaultEeprom)
{
    setPhotonRate(photonRate);
    settle();
}

double simSspdModule::currentSetpoint()
{
    sync();
    return m_setpoint;
}

void simSspdModule::setCurrentSetpoint(double amps)
{
    sync();
    if (!std::isfinite(amps))
        return;
    m_setpoint = clampCurrent(amps);
    settle();
}

double simSspdModule::appliedCurrent()
{
    sync();
    return m_holding ? 0.0 : m_setpoint;
}

double simSspdModule::voltage()
{
    sync();
    return (m_status & ShortEnable) ? 0.0 : m_wire.voltage();
}

double simSspdModule::counts()
{
    sync();
    return m_counts;
}

quint8 simSspdModule::status()
{
    sync();
    return m_status;
}

void simSspdModule::setStatus(quint8 status)
{
    sync();
    applyStatus(status);
}

void simSspdModule::setSwitch(StatusBit bit, bool on)
{
    sync();
    applyStatus(on ? (m_status | bit) : (m_status & ~bit));
}

simSspdModule::Params simSspdModule::params()
{
    sync();
    return m_params;
}

void simSspdModule::setParams(const Params &params)
{
    sync();
    Params p = params;
    for (int field = 0; field < 4; ++field) {
        if (!std::isfinite(*paramField(p, field)))
            return;
    }
    for (int field = 0; field < 4; ++field)
        writeParamField(field, *paramField(p, field));
    m_params.autoResetAlarmsCounts = params.autoResetAlarmsCounts;
}

quint32 simSspdModule::alarmCount()
{
    sync();
    return m_params.autoResetAlarmsCounts;
}

simSspdModule::EepromConst simSspdModule::eepromConst()
{
    sync();
    return m_eeprom;
}

bool simSspdModule::latched()
{
    sync();
    return m_wire.latched();
}

bool simSspdModule::autoResetHolding()
{
    sync();
    return m_holding;
}

void simSspdModule::flash()
{
    sync();
    m_wire.flash();
    settle();
}

double simSspdModule::criticalCurrent()
{
    return m_wire.criticalCurrent();
}

void simSspdModule::setCriticalCurrent(double amps)
{
    sync();
    // Below a tenth of a microampere the model leaves the range of real wires.
    if (std::isfinite(amps))
        m_wire.setCriticalCurrent(std::clamp(amps, 1e-7, 1e-3));
    settle();
}

double simSspdModule::photonRate()
{
    return m_photonRate;
}

void simSspdModule::setPhotonRate(double perSecond)
{
    sync();
    if (std::isfinite(perSecond))
        m_photonRate = std::clamp(perSecond, 0.0, 1e9);
}

double simSspdModule::countRate()
{
    sync();
    return rateNow();
}

bool simSspdModule::handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply)
{
    simLeReader in(data);
    simLeWriter out;
    switch (command) {
    case ReadData:
        *reply = dataRecord();
        return true;
    case ReadCurrent:
        *reply = out.f32(m_holding ? 0.0f : m_setpoint).data();
        return true;
    case WriteCurrent:
        if (expectLength(data, 4)) {
            const float amps = in.f32();
            if (!std::isfinite(amps)) {
                setLastError(ValueRefused);
            } else {
                m_setpoint = clampCurrent(amps);
                settle();
            }
        }
        return true;
    case ReadVoltage:
        *reply = out.f32(measuredVoltage()).data();
        return true;
    case ReadCounts:
        *reply = out.f32(float(m_counts)).data();
        return true;
    case ReadStatus:
        *reply = out.u8(m_status).data();
        return true;
    case WriteStatus:
        if (expectLength(data, 1))
            applyStatus(in.u8());
        return true;
    case ReadParams:
        *reply = paramsRecord();
        return true;
    case WriteParams:
        if (expectLength(data, 20)) {
            float values[4];
            bool finite = true;
            for (float &value : values) {
                value = in.f32();
                finite = finite && std::isfinite(value);
            }
            const quint32 alarms = in.u32();
            if (!finite) {
                setLastError(ValueRefused);
            } else {
                for (int field = 0; field < 4; ++field)
                    writeParamField(field, values[field]);
                m_params.autoResetAlarmsCounts = alarms;
            }
        }
        return true;
    case ReadAlarmCount:
        *reply = out.u32(m_params.autoResetAlarmsCounts).data();
        return true;
    case WriteAlarmCount:
        if (expectLength(data, 4))
            m_params.autoResetAlarmsCounts = in.u32();
        return true;
    case ReadEepromConst:
        *reply = eepromRecord();
        return true;
    case WriteEepromConst:
        writeFloats(data, m_eeprom);
        return true;
    default:
        break;
    }

    if (command >= SwitchShort && command <= SwitchAutoReset) {
        if (expectLength(data, 1)) {
            const quint8 value = in.u8();
            const quint8 bit = quint8(1u << (command - WriteStatus));
            if (value > 1)
                setLastError(ValueRefused);
            else
                applyStatus(value ? (m_status | bit) : (m_status & ~bit));
        }
        return true;
    }
    if (command >= ReadCmpReferenceLevel && command < ReadAlarmCount) {
        const int field = (command - ReadCmpReferenceLevel) / 2;
        if (command % 2 == 1) {
            *reply = out.f32(*paramField(m_params, field)).data();
        } else if (expectLength(data, 4)) {
            if (!writeParamField(field, in.f32()))
                setLastError(ValueRefused);
        }
        return true;
    }
    if (command >= ReadFirstCoeff && command <= WriteLastCoeff) {
        pairRequest(command % 2 == 1, (command - ReadFirstCoeff) / 2, data, m_eeprom, reply);
        return true;
    }
    return false;
}

QByteArray simSspdModule::dataRecord()
{
    return simLeWriter()
        .f32(m_holding ? 0.0f : m_setpoint)
        .f32(measuredVoltage())
        .f32(float(m_counts))
        .u8(m_status)
        .zeros(3)
        .data();
}

QByteArray simSspdModule::paramsRecord() const
{
    return simLeWriter()
        .f32(m_params.cmpReferenceLevel)
        .f32(m_params.timeConst)
        .f32(m_params.autoResetThreshold)
        .f32(m_params.autoResetTimeOut)
        .u32(m_params.autoResetAlarmsCounts)
        .data();
}

QByteArray simSspdModule::eepromRecord() const
{
    simLeWriter out;
    for (float value : m_eeprom)
        out.f32(value);
    return out.data();
}

float simSspdModule::measuredVoltage()
{
    if (m_status & ShortEnable)
        return 0.0f;
    return float(m_wire.voltage() + kVoltageReadNoise * random().normal());
}

bool simSspdModule::writeParamField(int field, float value)
{
    if (!std::isfinite(value))
        return false;
    const float clamped = clampParam(field, value);
    float *target = paramField(m_params, field);
    const bool gateChanged = field == 1 && clamped != *target;
    *target = clamped;
    if (gateChanged) {
        // A new gate length starts a new gate.
        m_gateElapsed = 0.0;
        m_gateExpected = 0.0;
    }
    if (field == 3 && m_holding)
        m_holdLeft = std::min(m_holdLeft, double(clamped));
    settle();
    return true;
}

bool simSspdModule::applyStatus(quint8 status)
{
    const quint8 before = m_status;
    m_status = status;
    if ((before & CounterEnable) && !(status & CounterEnable)) {
        // A stopped counter reads zero and starts a fresh gate when switched on again.
        m_counts = 0.0;
        m_gateElapsed = 0.0;
        m_gateExpected = 0.0;
    }
    if ((before & AutoResetEnable) && !(status & AutoResetEnable)) {
        m_holding = false;
        m_holdLeft = 0.0;
    }
    settle();
    return true;
}

double simSspdModule::wireCurrent() const
{
    if ((m_status & ShortEnable) || m_holding)
        return 0.0;
    return m_setpoint;
}

double simSspdModule::rateNow() const
{
    if (!(m_status & CounterEnable) || !(m_status & AmpEnable) || !(m_status & CmpLatchEnable))
        return 0.0;
    const double threshold = m_params.cmpReferenceLevel;
    const double noise =
        threshold <= 0.0 ? kNoiseCrossingRate
                         : kNoiseCrossingRate * std::exp(-threshold * threshold /
                                                         (2.0 * kAmplifierNoise * kAmplifierNoise));
    double pulses = 0.0;
    const double current = std::fabs(m_wire.current());
    if ((m_status & RfKeyEnable) && !m_wire.latched() && current > 0.0) {
        const double detected = m_wire.darkRate() + m_photonRate * m_wire.efficiency();
        const double height = current * kLoadResistance * kAmplifierGain;
        pulses = detected * normalTail((height - threshold) / (kPulseHeightSpread * height));
    }
    return pulses + noise;
}

void simSspdModule::settle()
{
    m_wire.setCurrent(wireCurrent());
    if (!m_holding && (m_status & AutoResetEnable) && m_wire.latched() &&
        std::fabs(m_wire.voltage()) > m_params.autoResetThreshold)
        triggerAutoReset();
}

void simSspdModule::triggerAutoReset()
{
    m_holding = true;
    m_holdLeft = m_params.autoResetTimeOut;
    ++m_params.autoResetAlarmsCounts;
    m_wire.setCurrent(0.0);
}

bool simSspdModule::autoResetWouldRepeat() const
{
    // Restoring the current latches the wire again and fires the next reset at once.
    if (!(m_status & AutoResetEnable) || (m_status & ShortEnable))
        return false;
    const double current = std::fabs(double(m_setpoint));
    const auto &wire = m_wire.parameters();
    return current > wire.criticalCurrent &&
           current * (wire.seriesResistance + wire.normalResistance) > m_params.autoResetThreshold;
}

void simSspdModule::step(double seconds)
{
    double left = seconds;
    while (left > 0.0) {
        settle();
        if (m_holding && left > m_holdLeft && autoResetWouldRepeat()) {
            // A wire biased above its critical current resets once per time-out; the
            // counter sees only amplifier noise meanwhile, so the whole span is one.
            const double timeOut = m_params.autoResetTimeOut;
            const double after = left - m_holdLeft;
            const double rest = std::fmod(after, timeOut);
            const double cycles = std::round((after - rest) / timeOut);
            count(left);
            m_params.autoResetAlarmsCounts += quint32(quint64(cycles + 1.0));
            m_holdLeft = timeOut - rest;
            return;
        }
        const double segment = m_holding ? std::min(left, m_holdLeft) : left;
        count(segment);
        left -= segment;
        if (m_holding) {
            m_holdLeft -= segment;
            if (m_holdLeft <= 0.0) {
                m_holding = false;
                m_holdLeft = 0.0;
            }
        }
    }
    settle();
}

void simSspdModule::count(double seconds)
{
    if (!(m_status & CounterEnable))
        return;
    const double rate = rateNow();
    const double gate = m_params.timeConst;
    while (seconds > 0.0) {
        const double toEnd = gate - m_gateElapsed;
        if (seconds < toEnd) {
            m_gateExpected += rate * seconds;
            m_gateElapsed += seconds;
            return;
        }
        m_gateExpected += rate * toEnd;
        completeGate();
        seconds -= toEnd;
        // Only the last of many whole gates is ever read.
        const double whole = std::floor(seconds / gate);
        if (whole >= 1.0) {
            m_gateExpected = rate * gate;
            completeGate();
            seconds = std::max(0.0, seconds - whole * gate);
        }
    }
}

void simSspdModule::completeGate()
{
    m_counts = double(random().poisson(m_gateExpected));
    m_gateExpected = 0.0;
    m_gateElapsed = 0.0;
}

void simSspdModule::initialize()
{
    m_setpoint = 0.0f;
    m_status = powerOnStatus;
    m_params = Params();
    m_holding = false;
    m_holdLeft = 0.0;
    m_counts = 0.0;
    m_gateElapsed = 0.0;
    m_gateExpected = 0.0;
    settle();
}

void simSspdModule::park()
{
    // Safe for the wire: no bias, output shorted.
    m_setpoint = 0.0f;
    m_status |= ShortEnable;
    m_holding = false;
    m_holdLeft = 0.0;
    settle();
}

void simSspdModule::reboot()
{
    initialize();
    m_eeprom = m_eepromStored;
}

void simSspdModule::saveEeprom()
{
    m_eepromStored = m_eeprom;
}
