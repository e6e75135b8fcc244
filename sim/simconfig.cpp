/*
 * Turns text settings into the fields of simConfig and gives a message for what it cannot accept.
 * applyOption is the centre: loadFile feeds it one line at a time, and it hands physics values,
 * module specs and faults to parsers of their own. Physics ranges come from one table, used both
 * for the unit-wide settings and for the short keys inside a module spec. A value is stored only
 * after it has passed its checks, so a rejected one leaves its setting alone while settings
 * applied earlier stay.
 */
#include "simconfig.h"

#include "simhelp.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cmath>

namespace {

bool parsePositive(const QString &text, double lo, double hi, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

struct PhysicsRow
{
    const char *name;
    double lo;
    double hi;
    const char *unit; // for the message
};

// The models clamp to the same ranges.
const PhysicsRow physicsTable[] = {
    {"critical-current", simSspdModel::minCriticalCurrent, simSspdModel::maxCriticalCurrent, "A"},
    {"photon-rate", 0, simSspdModel::maxPhotonRate, "per second"},
    {"base-temperature", simCryostat::minTemperature, simCryostat::maxTemperature, "K"},
};

// For names fixed in the code only: the name must be in the table, because Q_UNREACHABLE()
// promises the compiler that the loop finds it. Text from a user goes through parsePhysics
// instead, which reports an unknown name.
const PhysicsRow &physics(const char *name)
{
    for (const PhysicsRow &row : physicsTable) {
        if (qstrcmp(row.name, name) == 0)
            return row;
    }
    Q_UNREACHABLE();
}

bool parsePhysicsValue(const char *name, const QString &text, double *value)
{
    const PhysicsRow &row = physics(name);
    return parsePositive(text, row.lo, row.hi, value);
}

} // namespace

// A new table row is accepted here without more code, but applyOption needs a branch of its own to
// store the value.
bool simConfig::parsePhysics(const QString &name, const QString &text, double *value,
                             QString *error)
{
    for (const PhysicsRow &row : physicsTable) {
        if (name != QLatin1String(row.name))
            continue;
        if (parsePositive(text, row.lo, row.hi, value))
            return true;
        *error = QStringLiteral("%1: expected %2 to %3 %4, got \"%5\"")
                     .arg(name, simHelp::number(row.lo), simHelp::number(row.hi),
                          QLatin1String(row.unit), text.trimmed());
        return false;
    }
    *error = QStringLiteral("unknown setting \"%1\"").arg(name);
    return false;
}

bool simConfig::parseModuleSpec(const QString &text, simModuleSpec *spec, QString *error)
{
    // Splitting gives at least one item even for empty text, so takeFirst() has something to take.
    // "sspd:4,ic=25e-6" leaves "sspd:4" for the kind and address and "ic=25e-6" as the one
    // setting.
    QStringList items = text.split(QLatin1Char(','));
    const QStringList parts = items.takeFirst().split(QLatin1Char(':'));
    if (parts.size() != 2) {
        *error = QStringLiteral("module \"%1\": expected KIND:ADDRESS").arg(text);
        return false;
    }
    const QString kind = parts.at(0).trimmed().toLower();
    if (kind != QLatin1String("sspd") && kind != QLatin1String("temp")) {
        *error = QStringLiteral("module \"%1\": kind must be sspd or temp").arg(text);
        return false;
    }
    bool ok = false;
    const uint address = parts.at(1).trimmed().toUInt(&ok, 10);
    if (!ok || address > 255) {
        *error = QStringLiteral("module \"%1\": address must be 0 to 255").arg(text);
        return false;
    }
    // Filled apart from *spec, so a bad item further on cannot leave the caller with half a
    // module. Settings that are not given stay NaN.
    simModuleSpec result;
    result.kind = kind;
    result.address = quint8(address);
    for (const QString &item : items) {
        // An item with no "=" gets an empty value, which the number parser then refuses.
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = item.section(QLatin1Char('='), 1);
        bool good = false;
        if (kind == QLatin1String("sspd") && key == QLatin1String("ic"))
            good = parsePhysicsValue("critical-current", value, &result.criticalCurrent);
        else if (kind == QLatin1String("sspd") && key == QLatin1String("photons"))
            good = parsePhysicsValue("photon-rate", value, &result.photonRate);
        else if (kind == QLatin1String("temp") && key == QLatin1String("base"))
            good = parsePhysicsValue("base-temperature", value, &result.baseTemperature);
        // Still false for an unknown key, for a key of the other kind such as "base" on an sspd,
        // and for the empty item a trailing comma makes.
        if (!good) {
            *error = QStringLiteral("module \"%1\": bad setting \"%2\"").arg(text, item);
            return false;
        }
    }
    *spec = result;
    return true;
}

// Kept in step with the branches of applyOption by hand: a name added there must be added here
// too.
QStringList simConfig::optionNames()
{
    return {QStringLiteral("listen"),           QStringLiteral("port"),
            QStringLiteral("module"),           QStringLiteral("seed"),
            QStringLiteral("critical-current"), QStringLiteral("photon-rate"),
            QStringLiteral("base-temperature"), QStringLiteral("fault"),
            QStringLiteral("max-clients"),      QStringLiteral("one-at-a-time"),
            QStringLiteral("verbose")};
}

bool simConfig::applyOption(const QString &name, const QString &value, QString *error)
{
    const QString text = value.trimmed();
    auto bad = [&](const QString &what) {
        *error = QStringLiteral("%1: %2 \"%3\"").arg(name, what, text);
        return false;
    };
    bool ok = false;
    if (name == QLatin1String("listen")) {
        const QHostAddress address(text);
        if (address.isNull())
            return bad(QStringLiteral("not an IP address:"));
        listenAddress = address;
    } else if (name == QLatin1String("port")) {
        // Port 0 passes: the system then picks a free port when the unit starts to listen.
        const uint p = text.toUInt(&ok);
        if (!ok || p > 65535)
            return bad(QStringLiteral("not a port:"));
        port = quint16(p);
    } else if (name == QLatin1String("module")) {
        simModuleSpec spec;
        if (!parseModuleSpec(text, &spec, error))
            return false;
        // Reached only after the spec has parsed, so a malformed first module leaves the default
        // list in place. Clearing comes before the address check, so a given module may reuse a
        // default's address, such as 3.
        if (!m_modulesGiven)
            modules.clear();
        m_modulesGiven = true;
        for (const simModuleSpec &other : qAsConst(modules)) {
            if (other.address == spec.address)
                return bad(QStringLiteral("address already taken:"));
        }
        modules.append(spec);
    } else if (name == QLatin1String("seed")) {
        // Base 0 reads the number as C does: "0x10" is 16 and "010" is 8.
        const quint64 s = text.toULongLong(&ok, 0);
        if (!ok)
            return bad(QStringLiteral("not a number:"));
        seed = s;
    } else if (name == QLatin1String("critical-current")) {
        return parsePhysics(name, text, &nanowire.criticalCurrent, error);
    } else if (name == QLatin1String("photon-rate")) {
        return parsePhysics(name, text, &photonRate, error);
    } else if (name == QLatin1String("base-temperature")) {
        return parsePhysics(name, text, &cryostat.baseTemperature, error);
    } else if (name == QLatin1String("verbose") || name == QLatin1String("one-at-a-time")) {
        // A flag on the command line; in a file "verbose", "verbose on" or "verbose off".
        bool &flag = name == QLatin1String("verbose") ? verbose : oneAtATime;
        // Empty text counts as on, because a bare flag comes without a value.
        if (text.isEmpty() || text == QLatin1String("on") || text == QLatin1String("true") ||
            text == QLatin1String("1"))
            flag = true;
        else if (text == QLatin1String("off") || text == QLatin1String("false") ||
                 text == QLatin1String("0"))
            flag = false;
        else
            return bad(QStringLiteral("expected on or off, got"));
    } else if (name == QLatin1String("fault")) {
        simFaultSpec spec;
        if (!simFault::parse(text, &spec.target, &spec.fault, error))
            return false;
        faults.append(spec);
    } else if (name == QLatin1String("max-clients")) {
        const int n = text.toInt(&ok);
        if (!ok || n < 1 || n > 1024)
            return bad(QStringLiteral("expected 1 to 1024, got"));
        maxClients = n;
    } else {
        *error = QStringLiteral("unknown setting \"%1\"").arg(name);
        return false;
    }
    return true;
}

// Stops at the first line that fails; what the lines above it set remains in force.
bool simConfig::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        QString line = in.readLine();
        // Cuts at the first "#" wherever it stands, so a value cannot contain one.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        int split = 0;
        // The name ends at the first space or "=". For "port = 9876" the rest is "= 9876", from
        // which the sign and the spaces are then stripped; "port=9876" and "port 9876" give the
        // same pair.
        while (split < line.size() && !line.at(split).isSpace() && line.at(split) != '=')
            ++split;
        const QString name = line.left(split);
        QString value = line.mid(split).trimmed();
        if (value.startsWith(QLatin1Char('=')))
            value = value.mid(1).trimmed();
        QString why;
        if (!applyOption(name, value, &why)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        }
    }
    return true;
}
