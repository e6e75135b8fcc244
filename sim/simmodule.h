#ifndef SIMMODULE_H
#define SIMMODULE_H

#include "simlereader.h"
#include "simlewriter.h"
#include "simrandom.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cmath>

class simClock;

// One module on the simulated unit's bus: the interface every kind implements. The
// common commands (0 to 12) are answered here; each kind answers its own codes from
// 16 up, over a model of its physics. The model is stepped by the simulated clock:
// every request and every public operation of a module first brings it up to the
// clock's time.
//
// Every request gets exactly one reply. What the module did not take (an unknown
// code, request data of the wrong length, a value it refuses) is acknowledged with
// empty data and changes nothing; the reason is kept as the last error, which code 4
// reports as one byte and then clears.
class simModule
{
public:
    enum class Kind
    {
        sspd,
        temperature
    };

    enum Error : quint8
    {
        noError = 0,
        wrongLength = 1,    // request data not of the length the code takes
        unknownCommand = 2, // no such code for this module kind
        valueRefused = 3,   // not a finite number, or a switch byte other than 0 or 1
        outOfRange = 4,     // a table chunk reaching past the last entry
    };

    enum CommonCommand : quint8
    {
        cmdInit = 0,
        cmdGoToPark = 1,
        cmdListeningOff = 2,
        cmdGetStatus = 3,
        cmdGetLastError = 4,
        cmdReadUdid = 5,
        cmdReadDeviceType = 6,
        cmdReadModificationVersion = 7,
        cmdReadHardwareVersion = 8,
        cmdReadFirmwareVersion = 9,
        cmdReadDescription = 10,
        cmdReboot = 11,
        cmdWriteEeprom = 12,
    };
    // Each kind's own codes start here.
    static constexpr quint8 firstModuleCommand = 16;

    // clock: not owned; it must outlive the module.
    simModule(quint8 address, const simClock *clock, quint64 seed);
    virtual ~simModule();
    simModule(const simModule &) = delete;
    simModule &operator=(const simModule &) = delete;

    quint8 address() const { return m_address; }
    virtual Kind kind() const = 0;
    // Model code as it appears in the device list ("KX7SDM0V1", ...).
    virtual QString modelCode() const = 0;
    virtual QString deviceType() const = 0;
    virtual QString description() const = 0;
    virtual QString modificationVersion() const { return QStringLiteral("M0V1"); }
    virtual QString hardwareVersion() const { return QStringLiteral("1.0"); }
    virtual QString firmwareVersion() const { return QStringLiteral("1.2"); }
    QByteArray udid() const { return m_udid; }
    void setUdid(const QByteArray &udid); // cut or zero-padded to 12 bytes

    // Answers one request: the reply's data, at most 255 bytes.
    QByteArray handleRequest(quint8 command, const QByteArray &data);

    quint8 lastError() const { return m_lastError; }
    int eepromWrites() const { return m_eepromWrites; }

    // Brings the model up to the clock's time.
    void sync();
    double time() const { return m_time; }

protected:
    // Handles a code from firstModuleCommand up; false when the kind has no such code.
    virtual bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) = 0;
    // Moves the model on by seconds (always > 0) of simulated time.
    virtual void step(double seconds) = 0;
    // Code 0: back to the power-on working state; calibration memory untouched.
    virtual void initialize() = 0;
    // Code 1: the module's safe state.
    virtual void park() = 0;
    // Code 11: as at power-on, with the calibration constants reloaded from memory.
    virtual void reboot() = 0;
    // Code 12: the calibration constants in use become the stored ones.
    virtual void saveEeprom() = 0;

    simRandom &random() { return m_random; }
    void setLastError(Error error) { m_lastError = error; }
    // True when data has the length; otherwise records a wrongLength error.
    bool expectLength(const QByteArray &data, int length);
    // A write of calibration constants: the floats are taken only when data has
    // their length and every one is finite; otherwise the error is recorded.
    template <std::size_t N> void writeFloats(const QByteArray &data, std::array<float, N> &target)
    {
        if (!expectLength(data, int(N * 4)))
            return;
        simLeReader in(data);
        std::array<float, N> values;
        for (float &value : values) {
            value = in.f32();
            if (!std::isfinite(value)) {
                setLastError(valueRefused);
                return;
            }
        }
        target = values;
    }
    // A read or a write of one calibration pair (two floats) of the constants.
    template <std::size_t N>
    void pairRequest(bool read, int pair, const QByteArray &data, std::array<float, N> &constants,
                     QByteArray *reply)
    {
        if (read) {
            *reply = simLeWriter().f32(constants[2 * pair]).f32(constants[2 * pair + 1]).data();
            return;
        }
        std::array<float, 2> values{constants[2 * pair], constants[2 * pair + 1]};
        writeFloats(data, values);
        constants[2 * pair] = values[0];
        constants[2 * pair + 1] = values[1];
    }

private:
    quint8 m_address;
    const simClock *m_clock;
    double m_time;
    simRandom m_random;
    QByteArray m_udid;
    quint8 m_lastError = noError;
    int m_eepromWrites = 0;
};

#endif // SIMMODULE_H
