/*
 * Reads the lab's ramp choice for one module from a settings file and turns it into a RampSetting.
 * load() has cuLabFile find and read the file under the name that rampName() gives, then checks
 * the values it finds; fileName() asks for the documented path of that same name. A value that
 * fails its check leaves the default in place and a text in problem.
 */
#include "rampsetting.h"

#include "io/culabfile.h"
#include "io/cuunit.h"

#include <QDir>
#include <QVariant>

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
    // *on is left as it was, so for load() a word such as "maybe" keeps ramping off and only fills
    // problem.
    return false;
}

} // namespace

QString RampSetting::fileName()
{
    return cuLabFile::documentedPath(rampName());
}

RampSetting RampSetting::load(int address)
{
    RampSetting setting;
    const cuLabFile found = cuLabFile::find(rampName());
    setting.path = found.path;
    setting.warning = found.warning;
    if (!found.problem.isEmpty()) {
        setting.on = true;
        setting.problem = found.problem;
        return setting;
    }
    if (!found.exists)
        return setting;
    // For address 3 the lookup tries module3/ramp first, then plain ramp. An invalid QVariant
    // means that neither is there, which keeps the default without a complaint.
    const QString group = QStringLiteral("module%1/").arg(address);
    // A module's own key, else the one for every module.
    const auto value = [&found, &group](const QString &key) {
        const auto own = found.values.constFind(group + key);
        if (own != found.values.constEnd())
            return QVariant(*own);
        const auto all = found.values.constFind(key);
        return all != found.values.constEnd() ? QVariant(*all) : QVariant();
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
    if (!setting.problem.isEmpty())
        setting.problem += QStringLiteral(" in %1").arg(QDir::toNativeSeparators(found.path));
    return setting;
}
