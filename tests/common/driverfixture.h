#ifndef DRIVERFIXTURE_H
#define DRIVERFIXTURE_H

#include "drivers/adriver.h"
#include "tests/common/driverbench.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QtTest>

#include <functional>
#include <memory>

// Cell values by cell name, as wire bytes.
using Cells = QMap<QString, QByteArray>;

// cells with the values of changes put in; every changed cell must be one of cells.
Cells applied(Cells cells, const Cells &changes);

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
    DriverFixture(const QHostAddress &host, quint8 address, QList<DriverCell<Driver>> cells)
        : address(address), m_host(host), m_cells(std::move(cells))
    {
    }

    // For init(): false when the peer cannot listen.
    bool start()
    {
        bench = std::make_unique<DriverBench>(m_host);
        if (!bench->start())
            return false;
        driver = std::make_unique<HandlerLog<Driver>>();
        driver->setDevAddress(address);
        driver->setIOInterface(&bench->transport());
        emitted.clear();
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

    const QList<DriverCell<Driver>> &cellTable() const { return m_cells; }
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

    const quint8 address;
    std::unique_ptr<DriverBench> bench;
    std::unique_ptr<HandlerLog<Driver>> driver;
    SignalLog emitted;
    Cells fresh;

private:
    QHostAddress m_host;
    QList<DriverCell<Driver>> m_cells;
};

#endif // DRIVERFIXTURE_H
