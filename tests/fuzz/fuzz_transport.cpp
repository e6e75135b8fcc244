// The byte stream into the TCP transport's receive side, with requests interleaved,
// delivered to both drivers bound at changing bus addresses. The transport is really
// connected (to a server on 127.0.50.1 that drains what it sends); received bytes go
// in through its receive seam, so a run does not depend on how TCP cuts the stream.
//
// Checked after every step: the receive buffer never passes its bound, and a frame is
// delivered exactly when the bytes since the last request form one whole frame, with
// those bytes; the sanitizers watch every read of a delivered frame's data.

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class FedTransport : public cuTcpSocketIOInterface
{
public:
    using cuTcpSocketIOInterface::receiveBytes;
};

struct Bench
{
    QTcpServer server;
    QTcpSocket *peer = nullptr; // the server's side; owned by the server
    FedTransport transport;
    cKx7SdM0Driver sspd;
    cKx7TdM0Driver temperature;

    // What the documented rule says the receive buffer holds, and the deliveries.
    QByteArray expected;
    int deliveries = 0;
    QByteArray delivered;

    bool start()
    {
        if (!server.listen(QHostAddress(QStringLiteral("127.0.50.1")), 0))
            return false;
        transport.setAddress(server.serverAddress());
        transport.setPort(server.serverPort());
        if (!transport.initialize())
            return false;
        for (int round = 0; round < 1000 && !server.hasPendingConnections(); ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        peer = server.nextPendingConnection();
        if (!peer)
            return false;
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { peer->readAll(); });
        QObject::connect(&transport, &cuIOInterface::msgReceived, &transport,
                         [this](quint8 address, quint8 command, quint8 length, quint8 *data) {
                             ++deliveries;
                             delivered =
                                 QByteArray(1, char(address)) + char(command) + char(length);
                             // Every byte the frame promises must be readable.
                             delivered.append(reinterpret_cast<const char *>(data), length);
                         });
        sspd.setIOInterface(&transport);
        temperature.setIOInterface(&transport);
        return true;
    }

    void receive(const QByteArray &bytes)
    {
        const int before = deliveries;
        transport.receiveBytes(bytes);
        // The rule: bytes since the last request are kept up to one more than the
        // longest frame; exactly one whole frame is delivered, anything else is not.
        expected.append(
            bytes.left(qMax(0, cuTcpSocketIOInterface::maxFrameSize + 1 - expected.size())));
        const bool whole = expected.size() >= 3 && expected.size() == 3 + quint8(expected.at(2));
        if (transport.bufferedBytes() > cuTcpSocketIOInterface::maxFrameSize + 1)
            fail("the receive buffer grew past its bound");
        if (transport.bufferedBytes() != expected.size())
            fail("the receive buffer lost or invented bytes");
        if (deliveries != before + (whole ? 1 : 0))
            fail("a frame was delivered against the rule, or a whole one was not");
        if (whole && delivered != expected)
            fail("the delivered frame is not the bytes received");
    }

    void sent(bool went)
    {
        if (went)
            expected.clear();
        if (transport.bufferedBytes() != expected.size())
            fail("a request did not empty the receive buffer");
    }
};

Bench *g_bench = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(dropDebugLines);
    static QCoreApplication app(*argc, *argv);
    g_bench = new Bench; // lives as long as the process
    if (!g_bench->start())
        fail("cannot connect the transport over 127.0.50.1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    Bench &b = *g_bench;
    FuzzedDataProvider input(bytes, size);
    // Start each input on an empty buffer, as after a request.
    b.sent(b.transport.sendMsg(0, 0, 0, nullptr));
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0: { // received bytes, up to a little more than a frame
            const std::string chunk =
                input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 300));
            b.receive(QByteArray(chunk.data(), int(chunk.size())));
            break;
        }
        case 1: { // a flood: many kilobytes in one read
            const int kib = input.ConsumeIntegralInRange(1, 64);
            b.receive(QByteArray(kib * 1024, char(input.ConsumeIntegral<quint8>())));
            break;
        }
        case 2: { // a request from a driver, with whatever data
            AbstractDriver *driver =
                input.ConsumeBool() ? static_cast<AbstractDriver *>(&b.sspd) : &b.temperature;
            const quint8 command = input.ConsumeIntegral<quint8>();
            std::vector<quint8> data = input.ConsumeBytes<quint8>(input.ConsumeIntegral<quint8>());
            driver->sendMsg(command, quint8(data.size()), data.empty() ? nullptr : data.data());
            b.sent(true);
            break;
        }
        case 3: { // the drivers pointed at other modules
            const quint8 choices[] = {3, 12, input.ConsumeIntegral<quint8>()};
            b.sspd.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            b.temperature.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            break;
        }
        case 4: { // the device-list query, without waiting: its reply replaces the buffer
            bool ok = false;
            b.transport.tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 0, &ok);
            if (!ok)
                fail("the query lost the connection");
            b.expected = QByteArray(); // nothing arrives in no time
            b.sent(true);
            break;
        }
        case 5: { // a request of the transport's own
            std::vector<quint8> data = input.ConsumeBytes<quint8>(input.ConsumeIntegral<quint8>());
            b.sent(b.transport.sendMsg(input.ConsumeIntegral<quint8>(),
                                       input.ConsumeIntegral<quint8>(), quint8(data.size()),
                                       data.empty() ? nullptr : data.data()));
            break;
        }
        case 6: // the event loop runs: the peer drains, timers may expire
            QCoreApplication::processEvents();
            break;
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
