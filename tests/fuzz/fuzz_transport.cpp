// The byte stream into the TCP transport's receive side, with requests interleaved,
// delivered to both drivers bound at changing bus addresses. The transport is really
// connected (to a server on its own loopback group that drains what it sends); received bytes go
// in through its receive seam, so a run does not depend on how TCP cuts the stream,
// and its connection is never really replaced: the harness counts the renewals.
//
// Checked after every step against a model of the documented rule: the unfinished
// frame it keeps is shorter than a frame; the frames since the last request are
// delivered whole, in order, up to the limit per request, except frames with the
// request's address and code that differ from each other in one read; a request goes
// out on a renewed connection exactly when the answer to the one before was still
// owed or anything unasked had come. The sanitizers watch every read of a delivered
// frame's data.

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "tests/common/loopbackgroups.h"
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
    int renewals = 0;

protected:
    void renewConnection() override { ++renewals; }
};

// The receive rule, written out again from its description.
struct Model
{
    QByteArray held;
    int frames = 0;
    bool owed = false;
    bool awaitingFrame = false;
    quint8 address = 0;
    quint8 command = 0;
    bool unasked = false;

    bool clean() const { return !owed && !unasked && held.isEmpty(); }

    void request(bool frame, quint8 toAddress, quint8 withCommand)
    {
        held.clear();
        frames = 0;
        owed = true;
        awaitingFrame = frame;
        address = toAddress;
        command = withCommand;
        unasked = false;
    }

    bool answers(const QByteArray &frame) const
    {
        return owed && awaitingFrame && quint8(frame.at(0)) == address &&
               quint8(frame.at(1)) == command;
    }

    // The frames these bytes make the transport deliver.
    QList<QByteArray> receive(const QByteArray &bytes)
    {
        const int limit = cuTcpSocketIOInterface::maxFramesPerRequest;
        if (frames >= limit) {
            unasked = true;
            return {};
        }
        held += bytes;
        QList<QByteArray> whole;
        while (frames + whole.size() < limit && held.size() >= 3 &&
               held.size() >= 3 + quint8(held.at(2))) {
            whole.append(held.left(3 + quint8(held.at(2))));
            held.remove(0, whole.last().size());
        }
        if (frames + whole.size() >= limit)
            held.clear();
        QList<QByteArray> answering;
        for (const QByteArray &frame : whole) {
            if (answers(frame))
                answering.append(frame);
        }
        const bool ambiguous =
            answering.size() > 1 && answering.count(answering.first()) != answering.size();
        QList<QByteArray> delivered;
        for (const QByteArray &frame : whole) {
            ++frames;
            if (answers(frame)) {
                unasked = unasked || ambiguous;
                if (ambiguous)
                    continue;
                owed = false;
            } else {
                unasked = true;
            }
            delivered.append(frame);
        }
        if (frames >= limit)
            unasked = true;
        return delivered;
    }
};

struct Bench
{
    QTcpServer server;
    QTcpSocket *peer = nullptr; // the server's side; owned by the server
    FedTransport transport;
    cKx7SdM0Driver sspd;
    cKx7TdM0Driver temperature;

    Model model;
    QList<QByteArray> delivered;

    bool start()
    {
        if (!server.listen(testSupport::loopback(testSupport::Group::fuzzTransport, 1), 0))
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
                             QByteArray frame =
                                 QByteArray(1, char(address)) + char(command) + char(length);
                             // Every byte the frame promises must be readable.
                             frame.append(reinterpret_cast<const char *>(data), length);
                             delivered.append(frame);
                         });
        sspd.setIOInterface(&transport);
        temperature.setIOInterface(&transport);
        return true;
    }

    void check()
    {
        if (transport.bufferedBytes() >= cuTcpSocketIOInterface::maxFrameSize)
            fail("the unfinished frame kept is longer than a frame");
        if (transport.bufferedBytes() != model.held.size())
            fail("the transport lost or invented bytes of an unfinished frame");
        if (transport.isConnectionClean() != model.clean())
            fail("the transport judges the connection other than the rule");
    }

    void receive(const QByteArray &bytes)
    {
        delivered.clear();
        transport.receiveBytes(bytes);
        if (delivered != model.receive(bytes))
            fail("the frames delivered are not those the rule gives");
        check();
    }

    // A request just went out (went: the transport took it) or a query was made.
    void sent(bool went, bool wasClean, int renewalsBefore, bool frame, quint8 address,
              quint8 command)
    {
        if (transport.renewals != renewalsBefore + (went && !wasClean ? 1 : 0))
            fail("a request went out on a connection other than the rule gives");
        if (went)
            model.request(frame, address, command);
        check();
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
        fail("cannot connect the transport over",
             testSupport::loopbackText(testSupport::Group::fuzzTransport, 1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    Bench &b = *g_bench;
    FuzzedDataProvider input(bytes, size);
    // Each input starts on a fresh request of the transport's own.
    auto sendOwn = [&b](quint8 address, quint8 command, std::vector<quint8> data) {
        const bool wasClean = b.transport.isConnectionClean();
        const int renewals = b.transport.renewals;
        const bool went = b.transport.sendMsg(address, command, quint8(data.size()),
                                              data.empty() ? nullptr : data.data());
        b.sent(went, wasClean, renewals, true, address, command);
    };
    sendOwn(0, 0, {});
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
            const bool wasClean = b.transport.isConnectionClean();
            const int renewals = b.transport.renewals;
            driver->sendMsg(command, quint8(data.size()), data.empty() ? nullptr : data.data());
            b.sent(true, wasClean, renewals, true, driver->devAddress(), command);
            break;
        }
        case 3: { // the drivers pointed at other modules
            const quint8 choices[] = {3, 12, input.ConsumeIntegral<quint8>()};
            b.sspd.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            b.temperature.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            break;
        }
        case 4: { // the device-list query, without waiting: nothing comes in no time
            const bool wasClean = b.transport.isConnectionClean();
            const int renewals = b.transport.renewals;
            bool ok = false;
            b.transport.tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 0, &ok);
            if (!ok)
                fail("the query lost the connection");
            b.sent(true, wasClean, renewals, false, 0, 0);
            break;
        }
        case 5: { // a request of the transport's own
            std::vector<quint8> data = input.ConsumeBytes<quint8>(input.ConsumeIntegral<quint8>());
            const quint8 address = input.ConsumeIntegral<quint8>();
            sendOwn(address, input.ConsumeIntegral<quint8>(), data);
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
