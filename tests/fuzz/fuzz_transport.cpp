// The byte stream into the TCP transport's receive side, with requests interleaved,
// delivered to both drivers bound at changing bus addresses. The transport is really
// connected (to a server on its own loopback group that drains what it sends); received
// bytes go in through its receive seam, so a run does not depend on how TCP cuts the
// stream; its clock is the harness's, and its connection is never really replaced: the
// harness counts the renewals.
//
// Checked after every step against a model of the documented rule: the unfinished
// frame it keeps is shorter than a frame; whole frames are delivered in order, each
// owed exchange answered once by the first reply since its last attempt, the replies to
// its other attempts consumed, except frames with an owed exchange's address and code
// that differ from each other in one read; another attempt
// of an exchange goes out at once, a request of another exchange waits for the earlier
// one with its address and code to settle; the stream goes out of step exactly on a frame of a
// module not asked, too many unasked frames or a frame begun that nothing owed can finish, and the
// next request then goes out on a renewed connection. The sanitizers watch every read of a
// delivered frame's data.

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "tests/common/loopbackgroups.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class FedTransport : public cuTcpSocketIOInterface
{
public:
    using cuTcpSocketIOInterface::receiveBytes;
    int renewals = 0;
    qint64 clock = 0;

protected:
    void renewConnection() override
    {
        ++renewals;
        forgetExchange();
    }
    qint64 nowMs() const override { return clock; }
    // Nothing comes while it waits: the earlier request's deadline passes.
    void awaitSettled(quint8, quint8, qint64 deadlineMs) override
    {
        clock = std::max(clock, deadlineMs);
    }
};

// The receive rule, written out again from its description.
struct Model
{
    struct Owed
    {
        quint8 address;
        quint8 command;
        quint64 exchange;
        QByteArray frame;
        bool awaited;
        QList<qint64> attempts; // when each attempt still owed went out
    };
    QByteArray held;
    QList<Owed> owed;
    QSet<int> asked;
    bool outOfStep = false;
    int unasked = 0;

    void expire(qint64 now)
    {
        const int deadline = cuTcpSocketIOInterface::defaultReplyDeadlineMs;
        for (Owed &o : owed) {
            while (!o.attempts.isEmpty() && now - o.attempts.first() >= deadline)
                o.attempts.removeFirst();
        }
        owed.erase(std::remove_if(owed.begin(), owed.end(),
                                  [](const Owed &o) { return o.attempts.isEmpty(); }),
                   owed.end());
    }
    int owedIndex(quint8 address, quint8 command) const
    {
        for (int i = 0; i < owed.size(); ++i) {
            if (owed[i].address == address && owed[i].command == command)
                return i;
        }
        return -1;
    }
    int attemptsOwed() const
    {
        int n = 0;
        for (const Owed &o : owed)
            n += o.attempts.size();
        return n;
    }
    bool clean() const { return owed.isEmpty() && !outOfStep && held.isEmpty(); }
    void renew()
    {
        held.clear();
        owed.clear();
        asked.clear();
        outOfStep = false;
        unasked = 0;
    }
    void setOutOfStep()
    {
        outOfStep = true;
        held.clear();
    }

    // A frame request, an attempt of exchange: whether it renews the connection.
    bool request(quint64 exchange, const QByteArray &frame, qint64 *now)
    {
        const quint8 address = quint8(frame.at(0));
        const quint8 command = quint8(frame.at(1));
        expire(*now);
        const bool unfinishedOwed = held.size() >= 2
                                        ? owedIndex(quint8(held.at(0)), quint8(held.at(1))) >= 0
                                        : held.isEmpty() || !owed.isEmpty();
        if (!unfinishedOwed)
            setOutOfStep();
        const bool renewed = outOfStep;
        if (renewed)
            renew();
        for (int earlier = owedIndex(address, command);
             earlier >= 0 && (owed[earlier].exchange != exchange || owed[earlier].frame != frame);
             earlier = owedIndex(address, command)) {
            *now = std::max(*now, owed[earlier].attempts.last() +
                                      cuTcpSocketIOInterface::defaultReplyDeadlineMs);
            expire(*now);
        }
        asked.insert(address);
        const int same = owedIndex(address, command);
        if (same >= 0) {
            owed[same].attempts.append(*now);
            owed[same].awaited = true;
        } else {
            owed.append({address, command, exchange, frame, true, {*now}});
        }
        unasked = 0;
        return renewed;
    }

    // The device-list query, which waits no time: whether it renews the connection.
    bool query(qint64 now)
    {
        expire(now);
        const bool renewed = !clean();
        if (renewed)
            renew();
        held.clear();
        unasked = 0;
        setOutOfStep(); // nothing came: the list may still come
        return renewed;
    }

    // The frames these bytes make the transport deliver.
    QList<QByteArray> receive(const QByteArray &bytes, qint64 now)
    {
        if (outOfStep)
            return {};
        held += bytes;
        QList<QByteArray> whole;
        while (held.size() >= 3 && held.size() >= 3 + quint8(held.at(2))) {
            whole.append(held.left(3 + quint8(held.at(2))));
            held.remove(0, whole.last().size());
        }
        expire(now);
        QSet<int> ambiguous;
        QMap<int, QByteArray> first;
        for (const QByteArray &frame : whole) {
            if (owedIndex(quint8(frame.at(0)), quint8(frame.at(1))) < 0)
                continue;
            const int key = quint8(frame.at(0)) * 256 + quint8(frame.at(1));
            if (!first.contains(key))
                first.insert(key, frame);
            else if (first.value(key) != frame)
                ambiguous.insert(key);
        }
        QList<QByteArray> delivered;
        for (const QByteArray &frame : whole) {
            const quint8 address = quint8(frame.at(0));
            const quint8 command = quint8(frame.at(1));
            const int index = owedIndex(address, command);
            if (index >= 0 && !ambiguous.contains(address * 256 + command)) {
                const bool answer = owed[index].awaited;
                owed[index].awaited = false;
                owed[index].attempts.removeFirst();
                if (owed[index].attempts.isEmpty())
                    owed.removeAt(index);
                if (answer)
                    delivered.append(frame);
            } else if (!asked.contains(address)) {
                setOutOfStep();
            } else if (++unasked > cuTcpSocketIOInterface::maxFramesPerRequest) {
                setOutOfStep();
            } else if (index < 0) {
                delivered.append(frame);
            }
            if (outOfStep)
                return delivered;
        }
        if (!held.isEmpty() && !asked.contains(quint8(held.at(0))))
            setOutOfStep();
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
        if (transport.owedReplies() != model.attemptsOwed())
            fail("the transport owes other requests than the rule gives");
        if (transport.isConnectionClean() != model.clean())
            fail("the transport judges the connection other than the rule");
    }

    void receive(const QByteArray &bytes)
    {
        delivered.clear();
        transport.receiveBytes(bytes);
        if (delivered != model.receive(bytes, transport.clock))
            fail("the frames delivered are not those the rule gives");
        check();
    }

    // A frame request, an attempt of exchange, goes out through send, which the
    // transport takes.
    void request(quint64 exchange, quint8 address, quint8 command, const std::vector<quint8> &data,
                 const std::function<void()> &send)
    {
        const int renewals = transport.renewals;
        qint64 clock = transport.clock;
        QByteArray frame = QByteArray(1, char(address)) + char(command) + char(data.size());
        frame.append(reinterpret_cast<const char *>(data.data()), int(data.size()));
        const bool renewed = model.request(exchange, frame, &clock);
        send();
        if (transport.renewals != renewals + (renewed ? 1 : 0))
            fail("a request went out on a connection other than the rule gives");
        if (transport.clock != clock)
            fail("a request waited other than the rule gives");
        check();
    }

    void query()
    {
        const int renewals = transport.renewals;
        const bool renewed = model.query(transport.clock);
        bool ok = false;
        transport.tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 0, &ok);
        if (!ok)
            fail("the query lost the connection");
        if (transport.renewals != renewals + (renewed ? 1 : 0))
            fail("a query went out on a connection other than the rule gives");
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
    // Each input starts on a fresh connection and a request of the transport's own.
    b.transport.clock += 100000;
    b.query();
    auto sendOwn = [&b](quint64 exchange, quint8 address, quint8 command,
                        std::vector<quint8> data) {
        b.request(exchange, address, command, data, [&] {
            if (!b.transport.sendAttempt(exchange, address, command, quint8(data.size()),
                                         data.empty() ? nullptr : data.data()))
                fail("the transport refused a request on its connection");
        });
    };
    // The last request of the transport's own, which case 8 sends again.
    quint64 lastExchange = cuIOInterface::newExchange();
    quint8 lastAddress = 0;
    quint8 lastCommand = 0;
    std::vector<quint8> lastData;
    sendOwn(lastExchange, 0, 0, {});
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 8)) {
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
            const quint64 exchange = cuIOInterface::newExchange();
            b.request(exchange, driver->devAddress(), command, data, [&] {
                driver->sendAttempt(exchange, command, quint8(data.size()),
                                    data.empty() ? nullptr : data.data());
            });
            break;
        }
        case 3: { // the drivers pointed at other modules
            const quint8 choices[] = {3, 12, input.ConsumeIntegral<quint8>()};
            b.sspd.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            b.temperature.setDevAddress(choices[input.ConsumeIntegralInRange(0, 2)]);
            break;
        }
        case 4: // the device-list query, without waiting: nothing comes in no time
            b.query();
            break;
        case 5: { // a request of the transport's own
            std::vector<quint8> data = input.ConsumeBytes<quint8>(input.ConsumeIntegral<quint8>());
            lastExchange = cuIOInterface::newExchange();
            lastAddress = input.ConsumeIntegral<quint8>();
            lastCommand = input.ConsumeIntegral<quint8>();
            lastData = data;
            sendOwn(lastExchange, lastAddress, lastCommand, data);
            break;
        }
        case 8: // another attempt of the last exchange of the transport's own
            sendOwn(lastExchange, lastAddress, lastCommand, lastData);
            break;
        case 6: // the event loop runs: the peer drains, timers may expire
            QCoreApplication::processEvents();
            break;
        case 7: // time passes: owed requests come closer to their deadline
            b.transport.clock += input.ConsumeIntegralInRange(0, 1500);
            b.model.expire(b.transport.clock);
            b.check();
            break;
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
