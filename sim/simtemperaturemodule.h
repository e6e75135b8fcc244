#ifndef SIMTEMPERATUREMODULE_H
#define SIMTEMPERATUREMODULE_H

#include "simcryostat.h"
#include "simmodule.h"

#include <array>

// Temperature/pressure sensor module (model KX7TDM0V1) on a cryostat. The commutator
// connects the thermometer and the pressure sensor; while it is off every reading is
// 0. The thermometer is read with the sensor current (the temperature needs a
// current to be measured); the pressure sensor is a bridge whose outputs P and N sit
// at 2.5 V with a difference of 20 uV per mbar. The module keeps a 100-entry
// temperature table of (resistance in ohm, temperature in K) pairs, filled at
// power-on with its sensor's curve from 1.5 K to 300 K.
class simTemperatureModule : public simModule
{
public:
    enum Command : quint8
    {
        ReadData = 16,
        ReadTemperature = 17,
        ReadPressure = 18,
        ReadSensorCurrent = 19,
        WriteSensorCurrent = 20,
        ReadSensorVoltage = 21,
        ReadPressureVoltageP = 22,
        ReadPressureVoltageN = 23,
        ReadCommutator = 24,
        WriteCommutator = 25,
        ReadEepromConst = 26,
        WriteEepromConst = 27,
        ReadFirstCoeff = 28,
        WriteLastCoeff = 39,
        ReadTableChunk = 40,
        WriteTableChunk = 41,
    };

    static constexpr int tableEntries = 100;
    static constexpr double defaultSensorCurrent = 10e-6; // A
    static constexpr double maxSensorCurrent = 1e-3;

    using EepromConst = std::array<float, 12>; // six (gain, offset) pairs
    using TableEntry = std::array<float, 2>;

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

    simTemperatureModule(quint8 address, const simClock *clock, quint64 seed,
                         const simCryostatParameters &cryostat = simCryostatParameters());

    Kind kind() const override { return Kind::Temperature; }
    QString modelCode() const override { return QStringLiteral("KX7TDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7TD"); }
    QString description() const override
    {
        return QStringLiteral("Temperature and pressure sensor");
    }

    // Model state; every operation first brings the model up to the clock's time.
    bool commutatorOn();
    void setCommutatorOn(bool on);
    double sensorCurrent();
    void setSensorCurrent(double amps); // clamped to 0..1 mA; not finite: ignored
    double temperature();               // the cryostat's, without read-out noise
    double pressure();
    double baseTemperature();
    void setBaseTemperature(double kelvin);
    Reading read(); // one reading, with its noise
    EepromConst eepromConst();
    TableEntry tableEntry(int index); // zeros outside 0..99
    void setTableEntry(int index, const TableEntry &entry);

protected:
    bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) override;
    void step(double seconds) override;
    void initialize() override;
    void park() override;
    void reboot() override;
    void saveEeprom() override;

private:
    Reading reading();
    QByteArray readTable(const QByteArray &request);
    void writeTable(const QByteArray &request);

    simCryostat m_cryostat;
    bool m_commutatorOn = false;
    float m_sensorCurrent;
    EepromConst m_eeprom;
    EepromConst m_eepromStored;
    std::array<TableEntry, tableEntries> m_table;
};

#endif // SIMTEMPERATUREMODULE_H
