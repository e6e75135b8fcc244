/*
 * Builds the fault descriptions the simulator can switch on, and converts them to and from text of
 * the form [TARGET:]NAME[,KEY=VALUE...]. A table ties each kind to its name, its accepted keys and
 * its help line, and parsing, printing and the help text draw on it. Parsing starts from the
 * default fault of the named kind and overwrites only the fields whose keys are given; printing
 * writes those fields back under the same keys. Nothing here carries a fault out: the result is a
 * plain value for the caller to keep.
 */
#include "simfault.h"

#include <QStringList>

#include <cmath>

namespace {

// One row per kind. A new kind needs a row here plus a case in defaultFor and toString, and any
// key new to the table needs a branch in parse.
struct KindName
{
    simFault::Kind kind;
    const char *name;
    const char *keys; // besides count and p
    const char *help;
};

const KindName kinds[] = {
    {simFault::Kind::silent, "silent", "acts",
     "no reply; acts=1: the module still acts on the request"},
    {simFault::Kind::delay, "delay", "ms,max-ms",
     "reply ms late, or at random between ms and max-ms"},
    {simFault::Kind::split, "split", "sizes,pause",
     "reply in pieces of sizes bytes (e.g. 1/1), the rest last, pause ms apart"},
    {simFault::Kind::wrongLength, "wrong-length", "delta",
     "reply data delta bytes longer (or shorter, if negative)"},
    {simFault::Kind::duplicate, "duplicate", "copies,pause",
     "reply sent copies times, pause ms apart (0: in one write)"},
    {simFault::Kind::unsolicited, "unsolicited", "pause,command",
     "an extra frame pause ms after the reply, with command (default: the reply's)"},
    {simFault::Kind::garbage, "garbage", "bytes,at",
     "bytes random bytes at=before, after or instead of the reply"},
    {simFault::Kind::closeAfter, "close-after", "frames",
     "connection closed after the reply to frames frames"},
    {simFault::Kind::closeMidFrame, "close-mid-frame", "bytes",
     "bytes of the reply sent, then the connection closed"},
    {simFault::Kind::refuseConnections, "refuse-connections", "",
     "unit stops listening; connected clients stay (unit-wide)"},
    {simFault::Kind::slowDeviceList, "slow-device-list", "ms,sizes,pause",
     "device list ms late, in pieces of sizes bytes pause ms apart (unit-wide)"},
};

// Linear search; the pointer goes into the static table, so it stays valid and is not to be freed.
// Null means the kind has no row.
const KindName *entry(simFault::Kind kind)
{
    for (const KindName &k : kinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

// Both bounds are inclusive. On failure *value is left as it was, so a caller's default survives.
bool parseInt(const QString &text, int lo, int hi, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Reads a slash-separated list of 1 to 64 sizes, each 1 to 4096. *sizes is replaced only when the
// whole list is good: "1/1" gives {1, 1}, while "1/0" fails and changes nothing.
bool parseSizes(const QString &text, QVector<int> *sizes)
{
    QVector<int> result;
    // Empty pieces are skipped, so "2//3" reads as {2, 3}; text with no number at all leaves an
    // empty list, which is refused below.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 64)
        return false;
    for (const QString &part : parts) {
        int size = 0;
        if (!parseInt(part, 1, 4096, &size))
            return false;
        result.append(size);
    }
    *sizes = result;
    return true;
}

QString sizesText(const QVector<int> &sizes)
{
    QStringList parts;
    for (int size : sizes)
        parts.append(QString::number(size));
    return parts.join(QLatin1Char('/'));
}

} // namespace

// Relies on the class's member defaults describing a silent fault that does not act; the other
// factories also start from those defaults and set only the fields they need.
simFault simFault::silent()
{
    return simFault();
}

// Still of the silent kind: only the acts flag tells it from silent(), and toString writes it as
// "silent,acts=1".
simFault simFault::lostReply()
{
    simFault f;
    f.acts = true;
    return f;
}

// A negative maxMs means no upper limit: parse then skips its range check and toString leaves
// max-ms out. As in the other factories, the arguments are stored unchecked; the ranges in parse
// apply to text only.
simFault simFault::delay(int ms, int maxMs)
{
    simFault f;
    f.kind = Kind::delay;
    f.delayMs = ms;
    f.maxDelayMs = maxMs;
    return f;
}

simFault simFault::split(const QVector<int> &sizes, int pauseMs)
{
    simFault f;
    f.kind = Kind::split;
    f.sizes = sizes;
    f.pauseMs = pauseMs;
    return f;
}

simFault simFault::wrongLength(int delta)
{
    simFault f;
    f.kind = Kind::wrongLength;
    f.delta = delta;
    return f;
}

simFault simFault::duplicate(int copies, int pauseMs)
{
    simFault f;
    f.kind = Kind::duplicate;
    f.copies = copies;
    f.pauseMs = pauseMs;
    return f;
}

// A negative command means none was chosen, and toString then omits the key.
simFault simFault::unsolicited(int pauseMs, int command)
{
    simFault f;
    f.kind = Kind::unsolicited;
    f.pauseMs = pauseMs;
    f.command = command;
    return f;
}

simFault simFault::garbage(int bytes, Placement placement)
{
    simFault f;
    f.kind = Kind::garbage;
    f.bytes = bytes;
    f.placement = placement;
    return f;
}

simFault simFault::closeAfter(int frames)
{
    simFault f;
    f.kind = Kind::closeAfter;
    f.frames = frames;
    return f;
}

simFault simFault::closeMidFrame(int bytes)
{
    simFault f;
    f.kind = Kind::closeMidFrame;
    f.bytes = bytes;
    return f;
}

simFault simFault::refuseConnections()
{
    simFault f;
    f.kind = Kind::refuseConnections;
    return f;
}

simFault simFault::slowDeviceList(int delayMs, const QVector<int> &sizes, int pauseMs)
{
    simFault f;
    f.kind = Kind::slowDeviceList;
    f.delayMs = delayMs;
    f.sizes = sizes;
    f.pauseMs = pauseMs;
    return f;
}

// Returns the object itself so that calls chain, as in simFault::delay(100).times(3). Copy the
// result of such a chain: a reference to it would outlive the temporary the factory returned. A
// negative count is printed as no limit.
simFault &simFault::times(int count)
{
    remaining = count;
    return *this;
}

simFault &simFault::withProbability(double p)
{
    probability = p;
    return *this;
}

// parse uses this to discard a module address given with such a fault.
bool simFault::isUnitFault() const
{
    return kind == Kind::refuseConnections || kind == Kind::slowDeviceList;
}

QString simFault::name(Kind kind)
{
    const KindName *k = entry(kind);
    return k ? QString::fromLatin1(k->name) : QString();
}

// The match is exact and case-sensitive; *kind is written only on success.
bool simFault::kindFromName(const QString &name, Kind *kind)
{
    for (const KindName &k : kinds) {
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

// Supplies the values parse keeps for keys the text leaves out. With no default label, a compiler
// that checks enum switches can point out a kind without a case; the return after the switch
// covers values outside the enum.
simFault simFault::defaultFor(Kind kind)
{
    switch (kind) {
    case Kind::silent:
        return silent();
    case Kind::delay:
        return delay(700);
    case Kind::split:
        return split();
    case Kind::wrongLength:
        return wrongLength();
    case Kind::duplicate:
        return duplicate();
    case Kind::unsolicited:
        return unsolicited();
    case Kind::garbage:
        return garbage();
    case Kind::closeAfter:
        return closeAfter();
    case Kind::closeMidFrame:
        return closeMidFrame();
    case Kind::refuseConnections:
        return refuseConnections();
    case Kind::slowDeviceList:
        return slowDeviceList();
    }
    return silent();
}

// *target and *fault are written only when the whole text is accepted. "5:delay,ms=100,max-ms=300"
// gives target 5 and a delay of 100 to 300 ms.
bool simFault::parse(const QString &text, int *target, simFault *fault, QString *error)
{
    // Returns false so that callers can report and leave in one statement. The two-argument arg()
    // fills both places at once, so a %1 or %2 inside the user's text is not expanded.
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("fault \"%1\": %2").arg(text, why);
        return false;
    };
    QStringList parts = text.trimmed().split(QLatin1Char(','));
    // Splitting yields at least one element even for empty text, so there is a first part to take;
    // an empty one fails later as an unknown name.
    QString head = parts.takeFirst().trimmed();
    int where = allModules;
    // Only the part before the first comma is searched, so a colon in a later value is not taken
    // for a target.
    const int colon = head.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString targetText = head.left(colon).trimmed();
        head = head.mid(colon + 1).trimmed();
        // "all" skips the number parsing and leaves where at allModules.
        if (targetText != QLatin1String("all") && !parseInt(targetText, 0, 255, &where))
            return fail(QStringLiteral("target must be a bus address 0 to 255 or all"));
    }
    Kind kind;
    if (!kindFromName(head, &kind))
        return fail(QStringLiteral("no fault named \"%1\"").arg(head));
    simFault f = defaultFor(kind);
    // entry() cannot return null here, since the kind was just read from the same table.
    const QStringList keys =
        QString::fromLatin1(entry(kind)->keys).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        // A part without "=" is refused, including the empty one left by a trailing comma, as in
        // "silent,".
        if (eq < 0 ||
            (!keys.contains(key) && key != QLatin1String("count") && key != QLatin1String("p")))
            return fail(QStringLiteral("%1 takes no \"%2\"").arg(head, part.trimmed()));
        // Starts true, so a key listed in the table but without a branch below would be accepted
        // and have no effect. If a key is repeated, the last value wins.
        bool ok = true;
        if (key == QLatin1String("count")) {
            ok = parseInt(value, 1, 1000000000, &f.remaining);
        } else if (key == QLatin1String("p")) {
            f.probability = value.toDouble(&ok);
            // Written so that NaN fails too, as its comparisons are false.
            ok = ok && f.probability >= 0.0 && f.probability <= 1.0;
        } else if (key == QLatin1String("acts")) {
            int acts = 0;
            ok = parseInt(value, 0, 1, &acts);
            f.acts = acts == 1;
        } else if (key == QLatin1String("ms")) {
            ok = parseInt(value, 0, 600000, &f.delayMs);
        } else if (key == QLatin1String("max-ms")) {
            ok = parseInt(value, 0, 600000, &f.maxDelayMs);
        } else if (key == QLatin1String("sizes")) {
            ok = parseSizes(value, &f.sizes);
        } else if (key == QLatin1String("pause")) {
            ok = parseInt(value, 0, 60000, &f.pauseMs);
        } else if (key == QLatin1String("delta")) {
            // Zero is refused because it would leave the length unchanged.
            ok = parseInt(value, -255, 255, &f.delta) && f.delta != 0;
        } else if (key == QLatin1String("copies")) {
            ok = parseInt(value, 2, 16, &f.copies);
        } else if (key == QLatin1String("command")) {
            ok = parseInt(value, 0, 255, &f.command);
        } else if (key == QLatin1String("bytes")) {
            ok = parseInt(value, 1, 4096, &f.bytes);
        } else if (key == QLatin1String("frames")) {
            ok = parseInt(value, 1, 1000000000, &f.frames);
        } else if (key == QLatin1String("at")) {
            if (value == QLatin1String("before"))
                f.placement = Placement::before;
            else if (value == QLatin1String("after"))
                f.placement = Placement::after;
            else if (value == QLatin1String("instead"))
                f.placement = Placement::instead;
            else
                ok = false;
        }
        if (!ok)
            return fail(QStringLiteral("bad value for %1: \"%2\"").arg(key, value));
    }
    // Checked after the loop so that the order of the two keys does not matter. The default counts
    // as well: "delay,max-ms=300" fails because ms is still 700.
    if (f.kind == Kind::delay && f.maxDelayMs >= 0 && f.maxDelayMs < f.delayMs)
        return fail(QStringLiteral("max-ms is below ms"));
    *target = f.isUnitFault() ? allModules : where;
    *fault = f;
    return true;
}

// Gives the name and settings in the syntax parse reads, but no target, which is not part of the
// fault; a caller that needs it must put it in front.
QString simFault::toString() const
{
    QStringList parts{name(kind)};
    auto add = [&parts](const char *key, const QString &value) {
        parts.append(QStringLiteral("%1=%2").arg(QLatin1String(key), value));
    };
    switch (kind) {
    case Kind::silent:
        if (acts)
            add("acts", QStringLiteral("1"));
        break;
    case Kind::delay:
        add("ms", QString::number(delayMs));
        if (maxDelayMs >= 0)
            add("max-ms", QString::number(maxDelayMs));
        break;
    case Kind::split:
        add("sizes", sizesText(sizes));
        add("pause", QString::number(pauseMs));
        break;
    case Kind::wrongLength:
        add("delta", QString::number(delta));
        break;
    case Kind::duplicate:
        add("copies", QString::number(copies));
        add("pause", QString::number(pauseMs));
        break;
    case Kind::unsolicited:
        add("pause", QString::number(pauseMs));
        if (command >= 0)
            add("command", QString::number(command));
        break;
    case Kind::garbage:
        add("bytes", QString::number(bytes));
        add("at", placement == Placement::before  ? QStringLiteral("before")
                  : placement == Placement::after ? QStringLiteral("after")
                                                  : QStringLiteral("instead"));
        break;
    case Kind::closeAfter:
        add("frames", QString::number(frames));
        break;
    case Kind::closeMidFrame:
        add("bytes", QString::number(bytes));
        break;
    case Kind::refuseConnections:
        break;
    case Kind::slowDeviceList:
        add("ms", QString::number(delayMs));
        // An empty list is left out, since parse refuses an empty sizes value.
        if (!sizes.isEmpty())
            add("sizes", sizesText(sizes));
        add("pause", QString::number(pauseMs));
        break;
    }
    if (remaining >= 0)
        add("count", QString::number(remaining));
    // Left out at 1, when the fault is not subject to chance. The number is written with six
    // significant digits.
    if (probability < 1.0)
        add("p", QString::number(probability));
    return parts.join(QLatin1Char(','));
}

// Two lines per kind, with the keys in brackets unless the row has none; count and p, which every
// kind takes, are not listed. The chained arg() calls fill the lowest remaining place each time,
// so table texts must not contain markers such as %2.
QString simFault::helpText()
{
    QString text;
    for (const KindName &k : kinds) {
        text += QStringLiteral("  %1%2\n      %3\n")
                    .arg(QLatin1String(k.name))
                    .arg(*k.keys ? QStringLiteral(" [%1]").arg(QLatin1String(k.keys)) : QString())
                    .arg(QLatin1String(k.help));
    }
    return text;
}
