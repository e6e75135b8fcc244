/*
 * Runs the commands of a temperature and pressure module: one reading, a logged series, the
 * commutator switch and the table transfers. Each one opens the driver before any other request to
 * the module and gives up with that step's exit code when it gets none; from then on it works on
 * the record or table the driver holds. Readings are formatted from one shared list of fields,
 * which keeps text and JSON in step. A table is checked as a whole before it goes to a file or to
 * the module.
 */
#include "clitemperaturecommands.h"

#include "clichangefilter.h"
#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "clioutput.h"
#include "cliquantity.h"
#include "cliresultfile.h"
#include "clitemptablefile.h"
#include "cliwatch.h"
#include "readings/cureadingcsv.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

// How one member of the data record is labelled, scaled and rounded, for text and for JSON. The
// loops below walk these rows, so a reading added to the list appears in get and in watch's JSON
// without further code.
struct ReadingField
{
    const char *name;
    const char *jsonKey;
    // A pointer to member, so that one loop can pick its value out of whichever record it is
    // given, as data.*field.field.
    float KX7TDM0V1_Data_t::*field;
    // For text only: a sensor current of 0.00001 A times 1e6 is shown as 10 uA.
    double displayScale;
    int decimals;
    const char *displayUnit;
    double jsonScale; // to SI: the module gives the pressure in mbar, JSON in Pa
};

// The order matters: it is the order of get's rows and of the JSON keys, and textReading() takes
// temperature and pressure by their index, 0 and 1. A row put ahead of them would change what
// watch prints.
const ReadingField readingFields[] = {
    {"temperature", "temperature", &KX7TDM0V1_Data_t::temperature, 1.0, 4, "K", 1.0},
    {"pressure", "pressure", &KX7TDM0V1_Data_t::pressure, 1.0, 2, "mbar", 100.0},
    {"sensor-current", "sensorCurrent", &KX7TDM0V1_Data_t::tempSensorCurrent, 1e6, 3, "uA", 1.0},
    {"sensor-voltage", "sensorVoltage", &KX7TDM0V1_Data_t::tempSensorVoltage, 1e3, 3, "mV", 1.0},
    {"pressure-p", "pressureP", &KX7TDM0V1_Data_t::pressSensorVoltageP, 1.0, 6, "V", 1.0},
    {"pressure-n", "pressureN", &KX7TDM0V1_Data_t::pressSensorVoltageN, 1.0, 6, "V", 1.0},
};

// A reading in JSON, in SI units.
void addJson(cliJsonObject &object, const ReadingField &field, const KX7TDM0V1_Data_t &data,
             bool connected)
{
    // A disconnected reading keeps its key and gets null, so the set of keys is the same in either
    // state. The scaled branch multiplies in double and rounds to float once: 1000 mbar times 100
    // gives 100000 Pa.
    if (!connected)
        object.addNull(field.jsonKey);
    else if (field.jsonScale == 1.0)
        object.add(field.jsonKey, data.*field.field);
    else
        object.add(field.jsonKey, float(double(data.*field.field) * field.jsonScale));
}

QString fieldText(const ReadingField &field, const KX7TDM0V1_Data_t &data)
{
    return cliQuantity::displayed(data.*field.field, field.displayScale, field.decimals,
                                  field.displayUnit);
}

QString jsonReading(const QString &timestamp, double elapsed, const KX7TDM0V1_Data_t &data)
{
    cliJsonObject object;
    object.add("timestamp", timestamp);
    // Rounded to whole milliseconds: 1.23456 s becomes 1235, then 1.235.
    object.add("elapsed", std::round(elapsed * 1000.0) / 1000.0);
    for (const ReadingField &field : readingFields)
        addJson(object, field, data, data.commutatorOn != 0);
    object.add("commutator", data.commutatorOn != 0);
    return object.toString();
}

// Stands in for a reading that did not arrive, with the keys of jsonReading(). The commutator is
// null here because its state is unknown; when it is known to be off, jsonReading() gives false
// instead.
QString jsonGap(const QString &timestamp, double elapsed)
{
    cliJsonObject object;
    object.add("timestamp", timestamp);
    object.add("elapsed", std::round(elapsed * 1000.0) / 1000.0);
    for (const ReadingField &field : readingFields)
        object.addNull(field.jsonKey);
    object.addNull("commutator");
    return object.toString();
}

// Values are printed as they came, zeros included when the commutator is off; the state at the end
// of the line tells such zeros from a measurement.
QString textReading(double elapsed, const KX7TDM0V1_Data_t &data)
{
    return QStringLiteral("%1 s  %2  %3  commutator %4")
        .arg(cliQuantity::fixed(elapsed, 1.0, 3), fieldText(readingFields[0], data),
             fieldText(readingFields[1], data), cliOutput::onOff(data.commutatorOn != 0));
}

// Where a transfer of the table stopped, for its message.
QString chunkStop(const cKx7TdM0Driver *driver)
{
    // The cursor is the first entry of the chunk that failed, and the message counts chunks from
    // 1: with 10 entries to a chunk, cursor 30 would give chunk 4, entries 30 to 39.
    const int first = driver->getTempTableCursor();
    // At least 1, so that the last entry named cannot come before the first.
    const int size = std::max<int>(1, driver->getTempTableChunkSize());
    const int chunks = cKx7TdM0Driver::tempTableSize / cKx7TdM0Driver::tempTableChunkEntries;
    return QStringLiteral("chunk %1 of %2 (entries %3 to %4) after %5 failed attempts in all")
        .arg(first / cKx7TdM0Driver::tempTableChunkEntries + 1)
        .arg(chunks)
        .arg(first)
        .arg(first + size - 1)
        .arg(cKx7TdM0Driver::maxTempTableFailures + 1);
}

// Why the last attempt of a transfer failed, reported, with its exit code.
int chunkFailure(cliConnection &unit, const cKx7TdM0Driver *driver, bool reading)
{
    // A read knows the length of the data it asked for, the entries of the chunk times their size
    // on the wire; a write passes anyLength instead.
    return unit.notAnswering(
        driver, QStringLiteral("the chunk request"), cKx7TdM0Driver::maxTempTableFailures + 1,
        reading ? driver->getTempTableChunkSize() * cKx7TdM0Driver::tempTableEntryWireSize
                : AbstractDriver::anyLength);
}

} // namespace

namespace cliTemperatureCommands {

int get(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    // Opening the driver has already read the record, so get makes no second request.
    const KX7TDM0V1_Data_t data = driver->deviceData()->currentValue();
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        // With the commutator off the zeros are no reading: null, as watch gives them.
        for (const ReadingField &field : readingFields)
            addJson(object, field, data, data.commutatorOn != 0);
        object.add("commutator", data.commutatorOn != 0);
        cliOutput::print(object.toString());
    } else {
        for (const ReadingField &field : readingFields)
            cliOutput::print(cliOutput::row(QLatin1String(field.name), fieldText(field, data)));
        cliOutput::print(
            cliOutput::row(QStringLiteral("commutator"), cliOutput::onOff(data.commutatorOn)));
    }
    // Follows the result in both output forms. The exit code stays exitOk, since the module did
    // answer.
    if (!data.commutatorOn)
        cliOutput::warning(QStringLiteral("the commutator is off: the sensors are disconnected and "
                                          "read 0 (watch switches it on)"));
    return exitOk;
}

int watch(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    // Left as it was found: switched off at the end only if it was off at the start.
    const bool wasOn = driver->deviceData()->currentValue().commutatorOn != 0;
    // A failed switch-on ends the command before the log is opened, so an existing log file is not
    // touched.
    if (!wasOn) {
        code = unit.write(driver->commutatorOn(), quint8(1),
                          QStringLiteral("the commutator switch-on"));
        if (code != exitOk)
            return code;
    }

    // With the CSV on stdout the readable lines are held back, or the two would mix in one stream.
    const bool csvOnStdout = command.csv == QLatin1String("-");
    cliResultFile csv(command.csv);
    int failure = exitOk;
    const QString header = cuReadingCsv::temperatureHeader();
    // An empty name means no log. After a failed openLog(), isOpen() tells a file that never
    // opened (exitFile) from one that failed later (its own code). Neither returns at once,
    // because the commutator may still have to be switched off below.
    if (!command.csv.isEmpty() && !csv.openLog(header, command.append))
        failure = csv.isOpen() ? csv.failure() : int(exitFile);

    // One row for the log and one line for stdout, each written as it comes.
    const auto log = [&](const QString &row, const QString &line) {
        // The file comes first: when its row fails, the line is not printed, and the code goes
        // back to cliWatch::run() through the callback.
        if (csv.isOpen() && !csv.writeLine(row))
            return csv.failure();
        if (!csvOnStdout && !cliOutput::print(line))
            return cliOutput::stdoutFailure();
        return int(exitOk);
    };
    cliChangeFilter changes(command.onChange, command.deadband);
    if (failure == exitOk) {
        failure = cliWatch::run(
            command, interrupt,
            [&](double elapsed, const QString &timestamp) {
                // A failed read returns before the filter and the log, so no old record is logged
                // as a new reading.
                const int read = unit.readData(driver);
                if (read != exitOk)
                    return read;
                const KX7TDM0V1_Data_t data = driver->deviceData()->currentValue();
                // The deadband's units: K and mbar; with the commutator off there is no
                // value to compare.
                const double none = std::numeric_limits<double>::quiet_NaN();
                const bool on = data.commutatorOn != 0;
                // The commutator state is passed beside the values, so the filter can see a
                // switch-off even though both values are then NaN.
                if (changes.reading(
                        {on ? double(data.temperature) : none, on ? double(data.pressure) : none},
                        {int(data.commutatorOn)})) {
                    const int logged = log(cuReadingCsv::temperatureRow(timestamp, elapsed, data),
                                           command.json ? jsonReading(timestamp, elapsed, data)
                                                        : textReading(elapsed, data));
                    if (logged != exitOk)
                        return logged;
                }
                // Done after logging, so that the row shows the commutator off as it was found.
                // The code of this write becomes the result of the reading.
                if (!data.commutatorOn)
                    return unit.write(driver->commutatorOn(), quint8(1),
                                      QStringLiteral("switching the commutator on again"));
                return int(exitOk);
            },
            [&](double elapsed, const QString &timestamp) {
                // The filter decides about gaps too: when missed() gives false, no gap row is
                // written, and that is not a failure.
                if (!changes.missed())
                    return int(exitOk);
                return log(cuReadingCsv::missedRow(header, timestamp, elapsed),
                           command.json ? jsonGap(timestamp, elapsed)
                                        : QStringLiteral("%1 s  no reading")
                                              .arg(cliQuantity::fixed(elapsed, 1.0, 3)));
            });
    }
    // Reached also when the log did not open or the watch ended with an error, so a commutator
    // switched on here does not stay on just because logging failed.
    const int off = wasOn ? int(exitOk)
                          : unit.write(driver->commutatorOn(), quint8(0),
                                       QStringLiteral("the commutator switch-off"));
    if (!csv.commit() && failure == exitOk)
        failure = csv.failure();
    // The first failure wins: a log row that failed keeps its code even if the switch-off fails as
    // well. The code of the switch-off is returned only when everything before it went well.
    return failure != exitOk ? failure : off;
}

int setCommutator(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    code = unit.write(driver->commutatorOn(), quint8(command.on ? 1 : 0),
                      QStringLiteral("the commutator switch"));
    // A successful write does not prove that the module switched, so the record is read again; the
    // state it reports, not the requested one, is printed and compared.
    if (code == exitOk)
        code = unit.readData(driver);
    if (code != exitOk)
        return code;
    const bool on = driver->deviceData()->currentValue().commutatorOn != 0;
    if (command.json) {
        cliJsonObject object;
        object.add("address", int(command.address));
        object.add("commutator", on);
        cliOutput::print(object.toString());
    } else {
        cliOutput::print(cliOutput::row(QStringLiteral("commutator"), cliOutput::onOff(on)));
    }
    // Checked after printing, so the output shows the real state even when the command ends with
    // exitRefused.
    if (on != command.on) {
        cliOutput::error(QStringLiteral("module %1 did not take the commutator switch: it is "
                                        "still %2")
                             .arg(command.address)
                             .arg(cliOutput::onOff(on)));
        return exitRefused;
    }
    return exitOk;
}

int tableRead(cliConnection &unit, const cliCommand &command)
{
    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    const QString target =
        command.file == QLatin1String("-") ? QStringLiteral("nothing") : command.file;
    bool interrupted = false;
    // The result is false both when the transfer gave up and when a signal stopped it; interrupted
    // tells which, and selects the message and the exit code.
    if (!unit.stoppable(
            driver, [driver] { return driver->receiveTempTable(); }, &interrupted)) {
        cliOutput::error(
            interrupted
                ? QStringLiteral("interrupted: the table read from module "
                                 "%1 stopped at chunk %2 of %3; %4 was not "
                                 "written")
                      .arg(command.address)
                      .arg(driver->getTempTableCursor() / cKx7TdM0Driver::tempTableChunkEntries + 1)
                      .arg(cKx7TdM0Driver::tempTableSize / cKx7TdM0Driver::tempTableChunkEntries)
                      .arg(target)
                : QStringLiteral("the table read from module %1 stopped at "
                                 "%2; %3 was not written")
                      .arg(command.address)
                      .arg(chunkStop(driver), target));
        return interrupted ? exitForSignal(cliInterrupt::signal())
                           : chunkFailure(unit, driver, true);
    }
    cliTempTableFile::Table entries;
    std::copy(driver->tempTable(), driver->tempTable() + entries.size(), entries.begin());
    QString error;
    // Comes before the file is opened, so a refused table leaves an existing file as it was.
    if (!cliTempTableFile::allFinite(entries, &error)) {
        cliOutput::error(QStringLiteral("module %1's table: %2; %3 was not written")
                             .arg(command.address)
                             .arg(error, target));
        return exitRefused;
    }
    // Only a whole table replaces the old file.
    cliResultFile file(command.file);
    if (!file.open())
        return exitFile;
    // A failed write goes to cancel() and never reaches commit(), so a partial table does not take
    // the place of the old one.
    if (!file.write(cliTempTableFile::format(entries))) {
        file.cancel();
        return file.failure();
    }
    return file.commit() ? int(exitOk) : file.failure();
}

int tableWrite(cliConnection &unit, const cliCommand &command)
{
    QFile file;
    const bool fromStdin = command.file == QLatin1String("-");
    // The comma expression sets the name first and then yields the result of open().
    const bool opened = fromStdin
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(command.file), file.open(QIODevice::ReadOnly));
    if (!opened) {
        cliOutput::error(
            QStringLiteral("cannot read %1: %2").arg(command.file, file.errorString()));
        return exitFile;
    }
    // The whole file is checked before the module is even asked.
    cliTempTableFile::Table entries;
    QString error;
    if (!cliTempTableFile::parse(file.readAll(), &entries, &error)) {
        // Both texts go into one arg() call, so a % in the file name is not taken for a
        // placeholder when the message is filled in.
        cliOutput::error(QStringLiteral("%1: %2").arg(
            fromStdin ? QStringLiteral("stdin") : command.file, error));
        return exitFile;
    }

    int code = exitOk;
    cKx7TdM0Driver *driver = unit.openTemperature(command.address, &code);
    if (!driver)
        return code;
    // sendTempTable() takes no table of its own, so the driver's copy has to be filled before the
    // transfer starts.
    std::copy(entries.begin(), entries.end(), driver->tempTable());
    bool interrupted = false;
    if (!unit.stoppable(
            driver, [driver] { return driver->sendTempTable(); }, &interrupted)) {
        // Entries before the cursor count as written, the rest are in doubt: at 20 the message
        // says that entries 0 to 19 were written, at 0 it leaves that part out.
        const int first = driver->getTempTableCursor();
        const QString written =
            first > 0 ? QStringLiteral("entries 0 to %1 were written, ").arg(first - 1) : QString();
        // A stop by signal returns here, before chunkFailure(), so it is not reported as a module
        // that does not answer.
        if (interrupted) {
            cliOutput::error(QStringLiteral("interrupted: the table write to module %1 stopped; "
                                            "%2entries from %3 on may still hold their old values")
                                 .arg(command.address)
                                 .arg(written)
                                 .arg(first));
            return exitForSignal(cliInterrupt::signal());
        }
        cliOutput::error(
            QStringLiteral("the table write to module %1 stopped at %2; %3entries from %4 on may "
                           "still hold their old values")
                .arg(command.address)
                .arg(chunkStop(driver))
                .arg(written)
                .arg(first));
        return chunkFailure(unit, driver, false);
    }
    return exitOk;
}

} // namespace cliTemperatureCommands
