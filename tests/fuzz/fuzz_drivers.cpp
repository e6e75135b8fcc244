// Frames straight into both drivers' reply handlers: every code and every length with
// random data, from their own bus addresses and others, while the temperature
// table's transfer stands anywhere (a transfer is run and answered or starved at
// random), and while cell reads and writes wait for their answers. Each frame's data
// are a heap block of exactly its length, so any read past it is a finding.
//
// Checked besides the sanitizers: a frame from an address no driver has changes no
// cell and no table entry; no frame outside a transfer changes the table; the
// transfer's position stays inside the table.

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cumemoryiointerface.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

struct Frame
{
    quint8 address = 0;
    quint8 command = 0;
    std::vector<quint8> data;
};

QByteArray dataOf(const Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data.data()), int(frame.data.size()));
}

// Delivers a frame as the transport does, from a block of exactly its length.
void deliver(cuMemoryIOInterface *transport, const Frame &frame)
{
    transport->deliver(frame.address, frame.command, dataOf(frame));
}

struct Bench
{
    // In the same thread: every request is answered at once with the frames queued
    // for it (none: the driver's time-out ends the wait).
    cuMemoryIOInterface transport;
    std::deque<QList<QByteArray>> answers;
    cKx7SdM0Driver sspd;
    cKx7TdM0Driver temperature;

    Bench()
    {
        transport.setAnswersAtOnce(true);
        transport.setResponder([this](const QByteArray &) {
            transport.clearRequests(); // only the answers matter, and a run is long
            if (answers.empty())
                return QList<QByteArray>();
            const QList<QByteArray> frames = answers.front();
            answers.pop_front();
            return frames;
        });
        for (AbstractDriver *driver :
             {static_cast<AbstractDriver *>(&sspd), static_cast<AbstractDriver *>(&temperature)}) {
            driver->setIOInterface(&transport);
            driver->setDriverTimeOut(0); // an unanswered request ends at the next loop round
        }
        sspd.setDevAddress(3);
        temperature.setDevAddress(12);
    }

    // Every value both drivers hold, the table included.
    QByteArray state() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        auto add = [&hash](const auto *cell) {
            const auto &value = cell->currentValue();
            hash.addData(reinterpret_cast<const char *>(&value), int(sizeof value));
        };
        add(sspd.deviceData());
        add(sspd.current());
        add(sspd.voltage());
        add(sspd.counts());
        add(sspd.deviceStatus());
        add(sspd.deviceParams());
        add(sspd.cmpReferenceLevel());
        add(sspd.timeConst());
        add(sspd.autoResetThreshold());
        add(sspd.autoResetTimeOut());
        add(sspd.autoResetAlarmsCounts());
        add(sspd.eepromConst());
        add(sspd.currentAdcCoeff());
        add(sspd.voltageAdcCoeff());
        add(sspd.currentDacCoeff());
        add(sspd.cmpReferenceCoeff());
        add(temperature.deviceData());
        add(temperature.temperature());
        add(temperature.pressure());
        add(temperature.tempSensorCurrent());
        add(temperature.tempSensorVoltage());
        add(temperature.pressSensorVoltageP());
        add(temperature.pressSensorVoltageN());
        add(temperature.commutatorOn());
        add(temperature.eepromConst());
        for (const AbstractDriver *driver : {static_cast<const AbstractDriver *>(&sspd),
                                             static_cast<const AbstractDriver *>(&temperature)}) {
            for (const auto *text : {driver->getDeviceType(), driver->getModificationVersion(),
                                     driver->getHardwareVersion(), driver->getFirmwareVersion(),
                                     driver->getDeviceDescription()})
                hash.addData(text->currentValue().toUtf8());
            add(driver->getUDID());
        }
        hash.addData(table());
        return hash.result();
    }

    QByteArray table() const
    {
        auto &driver = const_cast<cKx7TdM0Driver &>(temperature);
        return QByteArray(reinterpret_cast<const char *>(driver.tempTable()),
                          int(sizeof(cuFloatPair) * cKx7TdM0Driver::tempTableSize));
    }

    void checkTransfer() const
    {
        if (temperature.getTempTableCursor() > cKx7TdM0Driver::tempTableSize ||
            temperature.getTempTableChunkSize() > cKx7TdM0Driver::tempTableChunkEntries)
            fail("the table transfer stands outside the table");
    }
};

Bench *g_bench = nullptr;

Frame consumeFrame(FuzzedDataProvider &input, const Bench &b)
{
    Frame frame;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        frame.address = b.sspd.devAddress();
        break;
    case 1:
        frame.address = b.temperature.devAddress();
        break;
    default:
        frame.address = input.ConsumeIntegral<quint8>();
        break;
    }
    frame.command = input.ConsumeIntegral<quint8>();
    // Mostly the length a code expects nearby, sometimes anything up to 255.
    const int length =
        input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 90) : input.ConsumeIntegral<quint8>();
    frame.data = input.ConsumeBytes<quint8>(std::size_t(length));
    frame.data.resize(std::size_t(length));
    return frame;
}

// The answers to the next requests: for each, none, one or a few frames.
void scriptAnswers(FuzzedDataProvider &input, Bench &b, int requests)
{
    b.answers.clear();
    for (int i = 0; i < requests && input.remaining_bytes() > 0; ++i) {
        QList<QByteArray> frames;
        const int count = input.ConsumeIntegralInRange(0, 3);
        for (int f = 0; f < count; ++f) {
            const Frame frame = consumeFrame(input, b);
            frames.append(cuMemoryIOInterface::frame(frame.address, frame.command, dataOf(frame)));
        }
        b.answers.push_back(frames);
    }
}

// Every code with every length from both drivers' addresses, once at start.
void sweep(Bench &b)
{
    for (quint8 address : {quint8(3), quint8(12)}) {
        for (int code = 0; code < 256; ++code) {
            for (int length = 0; length < 256; ++length) {
                Frame frame{address, quint8(code), std::vector<quint8>(std::size_t(length))};
                for (int i = 0; i < length; ++i)
                    frame.data[std::size_t(i)] = quint8(code * 31 + length * 7 + i);
                deliver(&b.transport, frame);
                b.checkTransfer();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_bench = new Bench; // lives as long as the process
    sweep(*g_bench);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    Bench &b = *g_bench;
    FuzzedDataProvider input(bytes, size);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0: { // a frame out of nowhere
            const Frame frame = consumeFrame(input, b);
            const bool foreign =
                frame.address != b.sspd.devAddress() && frame.address != b.temperature.devAddress();
            const QByteArray before = foreign ? b.state() : QByteArray();
            const QByteArray table = b.table();
            deliver(&b.transport, frame);
            if (foreign && b.state() != before)
                fail("a frame from another address changed a driver");
            if (b.table() != table)
                fail("a frame outside a transfer changed the table");
            break;
        }
        case 1: { // the drivers pointed elsewhere
            b.sspd.setDevAddress(input.ConsumeIntegral<quint8>());
            b.temperature.setDevAddress(input.ConsumeIntegral<quint8>());
            break;
        }
        case 2: { // a table transfer, answered at random, possibly left anywhere
            const bool receive = input.ConsumeBool();
            scriptAnswers(input, b, 16);
            if (receive)
                b.temperature.receiveTempTable();
            else
                b.temperature.sendTempTable();
            break;
        }
        case 3: { // a cell read that waits for its answer
            cuDeviceParamBase *cells[] = {
                b.sspd.deviceData(),          b.sspd.deviceParams(),
                b.sspd.eepromConst(),         b.sspd.autoResetAlarmsCounts(),
                b.temperature.deviceData(),   b.temperature.eepromConst(),
                b.temperature.commutatorOn(), b.sspd.getDeviceDescription()};
            cuDeviceParamBase *cell = cells[input.ConsumeIntegralInRange(0, 7)];
            scriptAnswers(input, b, 2);
            cell->readValueSync(input.ConsumeIntegralInRange(1, 2));
            break;
        }
        case 4: { // a write of any float, not a number included
            scriptAnswers(input, b, 2);
            b.sspd.current()->writeValueSync(input.ConsumeFloatingPoint<float>(), 1);
            break;
        }
        case 5: { // the self-description, one answer each
            AbstractDriver *driver =
                input.ConsumeBool() ? static_cast<AbstractDriver *>(&b.sspd) : &b.temperature;
            scriptAnswers(input, b, 6);
            driver->getDeviceInfo();
            break;
        }
        case 6: // a switch, never waited for
            scriptAnswers(input, b, 1);
            b.sspd.setShortEnable(input.ConsumeBool());
            break;
        }
        b.answers.clear();
        b.checkTransfer();
    }
    return 0;
}
