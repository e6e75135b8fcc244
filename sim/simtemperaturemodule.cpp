#include "simtemperaturemodule.h"

#include "simlereader.h"
#include "simlewriter.h"

#include <algorithm>
#include <cmath>

static_assert(simTemperatureModule::ReadData == simModule::firstModuleCommand,
              "the kind's codes start at 16");

namespace {

using Reading = simTemperatureModel::Reading;

constexpr simTemperatureModule::EepromConst kDefaultEeprom = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                                              1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

// A table chunk request starts with its first entry and its number of entries, one
// byte each; a write's entries follow, two floats each.
constexpr int kChunkHeaderSize = 2;
constexpr int kEntrySize = 8;
// Largest chunk that fits one frame: 2 + 31 x 8 = 250 bytes.
constexpr int kMaxChunkEntries = 31;

struct chunkHeader
{
    int first;
    int count;
};

chunkHeader chunkFrom(simLeReader &in)
{
    const int first = in.u8();
    return {first, in.u8()};
}

// The readings with a read code of their own.
struct readingCode
{
    quint8 code;
    float Reading::*field;
};
const readingCode kReadingCodes[] = {
    {simTemperatureModule::ReadTemperature, &Reading::temperature},
    {simTemperatureModule::ReadPressure, &Reading::pressure},
    {simTemperatureModule::ReadSensorVoltage, &Reading::sensorVoltage},
    {simTemperatureModule::ReadPressureVoltageP, &Reading::pressureVoltageP},
    {simTemperatureModule::ReadPressureVoltageN, &Reading::pressureVoltageN},
};

// The calibration pairs with codes of their own, by their place in the constants.
struct pairCode
{
    quint8 read;
    quint8 write;
    int pair;
};
const pairCode kPairCodes[] = {
    {simTemperatureModule::ReadSensorCurrentAdcCoeff,
     simTemperatureModule::WriteSensorCurrentAdcCoeff, 0},
    {simTemperatureModule::ReadSensorCurrentDacCoeff,
     simTemperatureModule::WriteSensorCurrentDacCoeff, 1},
    {simTemperatureModule::ReadSensorVoltageCoeff, simTemperatureModule::WriteSensorVoltageCoeff,
     2},
    {simTemperatureModule::ReadPressureVoltagePCoeff,
     simTemperatureModule::WritePressureVoltagePCoeff, 3},
    {simTemperatureModule::ReadPressureVoltageNCoeff,
     simTemperatureModule::WritePressureVoltageNCoeff, 4},
    {simTemperatureModule::ReadPressureCoeff, simTemperatureModule::WritePressureCoeff, 5},
};

QByteArray dataRecord(const Reading &r)
{
    return simLeWriter()
        .f32(r.temperature)
        .f32(r.pressure)
        .f32(r.sensorCurrent)
        .f32(r.sensorVoltage)
        .f32(r.pressureVoltageP)
        .f32(r.pressureVoltageN)
        .u8(r.commutatorOn ? 1 : 0)
        .zeros(3)
        .data();
}

} // namespace

simTemperatureModule::simTemperatureModule(quint8 address, const simClock *clock, quint64 seed,
                                           const simCryostatParameters &cryostat)
    : simModule(address, clock, seed), m_model(cryostat), m_eeprom(kDefaultEeprom),
      m_eepromStored(kDefaultEeprom)
{
    for (int i = 0; i < tableEntries; ++i) {
        const double kelvin = tableFirstKelvin * std::pow(tableLastKelvin / tableFirstKelvin,
                                                          double(i) / (tableEntries - 1));
        m_table[i] = {float(simCryostat::sensorResistance(kelvin)), float(kelvin)};
    }
}

bool simTemperatureModule::commutatorOn()
{
    sync();
    return m_model.commutatorOn();
}

void simTemperatureModule::setCommutatorOn(bool on)
{
    sync();
    m_model.setCommutatorOn(on);
}

double simTemperatureModule::sensorCurrent()
{
    sync();
    return m_model.sensorCurrent();
}

void simTemperatureModule::setSensorCurrent(double amps)
{
    sync();
    m_model.setSensorCurrent(amps);
}

double simTemperatureModule::temperature()
{
    sync();
    return m_model.cryostat().temperature();
}

double simTemperatureModule::pressure()
{
    sync();
    return m_model.cryostat().pressure();
}

double simTemperatureModule::baseTemperature()
{
    return m_model.cryostat().parameters().baseTemperature;
}

void simTemperatureModule::setBaseTemperature(double kelvin)
{
    sync();
    m_model.setBaseTemperature(kelvin);
}

simTemperatureModule::Reading simTemperatureModule::read()
{
    sync();
    return m_model.read(random());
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

bool simTemperatureModule::handleModuleRequest(quint8 command, const QByteArray &data,
                                               QByteArray *reply)
{
    simLeReader in(data);
    simLeWriter out;
    switch (command) {
    case ReadData:
        *reply = dataRecord(m_model.read(random()));
        return true;
    case ReadSensorCurrent:
        *reply = out.f32(m_model.sensorCurrent()).data();
        return true;
    case WriteSensorCurrent:
        if (expectLength(data, 4) && !m_model.setSensorCurrent(in.f32()))
            setLastError(ValueRefused);
        return true;
    case ReadCommutator:
        *reply = out.u8(m_model.commutatorOn() ? 1 : 0).data();
        return true;
    case WriteCommutator:
        if (expectLength(data, 1)) {
            const quint8 value = in.u8();
            if (value > 1)
                setLastError(ValueRefused);
            else
                m_model.setCommutatorOn(value == 1);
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
    for (const readingCode &r : kReadingCodes) {
        if (command == r.code) {
            *reply = out.f32(m_model.read(random()).*r.field).data();
            return true;
        }
    }
    for (const pairCode &p : kPairCodes) {
        if (command == p.read || command == p.write) {
            pairRequest(command == p.read, p.pair, data, m_eeprom, reply);
            return true;
        }
    }
    return false;
}

QByteArray simTemperatureModule::readTable(const QByteArray &request)
{
    // A refused chunk is answered with no entries, which no reader takes for a chunk.
    if (!expectLength(request, kChunkHeaderSize))
        return QByteArray();
    simLeReader in(request);
    const chunkHeader chunk = chunkFrom(in);
    if (chunk.count > kMaxChunkEntries || chunk.first + chunk.count > tableEntries) {
        setLastError(OutOfRange);
        return QByteArray();
    }
    simLeWriter out;
    for (int i = chunk.first; i < chunk.first + chunk.count; ++i)
        out.f32(m_table[i][0]).f32(m_table[i][1]);
    return out.data();
}

void simTemperatureModule::writeTable(const QByteArray &request)
{
    if (request.size() < kChunkHeaderSize) {
        setLastError(WrongLength);
        return;
    }
    simLeReader in(request);
    const chunkHeader chunk = chunkFrom(in);
    if (request.size() != kChunkHeaderSize + chunk.count * kEntrySize) {
        setLastError(WrongLength);
        return;
    }
    if (chunk.count > kMaxChunkEntries || chunk.first + chunk.count > tableEntries) {
        setLastError(OutOfRange);
        return;
    }
    std::array<TableEntry, kMaxChunkEntries> entries;
    for (int i = 0; i < chunk.count; ++i) {
        entries[i] = {in.f32(), in.f32()};
        if (!std::isfinite(entries[i][0]) || !std::isfinite(entries[i][1])) {
            setLastError(ValueRefused);
            return;
        }
    }
    std::copy(entries.begin(), entries.begin() + chunk.count, m_table.begin() + chunk.first);
}

void simTemperatureModule::step(double seconds)
{
    m_model.step(seconds, random());
}

void simTemperatureModule::initialize()
{
    m_model.initialize();
}

void simTemperatureModule::park()
{
    m_model.park();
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
