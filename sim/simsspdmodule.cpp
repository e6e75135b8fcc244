/*
 * Turns bus commands and direct calls into operations on one simSspdModel. The public methods that
 * depend on time call sync() first, so the time already passed is simulated with the old state
 * before a change or a reading. handleModuleRequest() answers single codes in a switch, then looks
 * up the switch, parameter and calibration codes in tables. The calibration constants live here in
 * two copies: requests work on m_eeprom, saveEeprom() copies it to m_eepromStored and reboot()
 * copies it back.
 */
#include "simsspdmodule.h"

#include "simlereader.h"
#include "simlewriter.h"

static_assert(simSspdModule::cmdReadData == simModule::firstModuleCommand,
              "the kind's codes start at 16");

namespace {

using Param = simSspdModel::Param;

// Gain 1 and offset 0 for each pair. The constants are stored and reported; the readings and
// settings handled in this class are not scaled by them.
constexpr simSspdModule::EepromConst defaultEeprom = {1.0f, 0.0f, 1.0f, 0.0f,
                                                      1.0f, 0.0f, 1.0f, 0.0f};

// The parameters record as on the wire: four floats, then the alarm count.
constexpr int paramsRecordSize = 20;

// Each switch code turns one bit of the status byte on (1) or off (0).
struct SwitchCode
{
    quint8 code;
    simSspdModel::StatusBit bit;
};
const SwitchCode switchCodes[] = {
    {simSspdModule::cmdSwitchShort, simSspdModel::shortEnableMask},
    {simSspdModule::cmdSwitchAmp, simSspdModel::ampEnableMask},
    {simSspdModule::cmdSwitchRfKey, simSspdModel::rfKeyEnableMask},
    {simSspdModule::cmdSwitchCmpLatch, simSspdModel::cmpLatchEnableMask},
    {simSspdModule::cmdSwitchCounter, simSspdModel::counterEnableMask},
    {simSspdModule::cmdSwitchAutoReset, simSspdModel::autoResetEnableMask},
};

// The parameters with a read and a write code of their own.
struct ParamCode
{
    quint8 read;
    quint8 write;
    Param param;
};
const ParamCode paramCodes[] = {
    {simSspdModule::cmdReadCmpReferenceLevel, simSspdModule::cmdWriteCmpReferenceLevel,
     Param::cmpReferenceLevel},
    {simSspdModule::cmdReadTimeConst, simSspdModule::cmdWriteTimeConst, Param::timeConst},
    {simSspdModule::cmdReadAutoResetThreshold, simSspdModule::cmdWriteAutoResetThreshold,
     Param::autoResetThreshold},
    {simSspdModule::cmdReadAutoResetTimeOut, simSspdModule::cmdWriteAutoResetTimeOut,
     Param::autoResetTimeOut},
};

// The calibration pairs with codes of their own, by their place in the constants.
struct PairCode
{
    quint8 read;
    quint8 write;
    int pair;
};
const PairCode pairCodes[] = {
    {simSspdModule::cmdReadCurrentAdcCoeff, simSspdModule::cmdWriteCurrentAdcCoeff, 0},
    {simSspdModule::cmdReadVoltageAdcCoeff, simSspdModule::cmdWriteVoltageAdcCoeff, 1},
    {simSspdModule::cmdReadCurrentDacCoeff, simSspdModule::cmdWriteCurrentDacCoeff, 2},
    {simSspdModule::cmdReadCmpReferenceCoeff, simSspdModule::cmdWriteCmpReferenceCoeff, 3},
};

// Four floats and a quint32 make the 20 bytes of paramsRecordSize; paramsFrom() must read the
// fields in this same order.
QByteArray paramsRecord(const simSspdModel::Params &params)
{
    return simLeWriter()
        .f32(params.cmpReferenceLevel)
        .f32(params.timeConst)
        .f32(params.autoResetThreshold)
        .f32(params.autoResetTimeOut)
        .u32(params.autoResetAlarmsCounts)
        .data();
}

simSspdModel::Params paramsFrom(simLeReader &in)
{
    simSspdModel::Params params;
    params.cmpReferenceLevel = in.f32();
    params.timeConst = in.f32();
    params.autoResetThreshold = in.f32();
    params.autoResetTimeOut = in.f32();
    params.autoResetAlarmsCounts = in.u32();
    return params;
}

} // namespace

// The model's member defaults are already the power-on state, so no initialize() is needed here.
// Both copies of the constants start equal, so a reboot() before the first save brings back the
// defaults.
simSspdModule::simSspdModule(quint8 address, const simClock *clock, quint64 seed,
                             const simNanowireParameters &wire, double photonRate)
    : simModule(address, clock, seed), m_model(wire, photonRate), m_eeprom(defaultEeprom),
      m_eepromStored(defaultEeprom)
{
}

double simSspdModule::currentSetpoint()
{
    sync();
    return m_model.setpoint();
}

// Without sync() first, the time since the last step would be counted at the new current. A value
// that is not finite is dropped silently, while the bus command sets valueRefused for it.
void simSspdModule::setCurrentSetpoint(double amps)
{
    sync();
    m_model.setCurrent(amps);
}

// A shorted output does not make this zero: it still gives the setpoint.
double simSspdModule::appliedCurrent()
{
    sync();
    return m_model.outputCurrent();
}

double simSspdModule::voltage()
{
    sync();
    return m_model.voltage();
}

double simSspdModule::counts()
{
    sync();
    return m_model.counts();
}

quint8 simSspdModule::status()
{
    sync();
    return m_model.status();
}

void simSspdModule::setStatus(quint8 status)
{
    sync();
    m_model.setStatus(status);
}

void simSspdModule::setSwitch(StatusBit bit, bool on)
{
    sync();
    m_model.setSwitch(bit, on);
}

simSspdModule::Params simSspdModule::params()
{
    sync();
    return m_model.params();
}

void simSspdModule::setParams(const Params &params)
{
    sync();
    m_model.setParams(params);
}

// sync() can raise the count, since resets fire within the model's step.
quint32 simSspdModule::alarmCount()
{
    sync();
    return m_model.alarmCount();
}

simSspdModule::EepromConst simSspdModule::eepromConst()
{
    sync();
    return m_eeprom;
}

bool simSspdModule::latched()
{
    sync();
    return m_model.latched();
}

bool simSspdModule::autoResetHolding()
{
    sync();
    return m_model.autoResetHolding();
}

void simSspdModule::flash()
{
    sync();
    m_model.flash();
}

double simSspdModule::criticalCurrent()
{
    return m_model.criticalCurrent();
}

void simSspdModule::setCriticalCurrent(double amps)
{
    sync();
    m_model.setCriticalCurrent(amps);
}

double simSspdModule::photonRate()
{
    return m_model.photonRate();
}

void simSspdModule::setPhotonRate(double perSecond)
{
    sync();
    m_model.setPhotonRate(perSecond);
}

double simSspdModule::countRate()
{
    sync();
    return m_model.countRate();
}

// True means the code is known, even if its length or value was refused; false is for codes found
// in neither the switch nor the tables. The write codes in the switch leave reply alone.
bool simSspdModule::handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply)
{
    simLeReader in(data);
    simLeWriter out;
    switch (command) {
    case cmdReadData:
        *reply = dataRecord();
        return true;
    case cmdReadCurrent:
        *reply = out.f32(m_model.outputCurrent()).data();
        return true;
    case cmdWriteCurrent:
        // The length check comes first and short-circuits, so a wrong length neither reads the
        // data nor sets valueRefused here. Currents beyond the range are clamped and accepted: 1 A
        // becomes 100 uA.
        if (expectLength(data, 4) && !m_model.setCurrent(in.f32()))
            setLastError(valueRefused);
        return true;
    case cmdReadVoltage:
        *reply = out.f32(m_model.measuredVoltage(random())).data();
        return true;
    // A float holds whole counts exactly up to 16,777,216; larger ones may be rounded.
    case cmdReadCounts:
        *reply = out.f32(float(m_model.counts())).data();
        return true;
    case cmdReadStatus:
        *reply = out.u8(m_model.status()).data();
        return true;
    case cmdWriteStatus:
        // The whole byte is stored, so bits without a switch also read back as written.
        if (expectLength(data, 1))
            m_model.setStatus(in.u8());
        return true;
    case cmdReadParams:
        *reply = paramsRecord(m_model.params());
        return true;
    case cmdWriteParams:
        if (expectLength(data, paramsRecordSize) && !m_model.setParams(paramsFrom(in)))
            setLastError(valueRefused);
        return true;
    case cmdReadAlarmCount:
        *reply = out.u32(m_model.alarmCount()).data();
        return true;
    case cmdWriteAlarmCount:
        if (expectLength(data, 4))
            m_model.setAlarmCount(in.u32());
        return true;
    case cmdReadEepromConst:
        *reply = eepromRecord();
        return true;
    case cmdWriteEepromConst:
        // Changes the working copy; saveEeprom() is needed for the values to outlast a reboot().
        writeFloats(data, m_eeprom);
        return true;
    default:
        break;
    }

    for (const SwitchCode &s : switchCodes) {
        if (command != s.code)
            continue;
        if (expectLength(data, 1)) {
            const quint8 value = in.u8();
            // Only 0 and 1 are accepted; 2 sets valueRefused and leaves the switch as it was.
            if (value > 1)
                setLastError(valueRefused);
            else
                m_model.setSwitch(s.bit, value == 1);
        }
        return true;
    }
    for (const ParamCode &p : paramCodes) {
        if (command == p.read) {
            *reply = out.f32(m_model.param(p.param)).data();
            return true;
        }
        if (command == p.write) {
            if (expectLength(data, 4) && !m_model.setParam(p.param, in.f32()))
                setLastError(valueRefused);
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

// Three floats, the status byte and three zeros make 16 bytes. Each call draws fresh voltage noise
// unless the output is shorted, so two records taken at the same time can differ.
QByteArray simSspdModule::dataRecord()
{
    return simLeWriter()
        .f32(m_model.outputCurrent())
        .f32(m_model.measuredVoltage(random()))
        .f32(float(m_model.counts()))
        .u8(m_model.status())
        .zeros(3)
        .data();
}

QByteArray simSspdModule::eepromRecord() const
{
    simLeWriter out;
    for (float value : m_eeprom)
        out.f32(value);
    return out.data();
}

// Gate counts draw from the same generator as the read-out noise, so extra voltage reads change
// the later counts for a given seed.
void simSspdModule::step(double seconds)
{
    m_model.step(seconds, random());
}

void simSspdModule::initialize()
{
    m_model.initialize();
}

void simSspdModule::park()
{
    m_model.park();
}

// initialize() does not touch the calibration constants, so they are restored separately; changes
// not saved before are lost.
void simSspdModule::reboot()
{
    initialize();
    m_eeprom = m_eepromStored;
}

void simSspdModule::saveEeprom()
{
    m_eepromStored = m_eeprom;
}
