/*
 * Models a wire with memory: setCurrent() and flash() update the latch, and the voltage and rate
 * methods compute from it and the stored current. Between the retrapping and critical currents the
 * latch keeps its state, so results depend on the order of calls.
 */
#include "simnanowire.h"

#include <cmath>

namespace {
// The current of an ideal bias source below which the wire is taken as unbiased.
constexpr double unbiasedCurrent = 1e-12;
} // namespace

simNanowire::simNanowire(const simNanowireParameters &parameters) : m_parameters(parameters) {}

void simNanowire::setCriticalCurrent(double amps)
{
    if (amps > 0.0 && std::isfinite(amps)) {
        m_parameters.criticalCurrent = amps;
        // Both thresholds have moved, so the current is applied again: at 15 uA, lowering the
        // critical current from 20 to 10 uA latches the wire.
        setCurrent(m_current);
    }
}

double simNanowire::retrappingCurrent() const
{
    return m_parameters.criticalCurrent * m_parameters.retrappingFraction;
}

void simNanowire::setCurrent(double amps)
{
    m_current = std::isfinite(amps) ? amps : 0.0;
    const double magnitude = std::fabs(m_current);
    if (magnitude > m_parameters.criticalCurrent)
        m_latched = true;
    else if (magnitude < retrappingCurrent())
        m_latched = false;
}

void simNanowire::flash()
{
    // The second test matters when the retrapping current is zero, where the first holds even
    // without current.
    if (std::fabs(m_current) >= retrappingCurrent() && std::fabs(m_current) > unbiasedCurrent)
        m_latched = true;
}

double simNanowire::voltage() const
{
    return m_latched ? latchedVoltage() : m_current * m_parameters.seriesResistance;
}

double simNanowire::latchedVoltage() const
{
    return m_current * (m_parameters.seriesResistance + m_parameters.normalResistance);
}

double simNanowire::efficiency() const
{
    if (m_latched || std::fabs(m_current) <= unbiasedCurrent)
        return 0.0;
    // At 16 of 20 uA, x is 0.8 and z is 0, giving half of 0.8, or 0.4.
    const double x = std::fabs(m_current) / m_parameters.criticalCurrent;
    const double z = (x - m_parameters.efficiencyMidpoint) / m_parameters.efficiencyWidth;
    return m_parameters.maxEfficiency / (1.0 + std::exp(-z));
}

double simNanowire::darkRate() const
{
    if (m_latched || std::fabs(m_current) <= unbiasedCurrent)
        return 0.0;
    // Not latched means at most the critical current, so the exponent stays <= 0.
    const double x = std::fabs(m_current) / m_parameters.criticalCurrent;
    // At 20 uA this gives 1 + 1000 per second; at 16 uA the exponent is -5, giving about 7.7.
    return m_parameters.darkRateBackground +
           m_parameters.darkRateAtCritical * std::exp((x - 1.0) / m_parameters.darkRateSlope);
}
