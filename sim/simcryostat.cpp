#include "simcryostat.h"

#include "simrandom.h"

#include <algorithm>
#include <cmath>

namespace {

// ln p = A - B / T through the bath at 4.2 K (1013 mbar) and pumped to 2.5 K (about
// 100 mbar); good to some ten percent over the liquid's range, enough for a display.
constexpr double vapourA = 10.29;
constexpr double vapourB = 14.14;

} // namespace

simCryostat::simCryostat(const simCryostatParameters &parameters) : m_parameters(parameters)
{
    setBaseTemperature(parameters.baseTemperature);
}

void simCryostat::setBaseTemperature(double kelvin)
{
    if (std::isfinite(kelvin))
        m_parameters.baseTemperature = std::clamp(kelvin, minTemperature, maxTemperature);
}

void simCryostat::step(double seconds, simRandom &random)
{
    const double decay = std::exp(-seconds / m_parameters.driftTime);
    const double spread = m_parameters.driftAmplitude * std::sqrt(1.0 - decay * decay);
    m_drift = m_drift * decay + spread * random.normal();
}

double simCryostat::temperature() const
{
    return std::max(minTemperature, m_parameters.baseTemperature + m_drift);
}

double simCryostat::pressure() const
{
    return vapourPressure(temperature());
}

double simCryostat::sensorResistance(double kelvin)
{
    return sensorR0 * std::exp(std::sqrt(sensorT0 / std::max(kelvin, minTemperature)));
}

double simCryostat::vapourPressure(double kelvin)
{
    const double t = std::max(kelvin, minTemperature);
    return std::min(atmosphere, std::exp(vapourA - vapourB / t));
}
