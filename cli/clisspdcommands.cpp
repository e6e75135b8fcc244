/*
 * Carries out cuctl's SSPD commands: it reads fields, writes settings and switches, shows the
 * limits, logs readings and waits for a condition. Commands that talk to the module get a driver
 * from the connection, or an exit code in its place, and take their values from the driver's data
 * and parameter records, which are as fresh as the last exchange. One field table serves the
 * reading, the list of names and the wait. The writing commands take the bias lock before they
 * open the module, then print what it holds afterwards and fail when that is not what was sent.
 * Results are printed and each command returns an exit code.
 */
#include "clisspdcommands.h"

#include "clichangefilter.h"
#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "clioutput.h"
#include "cliquantity.h"
#include "cliramp.h"
#include "cliresultfile.h"
#include "clisspdsettings.h"
#include "cliwatch.h"
#include "readings/cugatecounter.h"
#include "readings/cureadingcsv.h"

#include "drivers/ckx7sdm0limits.h"
#include "io/cubiaslock.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

// One switch bit with the name used in text and as a field, and its JSON key. The two differ where
// the name is no plain identifier, as "auto-reset" and "autoReset".
struct StatusRow
{
    const char *name;
    const char *jsonKey;
    cKx7SdM0Driver::StatusBit bit;
};

// The switch states a reading shows, the counter's among them (it has no switch of
// its own here: it follows the comparator).
const StatusRow statusRows[] = {
    {"short", "short", cKx7SdM0Driver::shortEnableBit},
    {"amplifier", "amplifier", cKx7SdM0Driver::ampEnableBit},
    {"comparator", "comparator", cKx7SdM0Driver::cmpLatchEnableBit},
    {"counter", "counter", cKx7SdM0Driver::counterEnableBit},
    {"auto-reset", "autoReset", cKx7SdM0Driver::autoResetEnableBit},
};

// A setting's value as the module holds it, in SI units.
double settingValue(const cKx7SdM0Driver *driver, const cliSspdSetting &setting)
{
    // A setting without a cell is the auto-reset's alarm count, a whole number kept in a cell of
    // another type. The others are reached through a member pointer that yields their cell.
    if (!setting.cell)
        return double(driver->autoResetAlarmsCounts()->currentValue());
    return double((driver->*setting.cell)()->currentValue());
}

QString settingText(const cliSspdSetting &setting, double value)
{
    return cliQuantity::displayed(value, setting.displayScale, setting.decimals,
                                  setting.displayUnit, setting.dimension);
}

// A measured value in cuctl's text, as its fact shows it.
QString factText(cuSspdFacts::Id id, double value, cliDimension dimension)
{
    const cuFact::View &text = cuSspdFacts::fact(id).text;
    return cliQuantity::displayed(value, text.factor, text.decimals, text.unit, dimension);
}

using cuReadingCsv::countRate;

// A field's number in its shortest exact form: a float's as the float's.
QString number(double value)
{
    // A float widened to double survives the trip to float and back, so the module's 0.2 prints as
    // "0.2" and not as 0.200000003. A double typed on the command line mostly does not survive it
    // and is printed as a double. NaN equals nothing and takes the double branch too.
    return float(value) == value ? cliQuantity::shortest(float(value))
                                 : cliQuantity::shortest(value);
}

QString factName(cuSspdFacts::Id id)
{
    return QString::fromLatin1(cuSspdFacts::fact(id).key);
}

// What "sspd ADDR get FIELD" prints, in SI units; switches as 1 or 0. In JSON each
// field has one key and one form, alone or among the others.
struct FieldRow
{
    // Chooses the type the value is narrowed to before it goes into the JSON object.
    enum class Json
    {
        real, // a float, at its own precision
        integer,
        flag
    };
    QString name;
    // Reads the driver's records and sends nothing. All kinds pass through double, which holds a
    // float, the status byte and a 32-bit count exactly, so addField() can narrow the value back
    // without loss.
    std::function<double(const cKx7SdM0Driver *)> value;
    const char *jsonKey;
    Json json;
};

// Built at the first call and kept unchanged, which waitUntil() relies on when it holds a pointer
// to a row. The order of the rows is the order of the JSON members and of the names: measured
// values, then switches, then settings.
const QVector<FieldRow> &fields()
{
    static const QVector<FieldRow> table = [] {
        QVector<FieldRow> rows = {
            {QStringLiteral("current"),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().current);
             },
             "current", FieldRow::Json::real},
            {factName(cuSspdFacts::voltage),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().voltage);
             },
             cuSspdFacts::fact(cuSspdFacts::voltage).jsonKey, FieldRow::Json::real},
            {factName(cuSspdFacts::counts),
             [](const cKx7SdM0Driver *d) { return double(d->deviceData()->currentValue().counts); },
             cuSspdFacts::fact(cuSspdFacts::counts).jsonKey, FieldRow::Json::real},
            {factName(cuSspdFacts::countRate),
             [](const cKx7SdM0Driver *d) {
                 // Needs both records: the counts come from the data, the gate time from the
                 // parameters.
                 return double(countRate(d->deviceData()->currentValue().counts,
                                         d->deviceParams()->currentValue().timeConst));
             },
             cuSspdFacts::fact(cuSspdFacts::countRate).jsonKey, FieldRow::Json::real},
            {QStringLiteral("status"),
             [](const cKx7SdM0Driver *d) { return double(d->deviceData()->currentValue().status); },
             "status", FieldRow::Json::integer},
        };
        for (const StatusRow &row : statusRows) {
            // Copied into the function, which lives on in the table after this loop.
            const cKx7SdM0Driver::StatusBit bit = row.bit;
            rows.append({QString::fromLatin1(row.name),
                         [bit](const cKx7SdM0Driver *d) {
                             return cKx7SdM0Settings::isOn(d->deviceData()->currentValue().status,
                                                           bit)
                                        ? 1.0
                                        : 0.0;
                         },
                         row.jsonKey, FieldRow::Json::flag});
        }
        for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
            // The measured current is in the table already. A second row of that name would make
            // get() print it twice, since it goes through all rows for each name.
            if (QLatin1String(setting.name) == QLatin1String("current"))
                continue;
            // The pointer is kept as long as the table, so settings() must hand out rows that stay
            // where they are.
            const cliSspdSetting *row = &setting;
            rows.append({QString::fromLatin1(setting.name),
                         [row](const cKx7SdM0Driver *d) { return settingValue(d, *row); },
                         setting.jsonKey,
                         setting.cell ? FieldRow::Json::real : FieldRow::Json::integer});
        }
        return rows;
    }();
    return table;
}

// The narrowing casts pick the add() overload. A float passed on as a double would be written with
// the digits of the double, 0.200000003 in place of 0.2.
void addField(cliJsonObject &object, const cKx7SdM0Driver *driver, const FieldRow &row)
{
    const double value = row.value(driver);
    switch (row.json) {
    case FieldRow::Json::real:
        object.add(row.jsonKey, float(value));
        break;
    case FieldRow::Json::integer:
        object.add(row.jsonKey, int(value));
        break;
    case FieldRow::Json::flag:
        object.add(row.jsonKey, value != 0.0);
        break;
    }
}

// Here the cell's own type picks the overload, without the way through double that addField()
// takes.
void addSetting(cliJsonObject &object, const cKx7SdM0Driver *driver, const cliSspdSetting &setting)
{
    if (!setting.cell)
        object.add(setting.jsonKey, int(driver->autoResetAlarmsCounts()->currentValue()));
    else
        object.add(setting.jsonKey, (driver->*setting.cell)()->currentValue());
}

// Prints the records as they stand, so both must have been read. JSON has every row of fields();
// the text leaves out the count rate and shows values in display units in place of SI ones.
void printReading(const cKx7SdM0Driver *driver, quint8 address, bool json)
{
    const KX7SDM0V1_Data_t data = driver->deviceData()->currentValue();
    // Dereferenced untested: setting() can return null, so "current" has to stay among the
    // settings.
    const cliSspdSetting &current = *cliSspdSettings::setting(QStringLiteral("current"));
    if (json) {
        cliJsonObject object;
        object.add("address", int(address));
        for (const FieldRow &row : fields())
            addField(object, driver, row);
        cliOutput::print(object.toString());
        return;
    }
    cliOutput::print(cliOutput::row(QStringLiteral("current"), settingText(current, data.current)));
    cliOutput::print(
        cliOutput::row(factName(cuSspdFacts::voltage),
                       factText(cuSspdFacts::voltage, data.voltage, cliDimension::voltage)));
    cliOutput::print(
        cliOutput::row(factName(cuSspdFacts::counts), cliQuantity::shortest(data.counts)));
    for (const StatusRow &row : statusRows)
        cliOutput::print(
            cliOutput::row(QLatin1String(row.name),
                           cliOutput::onOff(cKx7SdM0Settings::isOn(data.status, row.bit))));
    // Two hexadecimal digits with a leading zero, so a status of 5 shows as 0x05.
    cliOutput::print(
        cliOutput::row(QStringLiteral("status"),
                       QStringLiteral("0x%1").arg(data.status, 2, 16, QLatin1Char('0'))));
    for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
        // The current was printed first, from the data record. The test compares addresses, so
        // setting() and settings() must refer to the same rows.
        if (&setting != &current)
            cliOutput::print(cliOutput::row(QLatin1String(setting.name),
                                            settingText(setting, settingValue(driver, setting))));
    }
}

} // namespace

namespace cliSspdCommands {

QStringList fieldNames()
{
    QStringList names;
    for (const FieldRow &row : fields())
        names << row.name;
    return names;
}

// waitUntil() tests for the first four and takes anything else as "==", so an operator added here
// needs a branch there.
QStringList comparisons()
{
    return {"<", "<=", ">", ">=", "=="};
}

// With fields named, prints just those, in the order asked; without, the whole reading. The text
// form is bare SI numbers on one line, such as "1.25e-05 0.2" for a current and a voltage, ready
// for a script to split at the spaces.
int get(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    // The parameters are read along with the data because the settings and the count rate come
    // from them.
    cKx7SdM0Driver *driver = unit.openSspdWithParams(command.address, &code);
    if (!driver)
        return code;
    if (!command.fields.isEmpty()) {
        cliJsonObject object;
        object.add("address", int(command.address));
        QStringList values;
        for (const QString &name : command.fields) {
            // A name without a row adds nothing and raises no error, so the names must have been
            // checked before.
            for (const FieldRow &row : fields()) {
                if (row.name != name)
                    continue;
                addField(object, driver, row);
                values << number(row.value(driver));
            }
        }
        cliOutput::print(command.json ? object.toString() : values.join(QLatin1Char(' ')));
        return exitOk;
    }
    printReading(driver, command.address, command.json);
    return exitOk;
}

// The lock object is the caller's and has to live as long as the command drives the module. exitOk
// means that the command may go on, not that the lock is held: a lock that cannot be made gets a
// warning and no more.
int lockBias(const cliConnection &unit, const cliCommand &command, cuBiasLock &lock)
{
    switch (lock.tryLock()) {
    case cuBiasLock::Outcome::taken:
        return exitOk;
    case cuBiasLock::Outcome::unavailable:
        cliOutput::warning(QStringLiteral("cannot make the lock %1: nothing keeps another "
                                          "program from driving module %2 meanwhile")
                               .arg(lock.path())
                               .arg(command.address));
        return exitOk;
    case cuBiasLock::Outcome::busy:
        break;
    }
    // May be empty; the message then speaks of "another program".
    const QString holder = lock.holder();
    cliOutput::error(QStringLiteral("module %1 at %2 is driven by %3 already (its lock %4): "
                                    "nothing was sent; try again when that has finished")
                         .arg(command.address)
                         .arg(unit.name(),
                              holder.isEmpty() ? QStringLiteral("another program") : holder,
                              lock.path()));
    return exitBusy;
}

namespace {

// The file's warning and problem said; exitFile for a problem, which then does.
cKx7SdM0Limits readLimits(const cliCommand &command, int *code, const QString &then)
{
    // The file is loaded at each call. A warning leaves the code at exitOk, while a problem is
    // looked up by module address. The limits returned are to be used only when the code is
    // exitOk, since they come back in either case.
    const cKx7SdM0Limits limits = cKx7SdM0Limits::load();
    *code = exitOk;
    if (!limits.warning().isEmpty())
        cliOutput::warning(QStringLiteral("the limits file: %1").arg(limits.warning()));
    const QString problem = limits.problem(command.address);
    if (!problem.isEmpty()) {
        // The caller supplies the end of the sentence, as what follows from the problem differs
        // between writing and showing.
        cliOutput::error(QStringLiteral("the lab's limits for module %1 are in doubt: %2; %3")
                             .arg(command.address)
                             .arg(problem, then));
        *code = exitFile;
    }
    return limits;
}

} // namespace

// For commands that write. It must run before the first exchange, because its message says that
// nothing was sent.
cKx7SdM0Limits labLimits(const cliCommand &command, int *code)
{
    return readLimits(command, code, QStringLiteral("nothing was sent"));
}

// Turns a value outside the limits into a message and exitUsage; what names the value in it.
// limits.refusal() gives an empty text for a value that may be written. Like labLimits() it has to
// come before the first exchange.
int refusal(const cliCommand &command, const cKx7SdM0Limits &limits, cKx7SdM0Settings::Id id,
            double value, const QString &what)
{
    // The factor and unit let the refusal speak in display units, while value itself is in SI
    // units.
    const cuFact::View &text = cuSspdFacts::ofSetting(id).text;
    const QString refused =
        limits.refusal(command.address, id, value, text.factor, QString::fromLatin1(text.unit));
    if (refused.isEmpty())
        return exitOk;
    // The lab's limit names its file; the module's range is the module's own.
    const bool lab = cKx7SdM0Settings::setting(id).inRange(value);
    // A value within the module's range can have been refused only by the lab. With a module range
    // of 0 to 50 and a lab limit of 20, for example, 30 names the file and 60 does not.
    cliOutput::error(
        QStringLiteral("%1 is %2%3: nothing was sent")
            .arg(what, refused,
                 lab ? QStringLiteral(" (%1)").arg(QDir::toNativeSeparators(limits.path()))
                     : QString()));
    return exitUsage;
}

// Needs no connection, as it works from the limits file and the known ranges alone. Text rows are
// printed as they are made; the JSON object is gathered and printed at the end.
int limits(const cliCommand &command)
{
    int code = exitOk;
    const cKx7SdM0Limits limits = readLimits(
        command, &code, QStringLiteral("cuctl writes nothing to it until that is mended"));
    if (code != exitOk)
        return code;
    const quint8 address = command.address;
    const QString file = QDir::toNativeSeparators(limits.path());
    cliJsonObject object;
    object.add("address", int(address));
    object.add("file", file);
    object.add("fileExists", limits.fileExists());
    if (!command.json) {
        // A missing file is no error: the row still shows the path where one would be looked for.
        cliOutput::print(
            cliOutput::row(QStringLiteral("file"),
                           limits.fileExists() ? file : QStringLiteral("%1 (none)").arg(file)));
        if (!limits.anySet(address))
            cliOutput::print(cliOutput::row(QStringLiteral("lab limits"),
                                            QStringLiteral("none set for module %1: the "
                                                           "module's ranges hold")
                                                .arg(address)));
    }
    for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
        // inForce is the range that holds for the module, whoever set it; lab tells only whether
        // the file sets a limit for this setting.
        const cKx7SdM0Limits::Limit inForce = limits.inForce(address, setting.id);
        const bool lab = limits.limit(address, setting.id).isSet();
        if (command.json) {
            cliJsonObject limit;
            // JSON has the SI values unscaled, unlike the text below.
            limit.add("minimum", inForce.minimum);
            limit.add("maximum", inForce.maximum);
            limit.add("lab", lab);
            object.add(setting.jsonKey, limit);
            continue;
        }
        const QString unit = QString::fromLatin1(setting.displayUnit);
        // A count is shown as a whole number, anything else scaled and with six significant
        // digits: 2.5e-05 A at a scale of 1e6 gives "25".
        const auto shown = [&setting](double value) {
            return setting.dimension == cliDimension::count
                       ? QString::number(qint64(value))
                       : QString::number(value * setting.displayScale, 'g', 6);
        };
        QString range =
            QStringLiteral("%1 to %2").arg(shown(inForce.minimum), shown(inForce.maximum));
        // Without this test a setting that has no unit would end in a stray space.
        if (!unit.isEmpty())
            range += QLatin1Char(' ') + unit;
        range +=
            lab ? QStringLiteral("  (the lab's limit)") : QStringLiteral("  (the module's range)");
        cliOutput::print(cliOutput::row(QLatin1String(setting.name), range));
    }
    if (command.json)
        cliOutput::print(object.toString());
    return exitOk;
}

// The order is the point: limits, then lock, then opening the module. A refused value or a busy
// module thus ends the command before any frame goes out.
int set(cliConnection &unit, const cliCommand &command)
{
    // Dereferenced untested, so command.name must have been checked as a setting's name before.
    const cliSspdSetting &setting = *cliSspdSettings::setting(command.name);
    // The module's range and the lab's limits for the module, before anything is sent.
    int refused = exitOk;
    const cKx7SdM0Limits limits = labLimits(command, &refused);
    if (refused == exitOk)
        refused = refusal(
            command, limits, setting.id, command.value,
            QStringLiteral("%1 %2").arg(QString::fromLatin1(setting.name),
                                        cliQuantity::readable(command.value, setting.dimension)));
    if (refused != exitOk)
        return refused;
    // A local of the whole function, so that it covers the ramp and the read-back as well.
    cuBiasLock lock(unit.address(), command.port, command.address);
    int code = lockBias(unit, command, lock);
    if (code != exitOk)
        return code;
    cKx7SdM0Driver *driver = unit.openSspd(command.address, &code);
    if (!driver)
        return code;

    const QString name = QString::fromLatin1(setting.name);
    const QString write = QStringLiteral("the %1 write").arg(name);
    // The current goes its own way: it is ramped, and its result is judged by the data record,
    // where the other settings are judged by the parameter record.
    const bool isCurrent = setting.cell == &cKx7SdM0Driver::current;
    // The state from before the write. It decides on the warning about the threshold and, at the
    // end, whether a current of 0 means a latch.
    const bool autoReset = cKx7SdM0Settings::isOn(driver->deviceData()->currentValue().status,
                                                  cKx7SdM0Driver::autoResetEnableBit);
    double sent = 0.0;
    if (isCurrent) {
        // Ramped, with the latch check after each step by the module's threshold.
        code = unit.read(driver->deviceParams(), QStringLiteral("the parameter request"));
        if (code != exitOk)
            return code;
        const float threshold = driver->deviceParams()->currentValue().autoResetThreshold;
        // Written as a negation so that a threshold of NaN warns too, which a test for <= 0 would
        // miss. A ramp of 0 is a single step and gets no warning.
        if (!autoReset && command.ramp > 0.0 && !(threshold > 0.0f))
            cliOutput::warning(QStringLiteral("the auto-reset threshold is %1: the ramp tells a "
                                              "latch only by the wire's resistance")
                                   .arg(cliQuantity::readable(threshold, cliDimension::voltage)));
        // Narrowed to the module's float first and then widened, so that it can be compared
        // exactly at the end. 0.2 is not a float: compared as typed, it would differ from the
        // 0.200000003 read back.
        const float value = float(command.value);
        sent = double(value);
        cliRamp ramp(unit, driver);
        code = ramp.move(sent, command.ramp, QStringLiteral("the ramp"));
    } else if (!setting.cell) {
        // The cast drops any fraction. The range check above has to come first, since converting a
        // double that does not fit an int is undefined.
        const qint32 count = qint32(command.value);
        sent = count;
        code = unit.write(driver->autoResetAlarmsCounts(), count, write);
    } else {
        const float value = float(command.value);
        sent = double(value);
        code = unit.write((driver->*setting.cell)(), value, write);
    }
    // Read back through the parameter record, which every unit the panel works with
    // answers (not every one answers the single-value codes).
    if (code == exitOk && !isCurrent)
        code = unit.read(driver->deviceParams(), QStringLiteral("the parameter request"));
    if (code != exitOk)
        return code;

    // No read is added for the current: the data record is as the ramp left it.
    const double held = isCurrent ? double(driver->deviceData()->currentValue().current)
                                  : settingValue(driver, setting);
    // Printed before it is judged, so that a refused write still shows what the module holds.
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        if (isCurrent)
            object.add(setting.jsonKey, float(held));
        else
            addSetting(object, driver, setting);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(name, settingText(setting, held)));
    }
    // An exact comparison, fit for this because both sides were widened from the same type.
    if (held != sent) {
        // The module reports the current on its output, which its auto-reset holds at
        // zero for a while after a latch: the setpoint was taken, the wire latched.
        if (isCurrent && held == 0.0 && autoReset) {
            cliOutput::error(QStringLiteral("module %1 took the current %2, but the wire "
                                            "latched and its auto-reset holds the output at "
                                            "0 for the time-out")
                                 .arg(command.address)
                                 .arg(cliQuantity::readable(sent, setting.dimension)));
            return exitLatched;
        }
        cliOutput::error(QStringLiteral("module %1 holds %2 %3, not the %4 sent")
                             .arg(command.address)
                             .arg(name)
                             .arg(cliQuantity::readable(held, setting.dimension))
                             .arg(cliQuantity::readable(sent, setting.dimension)));
        return exitRefused;
    }
    return exitOk;
}

// Prepares the settings, the log and the change filter, then gives cliWatch::run() two functions:
// one for a reading, one for a reading missed. Both work on the locals here by reference, and a
// code other than exitOk from either tells the watch what went wrong.
int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspdWithParams(command.address, &code);
    if (!driver)
        return code;
    // The settings as last read: again now and then, and when the status changes.
    float timeConst = driver->deviceParams()->currentValue().timeConst;
    quint8 settingsStatus = driver->deviceData()->currentValue().status;
    QElapsedTimer settingsRead;
    settingsRead.start();
    // Reads the parameters again when the status differs from the one at the last read or the
    // interval has run out. The casts to int give all returns one type, which a lambda with a
    // deduced return type needs.
    const auto followSettings = [&] {
        const quint8 now = driver->deviceData()->currentValue().status;
        if (now == settingsStatus && settingsRead.elapsed() < cuReadingCsv::settingsReadIntervalMs)
            return int(exitOk);
        // A failed read returns before the timer and the status are renewed, so the next reading
        // finds it still due and tries again.
        const int read = unit.read(driver->deviceParams(), QStringLiteral("the parameter request"));
        if (read != exitOk)
            return read;
        settingsRead.start();
        settingsStatus = now;
        const float gate = driver->deviceParams()->currentValue().timeConst;
        // Told while timeConst still has the old gate, which the message names.
        if (gate != timeConst)
            cliOutput::warning(QStringLiteral("module %1's counter gate is now %2 (it was %3): "
                                              "the count rate follows")
                                   .arg(command.address)
                                   .arg(cliQuantity::readable(gate, cliDimension::time),
                                        cliQuantity::readable(timeConst, cliDimension::time)));
        timeConst = gate;
        return int(exitOk);
    };
    // Serves the gate counter alone; the elapsed time in the rows is handed in by the watch.
    QElapsedTimer clock;
    clock.start();
    cuGateCounter gates;

    const bool csvOnStdout = command.csv == QLatin1String("-");
    // An empty path would mean stdout to cliResultFile, but then the log is not opened. That is
    // why isOpen() is the test below for whether a CSV was asked for.
    cliResultFile csv(command.csv);
    const QString header = cuReadingCsv::sspdHeader();
    // Can fail in two ways: a log that opened but did not take its header gives its own code, one
    // that did not open gives exitFile.
    if (!command.csv.isEmpty() && !csv.openLog(header, command.append))
        return csv.isOpen() ? csv.failure() : int(exitFile);

    bool first = true;
    // Shared by both functions below, so that it sees readings and misses in their order.
    cliChangeFilter changes(command.onChange, command.deadband);
    code = cliWatch::run(
        command, interrupt,
        [&](double elapsed, const QString &timestamp) {
            // The first reading is the data record the kind check just read.
            int read = first ? int(exitOk) : unit.readData(driver);
            first = false;
            if (read == exitOk)
                read = followSettings();
            if (read != exitOk)
                return read;
            const KX7SDM0V1_Data_t data = driver->deviceData()->currentValue();
            // Comes after followSettings(), so it uses the newest gate time known.
            const float rate = countRate(data.counts, timeConst);
            const bool latched = cKx7SdM0Settings::latched(
                data, driver->deviceParams()->currentValue().autoResetThreshold);
            // Asked before the filter below, so that the counter sees every reading, including
            // those that are not written.
            const int gate = gates.reading(
                clock.elapsed(), data.counts, timeConst,
                cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::counterEnableBit));
            // The deadband's units: uA, mV, counts, counts/s.
            if (!changes.reading(
                    {data.current * 1e6, data.voltage * 1e3, double(data.counts), double(rate)},
                    {int(data.status)}))
                return int(exitOk);
            if (csv.isOpen()) {
                // The row goes to the log before the line goes to stdout, so a reading that stdout
                // no longer takes is still in the log.
                if (!csv.writeLine(
                        cuReadingCsv::sspdRow(timestamp, elapsed, data, timeConst, latched, gate)))
                    return csv.failure();
            }
            // The rows have gone to stdout already; a text or JSON line would mix in with the CSV.
            if (csvOnStdout)
                return int(exitOk);
            QString line;
            if (command.json) {
                cliJsonObject object;
                object.add("timestamp", timestamp);
                // Rounded to milliseconds: 1.23456 s becomes 1235 / 1000 = 1.235.
                object.add("elapsed", std::round(elapsed * 1000.0) / 1000.0);
                object.add("current", data.current);
                object.add("voltage", data.voltage);
                object.add("counts", data.counts);
                object.add("countRate", rate);
                object.add("status", int(data.status));
                for (const StatusRow &status : statusRows)
                    object.add(status.jsonKey, cKx7SdM0Settings::isOn(data.status, status.bit));
                line = object.toString();
            } else {
                line = QStringLiteral("%1 s  %2  %3  counts %4  %5/s")
                           .arg(cliQuantity::fixed(elapsed, 1.0, 3),
                                factText(cuSspdFacts::current, data.current, cliDimension::current),
                                factText(cuSspdFacts::voltage, data.voltage, cliDimension::voltage),
                                cliQuantity::shortest(data.counts), cliQuantity::shortest(rate));
                // Only the switches that are on are named, which keeps the line short; the JSON
                // object has all of them.
                for (const StatusRow &status : statusRows) {
                    if (cKx7SdM0Settings::isOn(data.status, status.bit))
                        line += QLatin1String("  ") + QLatin1String(status.name);
                }
            }
            return cliOutput::print(line) ? int(exitOk) : cliOutput::stdoutFailure();
        },
        [&](double elapsed, const QString &timestamp) {
            // The filter is told of a miss as well and decides whether it is worth a row, as it
            // does for a reading.
            if (!changes.missed())
                return int(exitOk);
            // A reading the module did not answer: every field after the time empty.
            if (csv.isOpen() && !csv.writeLine(cuReadingCsv::missedRow(header, timestamp, elapsed)))
                return csv.failure();
            if (csvOnStdout)
                return int(exitOk);
            QString line;
            if (command.json) {
                cliJsonObject object;
                object.add("timestamp", timestamp);
                object.add("elapsed", std::round(elapsed * 1000.0) / 1000.0);
                // The same keys in the same order as for a reading, so that a program finds each
                // member in every line, null where there is no value.
                for (const char *key : {"current", "voltage", "counts", "countRate", "status"})
                    object.addNull(key);
                for (const StatusRow &status : statusRows)
                    object.addNull(status.jsonKey);
                line = object.toString();
            } else {
                line = QStringLiteral("%1 s  no reading").arg(cliQuantity::fixed(elapsed, 1.0, 3));
            }
            return cliOutput::print(line) ? int(exitOk) : cliOutput::stdoutFailure();
        });
    // Closes the log. Its failure sets the code only when nothing else did, so the first reason
    // for the end is the one returned.
    if (!csv.commit() && code == exitOk)
        code = csv.failure();
    return code;
}

// Polls until the field meets the condition, the time runs out, an exchange fails or a signal
// comes. The first value judged is the one read while opening, so a condition that holds already
// ends the wait without another request.
int waitUntil(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspdWithParams(command.address, &code);
    if (!driver)
        return code;
    const FieldRow *row = nullptr;
    for (const FieldRow &candidate : fields()) {
        // An empty list of fields gives an empty name here, which matches no row and ends in
        // exitUsage below.
        if (candidate.name == command.fields.value(0))
            row = &candidate;
    }
    if (!row)
        return exitUsage; // the command line checked the name
    // A setting lives in the parameter record, read again at each poll too.
    const bool inParams =
        cliSspdSettings::setting(row->name) != nullptr && row->name != QLatin1String("current");
    const auto reached = [&](double value) {
        // A float the module holds compares with the value as that float (10uA is
        // 9.99999975e-06 there), anything else with the value itself.
        const double threshold =
            float(value) == value ? double(float(command.threshold)) : command.threshold;
        const QString &op = command.op;
        if (op == QLatin1String("<"))
            return value < threshold;
        if (op == QLatin1String("<="))
            return value <= threshold;
        if (op == QLatin1String(">"))
            return value > threshold;
        if (op == QLatin1String(">="))
            return value >= threshold;
        return value == threshold;
    };
    QElapsedTimer clock;
    clock.start();
    for (bool first = true;; first = false) {
        if (!first) {
            code = unit.readData(driver);
            if (code == exitOk && inParams)
                code = unit.read(driver->deviceParams(), QStringLiteral("the parameter request"));
            if (code != exitOk)
                return code;
        }
        // Taken from the records just refreshed; on the first pass from those of the opening.
        const double value = row->value(driver);
        if (reached(value)) {
            if (command.json) {
                cliJsonObject object;
                object.add("address", int(command.address));
                addField(object, driver, *row);
                cliOutput::print(object.toString());
            } else {
                cliOutput::print(number(value));
            }
            return exitOk;
        }
        // Without a limit (waitMs of 0 or less) left is just the poll interval, and the error
        // below is not reached.
        const qint64 left = command.waitMs > 0 ? command.waitMs - clock.elapsed() : pollMs;
        // Tested after the value, so a condition met by the last reading counts even when that
        // reading came in after the limit.
        if (left <= 0) {
            cliOutput::error(QStringLiteral("%1 of module %2 did not become %3 %4 within %5 s: "
                                            "it was %6 at the last reading")
                                 .arg(row->name)
                                 .arg(command.address)
                                 .arg(command.op, number(command.threshold))
                                 .arg(command.waitMs / 1000.0)
                                 .arg(number(value)));
            return exitSilent;
        }
        // Sleeps no longer than the time left. With 40 ms to go and a longer poll interval it
        // sleeps 40 ms, reads once more and only then gives up. A false return means that a signal
        // ended the sleep.
        if (!interrupt.sleep(int(std::min<qint64>(pollMs, left))))
            return exitForSignal(cliInterrupt::signal());
    }
}

// Follows the pattern of set(): lock, open, write, read back, print, judge. There is no check of
// limits, as a switch has no range.
int setSwitch(cliConnection &unit, const cliCommand &command)
{
    // Dereferenced untested, so the name must have been checked before.
    const cliSspdSwitch &toggle = *cliSspdSettings::findSwitch(command.name);
    const QString name = QString::fromLatin1(toggle.name);
    cuBiasLock lock(unit.address(), command.port, command.address);
    int code = lockBias(unit, command, lock);
    if (code != exitOk)
        return code;
    cKx7SdM0Driver *driver = unit.openSspd(command.address, &code);
    if (!driver)
        return code;

    // Some switches have a frame of their own. One without goes through the status byte, which
    // carries all the switches at once.
    if (toggle.set) {
        // The switch's own frame, as the panel sends it; waited for and repeated like
        // every other exchange so that cuctl can tell whether it arrived.
        code = unit.exchange(driver, QStringLiteral("the %1 switch").arg(name), [&] {
            (driver->*toggle.set)(command.on);
            return driver->waitingAnswer();
        });
        if (code != exitOk)
            return code;
    } else {
        // The comparator goes with the RF key and the counter; the other switches are
        // written back as just read.
        const quint8 wanted = cKx7SdM0Settings::withComparator(
            driver->deviceData()->currentValue().status, command.on);
        // The whole byte is written, so it has to be worked out from a fresh reading: bits from an
        // old one would set the other switches back.
        code = unit.write(driver->deviceStatus(), wanted, QStringLiteral("the status write"));
        if (code != exitOk)
            return code;
    }
    // Read back through the data record, as the panel reads the switches.
    code = unit.readData(driver);
    if (code != exitOk)
        return code;

    // The state comes from the reading just made, not from the command, so the output shows what
    // the module did.
    const bool on = cKx7SdM0Settings::isOn(driver->deviceData()->currentValue().status, toggle.bit);
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        object.add(toggle.jsonKey, on);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(name, cliOutput::onOff(on)));
    }
    // An answered write is not enough: the command succeeds only when the bit read back is the one
    // asked for.
    if (on != command.on) {
        cliOutput::error(QStringLiteral("module %1 did not take the switch: %2 is still %3")
                             .arg(command.address)
                             .arg(name, cliOutput::onOff(on)));
        return exitRefused;
    }
    return exitOk;
}

} // namespace cliSspdCommands
