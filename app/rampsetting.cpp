/*
 * Reads how one module's current is to be ramped from an INI file beside the limits. load() opens
 * the file anew at each call, looks a key up under the module and then for all modules, and keeps
 * the default where a key is absent or unreadable, leaving the reason in problem.
 */
#include "rampsetting.h"

#include "io/cuunit.h"

#include <QSettings>

#include <cmath>

namespace {

QString rampName()
{
    return QStringLiteral("%1-ramp").arg(QLatin1String(cuUnit::settingsApplication));
}

// "on", "true", "yes", "1" and their opposites; anything else is no answer.
bool readSwitch(const QString &text, bool *on)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("on") || word == QLatin1String("true") ||
        word == QLatin1String("yes") || word == QLatin1String("1")) {
        *on = true;
        return true;
    }
    if (word == QLatin1String("off") || word == QLatin1String("false") ||
        word == QLatin1String("no") || word == QLatin1String("0")) {
        *on = false;
        return true;
    }
    // The caller's value is left as it was, so load() stays at off.
    return false;
}

} // namespace

QString RampSetting::fileName()
{
    // Built just to ask where the file lies; the file need not exist.
    const QSettings file(QSettings::IniFormat, QSettings::UserScope, cuUnit::settingsOrganisation,
                         rampName());
    return file.fileName();
}

RampSetting RampSetting::load(int address)
{
    RampSetting setting;
    QSettings file(QSettings::IniFormat, QSettings::UserScope, cuUnit::settingsOrganisation,
                   rampName());
    const QString group = QStringLiteral("module%1/").arg(address);
    // A module's own key, else the one for every module.
    const auto value = [&file, &group](const QString &key) {
        // For address 3 this tries module3/rate, then rate; with neither, the invalid QVariant
        // tells load() to keep its default.
        return file.contains(group + key) ? file.value(group + key) : file.value(key);
    };
    const QVariant ramp = value(QStringLiteral("ramp"));
    if (ramp.isValid() && !readSwitch(ramp.toString(), &setting.on))
        setting.problem = QStringLiteral("ramp=%1 is neither on nor off").arg(ramp.toString());
    const QVariant rate = value(QStringLiteral("rate"));
    if (rate.isValid()) {
        bool number = false;
        const double amps = rate.toString().trimmed().toDouble(&number);
        if (number && std::isfinite(amps) && amps > 0.0)
            setting.rate = amps;
        else
            setting.problem =
                QStringLiteral("rate=%1 is not a positive number of A/s").arg(rate.toString());
    }
    return setting;
}
