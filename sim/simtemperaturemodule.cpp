#include "simtemperaturemodule.h"

#include "simlereader.h"
#include "simlewriter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTemperatureReadNoise = 0.001; // K rms
constexpr double kPressureReadNoise = 0.002;    // relative
constexpr double kSensorVoltageNoise = 1e-6;    // V rms
constexpr double kBridgeCommonMode = 2.5;       // V
constexpr double kBridgeSensitivity = 20e-6;    // V per mbar
constexpr double kBridgeNoise = 1e-6;           // V rms per output
// Below this the current source is off and the thermometer cannot be read.
constexpr double kMinReadableCurrent = 1e-9;

constexpr simTemperatureModule::EepromConst kDefaultEeprom = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                                              1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

// Largest chunk that fits one frame: 2 + 31 x 8 = 250 bytes.
constexpr int kMaxChunkEntries = 31;
constexpr int kEntrySize = 8;

} // namespace

simTemperatureModule::simTemperatureModule(quint8 address, const simClock *clock, quint64 seed,
                                           const simCryostatParameters &cryostat)
    : simModule(address, clock, seed), m_cryostat(cryostat),
      m_sensorCurrent(float(defaultSensorCurrent)), m_eeprom(kDefaultEeprom),
      m_eepromStored(kDefaultEeprom)
{
    // The sensor's curve, log-spaced from 1.5 K to 300 K.
    for (int i = 0; i < tableEntries; ++i) {
        const double kelvin = 1.5 * std::pow(200.0, double(i) / (tableEntries - 1));
        m_table[i] = {float(simCryostat::sensorResistance(kelvin)), float(kelvin)};
    }
}

bool simTemperatureModule::commutatorOn()
{
    sync();
    return m_commutatorOn;
}

void simTemperatureModule::setCommutatorOn(bool on)
{
    sync();
    m_commutatorOn = on;
}

double simTemperatureModule::sensorCurrent()
{
    sync();
    return m_sensorCurrent;
}

void simTemperatureModule::setSensorCurrent(double amps)
{
    sync();
    if (std::isfinite(amps))
        m_sensorCurrent = float(std::clamp(amps, 0.0, maxSensorCurrent));
}

double simTemperatureModule::temperature()
{
    sync();
    return m_cryostat.temperature();
}

double simTemperatureModule::pressure()
{
    sync();
    return m_cryostat.pressure();
}

double simTemperatureModule::baseTemperature()
{
    return m_cryostat.parameters().baseTemperature;
}

void simTemperatureModule::setBaseTemperature(double kelvin)
{
    sync();
    m_cryostat.setBaseTemperature(kelvin);
}

simTemperatureModule::Reading simTemperatureModule::read()
{
    sync();
    return reading();
}

simTemperatureModule::EepromConst simTemperatureModule::eepromConst()
{
    sync();
    return m_eeprom;
}

simTemperatureModule::TableEntry simTemperatureModule::tableEntry(int index)
{
    if (index < 0 || index >= tableEntries)
        return {0.0f, 0.0f};
    return m_table[index];
}

void simTemperatureModule::setTableEntry(int index, const TableEntry &entry)
{
    if (index >= 0 && index < tableEntries && std::isfinite(entry[0]) && std::isfinite(entry[1]))
        m_table[index] = entry;
}

simTemperatureModule::Reading simTemperatureModule::reading()
{
    Reading r;
    r.sensorCurrent = m_sensorCurrent;
    r.commutatorOn = m_commutatorOn;
    if (!m_commutatorOn)
        return r;
    if (m_sensorCurrent >= kMinReadableCurrent) {
        const double kelvin = m_cryostat.temperature();
        // A reading of exactly zero means "not connected", so a connected sensor never gives it.
        r.temperature = float(std::max(0.001, kelvin + kTemperatureReadNoise * random().normal()));
        r.sensorVoltage = float(m_sensorCurrent * simCryostat::sensorResistance(kelvin) +
                                kSensorVoltageNoise * random().normal());
    }
    const double mbar = m_cryostat.pressure() * (1.0 + kPressureReadNoise * random().normal());
    r.pressure = float(std::max(0.0, mbar));
    const double difference = kBridgeSensitivity * mbar;
    r.pressureVoltageP =
        float(kBridgeCommonMode + difference / 2 + kBridgeNoise * random().normal());
    r.pressureVoltageN =
        float(kBridgeCommonMode - difference / 2 + kBridgeNoise * random().normal());
    return r;
}

bool simTemperatureModule::handleModuleRequest(quint8 command, const QByteArray &data,
                                               QByteArray *reply)
{
    simLeReader in(data);
    simLeWriter out;
    switch (command) {
    case ReadData: {
        const Reading r = reading();
        *reply = out.f32(r.temperature)
                     .f32(r.pressure)
                     .f32(r.sensorCurrent)
                     .f32(r.sensorVoltage)
                     .f32(r.pressureVoltageP)
                     .f32(r.pressureVoltageN)
                     .u8(r.commutatorOn ? 1 : 0)
                     .zeros(3)
                     .data();
        return true;
    }
    case ReadTemperature:
        *reply = out.f32(reading().temperature).data();
        return true;
    case ReadPressure:
        *reply = out.f32(reading().pressure).data();
        return true;
    case ReadSensorCurrent:
        *reply = out.f32(m_sensorCurrent).data();
        return true;
    case WriteSensorCurrent:
        if (expectLength(data, 4)) {
            const float amps = in.f32();
            if (std::isfinite(amps))
                m_sensorCurrent = std::clamp(amps, 0.0f, float(maxSensorCurrent));
            else
                setLastError(ValueRefused);
        }
        return true;
    case ReadSensorVoltage:
        *reply = out.f32(reading().sensorVoltage).data();
        return true;
    case ReadPressureVoltageP:
        *reply = out.f32(reading().pressureVoltageP).data();
        return true;
    case ReadPressureVoltageN:
        *reply = out.f32(reading().pressureVoltageN).data();
        return true;
    case ReadCommutator:
        *reply = out.u8(m_commutatorOn ? 1 : 0).data();
        return true;
    case WriteCommutator:
        if (expectLength(data, 1)) {
            const quint8 value = in.u8();
            if (value > 1)
                setLastError(ValueRefused);
            else
                m_commutatorOn = value == 1;
        }
        return true;
    case ReadEepromConst:
        for (float value : m_eeprom)
            out.f32(value);
        *reply = out.data();
        return true;
    case WriteEepromConst:
        writeFloats(data, m_eeprom);
        return true;
    case ReadTableChunk:
        *reply = readTable(data);
        return true;
    case WriteTableChunk:
        writeTable(data);
        return true;
    default:
        break;
    }
    if (command >= ReadFirstCoeff && command <= WriteLastCoeff) {
        pairRequest(command % 2 == 0, (command - ReadFirstCoeff) / 2, data, m_eeprom, reply);
        return true;
    }
    return false;
}

QByteArray simTemperatureModule::readTable(const QByteArray &request)
{
    // A refused chunk is answered with no entries, which no reader takes for a chunk.
    if (!expectLength(request, 2))
        return QByteArray();
    const int first = quint8(request.at(0));
    const int count = quint8(request.at(1));
    if (count > kMaxChunkEntries || first + count > tableEntries) {
        setLastError(OutOfRange);
        return QByteArray();
    }
    simLeWriter out;
    for (int i = first; i < first + count; ++i)
        out.f32(m_table[i][0]).f32(m_table[i][1]);
    return out.data();
}

void simTemperatureModule::writeTable(const QByteArray &request)
{
    if (request.size() < 2) {
        setLastError(WrongLength);
        return;
    }
    const int first = quint8(request.at(0));
    const int count = quint8(request.at(1));
    if (request.size() != 2 + count * kEntrySize) {
        setLastError(WrongLength);
        return;
    }
    if (count > kMaxChunkEntries || first + count > tableEntries) {
        setLastError(OutOfRange);
        return;
    }
    simLeReader in(request);
    in.bytes(2);
    std::array<TableEntry, kMaxChunkEntries> entries;
    for (int i = 0; i < count; ++i) {
        entries[i] = {in.f32(), in.f32()};
        if (!std::isfinite(entries[i][0]) || !std::isfinite(entries[i][1])) {
            setLastError(ValueRefused);
            return;
        }
    }
    std::copy(entries.begin(), entries.begin() + count, m_table.begin() + first);
}

void simTemperatureModule::step(double seconds)
{
    m_cryostat.step(seconds, random());
}

void simTemperatureModule::initialize()
{
    m_commutatorOn = false;
    m_sensorCurrent = float(defaultSensorCurrent);
}

void simTemperatureModule::park()
{
    m_commutatorOn = false;
}

void simTemperatureModule::reboot()
{
    initialize();
    m_eeprom = m_eepromStored;
}

void simTemperatureModule::saveEeprom()
{
    m_eepromStored = m_eeprom;
}
