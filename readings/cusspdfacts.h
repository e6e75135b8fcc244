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
        const char *unit; // UTF-8
        double factor;
        int decimals;
        double increment;
    };
    static constexpr int noSetting = -1;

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

    using S = cKx7SdM0Settings;
    static constexpr std::array<cuFact, count> table = {{
        {"current",
         "current",
         "bias current",
         "A",
         S::current,
         "current",
         {"\u00b5A", 1e6, 1, 0.1},
         {"uA", 1e6, 3, 0}},
        {"voltage",
         "voltage",
         "bias voltage",
         "V",
         cuFact::noSetting,
         "voltage",
         {"mV", 1e3, 2, 0},
         {"mV", 1e3, 3, 0}},
        {"counts",
         "counts",
         "counts",
         "",
         cuFact::noSetting,
         "counter",
         {"", 1.0, 0, 0},
         {"", 1.0, 0, 0}},
        {"count-rate",
         "countRate",
         "count rate",
         "Hz",
         cuFact::noSetting,
         "count_rate",
         {"Hz", 1.0, 0, 0},
         {"Hz", 1.0, 0, 0}},
        {"cmp-level",
         "cmpLevel",
         "comparator reference level",
         "V",
         S::cmpReferenceLevel,
         "cmp",
         {"mV", 1e3, 0, 10},
         {"mV", 1e3, 1, 0}},
        {"time-const",
         "timeConst",
         "counter time constant (its gate)",
         "s",
         S::timeConst,
         "counter_timeOut",
         {"s", 1.0, 2, 0.1},
         {"s", 1.0, 3, 0}},
        {"reset-threshold",
         "resetThreshold",
         "auto-reset threshold",
         "V",
         S::autoResetThreshold,
         "threshold",
         {"V", 1.0, 2, 0.1},
         {"mV", 1e3, 1, 0}},
        {"reset-timeout",
         "resetTimeout",
         "auto-reset time-out",
         "s",
         S::autoResetTimeOut,
         "timeOut",
         {"s", 1.0, 2, 0.1},
         {"s", 1.0, 3, 0}},
        {"alarms",
         "alarms",
         "auto-reset alarm count",
         "",
         S::autoResetAlarmsCounts,
         nullptr,
         {"", 1.0, 0, 1.0},
         {"", 1.0, 0, 0}},
    }};

    static constexpr const cuFact &fact(Id id) { return table[id]; }
    // The fact of a page row or of a setting; null for none.
    static const cuFact *ofPageRow(const QString &row);
    static const cuFact &ofSetting(cKx7SdM0Settings::Id setting);
};

#endif // CUSSPDFACTS_H
