#ifndef DRIVERFIXTURE_H
#define DRIVERFIXTURE_H

#include "drivers/adriver.h"
#include "tests/common/driverbench.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

// Cell values by cell name, as wire bytes.
using Cells = QMap<QString, QByteArray>;

// cells with the values of changes put in; every changed cell must be one of cells.
Cells applied(Cells cells, const Cells &changes);

// The columns (and rows) of the tables the shared test bodies of DriverFixture read.
namespace driverRows {
// code, data: a reply; changes: the cells it changes; signal and payload: what it emits.
void replyColumns();
// primeCode, primeData: the record's reply first; code, data: then a field's reply;
// changes: what the field reply changes; record: the cell the signal carries.
void fieldReplyColumns();
// code, signalNames: a row for each code, and the common code 12, which is the base's.
void codesOutsideTheTable(const QList<int> &codes);

// A field of a record: the code that reads its cell, where it lies in the record and
// a value for it (whose size is the field's).
struct RecordField
{
    int code;
    const char *cell;
    int offset;
    QByteArray value;
};
// Rows of replyColumns() for one record: its own reply ("<code> <tag>") puts data into
// the record cell and each field's slice into the field cell; each field's reply puts
// its value into the field cell and into a record that is zero elsewhere. Every one
// emits signal with the record.
void recordReplies(int code, const char *tag, const char *record, const QByteArray &data,
                   const QString &signal, const QList<RecordField> &fields);
// Rows of replyColumns(): replies with data that change no cell and emit signal (or no
// signal for an empty name).
void acknowledgements(const QList<int> &codes, const QByteArray &data, const QString &signal);
// A row of fieldReplyColumns(): the record's reply with data, then the field's reply,
// which changes only the field's bytes of the record.
void fieldAfterRecord(const char *tag, int code, const char *record, const QByteArray &data,
                      const RecordField &field);
} // namespace driverRows

// One cell of a driver: its name, the code that reads it and the data length its read
// reply must have, both written out by hand rather than taken from the driver.
template <typename Driver> struct DriverCell
{
    QString name;
    int readCode;
    int replyLength;
    std::function<cuDeviceParamBase *(const Driver &)> cell;
    std::function<QByteArray(const Driver &)> bytes;
};

template <typename Driver, typename Cell>
DriverCell<Driver> driverCell(const QString &name, Cell *(Driver::*getter)() const, int readCode,
                              int replyLength)
{
    return {name, readCode, replyLength,
            [getter](const Driver &d) -> cuDeviceParamBase * { return (d.*getter)(); },
            [getter](const Driver &d) { return wire::bytesOf((d.*getter)()->currentValue()); }};
}

// What a module driver's test needs around each test function: the bench, the driver
// at its address on the bench's transport, its signals as they come, and its cells as
// they were before the test did anything.
template <typename Driver> class DriverFixture
{
public:
    DriverFixture(quint8 moduleAddress, QList<DriverCell<Driver>> cells)
        : address(moduleAddress), m_cells(std::move(cells))
    {
    }

    // For init(): the bench in memory, since the tests are of what the driver makes of
    // frames.
    bool start()
    {
        bench = std::make_unique<DriverBench>();
        if (!bench->start())
            return false;
        driver = std::make_unique<HandlerLog<Driver>>();
        driver->setDevAddress(address);
        driver->setIOInterface(&bench->transport());
        emitted.clear();
        // The base's signal; each test adds its driver's own.
        emitted.watch(driver.get(), &AbstractDriver::eepromConstWrited, "eepromConstWrited");
        fresh = cells();
        return true;
    }
    // For cleanup(): the driver goes before the transport it uses.
    void stop()
    {
        driver.reset();
        bench.reset();
    }

    template <typename Signaller, typename... Args>
    void watch(void (Signaller::*signal)(Args...), const QString &name)
    {
        emitted.watch(driver.get(), signal, name);
    }

    Cells cells() const
    {
        Cells values;
        for (const DriverCell<Driver> &c : m_cells)
            values.insert(c.name, c.bytes(*driver));
        return values;
    }

    // One request with this code, answered by the module with replyData.
    void exchange(int code, const QByteArray &replyData)
    {
        bench->echoWith(replyData);
        driver->sendMsg(quint8(code), 0, nullptr);
        QVERIFY(driver->waitingAnswer());
        QVERIFY(!driver->entries.isEmpty());
        QCOMPARE(driver->entries.last().command, quint8(code));
    }

    // Test bodies that hold for every driver; each fetches the columns of its table.

    // Each cell's read request is its read code without data.
    void cellsReadWithTheirCodes()
    {
        bench->echoWith(QByteArray());
        QList<QByteArray> expected;
        for (const DriverCell<Driver> &c : m_cells) {
            QVERIFY(c.cell(*driver)->readValueSync(1));
            expected.append(ScriptedPeer::frame(address, quint8(c.readCode), QByteArray()));
        }
        QCOMPARE(bench->requests(), expected);
    }

    // Columns of driverRows::replyColumns(): the reply is consumed, changes exactly those
    // cells and emits the one signal with its payload, or none for an empty name.
    void replyTable()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(Cells, changes);
        QFETCH(QString, signal);
        QFETCH(QByteArray, payload);

        exchange(code, data);
        QVERIFY(driver->entries.last().consumed);
        QCOMPARE(cells(), applied(fresh, changes));
        QCOMPARE(emitted.names, signal.isEmpty() ? QStringList() : QStringList{signal});
        QCOMPARE(emitted.payloads,
                 signal.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{payload});
        // Of the cells it fills, only the one it answers marks its reply stored.
        verifyStoredReplies(code);
    }

    // Columns of driverRows::fieldReplyColumns(): after the record is primed, a field
    // reply changes only its field, and the signal carries the whole record.
    void fieldRepliesKeepTheRestOfTheRecord()
    {
        QFETCH(int, primeCode);
        QFETCH(QByteArray, primeData);
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(Cells, changes);
        QFETCH(QString, record);

        exchange(primeCode, primeData);
        const Cells primed = cells();
        emitted.clear();
        exchange(code, data);
        const Cells expected = applied(primed, changes);
        QCOMPARE(cells(), expected);
        QCOMPARE(emitted.payloads.size(), 1);
        QCOMPARE(emitted.payloads.at(0), expected.value(record));
    }

    // Every read code with no data, one byte short, one over and 255 bytes.
    void wrongLengthStoresNothing_data() const
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("length");
        for (const DriverCell<Driver> &c : m_cells) {
            std::set<int> lengths{0, c.replyLength - 1, c.replyLength + 1, 255};
            lengths.erase(c.replyLength);
            for (int length : lengths)
                QTest::addRow("%d with %d bytes", c.readCode, length) << c.readCode << length;
        }
    }
    void wrongLengthStoresNothing()
    {
        QFETCH(int, code);
        QFETCH(int, length);
        exchange(code, wire::pattern(length, code));
        QVERIFY(driver->entries.last().consumed);
        QCOMPARE(cells(), fresh);
        QCOMPARE(emitted.names, QStringList());
        verifyStoredReplies(-1);
    }

    // Columns of driverRows::codesOutsideTheTable(); the reply carries dataLength bytes.
    void codesOutsideTheTableAreNotConsumed(int dataLength)
    {
        QFETCH(int, code);
        QFETCH(QStringList, signalNames);
        exchange(code, wire::pattern(dataLength, code));
        QVERIFY(!driver->entries.last().consumed);
        QCOMPARE(cells(), fresh);
        QCOMPARE(emitted.names, signalNames);
    }

    // Every code with every length but the one its read reply must have stores nothing.
    // Codes 5 to 10 from the own address are left out: the self-description stores
    // text of any length.
    void arbitraryFramesStoreOnlyAtTheirLength()
    {
        QMap<int, int> expected;
        for (const DriverCell<Driver> &c : m_cells)
            expected.insert(c.readCode, c.replyLength);
        bench->deliverEveryFrame(address, [&expected](int code, int length) {
            return expected.value(code, -1) == length || (code >= 5 && code <= 10);
        });
        QCOMPARE(cells(), fresh);
        for (const QString &name : emitted.names)
            QVERIFY2(name.endsWith("Setted") || name == "eepromConstWrited", qPrintable(name));
        QVERIFY(driver->getDeviceType()->currentValue().isEmpty());
        QCOMPARE(driver->getUDID()->currentValue(), cuUdid{});
        verifyStoredReplies(-1);
    }

    // The cell read with code, and no other, says a reply was stored.
    void verifyStoredReplies(int code) const
    {
        for (const DriverCell<Driver> &c : m_cells)
            QVERIFY2(c.cell(*driver)->replyStored() == (c.readCode == code), qPrintable(c.name));
    }

    const quint8 address;
    std::unique_ptr<DriverBench> bench;
    std::unique_ptr<HandlerLog<Driver>> driver;
    SignalLog emitted;
    Cells fresh;

private:
    QList<DriverCell<Driver>> m_cells;
};

#endif // DRIVERFIXTURE_H
