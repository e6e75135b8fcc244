/*
 * Binds endpoints to an in-memory transport and checks which request frames their sends put out
 * and which received frames reach their hook. A test scripts the answer first, then binds a
 * ProbeDevice and sends; the bench records the request, and the answer comes back through the
 * transport's signal into the probe's list. Requests are compared straight after the send, while
 * deliveries are waited for, since they may need the event loop.
 */
#include "io/cuiodeviceimpl.h"
#include "tests/common/driverbench.h"

#include <QtTest>

// An endpoint that notes every frame its hook is given and handles those of its address.
class ProbeDevice : public cuIODeviceImpl
{
public:
    // One call of the hook. The data are a deep copy, so a test can read them after the delivery
    // has ended.
    struct Seen
    {
        quint8 address;
        quint8 command;
        QByteArray data;
        bool handled;
    };
    QList<Seen> seen;

protected:
    bool pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override
    {
        // Compared with the address at the time of delivery, not of the request. Frames for other
        // addresses are recorded as well, with handled false.
        const bool handled = address == devAddress();
        seen.append({address, command, QByteArray(reinterpret_cast<const char *>(data), dataLength),
                     handled});
        return handled;
    }
};

class tst_IODevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDeviceIsUnbound();
    void unboundSendSendsNothing();
    void sendPutsAddressInFront();
    void nullBindingKeepsTransport();
    void repeatedBindingDeliversOnce();
    void everyBoundDeviceSeesEveryFrame();
    void addressChangeTakesEffectAtOnce();
    void bindingAnotherTransportMovesDelivery();

private:
    // Made anew for each test, so requests and scripted answers do not carry over.
    std::unique_ptr<DriverBench> m_bench;
};

void tst_IODevice::init()
{
    // In memory: these are tests of the endpoint, not of how a stream becomes frames.
    m_bench = std::make_unique<DriverBench>();
    // A failed check in init makes Qt Test skip the test function, so none runs on a bench that
    // did not start.
    QVERIFY(m_bench->start());
}

void tst_IODevice::cleanup()
{
    // The probes are locals of the test functions, so they are already destroyed when their
    // transport goes.
    m_bench.reset();
}

void tst_IODevice::newDeviceIsUnbound()
{
    ProbeDevice device;
    QVERIFY(!device.iOInterface());
    QCOMPARE(device.devAddress(), quint8(0));
}

void tst_IODevice::unboundSendSendsNothing()
{
    ProbeDevice device;
    device.setDevAddress(3);
    quint8 byte = 1;
    device.sendMsg(23, 1, &byte);
    QCOMPARE(m_bench->requests(), QList<QByteArray>());

    // The same device, once bound, shows that the bench does record sends, and that the request
    // with code 23 was dropped and not kept until the binding.
    device.setIOInterface(&m_bench->transport());
    device.sendMsg(24, 1, &byte);
    QCOMPARE(m_bench->requests(), QList<QByteArray>{ScriptedPeer::frame(3, 24, wire::u8(1))});
}

void tst_IODevice::sendPutsAddressInFront()
{
    ProbeDevice device;
    device.setDevAddress(42);
    device.setIOInterface(&m_bench->transport());
    // Both ends of the one-byte length: 255 data bytes here, then none with a null pointer.
    QByteArray data = wire::pattern(255, 1);
    device.sendMsg(200, 255, reinterpret_cast<quint8 *>(data.data()));
    device.sendMsg(16, 0, nullptr);
    QCOMPARE(m_bench->requests().size(), 2);
    QCOMPARE(m_bench->requests().at(0), ScriptedPeer::frame(42, 200, data));
    QCOMPARE(m_bench->requests().at(1), ScriptedPeer::frame(42, 16, QByteArray()));
}

void tst_IODevice::nullBindingKeepsTransport()
{
    m_bench->answerAlways(ScriptedPeer::frame(3, 16, wire::pattern(4, 2)));
    ProbeDevice device;
    device.setDevAddress(3);
    device.setIOInterface(&m_bench->transport());
    device.setIOInterface(nullptr);
    QCOMPARE(device.iOInterface(), &m_bench->transport());

    // The getter alone would not show that delivery survived the null binding; a full round trip
    // does.
    device.sendMsg(16, 0, nullptr);
    QTRY_COMPARE(device.seen.size(), 1);
    QCOMPARE(device.seen.at(0).data, wire::pattern(4, 2));
}

void tst_IODevice::repeatedBindingDeliversOnce()
{
    m_bench->answerAlways(ScriptedPeer::frame(3, 17, wire::f32(1.5f)));
    ProbeDevice device;
    device.setDevAddress(3);
    // If each binding added a connection, one reply would be seen 100 times.
    for (int i = 0; i < 100; ++i)
        device.setIOInterface(&m_bench->transport());
    device.sendMsg(17, 0, nullptr);
    // All connections of a frame run within one emission: once one delivery is in,
    // every duplicate would be too.
    QTRY_VERIFY(!device.seen.isEmpty());
    QCOMPARE(device.seen.size(), 1);
}

void tst_IODevice::everyBoundDeviceSeesEveryFrame()
{
    m_bench->answerAlways(ScriptedPeer::frame(5, 21, wire::u8(0x40)));
    ProbeDevice three;
    ProbeDevice five;
    three.setDevAddress(3);
    five.setDevAddress(5);
    three.setIOInterface(&m_bench->transport());
    five.setIOInterface(&m_bench->transport());
    five.sendMsg(21, 0, nullptr);
    QTRY_COMPARE(five.seen.size(), 1);
    // Needs no wait: both devices get the frame in the same emission. The device at 3 sent nothing
    // and still sees the frame for 5.
    QCOMPARE(three.seen.size(), 1);
    QCOMPARE(three.seen.at(0).address, quint8(5));
    QVERIFY(!three.seen.at(0).handled);
    QVERIFY(five.seen.at(0).handled);
    QCOMPARE(five.seen.at(0).data, wire::u8(0x40));
}

void tst_IODevice::addressChangeTakesEffectAtOnce()
{
    ProbeDevice device;
    device.setDevAddress(3);
    device.setIOInterface(&m_bench->transport());
    device.sendMsg(0, 0, nullptr);
    device.setDevAddress(7);
    device.sendMsg(0, 0, nullptr);
    // The request at index 0 still went to 3; the second carries 7 without a new binding.
    QCOMPARE(m_bench->requests().at(1), ScriptedPeer::frame(7, 0, QByteArray()));
    // The module at 3 answers late, after the device has moved on to 7.
    m_bench->memoryTransport().push({ScriptedPeer::frame(3, 0, QByteArray())});
    QTRY_COMPARE(device.seen.size(), 1);
    QCOMPARE(device.seen.at(0).address, quint8(3));
    QVERIFY(!device.seen.at(0).handled);
}

void tst_IODevice::bindingAnotherTransportMovesDelivery()
{
    // Declared before the device and so destroyed after it: the device never outlives the
    // transport it is bound to.
    DriverBench second;
    QVERIFY(second.start());
    // Different codes, 1 here and 4 on the second transport, tell which of them a frame came from.
    m_bench->answerAlways(ScriptedPeer::frame(3, 1, QByteArray()));
    second.answerAlways(ScriptedPeer::frame(3, 4, QByteArray()));
    ProbeDevice device;
    device.setDevAddress(3);
    device.setIOInterface(&m_bench->transport());
    device.setIOInterface(&second.transport());
    QCOMPARE(device.iOInterface(), &second.transport());

    device.sendMsg(4, 0, nullptr);
    QTRY_COMPARE(device.seen.size(), 1);
    QCOMPARE(device.seen.at(0).command, quint8(4));
    QCOMPARE(second.requests().size(), 1);

    // A frame on the first transport no longer reaches the device.
    ProbeDevice witness;
    // The witness has the same address and proves that the first transport did deliver a frame;
    // without it, an unchanged count on the device could mean that nothing was sent.
    witness.setDevAddress(3);
    witness.setIOInterface(&m_bench->transport());
    witness.sendMsg(1, 0, nullptr);
    QTRY_COMPARE(witness.seen.size(), 1);
    QCOMPARE(device.seen.size(), 1);
}

QTEST_GUILESS_MAIN(tst_IODevice)
#include "tst_iodevice.moc"
