#ifndef CLISSPDSETTINGS_H
#define CLISSPDSETTINGS_H

#include "cliquantity.h"

#include "drivers/ckx7sdm0settings.h"

// What "cuctl sspd ADDR set NAME VALUE" and "switch NAME on|off" can change, with the
// ranges cuctl holds values to before anything is sent.
struct cliSspdSetting
{
    const char *name;    // on the command line and in text output
    const char *jsonKey; // in --json output
    cliDimension dimension;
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

// The alarm count is a whole number; every other setting is a float cell.
constexpr const char alarmsName[] = "alarms";

const QVector<cliSspdSetting> &settings();
const cliSspdSetting *setting(const QString &name);
const QVector<cliSspdSwitch> &switches();
const cliSspdSwitch *findSwitch(const QString &name);

// A module setting's range as cuctl checks it.
constexpr cliRange range(cKx7SdM0Settings::Id id)
{
    return {cKx7SdM0Settings::setting(id).minimum, cKx7SdM0Settings::setting(id).maximum};
}

// The current source's range; sweeps stay inside it too.
constexpr cliRange currentRange = range(cKx7SdM0Settings::current);

} // namespace cliSspdSettings

#endif // CLISSPDSETTINGS_H
