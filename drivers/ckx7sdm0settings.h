#ifndef CKX7SDM0SETTINGS_H
#define CKX7SDM0SETTINGS_H

#include "drivers/ckx7sdm0driver.h"

#include <array>
#include <limits>

// One setting of the SSPD bias module: what it is on the module and what the module
// can take. The panel and cuctl both judge values by it, so a change here is a change
// everywhere; how they show it is cuSspdFacts'. The range is what the module holds
// (its current source, its comparator's and timers' reach): a value outside it is
// never sent. What a lab's detector may take, within it, is the lab's to say
// (cKx7SdM0Limits).
struct cKx7SdM0Setting
{
    enum class Record
    {
        data,  // KX7SDM0V1_Data_t: read with every poll
        params // KX7SDM0V1_Param_t: read when a page opens
    };

    const char *name; // the record field's name
    const char *unit; // of the module's value: "A", "V", "s", or "" for a count
    // A time or a count: a negative value is none.
    bool nonNegative;
    // The module's range, in its unit.
    double minimum;
    double maximum;
    Record record;
    // The float cell that reads and writes it; null for the alarm count, an integer.
    cuWritableDeviceParam<float> *(cKx7SdM0Driver::*cell)() const;

    // Whether value can be one of this setting at all: a finite float, and not a
    // negative time.
    bool canBe(double value) const;
    // Whether the module holds value: within its range, compared as the float the module
    // holds for a float setting.
    bool inRange(double value) const;
    // value as the module holds it: a float setting's as that float.
    double held(double value) const { return cell ? double(float(value)) : value; }
};

// The table of the SSPD module's settings, and the two rules about its status byte that
// the panel and cuctl share.
class cKx7SdM0Settings
{
public:
    enum Id
    {
        current,
        cmpReferenceLevel,
        timeConst,
        autoResetThreshold,
        autoResetTimeOut,
        autoResetAlarmsCounts,
        count
    };

    // The module clamps a value outside its range to it: the current source gives
    // ±100 µA, the comparator ±2.5 V, the threshold 0 to 2.5 V, the counter's gate
    // 1 ms to 100 s, the auto-reset's time-out 1 ms to 60 s.
    static constexpr double maxCurrent = 100e-6; // A, either sign
    using Table = std::array<cKx7SdM0Setting, count>;
    static constexpr Table table = {{
        {"current", "A", false, -maxCurrent, maxCurrent, cKx7SdM0Setting::Record::data,
         &cKx7SdM0Driver::current},
        {"cmpReferenceLevel", "V", false, -2.5, 2.5, cKx7SdM0Setting::Record::params,
         &cKx7SdM0Driver::cmpReferenceLevel},
        {"timeConst", "s", true, 1e-3, 100.0, cKx7SdM0Setting::Record::params,
         &cKx7SdM0Driver::timeConst},
        {"autoResetThreshold", "V", false, 0.0, 2.5, cKx7SdM0Setting::Record::params,
         &cKx7SdM0Driver::autoResetThreshold},
        {"autoResetTimeOut", "s", true, 1e-3, 60.0, cKx7SdM0Setting::Record::params,
         &cKx7SdM0Driver::autoResetTimeOut},
        {"autoResetAlarmsCounts", "", true, 0.0, double(std::numeric_limits<qint32>::max()),
         cKx7SdM0Setting::Record::params, nullptr},
    }};

    static constexpr const cKx7SdM0Setting &setting(Id id) { return table[id]; }

    // Whether the switch of a status bit is on.
    static bool isOn(quint8 status, cKx7SdM0Driver::StatusBit bit);

    // The comparator is switched with the RF key and the counter, all three together,
    // through the whole status byte; the other bits stay as they are.
    static constexpr quint8 comparatorMask =
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::rfKeyEnableBit) |
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::cmpLatchEnableBit) |
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::counterEnableBit);
    static quint8 withComparator(quint8 status, bool on);
    // Every switch of the status byte (bits 0 and 7 are the module's own).
    static constexpr quint8 switchMask =
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::shortEnableBit) |
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::ampEnableBit) | comparatorMask |
        cKx7SdM0Driver::statusMask(cKx7SdM0Driver::autoResetEnableBit);

    // The bias voltage is above the auto-reset threshold, the level at which the
    // module's own auto-reset takes the wire for latched. A threshold of 0 or less (or
    // one that is not a number) is no criterion.
    static bool aboveResetThreshold(float voltage, float threshold);

    // The wire itself tells a latch, whatever the settings: superconducting, it shows
    // only its leads and bias network (tens of ohms); latched, the normal-state
    // resistance of its hotspot (kilo-ohms). A wire is taken for latched when its
    // voltage is more than latchResistance times its current, compared as the floats
    // the module sends.
    static constexpr double latchResistance = 1000.0; // ohm
    // Below this current the voltage's noise could make any ratio: nothing is told.
    static constexpr double latchCurrentFloor = 0.5e-6; // A
    static bool wireLatched(float current, float voltage);

    // The latch rule of the panel, cuctl and the measurement engine alike: with the
    // output not shorted, the wire is latched when it shows its normal resistance
    // (wireLatched) or its voltage is above the module's auto-reset threshold (the level
    // the lab set for a latch, and the module's own criterion). The first tells a latch
    // below a raised threshold or at a small critical current; the second one where the
    // lab's wire shows less than latchResistance latched.
    static bool latched(const KX7SDM0V1_Data_t &data, float threshold);
    // Whether a reading cannot be judged by that rule at all: its voltage, or the
    // threshold, is not a number.
    static bool latchUntold(const KX7SDM0V1_Data_t &data, float threshold);
};

#endif // CKX7SDM0SETTINGS_H
