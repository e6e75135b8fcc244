#include "clisspdcommands.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "clioutput.h"
#include "cliquantity.h"
#include "cliramp.h"
#include "cliresultfile.h"
#include "clisspdsettings.h"
#include "cliwatch.h"
#include "readings/cureadingcsv.h"

#include <cmath>

namespace {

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
    if (!setting.cell)
        return double(driver->autoResetAlarmsCounts()->currentValue());
    return double((driver->*setting.cell)()->currentValue());
}

QString settingText(const cliSspdSetting &setting, double value)
{
    return cliQuantity::displayed(value, setting.displayScale, setting.decimals,
                                  setting.displayUnit, setting.dimension);
}

using cuReadingCsv::countRate;

// A field's number in its shortest exact form: a float's as the float's.
QString number(double value)
{
    return float(value) == value ? cliQuantity::shortest(float(value))
                                 : cliQuantity::shortest(value);
}

// What "sspd ADDR get FIELD" prints, in SI units; switches as 1 or 0.
struct FieldRow
{
    QString name;
    std::function<double(const cKx7SdM0Driver *)> value;
};

const QVector<FieldRow> &fields()
{
    static const QVector<FieldRow> table = [] {
        QVector<FieldRow> rows = {
            {QStringLiteral("current"),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().current);
             }},
            {QStringLiteral("voltage"),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().voltage);
             }},
            {QStringLiteral("counts"),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().counts);
             }},
            {QStringLiteral("count-rate"),
             [](const cKx7SdM0Driver *d) {
                 return double(countRate(d->deviceData()->currentValue().counts,
                                         d->deviceParams()->currentValue().timeConst));
             }},
            {QStringLiteral("status"),
             [](const cKx7SdM0Driver *d) {
                 return double(d->deviceData()->currentValue().status);
             }},
        };
        for (const StatusRow &row : statusRows) {
            const cKx7SdM0Driver::StatusBit bit = row.bit;
            rows.append({QString::fromLatin1(row.name), [bit](const cKx7SdM0Driver *d) {
                             return cKx7SdM0Settings::isOn(d->deviceData()->currentValue().status,
                                                           bit)
                                        ? 1.0
                                        : 0.0;
                         }});
        }
        for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
            if (QLatin1String(setting.name) == QLatin1String("current"))
                continue;
            const cliSspdSetting *row = &setting;
            rows.append({QString::fromLatin1(setting.name),
                         [row](const cKx7SdM0Driver *d) { return settingValue(d, *row); }});
        }
        return rows;
    }();
    return table;
}

void addSetting(cliJsonObject &object, const cKx7SdM0Driver *driver, const cliSspdSetting &setting)
{
    if (!setting.cell)
        object.add(setting.jsonKey, int(driver->autoResetAlarmsCounts()->currentValue()));
    else
        object.add(setting.jsonKey, (driver->*setting.cell)()->currentValue());
}

void printReading(const cKx7SdM0Driver *driver, quint8 address, bool json)
{
    const KX7SDM0V1_Data_t data = driver->deviceData()->currentValue();
    const cliSspdSetting &current = *cliSspdSettings::setting(QStringLiteral("current"));
    if (json) {
        cliJsonObject object;
        object.add("address", int(address));
        object.add("current", data.current);
        object.add("voltage", data.voltage);
        object.add("counts", data.counts);
        object.add("status", int(data.status));
        for (const StatusRow &row : statusRows)
            object.add(row.jsonKey, cKx7SdM0Settings::isOn(data.status, row.bit));
        for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
            if (&setting != &current)
                addSetting(object, driver, setting);
        }
        cliOutput::print(object.toString());
        return;
    }
    cliOutput::print(cliOutput::row(QStringLiteral("current"), settingText(current, data.current)));
    cliOutput::print(
        cliOutput::row(QStringLiteral("voltage"),
                       cliQuantity::displayed(data.voltage, 1e3, 3, "mV", cliDimension::voltage)));
    cliOutput::print(cliOutput::row(QStringLiteral("counts"), cliQuantity::shortest(data.counts)));
    for (const StatusRow &row : statusRows)
        cliOutput::print(
            cliOutput::row(QLatin1String(row.name),
                           cliOutput::onOff(cKx7SdM0Settings::isOn(data.status, row.bit))));
    cliOutput::print(
        cliOutput::row(QStringLiteral("status"),
                       QStringLiteral("0x%1").arg(data.status, 2, 16, QLatin1Char('0'))));
    for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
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

QString describe(const cKx7SdM0Driver *driver)
{
    QStringList items;
    for (const FieldRow &row : fields())
        items << row.name + QLatin1Char('=') + number(row.value(driver));
    return items.join(QLatin1Char(' '));
}

int get(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspdWithParams(command.address, &code);
    if (!driver)
        return code;
    if (!command.name.isEmpty()) {
        for (const FieldRow &row : fields()) {
            if (row.name == command.name) {
                const double value = row.value(driver);
                if (command.json) {
                    cliJsonObject object;
                    object.add("address", int(command.address));
                    object.add(qPrintable(command.name), value);
                    cliOutput::print(object.toString());
                } else {
                    cliOutput::print(number(value));
                }
                break;
            }
        }
        return exitOk;
    }
    printReading(driver, command.address, command.json);
    return exitOk;
}

int set(cliConnection &unit, const cliCommand &command)
{
    const cliSspdSetting &setting = *cliSspdSettings::setting(command.name);
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspd(command.address, &code);
    if (!driver)
        return code;

    const QString name = QString::fromLatin1(setting.name);
    const QString request = QStringLiteral("the %1 request").arg(name);
    const QString write = QStringLiteral("the %1 write").arg(name);
    const bool isCurrent = setting.cell == &cKx7SdM0Driver::current;
    const bool autoReset = cKx7SdM0Settings::isOn(driver->deviceData()->currentValue().status,
                                                  cKx7SdM0Driver::autoResetEnableBit);
    double sent = 0.0;
    if (isCurrent) {
        // Ramped, with the latch check after each step by the module's threshold.
        code = unit.read(driver->deviceParams(), QStringLiteral("the parameter request"));
        if (code != exitOk)
            return code;
        const float threshold = driver->deviceParams()->currentValue().autoResetThreshold;
        if (!autoReset && command.ramp > 0.0 && !(threshold > 0.0f))
            cliOutput::warning(QStringLiteral("the auto-reset threshold is %1: the ramp cannot "
                                              "tell a latch")
                                   .arg(cliQuantity::readable(threshold, cliDimension::voltage)));
        const float value = float(command.value);
        sent = double(value);
        code =
            cliRamp::move(unit, driver, sent, command.ramp, threshold, QStringLiteral("the ramp"));
    } else if (!setting.cell) {
        const qint32 count = qint32(command.value);
        sent = count;
        code = unit.write(driver->autoResetAlarmsCounts(), count, write);
        if (code == exitOk)
            code = unit.read(driver->autoResetAlarmsCounts(), request);
    } else {
        const float value = float(command.value);
        sent = double(value);
        cuWritableDeviceParam<float> *cell = (driver->*setting.cell)();
        code = unit.write(cell, value, write);
        if (code == exitOk)
            code = unit.read(cell, request);
    }
    if (code != exitOk)
        return code;

    const double held = isCurrent ? double(driver->deviceData()->currentValue().current)
                                  : settingValue(driver, setting);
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

int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspdWithParams(command.address, &code);
    if (!driver)
        return code;
    const float timeConst = driver->deviceParams()->currentValue().timeConst;

    const bool csvOnStdout = command.csv == QLatin1String("-");
    cliResultFile csv(command.csv);
    if (!command.csv.isEmpty() && !csv.open())
        return exitFile;
    if (csv.isOpen() && !csv.writeLine(cuReadingCsv::sspdHeader()))
        return csv.failure();

    bool first = true;
    code = cliWatch::run(command, interrupt, [&](double elapsed, const QString &timestamp) {
        // The first reading is the data record the kind check just read.
        const int read = first ? int(exitOk) : unit.readData(driver);
        first = false;
        if (read != exitOk)
            return read;
        const KX7SDM0V1_Data_t data = driver->deviceData()->currentValue();
        const float rate = countRate(data.counts, timeConst);
        if (csv.isOpen() &&
            !csv.writeLine(cuReadingCsv::sspdRow(timestamp, elapsed, data, timeConst)))
            return csv.failure();
        if (csvOnStdout)
            return int(exitOk);
        QString line;
        if (command.json) {
            cliJsonObject object;
            object.add("timestamp", timestamp);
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
            line =
                QStringLiteral("%1 s  %2  %3  counts %4  %5/s")
                    .arg(cliQuantity::fixed(elapsed, 1.0, 3),
                         cliQuantity::displayed(data.current, 1e6, 3, "uA", cliDimension::current),
                         cliQuantity::displayed(data.voltage, 1e3, 3, "mV", cliDimension::voltage),
                         cliQuantity::shortest(data.counts), cliQuantity::shortest(rate));
            for (const StatusRow &status : statusRows) {
                if (cKx7SdM0Settings::isOn(data.status, status.bit))
                    line += QLatin1String("  ") + QLatin1String(status.name);
            }
        }
        return cliOutput::print(line) ? int(exitOk) : cliOutput::stdoutFailure();
    });
    if (!csv.commit() && code == exitOk)
        code = csv.failure();
    return code;
}

int setSwitch(cliConnection &unit, const cliCommand &command)
{
    const cliSspdSwitch &toggle = *cliSspdSettings::findSwitch(command.name);
    const QString name = QString::fromLatin1(toggle.name);
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspd(command.address, &code);
    if (!driver)
        return code;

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
        code = unit.write(driver->deviceStatus(), wanted, QStringLiteral("the status write"));
        if (code != exitOk)
            return code;
    }
    code = unit.read(driver->deviceStatus(), QStringLiteral("the status request"));
    if (code != exitOk)
        return code;

    const bool on = cKx7SdM0Settings::isOn(driver->deviceStatus()->currentValue(), toggle.bit);
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        object.add(toggle.jsonKey, on);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(name, cliOutput::onOff(on)));
    }
    if (on != command.on) {
        cliOutput::error(QStringLiteral("module %1 did not take the switch: %2 is still %3")
                             .arg(command.address)
                             .arg(name, cliOutput::onOff(on)));
        return exitRefused;
    }
    return exitOk;
}

} // namespace cliSspdCommands
