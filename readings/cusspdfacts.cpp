/*
 * Checks the table of facts while compiling and looks facts up in it at run time. The lookups lean
 * on the two static_asserts: fact() indexes by Id without a search, and ofSetting() has no answer
 * for a setting that is missing. A table edit that breaks either rule stops the build.
 */
#include "cusspdfacts.h"

#include <cmath>
#include <limits>

namespace {

// Stops at the first difference or at the end of both texts; neither pointer may be null.
constexpr bool sameText(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Each of the module's settings is shown by one fact, in the setting's own unit.
constexpr bool settingsShownOnce()
{
    for (int id = 0; id < cKx7SdM0Settings::count; ++id) {
        int shown = 0;
        for (const cuFact &fact : cuSspdFacts::table) {
            if (fact.setting != id)
                continue;
            ++shown;
            if (!sameText(fact.unit, cKx7SdM0Settings::table[std::size_t(id)].unit))
                return false;
        }
        if (shown != 1)
            return false;
    }
    return true;
}
static_assert(settingsShownOnce(), "every setting has one fact, in the setting's unit");

constexpr bool factsInPlace()
{
    for (std::size_t i = 0; i < cuSspdFacts::table.size(); ++i) {
        if (cuSspdFacts::table[i].id != int(i))
            return false;
    }
    return true;
}
static_assert(factsInPlace(), "each fact sits at its Id");

} // namespace

QString cuFact::refusal(double value) const
{
    if (!std::isfinite(value))
        return tr("not a number");
    // Back from page units to the module's: 12.5 for the bias current, with factor 1e6, is
    // 1.25e-05 A.
    const double moduleValue = value / page.factor;
    if (isSetting() && !moduleSetting().canBe(moduleValue))
        return std::fabs(moduleValue) <= double(std::numeric_limits<float>::max())
                   ? tr("a time cannot be negative")
                   : tr("too large for the module");
    return QString();
}

const cuFact *cuSspdFacts::ofPageRow(const QString &row)
{
    for (const cuFact &fact : table) {
        // The alarm count has no page row, so its null is passed over before the comparison.
        if (fact.pageRow && row == QLatin1String(fact.pageRow))
            return &fact;
    }
    return nullptr;
}

const cuFact &cuSspdFacts::ofSetting(cKx7SdM0Settings::Id setting)
{
    for (const cuFact &fact : table) {
        if (fact.setting == setting)
            return fact;
    }
    Q_UNREACHABLE(); // every setting has its fact (checked above)
}
