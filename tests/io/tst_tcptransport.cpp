#include "io/cueventwait.h"
#include "io/cutcpsocketiointerface.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Frames as the transport delivered them, copied while the signal is delivered.
struct Delivery
{
    quint8 address = 0;
    quint8 command = 0;
    QByteArray data;
};

class DeliveryRecorder : public QObject
{
public:
    explicit DeliveryRecorder(cuIOInterface *transport)
    {
        connect(transport, &cuIOInterface::msgReceived, this,
                [this](quint8 address, quint8 command, quint8 length, quint8 *data) {
                    deliveries.append({address, command,
                                       QByteArray(reinterpret_cast<const char *>(data), length)});
                });
    }
    QList<Delivery> deliveries;
};

// Every byte the transport's observer is shown, as it came.
struct ByteRecorder : cuTransportObserver
{
    void bytesReceived(const char *bytes, int size) override { received.append(bytes, size); }
    void bytesSent(const char *bytes, int size) override { sent.append(bytes, size); }
    QByteArray received;
    QByteArray sent;
};

class tst_TcpTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendPutsFrameOnWire_data();
    void sendPutsFrameOnWire();
    void replyOfEachLengthIsDelivered_data();
    void replyOfEachLengthIsDelivered();
    void splitReplyIsDeliveredOnceWhenComplete();
    void framesSinceARequest_data();
    void framesSinceARequest();
    void lateReplyIsMatchedToItsOwnRequest();
    void requestWaitsForTheReplyOwedWithItsCode_data();
    void requestWaitsForTheReplyOwedWithItsCode();
    void floodKeepsBufferBoundedAndNextReplyArrives();
    void everyReceiverGetsEveryFrame();
    void requestFromAReceiverLeavesTheSocketReadable();
    void initializeOnReadyTransportKeepsConnection();
    void setPortWhileConnectedReconnectsOnNextSend();
    void sendToUnreachableUnitFails();
    void sendToUnitThatDoesNotAcceptInTimeFails();

    void queryReturnsWholeReplyAfterFullTimeout_data();
    void queryReturnsWholeReplyAfterFullTimeout();
    void queryToRefusingAddressFails();
    void queryWithoutTimeoutDoesNotWait();
    void queryWaitDoesNotSpin();
    void queryReplyIsBounded();
    void nestedQueryReturnsEachReplyOnce();
    void queryAfterAnUnansweredRequestReconnects();
    void observerSeesTheQueryAndItsReply();

private:
    void connectTransport();

    QHostAddress m_address = testSupport::loopback(testSupport::Group::tcpTransport, 1);
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<cuTcpSocketIOInterface> m_transport;
};

void tst_TcpTransport::init()
{
    m_peer = std::make_unique<ScriptedPeer>(m_address);
    QVERIFY(m_peer->start());
    m_transport = std::make_unique<cuTcpSocketIOInterface>();
    m_transport->setAddress(m_address);
    m_transport->setPort(9876);
}

void tst_TcpTransport::cleanup()
{
    m_transport.reset();
    m_peer.reset();
}

void tst_TcpTransport::connectTransport()
{
    QVERIFY(m_transport->initialize());
    QTRY_COMPARE(m_peer->connectionCount(), 1);
}

void tst_TcpTransport::sendPutsFrameOnWire_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("no data, null pointer") << 0;
    QTest::newRow("4 bytes") << 4;
    QTest::newRow("255 bytes") << 255;
}

void tst_TcpTransport::sendPutsFrameOnWire()
{
    QFETCH(int, length);
    QByteArray data;
    for (int i = 0; i < length; ++i)
        data.append(char(i * 7 + 1));
    QVERIFY(m_transport->sendMsg(9, 17, quint8(length),
                                 length ? reinterpret_cast<quint8 *>(data.data()) : nullptr));
    const QByteArray expected = ScriptedPeer::frame(9, 17, data);
    QTRY_COMPARE(m_peer->receivedBytes().size(), 3 + length);
    QCOMPARE(m_peer->receivedBytes(), expected);
}

void tst_TcpTransport::replyOfEachLengthIsDelivered_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0;
    QTest::newRow("4") << 4;
    QTest::newRow("200") << 200;
    QTest::newRow("255") << 255;
}

void tst_TcpTransport::replyOfEachLengthIsDelivered()
{
    QFETCH(int, length);
    QByteArray data;
    for (int i = 0; i < length; ++i)
        data.append(char(255 - i));
    m_peer->setResponder([data](const QByteArray &request) {
        return PeerReply{{ScriptedPeer::frame(quint8(request.at(0)), 16, data)}};
    });
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(5, 16, 0, nullptr));
    QTRY_COMPARE(recorder.deliveries.size(), 1);
    QCOMPARE(recorder.deliveries.at(0).address, quint8(5));
    QCOMPARE(recorder.deliveries.at(0).command, quint8(16));
    QCOMPARE(recorder.deliveries.at(0).data, data);
}

void tst_TcpTransport::splitReplyIsDeliveredOnceWhenComplete()
{
    const QByteArray frame = ScriptedPeer::frame(3, 17, QByteArray("\x01\x02\x03\x04", 4));
    m_peer->setResponder([frame](const QByteArray &) {
        return PeerReply{{frame.mid(0, 1)}, {frame.mid(1, 1), 30}, {frame.mid(2), 300}};
    });
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    QTRY_COMPARE(m_transport->bufferedBytes(), 2);
    QCOMPARE(recorder.deliveries.size(), 0);
    QTRY_COMPARE(recorder.deliveries.size(), 1);
    QCOMPARE(recorder.deliveries.at(0).data, frame.mid(3));
}

void tst_TcpTransport::framesSinceARequest_data()
{
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<QList<int>>("delivered"); // the commands delivered, in order
    QTest::addColumn<int>("left");             // bytes of an unfinished frame kept
    QTest::addColumn<bool>("renewed");         // the next request goes on a new connection
    const QByteArray answer = ScriptedPeer::frame(3, 16, QByteArray(4, 'a'));
    const QByteArray other = ScriptedPeer::frame(3, 17, QByteArray(2, 'b'));
    const QByteArray copy = ScriptedPeer::frame(3, 16, QByteArray(4, 'c'));
    const QByteArray stranger = ScriptedPeer::frame(9, 16, QByteArray(4, 'a'));
    QTest::newRow("the answer") << QList<QByteArray>{answer} << QList<int>{16} << 0 << false;
    QTest::newRow("the answer in three pieces")
        << QList<QByteArray>{answer.left(1), answer.mid(1, 1), answer.mid(2)} << QList<int>{16} << 0
        << false;
    // Whole frames of the module that answer nothing: no reason for a new connection.
    QTest::newRow("two frames in one read")
        << QList<QByteArray>{answer + other} << QList<int>{16, 17} << 0 << false;
    QTest::newRow("another frame before the answer, in one read")
        << QList<QByteArray>{other + answer} << QList<int>{17, 16} << 0 << false;
    QTest::newRow("a frame after the answer")
        << QList<QByteArray>{answer, other} << QList<int>{16, 17} << 0 << false;
    QTest::newRow("the answer twice in one read")
        << QList<QByteArray>{answer + answer} << QList<int>{16, 16} << 0 << false;
    QTest::newRow("only another frame") << QList<QByteArray>{other} << QList<int>{17} << 0 << false;
    QTest::newRow("nothing") << QList<QByteArray>{} << QList<int>{} << 0 << false;
    // Which of the two is the answer cannot be told: neither is taken.
    QTest::newRow("two different answers in one read")
        << QList<QByteArray>{copy + answer} << QList<int>{} << 0 << false;
    QTest::newRow("the answer's end and another frame in one read")
        << QList<QByteArray>{answer.left(5), answer.mid(5) + other} << QList<int>{16, 17} << 0
        << false;
    // Out of step: what follows cannot be framed, so the connection is replaced.
    QTest::newRow("bytes after the answer in one read")
        << QList<QByteArray>{answer + "x"} << QList<int>{16} << 0 << true;
    QTest::newRow("the answer's end and another frame's start in one read")
        << QList<QByteArray>{answer.left(2), answer.mid(2) + other.left(2)} << QList<int>{16} << 2
        << true;
    QTest::newRow("a frame of a module never asked, then the answer")
        << QList<QByteArray>{stranger + answer} << QList<int>{} << 0 << true;
}

void tst_TcpTransport::framesSinceARequest()
{
    QFETCH(QList<QByteArray>, segments);
    QFETCH(QList<int>, delivered);
    QFETCH(int, left);
    QFETCH(bool, renewed);
    PeerReply reply;
    int total = 0;
    for (const QByteArray &segment : segments) {
        reply.append({segment, reply.isEmpty() ? 0 : 100});
        total += segment.size();
    }
    m_peer->setResponder([reply](const QByteArray &request) {
        if (request.at(1) == 16)
            return reply;
        return PeerReply{{ScriptedPeer::frame(3, quint8(request.at(1)), QByteArray(1, 'z'))}};
    });
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(3, 16, 0, nullptr));
    QTRY_COMPARE(m_transport->receivedBytes(), total);
    QList<int> commands;
    for (const Delivery &d : recorder.deliveries)
        commands.append(d.command);
    QCOMPARE(commands, delivered);
    QCOMPARE(m_transport->bufferedBytes(), left);

    // Either way the next request's own answer is delivered, and nothing of the old
    // exchange.
    recorder.deliveries.clear();
    QVERIFY(m_transport->sendMsg(3, 21, 0, nullptr));
    QTRY_COMPARE(recorder.deliveries.size(), 1);
    QCOMPARE(recorder.deliveries.at(0).command, quint8(21));
    QCOMPARE(m_peer->connectionCount(), renewed ? 2 : 1);
    QCOMPARE(m_transport->connectionsMade(), renewed ? 2 : 1);
}

void tst_TcpTransport::lateReplyIsMatchedToItsOwnRequest()
{
    // The first request is answered 400 ms late; the second, with another code, goes
    // out before that on the same connection and is answered at once. The late reply
    // is still the first request's, and the connection stays.
    m_peer->setResponder([](const QByteArray &request) {
        const int delay = request.at(1) == 17 ? 400 : 0;
        return PeerReply{{ScriptedPeer::frame(3, quint8(request.at(1)), "late?"), delay}};
    });
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    QTRY_COMPARE(m_peer->requests().size(), 1);
    QVERIFY(!m_transport->isConnectionClean());
    QVERIFY(m_transport->sendMsg(3, 16, 0, nullptr));
    QCOMPARE(m_transport->owedReplies(), 2);
    QTRY_COMPARE(recorder.deliveries.size(), 2);
    QCOMPARE(recorder.deliveries.at(0).command, quint8(16));
    QCOMPARE(recorder.deliveries.at(1).command, quint8(17));
    QCOMPARE(m_transport->owedReplies(), 0);
    QVERIFY(m_transport->isConnectionClean());
    QCOMPARE(m_peer->connectionCount(), 1);
}

void tst_TcpTransport::requestWaitsForTheReplyOwedWithItsCode_data()
{
    QTest::addColumn<int>("firstDelayMs"); // the first request's reply; -1: none
    QTest::newRow("answered late") << 300;
    QTest::newRow("never answered") << -1;
}

void tst_TcpTransport::requestWaitsForTheReplyOwedWithItsCode()
{
    // A second request with the same address and code goes out only once the first
    // has its reply or is taken as lost: its answer could not be told from the first's.
    QFETCH(int, firstDelayMs);
    m_transport->setReplyDeadline(600);
    ScriptedPeer *peer = m_peer.get();
    m_peer->setResponder([peer, firstDelayMs](const QByteArray &request) {
        const bool first = peer->requests().size() == 1;
        if (first && firstDelayMs < 0)
            return PeerReply{};
        return PeerReply{{ScriptedPeer::frame(3, quint8(request.at(1)), first ? "first" : "second"),
                          first ? firstDelayMs : 0}};
    });
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    QTRY_COMPARE(m_peer->requests().size(), 1);
    int requestsWhenSettled = -1;
    QObject watch;
    connect(m_transport.get(), &cuIOInterface::msgReceived, &watch,
            [&] { requestsWhenSettled = m_peer->requests().size(); });
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    // The send returned after the first had settled: its reply (if any) came first.
    if (firstDelayMs >= 0) {
        QCOMPARE(recorder.deliveries.size(), 1);
        QCOMPARE(recorder.deliveries.at(0).data, QByteArray("first"));
        QCOMPARE(requestsWhenSettled, 1);
    } else {
        QCOMPARE(recorder.deliveries.size(), 0);
    }
    QTRY_COMPARE(recorder.deliveries.size(), firstDelayMs >= 0 ? 2 : 1);
    QCOMPARE(recorder.deliveries.last().data, QByteArray("second"));
    QCOMPARE(m_peer->connectionCount(), 1);
}

void tst_TcpTransport::floodKeepsBufferBoundedAndNextReplyArrives()
{
    connectTransport();
    DeliveryRecorder recorder(m_transport.get());
    QVERIFY(m_transport->sendMsg(3, 16, 0, nullptr));
    QTRY_COMPARE(m_peer->requests().size(), 1);
    // 8 MiB nobody asked for: the first few frames in it are read, the rest is not.
    PeerReply flood;
    for (int i = 0; i < 128; ++i)
        flood.append({QByteArray(64 * 1024, char(i))});
    m_peer->push(flood);
    QTRY_COMPARE_WITH_TIMEOUT(m_transport->receivedBytes(), 8 * 1024 * 1024, 20000);
    QVERIFY2(m_transport->bufferedBytes() < cuTcpSocketIOInterface::maxFrameSize,
             qPrintable(QString::number(m_transport->bufferedBytes())));
    // Its first frame is of a module never asked: the stream is out of step.
    QCOMPARE(recorder.deliveries.size(), 0);

    // The next request goes out on a new connection; its reply is delivered.
    recorder.deliveries.clear();
    m_peer->setResponder([](const QByteArray &) {
        return PeerReply{{ScriptedPeer::frame(3, 19, QByteArray(4, '\x11')), 200}};
    });
    QVERIFY(m_transport->sendMsg(3, 19, 0, nullptr));
    QTRY_COMPARE(recorder.deliveries.size(), 1);
    QCOMPARE(recorder.deliveries.at(0).command, quint8(19));
    QCOMPARE(m_peer->connectionCount(), 2);
}

void tst_TcpTransport::everyReceiverGetsEveryFrame()
{
    m_peer->setResponder(
        [](const QByteArray &) { return PeerReply{{ScriptedPeer::frame(77, 1, QByteArray())}}; });
    DeliveryRecorder first(m_transport.get());
    DeliveryRecorder second(m_transport.get());
    QVERIFY(m_transport->sendMsg(77, 1, 0, nullptr));
    QTRY_COMPARE(second.deliveries.size(), 1);
    QCOMPARE(first.deliveries.size(), 1);
    QCOMPARE(first.deliveries.at(0).address, quint8(77));
}

void tst_TcpTransport::requestFromAReceiverLeavesTheSocketReadable()
{
    m_peer->setResponder([](const QByteArray &request) {
        return PeerReply{{ScriptedPeer::frame(3, quint8(request.at(1)), "r")}};
    });
    connectTransport();
    DeliveryRecorder recorder(m_transport.get());
    ByteRecorder observer;
    m_transport->setObserver(&observer);
    // The first answer's receiver asks again and waits in its slot: Qt announces no
    // new bytes to a slot still running for the last ones, so that answer waits.
    bool asked = false;
    QObject receiver;
    connect(m_transport.get(), &cuIOInterface::msgReceived, &receiver,
            [&](quint8, quint8 command, quint8, quint8 *) {
                if (command != 17 || asked)
                    return;
                asked = true;
                QVERIFY(m_transport->sendMsg(3, 21, 0, nullptr));
                cuEventWait::processEventsUntil(30000,
                                                [&] { return m_peer->requests().size() == 2; });
                cuEventWait::processEventsFor(100);
            });
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    QTRY_VERIFY(asked);
    // Once the slot has returned, it comes; and so does what the unit sends after it.
    QTRY_COMPARE(recorder.deliveries.size(), 2);
    QCOMPARE(recorder.deliveries.at(1).command, quint8(21));
    m_peer->push({{ScriptedPeer::frame(3, 30, "u")}});
    QTRY_COMPARE(recorder.deliveries.size(), 3);
    QCOMPARE(recorder.deliveries.at(2).command, quint8(30));
    // The observer saw every byte, those of the read again after the slot among them.
    QCOMPARE(observer.received, ScriptedPeer::frame(3, 17, "r") + ScriptedPeer::frame(3, 21, "r") +
                                    ScriptedPeer::frame(3, 30, "u"));
    QCOMPARE(observer.sent, m_peer->receivedBytes());
    m_transport->setObserver(nullptr);
}

void tst_TcpTransport::initializeOnReadyTransportKeepsConnection()
{
    connectTransport();
    QVERIFY(m_transport->initialize());
    QVERIFY(m_transport->sendMsg(1, 0, 0, nullptr));
    QTRY_COMPARE(m_peer->requests().size(), 1);
    QCOMPARE(m_peer->connectionCount(), 1);
}

void tst_TcpTransport::setPortWhileConnectedReconnectsOnNextSend()
{
    testSupport::MessageLog log;
    QVERIFY(m_transport->sendMsg(1, 0, 0, nullptr));
    QTRY_COMPARE(m_peer->connectionCount(), 1);
    // Closing drops what the socket has not sent yet: let the first frame go out.
    QTRY_COMPARE(m_peer->requests().size(), 1);
    m_transport->setPort(9876);
    QVERIFY(!m_transport->isSocketReady());
    log.clear();
    QVERIFY(m_transport->sendMsg(1, 3, 0, nullptr));
    QTRY_COMPARE(m_peer->connectionCount(), 2);
    QTRY_COMPARE(m_peer->requests().size(), 2);
    QCOMPARE(m_peer->requests().last(), ScriptedPeer::frame(1, 3, QByteArray()));
    QCOMPARE(log.messages().filter(QStringLiteral("connectToHost")).size(), 1);
}

void tst_TcpTransport::sendToUnreachableUnitFails()
{
    m_peer.reset();
    quint8 byte = 1;
    QVERIFY(!m_transport->sendMsg(3, 23, 1, &byte));
    QCOMPARE(m_transport->bufferedBytes(), 0);
    QVERIFY(!m_transport->sendMsg(3, 23, 1, nullptr)); // a length without data is refused too
}

void tst_TcpTransport::sendToUnitThatDoesNotAcceptInTimeFails()
{
    // A listener whose accept queue is full makes the kernel ignore the next SYN,
    // so the connection is still being attempted when the 1000 ms wait ends. Qt
    // abandons the attempt then, so the frame is not queued: the send reports
    // failure and nothing reaches the unit, also after it starts accepting.
    m_peer.reset();
    const QHostAddress address = testSupport::loopback(testSupport::Group::tcpTransport, 2);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(9876);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QTcpSocket filler;
    filler.connectToHost(address, 9876);
    QVERIFY(filler.waitForConnected(1000));

    m_transport->setAddress(address);
    quint8 byte = 1;
    QVERIFY(!m_transport->sendMsg(3, 23, 1, &byte));
    QVERIFY(!m_transport->isSocketReady());

    // Once the queue has room, the next send connects and its frame goes out.
    const int first = ::accept(listener, nullptr, nullptr);
    QVERIFY(first >= 0);
    QVERIFY(m_transport->sendMsg(3, 24, 1, &byte));
    QTcpSocket accepted;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0)
            QTest::qWait(20);
    }
    QVERIFY(fd >= 0);
    accepted.setSocketDescriptor(fd);
    QTRY_COMPARE(accepted.bytesAvailable(), qint64(4));
    QCOMPARE(accepted.readAll(), QByteArray("\x03\x18\x01\x01", 4));
    ::close(first);
    ::close(listener);
}

void tst_TcpTransport::queryReturnsWholeReplyAfterFullTimeout_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("several lines at once")
        << QByteArray("CU v1;<br>KX7SD address=3:\r\n;<br>KX7TD address=12:\r\n")
        << QStringLiteral("CU v1;<br>KX7SD address=3:\r\n;<br>KX7TD address=12:\r\n");
    QTest::newRow("silence") << QByteArray() << QString();
    QTest::newRow("zero byte ends the text") << QByteArray("abc\0def", 7) << QStringLiteral("abc");
}

void tst_TcpTransport::queryReturnsWholeReplyAfterFullTimeout()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    m_peer->setResponder([reply](const QByteArray &request) {
        return request.startsWith("SYST:") && !reply.isEmpty() ? PeerReply{{reply}} : PeerReply{};
    });
    bool ok = false;
    QElapsedTimer wall;
    wall.start();
    const QString result = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok);
    QVERIFY(wall.elapsed() >= 1000);
    QVERIFY(ok);
    QCOMPARE(result, text);
    QCOMPARE(m_peer->receivedBytes(), QByteArray("SYST:DEVL?\r\n"));
}

void tst_TcpTransport::queryToRefusingAddressFails()
{
    m_peer.reset();
    testSupport::MessageLog log;
    bool ok = true;
    const QString result = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok);
    QVERIFY(!ok);
    QVERIFY(result.isNull());
    QVERIFY(log.contains(QStringLiteral("Something wrong")));
}

void tst_TcpTransport::queryWithoutTimeoutDoesNotWait()
{
    // The peer never answers, so a reply quick enough to beat a zero wait cannot make
    // the case fail by chance; that the query did not wait shows in the event loop.
    m_peer->setResponder([](const QByteArray &) { return PeerReply{}; });
    connectTransport();
    cuEventWait::resetMaxDepth();
    bool ok = false;
    const QString result = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 0, &ok);
    QVERIFY(ok);
    QVERIFY(result.isEmpty());
    QCOMPARE(cuEventWait::maxDepth(), 0);
    QTRY_COMPARE(m_peer->requests().size(), 1);
}

void tst_TcpTransport::queryWaitDoesNotSpin()
{
    connectTransport();
    const double cpuBefore = testSupport::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    bool ok = false;
    m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok);
    const double wallSeconds = wall.elapsed() / 1000.0;
    const double cpu = testSupport::cpuSeconds() - cpuBefore;
    qInfo("query wait: %.3f s CPU in %.3f s wall", cpu, wallSeconds);
    QVERIFY(ok);
    QVERIFY2(cpu < 0.2 * wallSeconds, qPrintable(QString::number(cpu)));
}

void tst_TcpTransport::queryReplyIsBounded()
{
    m_peer->setResponder([](const QByteArray &) {
        PeerReply reply;
        for (int i = 0; i < 32; ++i)
            reply.append({QByteArray(16 * 1024, 'x')});
        return reply;
    });
    bool ok = false;
    const QString result = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok);
    QVERIFY(ok);
    QCOMPARE(result.size(), cuTcpSocketIOInterface::maxQueryReplySize);
}

void tst_TcpTransport::nestedQueryReturnsEachReplyOnce()
{
    ScriptedPeer *peer = m_peer.get();
    m_peer->setResponder([peer](const QByteArray &) {
        return PeerReply{{"list " + QByteArray::number(peer->requests().size()) + "\r\n"}};
    });
    QString inner;
    bool innerOk = false;
    QTimer::singleShot(200, [&] {
        inner = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 300, &innerOk);
    });
    bool ok = false;
    const QString outer = m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok);
    QVERIFY(ok);
    QVERIFY(innerOk);
    // Each reply once, in the level that waited when it came (the outer's came first).
    QStringList lines = (outer + inner).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, (QStringList{"list 1", "list 2"}));
    QCOMPARE(m_peer->connectionCount(), 1);
}

void tst_TcpTransport::queryAfterAnUnansweredRequestReconnects()
{
    const QByteArray late = ScriptedPeer::frame(3, 17, "late");
    m_peer->setResponder([late](const QByteArray &request) {
        if (request.startsWith("SYST:"))
            return PeerReply{{"the list\r\n"}};
        return PeerReply{{late, 300}};
    });
    QVERIFY(m_transport->sendMsg(3, 17, 0, nullptr));
    QTRY_COMPARE(m_peer->requests().size(), 1);
    bool ok = false;
    QCOMPARE(m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok),
             QStringLiteral("the list\r\n"));
    QVERIFY(ok);
    QCOMPARE(m_peer->connectionCount(), 2);
}

void tst_TcpTransport::observerSeesTheQueryAndItsReply()
{
    // The reply in two writes: the observer sees both, before they become the text.
    m_peer->setResponder([](const QByteArray &) {
        return PeerReply{{"3 SSPD\r\n"}, {"12 TEMP\r\n", 50}};
    });
    ByteRecorder observer;
    m_transport->setObserver(&observer);
    bool ok = false;
    QCOMPARE(m_transport->tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), 1000, &ok),
             QStringLiteral("3 SSPD\r\n12 TEMP\r\n"));
    QVERIFY(ok);
    QCOMPARE(observer.sent, QByteArray("SYST:DEVL?\r\n"));
    QCOMPARE(observer.received, QByteArray("3 SSPD\r\n12 TEMP\r\n"));
    m_transport->setObserver(nullptr);
}

QTEST_GUILESS_MAIN(tst_TcpTransport)
#include "tst_tcptransport.moc"
