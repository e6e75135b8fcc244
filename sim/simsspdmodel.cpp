/*
 * Carries the detector's bias, latch, auto-reset and pulse counting through time. Changes that can
 * affect the wire end in settle(), which puts the effective current on m_wire and starts a reset
 * when the wire has latched above the threshold. step() splits its span where a reset hold ends
 * and hands the pieces to count(), which splits them again at gate ends and draws a Poisson count
 * there. A piece is counted at one constant rate, so a caller must step up to the present before
 * changing the state.
 */
#include "simsspdmodel.h"

#include "simrandom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct ParamRow
{
    simSspdModel::Param param;
    float simSspdModel::Params::*field;
    simSspdModel::Range range;
};

// The time constants stay above a millisecond so the counter and the auto-reset
// always move on.
constexpr ParamRow paramTable[] = {
    {simSspdModel::Param::cmpReferenceLevel,
     &simSspdModel::Params::cmpReferenceLevel,
     {-2.5f, 2.5f}},
    {simSspdModel::Param::timeConst, &simSspdModel::Params::timeConst, {0.001f, 100.0f}},
    {simSspdModel::Param::autoResetThreshold,
     &simSspdModel::Params::autoResetThreshold,
     {0.0f, 2.5f}},
    {simSspdModel::Param::autoResetTimeOut,
     &simSspdModel::Params::autoResetTimeOut,
     {0.001f, 60.0f}},
};

const ParamRow &row(simSspdModel::Param param)
{
    const auto *found = std::find_if(std::begin(paramTable), std::end(paramTable),
                                     [param](const ParamRow &r) { return r.param == param; });
    return *found; // every Param has its row
}

// Probability that a standard normal value lies below x: 0.5 at x = 0, about 0.84 at x = 1.
double normalTail(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

} // namespace

simSspdModel::Range simSspdModel::range(Param param)
{
    return row(param).range;
}

simSspdModel::simSspdModel(const simNanowireParameters &wire, double photonRate) : m_wire(wire)
{
    setPhotonRate(photonRate);
    settle();
}

bool simSspdModel::setCurrent(double amps)
{
    if (!std::isfinite(amps))
        return false;
    m_setpoint = float(std::clamp(amps, -maxCurrent, maxCurrent));
    settle();
    return true;
}

double simSspdModel::voltage() const
{
    return (m_status & shortEnableMask) ? 0.0 : m_wire.voltage();
}

float simSspdModel::measuredVoltage(simRandom &random) const
{
    // Returns before the draw, so a shorted output takes nothing from the random sequence.
    if (m_status & shortEnableMask)
        return 0.0f;
    return float(m_wire.voltage() + voltageReadNoise * random.normal());
}

void simSspdModel::setStatus(quint8 status)
{
    const quint8 before = m_status;
    m_status = status;
    if ((before & counterEnableMask) && !(status & counterEnableMask)) {
        // A stopped counter reads zero and starts a fresh gate when switched on again.
        m_counts = 0.0;
        startGate();
    }
    if ((before & autoResetEnableMask) && !(status & autoResetEnableMask)) {
        m_holding = false;
        m_holdLeft = 0.0;
    }
    settle();
}

void simSspdModel::setSwitch(StatusBit bit, bool on)
{
    setStatus(on ? (m_status | bit) : (m_status & ~bit));
}

bool simSspdModel::setParams(const Params &params)
{
    for (const ParamRow &r : paramTable) {
        if (!std::isfinite(params.*r.field))
            return false;
    }
    for (const ParamRow &r : paramTable)
        setParam(r.param, params.*r.field);
    // Written last, so it replaces an alarm counted by a reset that the writes above trigger.
    m_params.autoResetAlarmsCounts = params.autoResetAlarmsCounts;
    return true;
}

float simSspdModel::param(Param param) const
{
    return m_params.*row(param).field;
}

bool simSspdModel::setParam(Param param, float value)
{
    if (!std::isfinite(value))
        return false;
    const ParamRow &r = row(param);
    const float clamped = std::clamp(value, r.range.lo, r.range.hi);
    float &target = m_params.*r.field;
    // Compared after clamping and before target is overwritten: writing 200 when the gate is
    // already 100 s keeps the running gate.
    const bool gateChanged = param == Param::timeConst && clamped != target;
    target = clamped;
    if (gateChanged)
        startGate(); // a new gate length starts a new gate
    // A shorter time-out cuts a running hold short; a longer one applies from the next reset.
    if (param == Param::autoResetTimeOut && m_holding)
        m_holdLeft = std::min(m_holdLeft, double(clamped));
    settle();
    return true;
}

void simSspdModel::flash()
{
    m_wire.flash();
    settle();
}

void simSspdModel::setCriticalCurrent(double amps)
{
    if (std::isfinite(amps))
        m_wire.setCriticalCurrent(std::clamp(amps, minCriticalCurrent, maxCriticalCurrent));
    settle();
}

void simSspdModel::setPhotonRate(double perSecond)
{
    if (std::isfinite(perSecond))
        m_photonRate = std::clamp(perSecond, 0.0, maxPhotonRate);
}

double simSspdModel::countRate() const
{
    if (!(m_status & counterEnableMask) || !(m_status & ampEnableMask) ||
        !(m_status & cmpLatchEnableMask))
        return 0.0;
    const double threshold = m_params.cmpReferenceLevel;
    // At the power-on level of 0.2 V the exponent is -50, so noise is negligible; at 0.04 V it is
    // -2, about 135,000 crossings per second. A level at or below zero gets the full rate.
    const double noise =
        threshold <= 0.0 ? noiseCrossingRate
                         : noiseCrossingRate * std::exp(-threshold * threshold /
                                                        (2.0 * amplifierNoise * amplifierNoise));
    double pulses = 0.0;
    const double current = std::fabs(m_wire.current());
    if ((m_status & rfKeyEnableMask) && !m_wire.latched() && current > 0.0) {
        const double detected = m_wire.darkRate() + m_photonRate * m_wire.efficiency();
        const double height = current * loadResistance * amplifierGain;
        // 10 uA gives a height of 0.5 V with a spread of 0.05 V, six spreads above a 0.2 V level,
        // so nearly every pulse passes. When height and level are equal, half pass.
        pulses = detected * normalTail((height - threshold) / (pulseHeightSpread * height));
    }
    return pulses + noise;
}

double simSspdModel::wireCurrent() const
{
    if ((m_status & shortEnableMask) || m_holding)
        return 0.0;
    return m_setpoint;
}

// During a hold wireCurrent() is zero and no second reset can start, so repeated calls add no
// alarms.
void simSspdModel::settle()
{
    m_wire.setCurrent(wireCurrent());
    if (!m_holding && (m_status & autoResetEnableMask) && m_wire.latched() &&
        std::fabs(m_wire.voltage()) > m_params.autoResetThreshold)
        triggerAutoReset();
}

void simSspdModel::startGate()
{
    m_gateElapsed = 0.0;
    m_gateExpected = 0.0;
}

void simSspdModel::triggerAutoReset()
{
    m_holding = true;
    m_holdLeft = m_params.autoResetTimeOut;
    ++m_params.autoResetAlarmsCounts;
    m_wire.setCurrent(0.0);
}

bool simSspdModel::autoResetWouldRepeat() const
{
    // Restoring the current latches the wire again and fires the next reset at once.
    if (!(m_status & autoResetEnableMask) || (m_status & shortEnableMask))
        return false;
    const double current = std::fabs(double(m_setpoint));
    const auto &wire = m_wire.parameters();
    return current > wire.criticalCurrent &&
           current * (wire.seriesResistance + wire.normalResistance) > m_params.autoResetThreshold;
}

void simSspdModel::step(double seconds, simRandom &random)
{
    double left = seconds;
    while (left > 0.0) {
        settle();
        if (m_holding && left > m_holdLeft && autoResetWouldRepeat()) {
            // A wire biased above its critical current resets once per time-out; the
            // counter sees only amplifier noise meanwhile, so the whole span is one.
            const double timeOut = m_params.autoResetTimeOut;
            // With 0.2 s of hold left, a 0.5 s time-out and 1.9 s to go, after is 1.7, rest 0.2
            // and cycles 3, so four resets are added and the new hold has 0.3 s left.
            const double after = left - m_holdLeft;
            const double rest = std::fmod(after, timeOut);
            const double cycles = std::round((after - rest) / timeOut);
            count(left, random);
            // Going through quint64 makes a large number of cycles wrap as the counter itself
            // does; converting a double beyond the range of quint32 directly is undefined.
            m_params.autoResetAlarmsCounts += quint32(quint64(cycles + 1.0));
            m_holdLeft = timeOut - rest;
            return;
        }
        const double segment = m_holding ? std::min(left, m_holdLeft) : left;
        count(segment, random);
        left -= segment;
        if (m_holding) {
            m_holdLeft -= segment;
            if (m_holdLeft <= 0.0) {
                m_holding = false;
                m_holdLeft = 0.0;
            }
        }
    }
    // Puts the setpoint back on the wire when the hold ended exactly with the span.
    settle();
}

void simSspdModel::count(double seconds, simRandom &random)
{
    if (!(m_status & counterEnableMask))
        return;
    const double rate = countRate();
    const double gate = m_params.timeConst;
    while (seconds > 0.0) {
        const double toEnd = gate - m_gateElapsed;
        if (seconds < toEnd) {
            // Expected counts add up over pieces with different rates, so a gate with half its
            // time at 1000/s and half at 0 draws from half the full mean.
            m_gateExpected += rate * seconds;
            m_gateElapsed += seconds;
            return;
        }
        m_gateExpected += rate * toEnd;
        completeGate(random);
        seconds -= toEnd;
        // Only the last of many whole gates is ever read.
        const double whole = std::floor(seconds / gate);
        // With a 1 s gate and 3.2 s left, three gates are drawn as one and 0.2 s goes into the
        // next.
        if (whole >= 1.0) {
            m_gateExpected = rate * gate;
            completeGate(random);
            seconds = std::max(0.0, seconds - whole * gate);
        }
    }
}

void simSspdModel::completeGate(simRandom &random)
{
    m_counts = double(random.poisson(m_gateExpected));
    startGate();
}

// The short in powerOnStatus keeps the wire unbiased in settle(). The alarm count goes back to 0
// with the other parameters.
void simSspdModel::initialize()
{
    m_setpoint = 0.0f;
    m_status = powerOnStatus;
    m_params = Params();
    m_holding = false;
    m_holdLeft = 0.0;
    m_counts = 0.0;
    startGate();
    settle();
}

// Parameters, alarm count, last count and the other switches stay. Biasing the wire again needs
// both a new setpoint and the short switched off.
void simSspdModel::park()
{
    m_setpoint = 0.0f;
    m_status |= shortEnableMask;
    m_holding = false;
    m_holdLeft = 0.0;
    settle();
}
