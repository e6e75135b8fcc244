#include "clisspdcommands.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "clisspdsettings.h"

namespace {

struct statusRow
{
    const char *name;
    const char *jsonKey;
    cKx7SdM0Driver::StatusBit bit;
};

// The switch states a reading shows, the counter's among them (it has no switch of
// its own here: it follows the comparator).
const statusRow kStatusRows[] = {
    {"short", "short", cKx7SdM0Driver::shortEnableBit},
    {"amplifier", "amplifier", cKx7SdM0Driver::ampEnableBit},
    {"comparator", "comparator", cKx7SdM0Driver::cmpLatchEnableBit},
    {"counter", "counter", cKx7SdM0Driver::counterEnableBit},
    {"auto-reset", "autoReset", cKx7SdM0Driver::autoResetEnableBit},
};

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// A setting's value as the module holds it, in SI units.
double settingValue(const cKx7SdM0Driver *driver, const cliSspdSetting &setting)
{
    if (!setting.cell)
        return double(driver->autoResetAlarmsCounts()->currentValue());
    return double((driver->*setting.cell)()->currentValue());
}

QString displayed(const cliSspdSetting &setting, double value)
{
    if (setting.dimension == cliDimension::Count)
        return QString::number(qint64(value));
    return cliQuantity::fixed(value, setting.displayScale, setting.decimals) + QLatin1Char(' ') +
           QLatin1String(setting.displayUnit);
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
        for (const statusRow &row : kStatusRows)
            object.add(row.jsonKey, cKx7SdM0Settings::isOn(data.status, row.bit));
        for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
            if (&setting != &current)
                addSetting(object, driver, setting);
        }
        cliOutput::print(object.toString());
        return;
    }
    cliOutput::print(cliOutput::row(QStringLiteral("current"), displayed(current, data.current)));
    cliOutput::print(
        cliOutput::row(QStringLiteral("voltage"),
                       cliQuantity::fixed(data.voltage, 1e3, 3) + QStringLiteral(" mV")));
    cliOutput::print(cliOutput::row(QStringLiteral("counts"), cliQuantity::shortest(data.counts)));
    for (const statusRow &row : kStatusRows)
        cliOutput::print(cliOutput::row(QLatin1String(row.name),
                                        onOff(cKx7SdM0Settings::isOn(data.status, row.bit))));
    cliOutput::print(
        cliOutput::row(QStringLiteral("status"),
                       QStringLiteral("0x%1").arg(data.status, 2, 16, QLatin1Char('0'))));
    for (const cliSspdSetting &setting : cliSspdSettings::settings()) {
        if (&setting != &current)
            cliOutput::print(cliOutput::row(QLatin1String(setting.name),
                                            displayed(setting, settingValue(driver, setting))));
    }
}

} // namespace

namespace cliSspdCommands {

int get(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7SdM0Driver *driver = unit.openSspd(command.address, &code);
    if (!driver)
        return code;
    code = unit.read(driver, driver->deviceParams(), &cKx7SdM0Driver::paramsUpdated,
                     QStringLiteral("the parameter request"));
    if (code != exitOk)
        return code;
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
    double sent = 0.0;
    if (!setting.cell) {
        const qint32 count = qint32(command.value);
        sent = count;
        code = unit.write(driver, driver->autoResetAlarmsCounts(), count, write);
        if (code == exitOk)
            code = unit.read(driver, driver->autoResetAlarmsCounts(),
                             &cKx7SdM0Driver::paramsUpdated, request);
    } else {
        const float value = float(command.value);
        sent = double(value);
        cuWritableDeviceParam<float> *cell = (driver->*setting.cell)();
        code = unit.write(driver, cell, value, write);
        // The current lives in the data record, the others in the parameter record.
        if (code == exitOk && setting.cell == &cKx7SdM0Driver::current)
            code = unit.read(driver, cell, &cKx7SdM0Driver::dataUpdated, request);
        else if (code == exitOk)
            code = unit.read(driver, cell, &cKx7SdM0Driver::paramsUpdated, request);
    }
    if (code != exitOk)
        return code;

    const double held = settingValue(driver, setting);
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        addSetting(object, driver, setting);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(name, displayed(setting, held)));
    }
    if (held != sent) {
        cliOutput::error(QStringLiteral("module %1 holds %2 %3, not the %4 sent")
                             .arg(command.address)
                             .arg(name)
                             .arg(cliQuantity::readable(held, setting.dimension))
                             .arg(cliQuantity::readable(sent, setting.dimension)));
        return exitRefused;
    }
    return exitOk;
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
        bool answered = false;
        for (int attempt = 0; attempt < cliConnection::attempts && !answered; ++attempt) {
            (driver->*toggle.set)(command.on);
            answered = driver->waitingAnswer();
        }
        if (!answered)
            return unit.notAnswering(driver, QStringLiteral("the %1 switch").arg(name));
    } else {
        // The comparator goes with the RF key and the counter; the other switches are
        // written back as just read.
        const quint8 wanted = cKx7SdM0Settings::withComparator(
            driver->deviceData()->currentValue().status, command.on);
        code =
            unit.write(driver, driver->deviceStatus(), wanted, QStringLiteral("the status write"));
        if (code != exitOk)
            return code;
    }
    code = unit.read(driver, driver->deviceStatus(), &cKx7SdM0Driver::dataUpdated,
                     QStringLiteral("the status request"));
    if (code != exitOk)
        return code;

    const bool on = cKx7SdM0Settings::isOn(driver->deviceStatus()->currentValue(), toggle.bit);
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        object.add(toggle.jsonKey, on);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(name, onOff(on)));
    }
    if (on != command.on) {
        cliOutput::error(QStringLiteral("module %1 did not take the switch: %2 is still %3")
                             .arg(command.address)
                             .arg(name, onOff(on)));
        return exitRefused;
    }
    return exitOk;
}

} // namespace cliSspdCommands
