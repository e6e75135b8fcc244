/*
 * Reads the limits set for each module from an INI file and tells whether a value for a setting
 * lies within them. load() builds a table keyed by module address, with one row per setting;
 * limit() looks a row up and refusal() turns a violation into text for the user. A module or an
 * end that the file does not give keeps the default of Limit.
 */
#include "ckx7sdm0limits.h"

#include "io/cuunit.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace {

// Beside the panel's settings store, as a file on every platform.
QString limitsName()
{
    return QStringLiteral("%1-limits").arg(QLatin1String(cuUnit::settingsApplication));
}

// A group is this prefix and the module's address in decimal: "module12" holds the limits of
// address 12.
const QString groupPrefix = QStringLiteral("module");

// The factor converts a stored value to the unit on display, with six significant digits:
// 0.0000125 with a factor of 1e6 becomes "12.5".
QString shown(double value, double factor)
{
    return QString::number(value * factor, 'g', 6);
}

} // namespace

QString cKx7SdM0Limits::fileName()
{
    // Opened only to let QSettings work out the path, so its arguments must stay the same as in
    // load().
    const QSettings file(QSettings::IniFormat, QSettings::UserScope, cuUnit::settingsOrganisation,
                         limitsName());
    return file.fileName();
}

cKx7SdM0Limits cKx7SdM0Limits::load()
{
    cKx7SdM0Limits limits;
    QSettings file(QSettings::IniFormat, QSettings::UserScope, cuUnit::settingsOrganisation,
                   limitsName());
    for (const QString &group : file.childGroups()) {
        bool ok = false;
        const int address =
            group.startsWith(groupPrefix) ? group.mid(groupPrefix.size()).toInt(&ok) : -1;
        // Skips foreign groups, "module" without a number, and addresses beyond one byte such as
        // "module300". It comes before beginGroup(), so skipping leaves no group open.
        if (!ok || address < 0 || address > 255)
            continue;
        file.beginGroup(group);
        auto &module = limits.m_limits[address];
        for (int id = 0; id < cKx7SdM0Settings::count; ++id) {
            const QString name = QString::fromLatin1(cKx7SdM0Settings::table[size_t(id)].name);
            // Reads one end from a key made of the setting's name, a dot and "minimum" or
            // "maximum". A missing key or text that is no number yields the default passed as
            // none.
            const auto end = [&file, &name](const char *which, double none) {
                bool number = false;
                const double value =
                    file.value(name + QLatin1Char('.') + QLatin1String(which)).toDouble(&number);
                return number && std::isfinite(value) ? value : none;
            };
            module[size_t(id)] = {end("minimum", Limit().minimum), end("maximum", Limit().maximum)};
        }
        file.endGroup();
    }
    return limits;
}

cKx7SdM0Limits::Limit cKx7SdM0Limits::limit(int address, cKx7SdM0Settings::Id id) const
{
    // constFind() adds no entry for an unknown address; such a module gets the default Limit.
    const auto module = m_limits.constFind(address);
    return module == m_limits.constEnd() ? Limit() : (*module)[size_t(id)];
}

QString cKx7SdM0Limits::refusal(int address, cKx7SdM0Settings::Id id, double value, double factor,
                                const QString &unit) const
{
    const Limit set = limit(address, id);
    // An empty string means that the value is accepted.
    if (set.contains(value))
        return QString();
    const bool low = std::isfinite(set.minimum);
    const bool high = std::isfinite(set.maximum);
    // With limits 0 to 0.00002, a factor of 1e6, the unit µA and address 3, this reads "outside
    // the limit 0–20 µA set for module 3".
    if (low && high)
        return QStringLiteral("outside the limit %1–%2 %3 set for module %4")
            .arg(shown(set.minimum, factor), shown(set.maximum, factor), unit)
            .arg(address);
    // At most one end is finite here, and it picks both the word and the number: a minimum gives
    // "below", otherwise "above" goes with the maximum.
    return QStringLiteral("%1 the limit %2 %3 set for module %4")
        .arg(low ? QStringLiteral("below") : QStringLiteral("above"),
             shown(low ? set.minimum : set.maximum, factor), unit)
        .arg(address);
}
