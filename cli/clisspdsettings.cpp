/*
 * Builds the tables behind the named settings and switches and looks rows up in them. The setting
 * rows join two sources: names and text format come from the fact, while the range and the float
 * cell come from the driver's settings through the id that the fact carries. A name matches on
 * exact, case-sensitive text, and an unknown one gives null, which the caller has to test.
 */
#include "clisspdsettings.h"

#include <QVector>

namespace cliSspdSettings {

namespace {

// cuctl's names, words and text output of a setting are its fact's.
cliSspdSetting fromFact(cuSspdFacts::Id id, cliDimension dimension)
{
    const cuFact &fact = cuSspdFacts::fact(id);
    const auto setting = cKx7SdM0Settings::Id(fact.setting);
    // The alarm count ends at 2147483647, the qint32 maximum; range() would let it run up to the
    // float maximum, far beyond what the integer cell holds.
    return {fact.key,
            fact.jsonKey,
            dimension,
            setting,
            setting == cKx7SdM0Settings::autoResetAlarmsCounts ? alarmsRange : range(setting),
            fact.text.factor,
            fact.text.decimals,
            fact.text.unit,
            fact.title,
            cKx7SdM0Settings::setting(setting).cell};
}

} // namespace

const QVector<cliSspdSetting> &settings()
{
    // Built on the first call and kept until the program ends, so the row pointers that setting()
    // returns stay valid.
    static const QVector<cliSspdSetting> table = {
        fromFact(cuSspdFacts::current, cliDimension::current),
        fromFact(cuSspdFacts::cmpReferenceLevel, cliDimension::voltage),
        fromFact(cuSspdFacts::timeConst, cliDimension::time),
        fromFact(cuSspdFacts::autoResetThreshold, cliDimension::voltage),
        fromFact(cuSspdFacts::autoResetTimeOut, cliDimension::time),
        fromFact(cuSspdFacts::autoResetAlarmsCounts, cliDimension::count),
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
