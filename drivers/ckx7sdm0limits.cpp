/*
 * Reads limits for module settings from a lab file and tells whether a value may be written to a
 * module. load() sorts the file's keys by module address, checks them against the settings table
 * and keeps the limits together with a text for whatever it could not accept. The queries then
 * work on the loaded object without reading the file again. refusal() joins them: doubt about the
 * file comes first, then the module's own range, then the file's limit, and an empty string means
 * no objection.
 */
#include "ckx7sdm0limits.h"

#include "io/culabfile.h"
#include "io/cuunit.h"

#include <QDir>

#include <algorithm>

namespace {

// Beside the panel's settings store, as a file on every platform.
QString limitsName()
{
    return QStringLiteral("%1-limits").arg(QLatin1String(cuUnit::settingsApplication));
}

const QString groupPrefix = QStringLiteral("module");
const char *const ends[] = {"minimum", "maximum"};

// The factor scales a value to the displayed unit, and six significant digits drop rounding noise:
// 15.000000000000002e-6 with factor 1e6 reads "15".
QString shown(double value, double factor)
{
    return QString::number(value * factor, 'g', 6);
}

QString withUnit(const QString &number, const QString &unit)
{
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// The module at a group's name ("module3"), or -1.
int moduleOf(const QString &group)
{
    bool ok = false;
    // ok stays false without the prefix, and toInt() leaves it false for "module" or "modulex";
    // "module300" parses but lies above 255, so it gives -1 too.
    const int address =
        group.startsWith(groupPrefix) ? group.mid(groupPrefix.size()).toInt(&ok) : -1;
    return ok && address >= 0 && address <= 255 ? address : -1;
}

} // namespace

QString cKx7SdM0Limits::fileName()
{
    return cuLabFile::documentedPath(limitsName());
}

cKx7SdM0Limits cKx7SdM0Limits::load()
{
    cKx7SdM0Limits limits;
    const cuLabFile found = cuLabFile::find(limitsName());
    limits.m_path = found.path;
    limits.m_exists = found.exists;
    limits.m_warning = found.warning;
    limits.m_problem = found.problem;
    // A missing file gives no limits; a problem found with it is kept, and refusal() then turns
    // down values for every module.
    if (!found.exists || !found.problem.isEmpty())
        return limits;
    // The keys by module: "module3/current.maximum".
    QStringList outside;
    QHash<int, QMap<QString, QString>> modules;
    for (auto it = found.values.constBegin(); it != found.values.constEnd(); ++it) {
        // "module3/current.maximum" splits into address 3 and "current.maximum"; a key without a
        // slash belongs to no group.
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const int address = slash < 0 ? -1 : moduleOf(it.key().left(slash));
        if (address < 0)
            outside << it.key();
        else
            modules[address].insert(it.key().mid(slash + 1), it.value());
    }
    for (auto module = modules.constBegin(); module != modules.constEnd(); ++module) {
        const int address = module.key();
        const QMap<QString, QString> &values = module.value();
        QStringList known;
        auto &limitsOf = limits.m_limits[address];
        QStringList problems;
        for (int id = 0; id < cKx7SdM0Settings::count; ++id) {
            const cKx7SdM0Setting &setting = cKx7SdM0Settings::table[size_t(id)];
            const QString name = QString::fromLatin1(setting.name);
            Limit &limit = limitsOf[size_t(id)];
            // end is a copy of a pointer in ends, so comparing it with ends[0] below picks the
            // side; a fresh literal there might have another address.
            for (const char *end : ends) {
                const QString key = name + QLatin1Char('.') + QLatin1String(end);
                known << key;
                if (!values.contains(key))
                    continue;
                const QString text = values.value(key);
                bool number = false;
                const double value = text.toDouble(&number);
                if (!number || !std::isfinite(value)) {
                    problems << QStringLiteral("%1=%2 is not a number in %3")
                                    .arg(key, text, QLatin1String(setting.unit));
                    continue;
                }
                (end == ends[0] ? limit.minimum : limit.maximum) = value;
            }
            if (limit.minimum > limit.maximum)
                problems << QStringLiteral("%1's minimum is above its maximum").arg(name);
        }
        // Without this a misspelt "curent.maximum" would leave the setting unlimited and nobody
        // would notice.
        for (const QString &key : values.keys()) {
            if (!known.contains(key))
                problems << QStringLiteral("%1 is no limit: a setting's name, then .minimum or "
                                           ".maximum")
                                .arg(key);
        }
        if (!problems.isEmpty())
            limits.m_moduleProblems.insert(address, problems);
    }
    // A stray key may have been meant for any module, so this text goes to m_problem, which
    // problem() returns for every address.
    if (!outside.isEmpty())
        limits.m_problem =
            QStringLiteral("%1 holds %2 outside a [moduleN] group")
                .arg(QDir::toNativeSeparators(found.path), outside.join(QStringLiteral(", ")));
    return limits;
}

QString cKx7SdM0Limits::problem(int address) const
{
    if (!m_problem.isEmpty())
        return m_problem;
    const QStringList problems = m_moduleProblems.value(address);
    if (problems.isEmpty())
        return QString();
    return QStringLiteral("%1 [module%2]: %3")
        .arg(QDir::toNativeSeparators(m_path))
        .arg(address)
        .arg(problems.join(QStringLiteral("; ")));
}

cKx7SdM0Limits::Limit cKx7SdM0Limits::limit(int address, cKx7SdM0Settings::Id id) const
{
    const auto module = m_limits.constFind(address);
    return module == m_limits.constEnd() ? Limit() : (*module)[size_t(id)];
}

// The narrower end wins on each side: a file maximum of 20 against a module maximum of 15 gives
// 15. Problems with the file are not consulted here.
cKx7SdM0Limits::Limit cKx7SdM0Limits::inForce(int address, cKx7SdM0Settings::Id id) const
{
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(id);
    const Limit lab = limit(address, id);
    return {std::max(lab.minimum, setting.minimum), std::min(lab.maximum, setting.maximum)};
}

bool cKx7SdM0Limits::anySet(int address) const
{
    for (int id = 0; id < cKx7SdM0Settings::count; ++id) {
        if (limit(address, cKx7SdM0Settings::Id(id)).isSet())
            return true;
    }
    return false;
}

QString cKx7SdM0Limits::refusal(int address, cKx7SdM0Settings::Id id, double value, double factor,
                                const QString &unit) const
{
    const QString wrong = problem(address);
    if (!wrong.isEmpty())
        return QStringLiteral("not written while the limits file is in doubt: %1").arg(wrong);
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(id);
    if (!setting.inRange(value)) {
        // A symmetric range reads like "±10 V", any other like "0–15 uA".
        const QString range =
            setting.minimum == -setting.maximum
                ? withUnit(QStringLiteral("±") + shown(setting.maximum, factor), unit)
                : withUnit(shown(setting.minimum, factor) + QStringLiteral("–") +
                               shown(setting.maximum, factor),
                           unit);
        return QStringLiteral("outside module %1's range of %2").arg(address).arg(range);
    }
    // As the module holds them: a point computed as 15.000000000000002e-6 is the 15 uA it
    // becomes on the wire.
    const Limit set = limit(address, id);
    if (Limit{setting.held(set.minimum), setting.held(set.maximum)}.contains(setting.held(value)))
        return QString();
    // With a single end set, that end is the one the value broke, so it chooses both the wording
    // and the number shown.
    const bool low = std::isfinite(set.minimum);
    const bool high = std::isfinite(set.maximum);
    if (low && high)
        return QStringLiteral("outside the limit %1–%2 set for module %3")
            .arg(shown(set.minimum, factor), withUnit(shown(set.maximum, factor), unit))
            .arg(address);
    return QStringLiteral("%1 the limit %2 set for module %3")
        .arg(low ? QStringLiteral("below") : QStringLiteral("above"),
             withUnit(shown(low ? set.minimum : set.maximum, factor), unit))
        .arg(address);
}
