#ifndef CUSSPDFACTS_H
#define CUSSPDFACTS_H

#include "drivers/ckx7sdm0settings.h"

#include <QCoreApplication>
#include <QString>

#include <array>

// How a value of the SSPD module is shown: its names, units, decimals and steps on the
// panel's page, in its trend and in cuctl's output. The module's side of a setting
// (its record, its cell, what the module can take) is cKx7SdM0Settings'; this is the
// reader's side, in one table for every program that shows the values.
struct cuFact
{
    // Shown as the module's value times factor, in unit, with decimals; a step of the
    // page's buttons is increment (0 where the value is only read).
    struct View
    {
        constexpr View(const char *unitText, double toShown, int places, double step = 0)
            : unit(unitText), factor(toShown), decimals(places), increment(step)
        {
        }
        const char *unit; // UTF-8
        double factor;
        int decimals;
        double increment;
    };
    static constexpr int noSetting = -1;

    int id;              // its cuSspdFacts::Id, where it sits in the table
    const char *key;     // cuctl's name for it
    const char *jsonKey; // in cuctl's --json output
    const char *title;   // in words, lower case: "bias current"
    const char *unit;    // of the module's value (SI), "" for a count
    int setting;         // the cKx7SdM0Settings::Id it is, or noSetting
    const char *pageRow; // the SSPD page's row, or null
    View page;
    View text; // cuctl's text output (ASCII units)

    bool isSetting() const { return setting != noSetting; }
    const cKx7SdM0Setting &moduleSetting() const
    {
        return cKx7SdM0Settings::setting(cKx7SdM0Settings::Id(setting));
    }
    // Why value, in page units, cannot be written to the module as this setting, in
    // the page's words; empty when it can be (the lab's limits are not looked at).
    QString refusal(double value) const;

    Q_DECLARE_TR_FUNCTIONS(cuFact)
};

class cuSspdFacts
{
public:
    enum Id
    {
        current,
        voltage,
        counts,
        countRate,
        cmpReferenceLevel,
        timeConst,
        autoResetThreshold,
        autoResetTimeOut,
        autoResetAlarmsCounts,
        count
    };

    // A row: its Id, cuctl's name and JSON key, the words, the module's unit, the
    // setting (or none), the page's row, then View(unit, factor, decimals[, increment])
    // on the page and in cuctl's text.
    using S = cKx7SdM0Settings;
    static constexpr int none = cuFact::noSetting;
    using View = cuFact::View;
    static constexpr std::array<cuFact, count> table = {{
        {current, "current", "current", "bias current", "A", S::current, "current",
         View("\u00b5A", 1e6, 1, 0.1), View("uA", 1e6, 3)},
        {voltage, "voltage", "voltage", "bias voltage", "V", none, "voltage", View("mV", 1e3, 2),
         View("mV", 1e3, 3)},
        {counts, "counts", "counts", "counts", "", none, "counter", View("", 1.0, 0),
         View("", 1.0, 0)},
        {countRate, "count-rate", "countRate", "count rate", "Hz", none, "count_rate",
         View("Hz", 1.0, 0), View("Hz", 1.0, 0)},
        {cmpReferenceLevel, "cmp-level", "cmpLevel", "comparator reference level", "V",
         S::cmpReferenceLevel, "cmp", View("mV", 1e3, 0, 10), View("mV", 1e3, 1)},
        {timeConst, "time-const", "timeConst", "counter time constant (its gate)", "s",
         S::timeConst, "counter_timeOut", View("s", 1.0, 2, 0.1), View("s", 1.0, 3)},
        {autoResetThreshold, "reset-threshold", "resetThreshold", "auto-reset threshold", "V",
         S::autoResetThreshold, "threshold", View("V", 1.0, 2, 0.1), View("mV", 1e3, 1)},
        {autoResetTimeOut, "reset-timeout", "resetTimeout", "auto-reset time-out", "s",
         S::autoResetTimeOut, "timeOut", View("s", 1.0, 2, 0.1), View("s", 1.0, 3)},
        {autoResetAlarmsCounts, "alarms", "alarms", "auto-reset alarm count", "",
         S::autoResetAlarmsCounts, nullptr, View("", 1.0, 0, 1.0), View("", 1.0, 0)},
    }};

    static constexpr const cuFact &fact(Id id) { return table[id]; }
    // The fact of a page row or of a setting; null for none.
    static const cuFact *ofPageRow(const QString &row);
    static const cuFact &ofSetting(cKx7SdM0Settings::Id setting);
};

#endif // CUSSPDFACTS_H
