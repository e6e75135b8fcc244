#ifndef SIMTEMPERATUREMODEL_H
#define SIMTEMPERATUREMODEL_H

#include "simcryostat.h"

class simRandom;

// The physics of a temperature/pressure sensor module on a cryostat. The commutator
// connects the thermometer and the pressure sensor; while it is off every reading is
// 0. The thermometer is read with the sensor current (the temperature needs a
// current to be measured); the pressure sensor is a bridge whose outputs P and N sit
// at a common voltage, apart by a voltage proportional to the pressure. It knows no
// command codes or bytes: simTemperatureModule puts it on the bus and keeps its time.
class simTemperatureModel
{
public:
    static constexpr double defaultSensorCurrent = 10e-6; // A
    static constexpr double maxSensorCurrent = 1e-3;
    static constexpr double temperatureReadNoise = 0.001; // K rms
    static constexpr double pressureReadNoise = 0.002;    // relative
    static constexpr double sensorVoltageNoise = 1e-6;    // V rms
    static constexpr double bridgeCommonMode = 2.5;       // V
    static constexpr double bridgeSensitivity = 20e-6;    // V per mbar
    static constexpr double bridgeNoise = 1e-6;           // V rms per output
    // Below this the current source is off and the thermometer cannot be read.
    static constexpr double minReadableCurrent = 1e-9;

    // The readings as the module reports them.
    struct Reading
    {
        float temperature = 0; // K
        float pressure = 0;    // mbar
        float sensorCurrent = 0;
        float sensorVoltage = 0;
        float pressureVoltageP = 0;
        float pressureVoltageN = 0;
        bool commutatorOn = false;
    };

    explicit simTemperatureModel(const simCryostatParameters &cryostat = simCryostatParameters());

    bool commutatorOn() const { return m_commutatorOn; }
    void setCommutatorOn(bool on) { m_commutatorOn = on; }
    float sensorCurrent() const { return m_sensorCurrent; }
    // Clamped to 0..maxSensorCurrent; false, and nothing changed, when not finite.
    bool setSensorCurrent(double amps);
    const simCryostat &cryostat() const { return m_cryostat; }
    void setBaseTemperature(double kelvin) { m_cryostat.setBaseTemperature(kelvin); }

    // One reading, with its noise.
    Reading read(simRandom &random) const;

    void step(double seconds, simRandom &random);
    // Power-on: commutator off, the default sensor current.
    void initialize();
    // Safe: commutator off.
    void park();

private:
    simCryostat m_cryostat;
    bool m_commutatorOn = false;
    float m_sensorCurrent;
};

#endif // SIMTEMPERATUREMODEL_H
