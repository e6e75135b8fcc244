#include "clisspdsettings.h"

#include <QVector>

#include <limits>

namespace cliSspdSettings {

const QVector<cliSspdSetting> &settings()
{
    static const QVector<cliSspdSetting> table = {
        {"current", "current", cliDimension::Current, currentRange, 1e6, 3, "uA", "bias current",
         &cKx7SdM0Driver::current},
        {"cmp-level",
         "cmpLevel",
         cliDimension::Voltage,
         {-2.5, 2.5},
         1e3,
         1,
         "mV",
         "comparator reference level",
         &cKx7SdM0Driver::cmpReferenceLevel},
        {"time-const",
         "timeConst",
         cliDimension::Time,
         {1e-3, 100.0},
         1.0,
         3,
         "s",
         "counter time constant (its gate)",
         &cKx7SdM0Driver::timeConst},
        {"reset-threshold",
         "resetThreshold",
         cliDimension::Voltage,
         {0.0, 2.5},
         1e3,
         1,
         "mV",
         "auto-reset threshold",
         &cKx7SdM0Driver::autoResetThreshold},
        {"reset-timeout",
         "resetTimeout",
         cliDimension::Time,
         {1e-3, 60.0},
         1.0,
         3,
         "s",
         "auto-reset time-out",
         &cKx7SdM0Driver::autoResetTimeOut},
        {alarmsName,
         "alarms",
         cliDimension::Count,
         {0.0, double(std::numeric_limits<qint32>::max())},
         1.0,
         0,
         "",
         "auto-reset alarm count",
         nullptr},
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
