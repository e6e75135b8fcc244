/*
 * Judges SSPD settings and readings without keeping state: ranges are compared as the module holds
 * the value, and the latch rule builds on the status-bit, resistance and threshold tests.
 */
#include "ckx7sdm0settings.h"

#include <cmath>

bool cKx7SdM0Setting::canBe(double value) const
{
    // NaN fails this comparison and infinity exceeds the bound, so neither passes.
    return std::fabs(value) <= double(std::numeric_limits<float>::max()) &&
           !(nonNegative && value < 0.0);
}

bool cKx7SdM0Setting::inRange(double value) const
{
    // The bounds are rounded like the value, so 100e-6 is not refused at its own edge.
    const double wire = held(value);
    return wire >= held(minimum) && wire <= held(maximum);
}

bool cKx7SdM0Settings::isOn(quint8 status, cKx7SdM0Driver::StatusBit bit)
{
    return (status & cKx7SdM0Driver::statusMask(bit)) != 0;
}

quint8 cKx7SdM0Settings::withComparator(quint8 status, bool on)
{
    return on ? quint8(status | comparatorMask) : quint8(status & ~comparatorMask);
}

bool cKx7SdM0Settings::aboveResetThreshold(float voltage, float threshold)
{
    return threshold > 0.0f && std::fabs(voltage) > threshold;
}

bool cKx7SdM0Settings::wireLatched(float current, float voltage)
{
    // Not finite: the comparisons are false, and nothing is told. In floats, so that
    // exactly latchResistance (1 mV at 1 uA) is not yet more than it.
    const float amps = std::fabs(current);
    return double(amps) >= latchCurrentFloor && std::fabs(voltage) > float(latchResistance) * amps;
}

bool cKx7SdM0Settings::latched(const KX7SDM0V1_Data_t &data, float threshold)
{
    // Unshorted at 10 uA, 20 mV exceeds the 10 mV that 1000 ohm gives: latched even with threshold
    // 0.
    return !isOn(data.status, cKx7SdM0Driver::shortEnableBit) &&
           (wireLatched(data.current, data.voltage) ||
            aboveResetThreshold(data.voltage, threshold));
}

bool cKx7SdM0Settings::latchUntold(const KX7SDM0V1_Data_t &data, float threshold)
{
    // A NaN makes its comparisons in latched() false, which alone would pass for an unlatched
    // wire.
    return std::isnan(data.voltage) || std::isnan(threshold);
}
