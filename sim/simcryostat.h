#ifndef SIMCRYOSTAT_H
#define SIMCRYOSTAT_H

class simRandom;

struct simCryostatParameters
{
    double baseTemperature = 2.5; // K
    double driftAmplitude = 0.01; // K rms of the slow wander around the base
    double driftTime = 600.0;     // s, how long the wander takes to forget
};

// A pumped helium-4 bath cryostat: the temperature wanders slowly around its base
// (an Ornstein-Uhlenbeck process, exact for any step length), the bath pressure
// follows the helium vapour-pressure curve, and the thermometer is a ruthenium-oxide
// resistor.
class simCryostat
{
public:
    static constexpr double minTemperature = 0.05; // K
    static constexpr double maxTemperature = 400.0;
    static constexpr double atmosphere = 1013.25; // mbar, the bath's pressure at most
    // The thermometer: R(T) = sensorR0 exp(sqrt(sensorT0 / T)), 1.1 kohm at room
    // temperature, 3.5 kohm at 2.5 K.
    static constexpr double sensorR0 = 1000.0; // ohm
    static constexpr double sensorT0 = 4.0;    // K

    explicit simCryostat(const simCryostatParameters &parameters = simCryostatParameters());

    const simCryostatParameters &parameters() const { return m_parameters; }
    // Clamped to the range above; values that are not finite are ignored.
    void setBaseTemperature(double kelvin);

    void step(double seconds, simRandom &random);
    double temperature() const; // K, never below minTemperature
    double pressure() const;    // mbar

    // The thermometer's resistance at a temperature, ohm.
    static double sensorResistance(double kelvin);
    // Helium-4 vapour pressure, mbar, capped at one atmosphere.
    static double vapourPressure(double kelvin);

private:
    simCryostatParameters m_parameters;
    double m_drift = 0.0;
};

#endif // SIMCRYOSTAT_H
