/*
 * Turns the cryostat's true state into noisy sensor readings. step() moves only the cryostat on;
 * read() samples it without changing it, and the commutator and the sensor current decide which
 * values are filled in.
 */
#include "simtemperaturemodel.h"

#include "simrandom.h"

#include <algorithm>
#include <cmath>

simTemperatureModel::simTemperatureModel(const simCryostatParameters &cryostat)
    : m_cryostat(cryostat), m_sensorCurrent(float(defaultSensorCurrent))
{
}

bool simTemperatureModel::setSensorCurrent(double amps)
{
    if (!std::isfinite(amps))
        return false;
    m_sensorCurrent = float(std::clamp(amps, 0.0, maxSensorCurrent));
    return true;
}

simTemperatureModel::Reading simTemperatureModel::read(simRandom &random) const
{
    Reading r;
    r.sensorCurrent = m_sensorCurrent;
    r.commutatorOn = m_commutatorOn;
    // Leaves the other readings at 0 and draws no random numbers.
    if (!m_commutatorOn)
        return r;
    if (m_sensorCurrent >= minReadableCurrent) {
        const double kelvin = m_cryostat.temperature();
        // A reading of exactly zero means "not connected", so a connected sensor never gives it.
        r.temperature = float(std::max(0.001, kelvin + temperatureReadNoise * random.normal()));
        // Uses the true temperature, so its noise is independent of the reported one.
        r.sensorVoltage = float(m_sensorCurrent * simCryostat::sensorResistance(kelvin) +
                                sensorVoltageNoise * random.normal());
    }
    const double mbar = m_cryostat.pressure() * (1.0 + pressureReadNoise * random.normal());
    r.pressure = float(std::max(0.0, mbar));
    // Taken from the same noisy pressure as reported, but before the clamp: 1000 mbar gives 20 mV,
    // so P is 2.51 V and N 2.49 V.
    const double difference = bridgeSensitivity * mbar;
    r.pressureVoltageP = float(bridgeCommonMode + difference / 2 + bridgeNoise * random.normal());
    r.pressureVoltageN = float(bridgeCommonMode - difference / 2 + bridgeNoise * random.normal());
    return r;
}

void simTemperatureModel::step(double seconds, simRandom &random)
{
    m_cryostat.step(seconds, random);
}

// The cryostat keeps its temperature and pressure.
void simTemperatureModel::initialize()
{
    m_commutatorOn = false;
    m_sensorCurrent = float(defaultSensorCurrent);
}

void simTemperatureModel::park()
{
    m_commutatorOn = false;
}
