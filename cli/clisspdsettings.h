#ifndef CLISSPDSETTINGS_H
#define CLISSPDSETTINGS_H

#include "cliquantity.h"

#include "drivers/ckx7sdm0settings.h"
#include "readings/cusspdfacts.h"

#include <limits>

// What "cuctl sspd ADDR set NAME VALUE" and "switch NAME on|off" can change, with what
// cuctl refuses before anything is sent: a negative time or count, and what lies
// outside the module's range or the lab's limits for the module (cKx7SdM0Limits).
// Names, words and text output are the setting's fact (cuSspdFacts).
struct cliSspdSetting
{
    const char *name;    // on the command line and in text output
    const char *jsonKey; // in --json output
    cliDimension dimension;
    cKx7SdM0Settings::Id id;
    cliRange range; // SI units
    // How text output shows it: value x scale with decimals, then the unit.
    double displayScale;
    int decimals;
    const char *displayUnit;
    const char *description;
    // The float cell; null for the alarm count, the one integer cell.
    cuWritableDeviceParam<float> *(cKx7SdM0Driver::*cell)() const;
};

struct cliSspdSwitch
{
    const char *name;
    const char *jsonKey;
    cKx7SdM0Driver::StatusBit bit; // the bit that shows the switch's state
    // The switch's own command; null for the comparator, which goes with the RF key
    // and the counter through the status byte, as on the panel.
    void (cKx7SdM0Driver::*set)(bool);
    const char *description;
};

namespace cliSspdSettings {

const QVector<cliSspdSetting> &settings();
const cliSspdSetting *setting(const QString &name);
const QVector<cliSspdSwitch> &switches();
const cliSspdSwitch *findSwitch(const QString &name);

// A module setting's range as cuctl checks it: what a float holds, none below 0 for a
// time or a count.
constexpr cliRange range(cKx7SdM0Settings::Id id)
{
    return {cKx7SdM0Settings::setting(id).nonNegative ? 0.0
                                                      : -double(std::numeric_limits<float>::max()),
            double(std::numeric_limits<float>::max())};
}

// The alarm count is a 32-bit integer on the module.
constexpr cliRange alarmsRange = {0.0, double(std::numeric_limits<qint32>::max())};

// The points of a sweep stay inside the current source's range.
constexpr cliRange currentRange = {-cKx7SdM0Settings::maxCurrent, cKx7SdM0Settings::maxCurrent};

} // namespace cliSspdSettings

#endif // CLISSPDSETTINGS_H
