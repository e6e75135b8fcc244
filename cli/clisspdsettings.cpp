#include "clisspdsettings.h"

#include <QVector>

namespace cliSspdSettings {

const QVector<cliSspdSetting> &settings()
{
    static const QVector<cliSspdSetting> table = {
        {"current", "current", cliDimension::current, cKx7SdM0Settings::current,
         range(cKx7SdM0Settings::current), 1e6, 3, "uA", "bias current",
         cKx7SdM0Settings::setting(cKx7SdM0Settings::current).cell},
        {"cmp-level", "cmpLevel", cliDimension::voltage, cKx7SdM0Settings::cmpReferenceLevel,
         range(cKx7SdM0Settings::cmpReferenceLevel), 1e3, 1, "mV", "comparator reference level",
         cKx7SdM0Settings::setting(cKx7SdM0Settings::cmpReferenceLevel).cell},
        {"time-const", "timeConst", cliDimension::time, cKx7SdM0Settings::timeConst,
         range(cKx7SdM0Settings::timeConst), 1.0, 3, "s", "counter time constant (its gate)",
         cKx7SdM0Settings::setting(cKx7SdM0Settings::timeConst).cell},
        {"reset-threshold", "resetThreshold", cliDimension::voltage,
         cKx7SdM0Settings::autoResetThreshold, range(cKx7SdM0Settings::autoResetThreshold), 1e3, 1,
         "mV", "auto-reset threshold",
         cKx7SdM0Settings::setting(cKx7SdM0Settings::autoResetThreshold).cell},
        {"reset-timeout", "resetTimeout", cliDimension::time, cKx7SdM0Settings::autoResetTimeOut,
         range(cKx7SdM0Settings::autoResetTimeOut), 1.0, 3, "s", "auto-reset time-out",
         cKx7SdM0Settings::setting(cKx7SdM0Settings::autoResetTimeOut).cell},
        {alarmsName, "alarms", cliDimension::count, cKx7SdM0Settings::autoResetAlarmsCounts,
         alarmsRange, 1.0, 0, "", "auto-reset alarm count", nullptr},
    };
    return table;
}

const cliSspdSetting *setting(const QString &name)
{
    for (const cliSspdSetting &row : settings()) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const QVector<cliSspdSwitch> &switches()
{
    static const QVector<cliSspdSwitch> table = {
        {"short", "short", cKx7SdM0Driver::shortEnableBit, &cKx7SdM0Driver::setShortEnable,
         "bias output shorted"},
        {"amplifier", "amplifier", cKx7SdM0Driver::ampEnableBit, &cKx7SdM0Driver::setAmpEnable,
         "amplifier"},
        {"comparator", "comparator", cKx7SdM0Driver::cmpLatchEnableBit, nullptr,
         "comparator, with the RF key and the counter"},
        {"auto-reset", "autoReset", cKx7SdM0Driver::autoResetEnableBit,
         &cKx7SdM0Driver::setAutoResetEnable, "auto-reset of a latched wire"},
    };
    return table;
}

const cliSspdSwitch *findSwitch(const QString &name)
{
    for (const cliSspdSwitch &row : switches()) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

} // namespace cliSspdSettings
