/*
 * Turns command codes into calls on the physics model and its answers into reply bytes. A request
 * goes through the switch of handleModuleRequest, then through two lookup tables, one for readings
 * and one for calibration pairs; a code found in none of them is handed back as unknown. Readings
 * take their noise from a random number drawn per request, from the same source as the steps of
 * the model. The calibration constants exist twice, as a working copy that requests change and a
 * stored copy: saveEeprom() copies the one to the other and reboot() copies it back. Public
 * operations on the model's changing state call sync() before they touch it.
 */
#include "simtemperaturemodule.h"

#include "simlereader.h"
#include "simlewriter.h"

#include <algorithm>
#include <cmath>

static_assert(simTemperatureModule::cmdReadData == simModule::firstModuleCommand,
              "the kind's codes start at 16");

namespace {

using Reading = simTemperatureModel::Reading;

// Gain 1 and offset 0 in each of the six pairs. Both copies of the constants start from this, so a
// reboot before the first save gives it back.
constexpr simTemperatureModule::EepromConst defaultEeprom = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                                             1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

// A table chunk request starts with its first entry and its number of entries, one
// byte each; a write's entries follow, two floats each.
constexpr int chunkHeaderSize = 2;
constexpr int entrySize = 8;
// Largest chunk that fits one frame: 2 + 31 x 8 = 250 bytes.
constexpr int maxChunkEntries = 31;

struct ChunkHeader
{
    int first;
    int count;
};

// Takes two bytes off the reader, which then stands at the first entry of a write. Each value is 0
// to 255, so first + count is at most 510 and the range checks of the callers cannot overflow.
ChunkHeader chunkFrom(simLeReader &in)
{
    const int first = in.u8();
    return {first, in.u8()};
}

// The readings with a read code of their own.
struct ReadingCode
{
    quint8 code;
    // The member to pick out of a whole reading, so that one loop serves these codes.
    float Reading::*field;
};
// The sensor current and the commutator are not listed: the switch answers them straight from the
// model, with no random number drawn.
const ReadingCode readingCodes[] = {
    {simTemperatureModule::cmdReadTemperature, &Reading::temperature},
    {simTemperatureModule::cmdReadPressure, &Reading::pressure},
    {simTemperatureModule::cmdReadSensorVoltage, &Reading::sensorVoltage},
    {simTemperatureModule::cmdReadPressureVoltageP, &Reading::pressureVoltageP},
    {simTemperatureModule::cmdReadPressureVoltageN, &Reading::pressureVoltageN},
};

// The calibration pairs with codes of their own, by their place in the constants.
struct PairCode
{
    quint8 read;
    quint8 write;
    int pair;
};
const PairCode pairCodes[] = {
    {simTemperatureModule::cmdReadSensorCurrentAdcCoeff,
     simTemperatureModule::cmdWriteSensorCurrentAdcCoeff, 0},
    {simTemperatureModule::cmdReadSensorCurrentDacCoeff,
     simTemperatureModule::cmdWriteSensorCurrentDacCoeff, 1},
    {simTemperatureModule::cmdReadSensorVoltageCoeff,
     simTemperatureModule::cmdWriteSensorVoltageCoeff, 2},
    {simTemperatureModule::cmdReadPressureVoltagePCoeff,
     simTemperatureModule::cmdWritePressureVoltagePCoeff, 3},
    {simTemperatureModule::cmdReadPressureVoltageNCoeff,
     simTemperatureModule::cmdWritePressureVoltageNCoeff, 4},
    {simTemperatureModule::cmdReadPressureCoeff, simTemperatureModule::cmdWritePressureCoeff, 5},
};

// Six floats, one flag byte and three zero bytes make 6 x 4 + 1 + 3 = 28 bytes. A client finds the
// values by their position, so the order is part of the protocol.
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
    : simModule(address, clock, seed), m_model(cryostat), m_eeprom(defaultEeprom),
      m_eepromStored(defaultEeprom)
{
    // Each entry lies a constant factor above the one before: 300 / 1.5 = 200, and the 99th root
    // of 200 is about 1.055. Entry 0 gives 1.5 K and entry 99 gives 300 K. Without the cast to
    // double the exponent would be an integer division, 0 for every entry but the last.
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

// The time up to now is stepped with the old switch position before the new one applies. The
// setters of the sensor current and the base temperature keep the same order for the same reason.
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

// The model's verdict on the value is dropped here, whereas the write request reports a refusal as
// an error.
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

// An index out of range or a value that is not finite leaves the table as it was, with no error
// set; writeTable() reports both.
void simTemperatureModule::setTableEntry(int index, const TableEntry &entry)
{
    if (index >= 0 && index < tableEntries && std::isfinite(entry[0]) && std::isfinite(entry[1]))
        m_table[index] = entry;
}

// True means that the code belongs to this module, even if the request was refused: a refusal
// shows in the last error, not in the result. False leaves the code to the caller.
bool simTemperatureModule::handleModuleRequest(quint8 command, const QByteArray &data,
                                               QByteArray *reply)
{
    simLeReader in(data);
    simLeWriter out;
    switch (command) {
    case cmdReadData:
        *reply = dataRecord(m_model.read(random()));
        return true;
    case cmdReadSensorCurrent:
        *reply = out.f32(m_model.sensorCurrent()).data();
        return true;
    case cmdWriteSensorCurrent:
        // The length is checked first, so a payload of another size is never read as a float.
        if (expectLength(data, 4) && !m_model.setSensorCurrent(in.f32()))
            setLastError(valueRefused);
        return true;
    case cmdReadCommutator:
        *reply = out.u8(m_model.commutatorOn() ? 1 : 0).data();
        return true;
    case cmdWriteCommutator:
        if (expectLength(data, 1)) {
            const quint8 value = in.u8();
            // Only 0 and 1 are taken; a 2 is refused rather than read as on.
            if (value > 1)
                setLastError(valueRefused);
            else
                m_model.setCommutatorOn(value == 1);
        }
        return true;
    case cmdReadEepromConst:
        for (float value : m_eeprom)
            out.f32(value);
        *reply = out.data();
        return true;
    case cmdWriteEepromConst:
        // Changes the working copy only, so the new constants are lost at a reboot unless
        // saveEeprom() runs first.
        writeFloats(data, m_eeprom);
        return true;
    case cmdReadTableChunk:
        *reply = readTable(data);
        return true;
    case cmdWriteTableChunk:
        writeTable(data);
        return true;
    default:
        break;
    }
    // A fresh reading is drawn for each code, so temperature and pressure asked for one after the
    // other do not share their noise as they do in the data record.
    for (const ReadingCode &r : readingCodes) {
        if (command == r.code) {
            *reply = out.f32(m_model.read(random()).*r.field).data();
            return true;
        }
    }
    for (const PairCode &p : pairCodes) {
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
    if (!expectLength(request, chunkHeaderSize))
        return QByteArray();
    simLeReader in(request);
    const ChunkHeader chunk = chunkFrom(in);
    // First entry 90 with 10 entries ends at 100 and passes; with 11 it is refused. A count of 0
    // passes too and gives an empty reply, but sets no error. Reading the whole table takes four
    // chunks: 31 + 31 + 31 + 7.
    if (chunk.count > maxChunkEntries || chunk.first + chunk.count > tableEntries) {
        setLastError(outOfRange);
        return QByteArray();
    }
    simLeWriter out;
    for (int i = chunk.first; i < chunk.first + chunk.count; ++i)
        out.f32(m_table[i][0]).f32(m_table[i][1]);
    return out.data();
}

void simTemperatureModule::writeTable(const QByteArray &request)
{
    if (request.size() < chunkHeaderSize) {
        setLastError(wrongLength);
        return;
    }
    simLeReader in(request);
    const ChunkHeader chunk = chunkFrom(in);
    // The length expected depends on the count in the header: 3 entries need 2 + 3 x 8 = 26 bytes.
    // A count of 40 with its full 322 bytes passes here and fails the range check instead.
    if (request.size() != chunkHeaderSize + chunk.count * entrySize) {
        setLastError(wrongLength);
        return;
    }
    if (chunk.count > maxChunkEntries || chunk.first + chunk.count > tableEntries) {
        setLastError(outOfRange);
        return;
    }
    // Entries are gathered here and copied at the end, so a bad value in the last one leaves the
    // table unchanged. The range check above must come first, as it keeps the count within this
    // array.
    std::array<TableEntry, maxChunkEntries> entries;
    for (int i = 0; i < chunk.count; ++i) {
        // A braced list is evaluated from left to right, so the resistance is read before the
        // temperature.
        entries[i] = {in.f32(), in.f32()};
        if (!std::isfinite(entries[i][0]) || !std::isfinite(entries[i][1])) {
            setLastError(valueRefused);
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
