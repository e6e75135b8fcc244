#ifndef SIMTEMPERATUREMODULE_H
#define SIMTEMPERATUREMODULE_H

#include "simmodule.h"
#include "simtemperaturemodel.h"

#include <array>

// Temperature/pressure sensor module (model KX7TDM0V1) on the bus: its command codes
// and records over the physics of simTemperatureModel, its calibration constants and
// its 100-entry temperature table of (resistance in ohm, temperature in K) pairs,
// filled at power-on with its sensor's curve. Every public operation first brings the
// model up to the clock's time.
class simTemperatureModule : public simModule
{
public:
    enum Command : quint8
    {
        cmdReadData = 16,
        cmdReadTemperature = 17,
        cmdReadPressure = 18,
        cmdReadSensorCurrent = 19,
        cmdWriteSensorCurrent = 20,
        cmdReadSensorVoltage = 21,
        cmdReadPressureVoltageP = 22,
        cmdReadPressureVoltageN = 23,
        cmdReadCommutator = 24,
        cmdWriteCommutator = 25,
        cmdReadEepromConst = 26,
        cmdWriteEepromConst = 27,
        cmdReadSensorCurrentAdcCoeff = 28,
        cmdWriteSensorCurrentAdcCoeff = 29,
        cmdReadSensorCurrentDacCoeff = 30,
        cmdWriteSensorCurrentDacCoeff = 31,
        cmdReadSensorVoltageCoeff = 32,
        cmdWriteSensorVoltageCoeff = 33,
        cmdReadPressureVoltagePCoeff = 34,
        cmdWritePressureVoltagePCoeff = 35,
        cmdReadPressureVoltageNCoeff = 36,
        cmdWritePressureVoltageNCoeff = 37,
        cmdReadPressureCoeff = 38,
        cmdWritePressureCoeff = 39,
        cmdReadTableChunk = 40,
        cmdWriteTableChunk = 41,
    };

    static constexpr int tableEntries = 100;
    // The power-on table: the sensor's curve, log-spaced over this range.
    static constexpr double tableFirstKelvin = 1.5;
    static constexpr double tableLastKelvin = 300.0;

    using Reading = simTemperatureModel::Reading;
    using EepromConst = std::array<float, 12>; // six (gain, offset) pairs
    using TableEntry = std::array<float, 2>;

    simTemperatureModule(quint8 address, const simClock *clock, quint64 seed,
                         const simCryostatParameters &cryostat = simCryostatParameters());

    Kind kind() const override { return Kind::temperature; }
    QString modelCode() const override { return QStringLiteral("KX7TDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7TD"); }
    QString description() const override
    {
        return QStringLiteral("Temperature and pressure sensor");
    }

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
    QByteArray readTable(const QByteArray &request);
    void writeTable(const QByteArray &request);

    simTemperatureModel m_model;
    EepromConst m_eeprom;
    EepromConst m_eepromStored;
    std::array<TableEntry, tableEntries> m_table;
};

#endif // SIMTEMPERATUREMODULE_H
