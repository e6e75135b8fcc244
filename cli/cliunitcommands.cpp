/*
 * Answers the questions that need no particular kind of module: which modules the unit reports,
 * which bias locks are held, and how one module describes itself. list and info talk through the
 * cliConnection they are given, while locks reads only cuBiasLock. All three build cliJsonObject
 * values under --json and aligned text rows otherwise, and return an exit code. Failures of list
 * go to cliOutput::error before anything is printed; info holds its output back until all its
 * reads are over, so a module that never answers leaves no half-printed description.
 */
#include "cliunitcommands.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"

#include "io/cubiaslock.h"
#include "io/cuunit.h"
#include "io/devicelist.h"

namespace {

// A module's text on a terminal: control characters (an escape sequence, a carriage
// return) are shown as escapes, never sent to the terminal.
QString printable(const QString &text)
{
    // A backslash is doubled so that an escape made here can't be confused with the same
    // characters sent by the module: ESC (0x1b) becomes \x1b, while a literal \x1b becomes \\x1b.
    // The range 0x80 to 0x9f is the second block of control characters; two hex digits are enough
    // for every code escaped here.
    QString out;
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code == '\\')
            out += QStringLiteral("\\\\");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

namespace cliUnitCommands {

int list(cliConnection &unit, const cliCommand &command)
{
    bool ok = false;
    const QString reply = unit.deviceList(&ok);
    // ok tells whether the unit was reached at all; an empty reply with ok set means it was
    // reached but stayed silent, which gets its own exit code.
    if (!ok) {
        cliOutput::error(QStringLiteral("cannot reach the control unit at %1").arg(unit.name()));
        return exitUnreachable;
    }
    if (reply.isEmpty()) {
        cliOutput::error(QStringLiteral("the control unit at %1 did not answer the device-list "
                                        "query within %2 ms")
                             .arg(unit.name())
                             .arg(cuUnit::queryTimeoutMs));
        return exitSilent;
    }
    const QVector<cuDeviceListEntry> entries = parseDeviceList(reply);
    if (command.json) {
        QStringList objects;
        for (const cuDeviceListEntry &entry : entries) {
            cliJsonObject object;
            object.add("address", entry.address.toInt());
            if (entry.type.isEmpty())
                object.addNull("type");
            else
                object.add("type", entry.type);
            objects << object.toString();
        }
        cliOutput::print(cliJsonObject::array(objects));
    } else {
        cliOutput::print(QStringLiteral("address  type"));
        for (const cuDeviceListEntry &entry : entries) {
            // Nine columns match the header: "address" is 7 wide plus two spaces, so the type
            // starts under its title.
            cliOutput::print(entry.address.leftJustified(9) +
                             (entry.type.isEmpty() ? QStringLiteral("-") : entry.type));
        }
    }
    // A reply without entries still counts as success: the empty array or the bare header is
    // already out, and only the warning tells the user.
    if (entries.isEmpty())
        cliOutput::warning(QStringLiteral("the unit at %1 reported no modules").arg(unit.name()));
    return exitOk;
}

int locks(const cliCommand &command)
{
    const QVector<cuBiasLock::Held> held = cuBiasLock::all();
    // JSON is handled before the empty case, so a script gets an array even when nothing is
    // locked, never the sentence below.
    if (command.json) {
        QStringList objects;
        for (const cuBiasLock::Held &lock : held) {
            cliJsonObject object;
            object.add("unit", lock.unit);
            object.add("port", int(lock.port));
            object.add("module", int(lock.module));
            if (lock.holder.isEmpty())
                object.addNull("holder");
            else
                object.add("holder", lock.holder);
            objects << object.toString();
        }
        cliOutput::print(cliJsonObject::array(objects));
        return exitOk;
    }
    if (held.isEmpty()) {
        cliOutput::print(QStringLiteral("no module's bias is locked on this machine"));
        return exitOk;
    }
    cliOutput::print(QStringLiteral("unit             port   module  holder"));
    // Widths 16, 6 and 7, each plus one space, put the columns at 17, 24 and 32, as in the header.
    // leftJustified doesn't cut, so a longer unit name shifts its row instead of losing
    // characters.
    for (const cuBiasLock::Held &lock : held)
        cliOutput::print(lock.unit.leftJustified(16) + QLatin1Char(' ') +
                         QString::number(lock.port).leftJustified(6) + QLatin1Char(' ') +
                         QString::number(lock.module).leftJustified(7) + QLatin1Char(' ') +
                         (lock.holder.isEmpty() ? QStringLiteral("another program") : lock.holder));
    return exitOk;
}

int info(cliConnection &unit, const cliCommand &command)
{
    int code = unit.open();
    if (code != exitOk)
        return code;
    AbstractDriver *driver = unit.anyModule(command.address);

    // The panel's order of the self-description, each with the unit's attempts.
    struct TextRow
    {
        const char *name;
        const char *jsonKey;
        cuDeviceParam<QString> *(AbstractDriver::*cell)() const;
    };
    // The output loop pairs rows[i] with texts.at(i), so the order here is both the order of
    // asking and of printing.
    const TextRow rows[] = {
        {"type", "type", &AbstractDriver::getDeviceType},
        {"modification", "modification", &AbstractDriver::getModificationVersion},
        {"hardware", "hardware", &AbstractDriver::getHardwareVersion},
        {"firmware", "firmware", &AbstractDriver::getFirmwareVersion},
        {"description", "description", &AbstractDriver::getDeviceDescription},
    };
    // Each text as its own answer brought it: a stray frame of the module with another
    // text's code, coming later, would change that text's cell. Once the module has
    // answered, a field that fails is shown as missing and the others still asked.
    QStringList texts;
    QStringList failed;
    // Keeps the first failure only; later ones add their name to failed but don't change the exit
    // code.
    int failure = exitOk;
    // Returns whether to go on, not whether the read succeeded. Example: type answers and hardware
    // does not; hardware is noted in failed, its code is kept in failure, and firmware is still
    // asked. If type itself fails, texts is still empty and the command ends.
    const auto fetch = [&](cuDeviceParamBase *cell, const char *name) {
        const int read = unit.read(cell, QStringLiteral("the %1 request").arg(QLatin1String(name)));
        if (read != exitOk) {
            failed << QString::fromLatin1(name);
            if (failure == exitOk)
                failure = read;
        }
        // Nothing more to ask when nothing came at all, or the unit or a signal ended it.
        return read == exitOk ||
               (texts.size() > 0 && read != exitUnreachable && !cliInterrupt::requested());
    };
    for (const TextRow &row : rows) {
        if (!fetch((driver->*row.cell)(), row.name))
            return failure;
        // A failed field still appends an empty string, which keeps texts in step with rows.
        texts << (failed.contains(QLatin1String(row.name)) ? QString()
                                                           : (driver->*row.cell)()->currentValue());
    }
    if (!fetch(driver->getUDID(), "UDID"))
        return failure;
    const cuUdid udid = driver->getUDID()->currentValue();
    // Two hex digits per byte; an empty string stands for a UDID that was not answered.
    const QString udidHex =
        failed.contains(QLatin1String("UDID"))
            ? QString()
            : QString::fromLatin1(
                  QByteArray(reinterpret_cast<const char *>(udid.data()), int(udid.size()))
                      .toHex());

    // A text the module sent empty is shown as missing (null, "-"), never as an empty
    // text, and said.
    QStringList empty;
    // Filled in both modes but printed only under --json, at the end; the text rows go out as they
    // are made.
    cliJsonObject object;
    object.add("address", int(command.address));
    if (!command.json)
        cliOutput::print(
            cliOutput::row(QStringLiteral("address"), QString::number(command.address)));
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        // Separates the two reasons for an empty text: no answer prints "? (no answer)", an empty
        // answer prints "-" and is named in the warning. JSON shows null for both.
        const bool answered = !failed.contains(QLatin1String(rows[i].name));
        if (text.isEmpty()) {
            if (answered)
                empty << QString::fromLatin1(rows[i].name);
            object.addNull(rows[i].jsonKey);
        } else {
            // JSON gets the text as the module sent it; printable() is applied to the terminal row
            // only.
            object.add(rows[i].jsonKey, text);
        }
        if (!command.json)
            cliOutput::print(cliOutput::row(QString::fromLatin1(rows[i].name),
                                            !answered        ? QStringLiteral("? (no answer)")
                                            : text.isEmpty() ? QStringLiteral("-")
                                                             : printable(text)));
    }
    if (udidHex.isEmpty())
        object.addNull("udid");
    else
        object.add("udid", udidHex);
    cliOutput::print(
        command.json
            ? object.toString()
            : cliOutput::row(QStringLiteral("udid"),
                             udidHex.isEmpty() ? QStringLiteral("? (no answer)") : udidHex));
    if (!empty.isEmpty())
        cliOutput::warning(QStringLiteral("module %1 sent no %2 text")
                               .arg(command.address)
                               .arg(empty.join(QStringLiteral(", "))));
    // May be a failure even though a description was printed, so a caller can tell a partial one
    // from a complete one.
    return failure;
}

} // namespace cliUnitCommands
