#include "clitemperaturecommands.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "cliquantity.h"
#include "clitemptablefile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct readingField
{
    const char *name;
    const char *jsonKey;
    const char *csvColumn; // SI units
    float KX7TDM0V1_Data_t::*field;
    double displayScale;
    int decimals;
    const char *displayUnit;
};

const readingField kFields[] = {
    {"temperature", "temperature", "temperature_K", &KX7TDM0V1_Data_t::temperature, 1.0, 4, "K"},
    {"pressure", "pressure", "pressure_mbar", &KX7TDM0V1_Data_t::pressure, 1.0, 2, "mbar"},
    {"sensor-current", "sensorCurrent", "sensor_current_A", &KX7TDM0V1_Data_t::tempSensorCurrent,
     1e6, 3, "uA"},
    {"sensor-voltage", "sensorVoltage", "sensor_voltage_V", &KX7TDM0V1_Data_t::tempSensorVoltage,
     1e3, 3, "mV"},
    {"pressure-p", "pressureP", "pressure_p_V", &KX7TDM0V1_Data_t::pressSensorVoltageP, 1.0, 6,
     "V"},
    {"pressure-n", "pressureN", "pressure_n_V", &KX7TDM0V1_Data_t::pressSensorVoltageN, 1.0, 6,
     "V"},
};

QString displayed(const readingField &field, const KX7TDM0V1_Data_t &data)
{
    return cliQuantity::fixed(data.*field.field, field.displayScale, field.decimals) +
           QLatin1Char(' ') + QLatin1String(field.displayUnit);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString csvHeader()
{
    QString header = QStringLiteral("timestamp,elapsed_s");
    for (const readingField &field : kFields)
        header += QLatin1Char(',') + QLatin1String(field.csvColumn);
    return header + QStringLiteral(",commutator");
}

QString csvRow(const QString &timestamp, double elapsed, const KX7TDM0V1_Data_t &data)
{
    QString row = timestamp + QLatin1Char(',') + cliQuantity::fixed(elapsed, 1.0, 3);
    for (const readingField &field : kFields)
        row += QLatin1Char(',') + cliQuantity::shortest(data.*field.field);
    return row + QLatin1Char(',') + QString::number(data.commutatorOn);
}

QString jsonReading(const QString &timestamp, double elapsed, const KX7TDM0V1_Data_t &data)
{
    cliJsonObject object;
    object.add("timestamp", timestamp);
    object.add("elapsed", std::round(elapsed * 1000.0) / 1000.0);
    for (const readingField &field : kFields)
        object.add(field.jsonKey, data.*field.field);
    object.add("commutator", data.commutatorOn != 0);
    return object.toString();
}

QString textReading(double elapsed, const KX7TDM0V1_Data_t &data)
{
    return QStringLiteral("%1 s  %2  %3  commutator %4")
        .arg(cliQuantity::fixed(elapsed, 1.0, 3), displayed(kFields[0], data),
             displayed(kFields[1], data), onOff(data.commutatorOn != 0));
}

// Where a transfer of the table stopped, for its message.
QString chunkStop(const cKx7TdM0Driver *driver)
{
    const int first = driver->getTempTableCursor();
    const int size = std::max<int>(1, driver->getTempTableChunkSize());
    const int chunks = cKx7TdM0Driver::tempTableSize / cKx7TdM0Driver::tempTableChunkEntries;
    return QStringLiteral("chunk %1 of %2 (entries %3 to %4) after %5 unanswered attempts in all, "
                          "%6 ms each")
        .arg(first / cKx7TdM0Driver::tempTableChunkEntries + 1)
        .arg(chunks)
        .arg(first)
        .arg(first + size - 1)
        .arg(cKx7TdM0Driver::maxTempTableFailures + 1)
        .arg(driver->getDriverTimeOut());
}

} // namespace

namespace cliTemperatureCommands {

int get(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    const KX7TDM0V1_Data_t data = driver->deviceData()->currentValue();
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        for (const readingField &field : kFields)
            object.add(field.jsonKey, data.*field.field);
        object.add("commutator", data.commutatorOn != 0);
        cliOutput::print(object.toString());
    } else {
        for (const readingField &field : kFields)
            cliOutput::print(cliOutput::row(QLatin1String(field.name), displayed(field, data)));
        cliOutput::print(cliOutput::row(QStringLiteral("commutator"), onOff(data.commutatorOn)));
    }
    if (!data.commutatorOn)
        cliOutput::warning(QStringLiteral("the commutator is off: the sensors are disconnected and "
                                          "read 0 (watch switches it on)"));
    return exitOk;
}

int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    QFile csv(command.csv);
    if (!command.csv.isEmpty() && !csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        cliOutput::error(QStringLiteral("cannot write %1: %2").arg(command.csv, csv.errorString()));
        return exitFile;
    }
    auto writeCsv = [&csv](const QString &line) {
        if (csv.isOpen()) {
            csv.write(line.toUtf8() + '\n');
            csv.flush();
        }
    };

    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    code = unit.write(driver, driver->commutatorOn(), quint8(1),
                      QStringLiteral("the commutator switch-on"));
    if (code != exitOk)
        return code;

    writeCsv(csvHeader());
    const qint64 intervalMs = std::llround(command.interval * 1000.0);
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    int failure = exitOk;
    for (int reading = 0; command.count == 0 || reading < command.count; ++reading) {
        if (reading > 0) {
            // Readings keep to the grid of the interval; one that ran late skips the
            // slots it missed rather than bunching up.
            due += intervalMs;
            if (due < clock.elapsed())
                due += (clock.elapsed() - due) / intervalMs * intervalMs + intervalMs;
            if (!interrupt.sleep(int(due - clock.elapsed())))
                break;
        } else if (cliInterrupt::requested()) {
            break;
        }
        failure = unit.readData(driver);
        if (failure != exitOk)
            break;
        const KX7TDM0V1_Data_t data = driver->deviceData()->currentValue();
        const double elapsed = clock.elapsed() / 1000.0;
        const QString timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        cliOutput::print(command.json ? jsonReading(timestamp, elapsed, data)
                                      : textReading(elapsed, data));
        writeCsv(csvRow(timestamp, elapsed, data));
        if (!data.commutatorOn) {
            failure = unit.write(driver, driver->commutatorOn(), quint8(1),
                                 QStringLiteral("switching the commutator on again"));
            if (failure != exitOk)
                break;
        }
    }
    const int off = unit.write(driver, driver->commutatorOn(), quint8(0),
                               QStringLiteral("the commutator switch-off"));
    return failure != exitOk ? failure : off;
}

int tableRead(cliConnection &unit, const cliCommand &command)
{
    const bool toStdout = command.file == QLatin1String("-");
    QSaveFile file(command.file);
    // Opened first: a file that cannot be written costs no transfer. It replaces the old
    // one only when complete.
    if (!toStdout && !file.open(QIODevice::WriteOnly)) {
        cliOutput::error(
            QStringLiteral("cannot write %1: %2").arg(command.file, file.errorString()));
        return exitFile;
    }
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    if (!driver->receiveTempTable()) {
        cliOutput::error(
            QStringLiteral("the table read from module %1 stopped at %2; %3 was not "
                           "written")
                .arg(command.address)
                .arg(chunkStop(driver), toStdout ? QStringLiteral("nothing") : command.file));
        return exitSilent;
    }
    cliTempTableFile::table entries;
    std::copy(driver->tempTable(), driver->tempTable() + entries.size(), entries.begin());
    const QByteArray content = cliTempTableFile::format(entries);
    if (toStdout) {
        std::fwrite(content.constData(), 1, size_t(content.size()), stdout);
        std::fflush(stdout);
        return exitOk;
    }
    if (file.write(content) != content.size() || !file.commit()) {
        cliOutput::error(
            QStringLiteral("cannot write %1: %2").arg(command.file, file.errorString()));
        return exitFile;
    }
    return exitOk;
}

int tableWrite(cliConnection &unit, const cliCommand &command)
{
    QFile file;
    const bool fromStdin = command.file == QLatin1String("-");
    const bool opened = fromStdin
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(command.file), file.open(QIODevice::ReadOnly));
    if (!opened) {
        cliOutput::error(
            QStringLiteral("cannot read %1: %2").arg(command.file, file.errorString()));
        return exitFile;
    }
    // The whole file is checked before the module is even asked.
    cliTempTableFile::table entries;
    QString error;
    if (!cliTempTableFile::parse(file.readAll(), &entries, &error)) {
        cliOutput::error(QStringLiteral("%1: %2").arg(
            fromStdin ? QStringLiteral("stdin") : command.file, error));
        return exitFile;
    }

    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    std::copy(entries.begin(), entries.end(), driver->tempTable());
    if (!driver->sendTempTable()) {
        const int first = driver->getTempTableCursor();
        cliOutput::error(
            QStringLiteral("the table write to module %1 stopped at %2; %3entries from %4 on may "
                           "still hold their old values")
                .arg(command.address)
                .arg(chunkStop(driver))
                .arg(first > 0 ? QStringLiteral("entries 0 to %1 were written, ").arg(first - 1)
                               : QString())
                .arg(first));
        return exitSilent;
    }
    return exitOk;
}

} // namespace cliTemperatureCommands
