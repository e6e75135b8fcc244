/*
 * Puts a simulated control unit on a loopback address, switches a fault into it and checks what a
 * client then receives, both as raw bytes and through the transport that the panel uses. init()
 * gives each test row its own simulator and client, so the connection and frame counts start
 * afresh. A typical test sets a fault from a text spec, exchanges requests, clears the fault and
 * asks again to see that the client has recovered. The expected connection counts tell whether the
 * transport kept its socket or opened a new one. The last tests use no socket of their own: they
 * parse specs and feed lines to the console.
 */
#include "sim/simconsole.h"
#include "sim/simcontrolunit.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/frameclient.h"
#include "tests/common/testsupport.h"
#include "tests/sim/replylayout.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace replyLayout;

namespace {

// The fault specs below spell this address out as "3:", so a change here needs the same change in
// those strings.
constexpr quint8 sspdAddress = 3;
// A second module, of another type, to show that a fault on module 3 leaves its neighbour alone
// and that an "all" fault does not.
constexpr quint8 tempAddress = 12;
constexpr testSupport::Group loopbackGroup = testSupport::Group::simFaults;
// An upper limit, not a sleep: the waits that use it end as soon as the awaited bytes or state
// appear. It must stay above the longest delay a reply is given, 1500 ms.
constexpr int longWaitMs = 5000;

// The SSPD module's reply to code 17 at power-on: current 0.
const QByteArray currentReply = QByteArray("\x03\x11\x04\0\0\0\0", 7);

// A request without data: address, code and a zero length byte, so frame(3, 17) is 03 11 00. It
// starts from a QByteArray because char + char would add the two as integers.
QByteArray frame(quint8 address, quint8 command)
{
    return QByteArray(1, char(address)) + char(command) + char(0);
}

// A plain socket, to see the bytes exactly as the unit sends them.
class RawClient
{
public:
    // Opens a connection of its own, which the unit's connectionCount() includes. A failed connect
    // is not reported here; it shows as a read() that returns fewer bytes than asked.
    explicit RawClient(const QHostAddress &address)
    {
        m_socket.connectToHost(address, 9876);
        m_socket.waitForConnected(1000);
    }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // Hands the bytes to the system now rather than when an event loop next runs.
        m_socket.flush();
    }
    // The next count bytes; fewer if they do not come within timeoutMs.
    QByteArray read(int count, int timeoutMs = longWaitMs)
    {
        // One deadline for the whole call, so a reply that trickles in piece by piece cannot
        // restart the wait with each piece.
        QDeadlineTimer deadline(timeoutMs);
        while (m_buffer.size() < count && !deadline.hasExpired() &&
               m_socket.waitForReadyRead(int(deadline.remainingTime())))
            m_buffer += m_socket.readAll();
        // Takes what the socket already holds even when the loop did not run or the time ran out.
        m_buffer += m_socket.readAll();
        const QByteArray out = m_buffer.left(count);
        // Bytes beyond count stay for the next call. If a whole 7-byte reply has arrived, read(3)
        // returns its header and the following read(4) its data without waiting.
        m_buffer.remove(0, out.size());
        return out;
    }
    // Whatever arrives within ms.
    QByteArray readFor(int ms) { return read(1 << 20, ms); }

private:
    QTcpSocket m_socket;
    // Received but not yet handed out; read() takes from the front.
    QByteArray m_buffer;
};

} // namespace

class tst_SimFaults : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once, but init() and cleanup() around every data row, so no fault,
    // connection or counter carries over from one row to the next.
    void initTestCase();
    void init();
    void cleanup();

    void silentModuleTimesOutUntilCleared_data();
    void silentModuleTimesOutUntilCleared();
    void lostReplyStillActs_data();
    void lostReplyStillActs();
    void lateReplyComesOnTheSameConnection();
    void randomDelaysKeepRepliesInOrder();
    void splitReplyIsDeliveredWhenComplete();
    void wrongLengthReply_data();
    void wrongLengthReply();
    void duplicateReply_data();
    void duplicateReply();
    void unsolicitedFrameAnswersAWaitingRequest();
    void unsolicitedFrameAfterTheReply();
    void garbage_data();
    void garbage();
    void closeAfterFramesReconnectsAtNextRequest_data();
    void closeAfterFramesReconnectsAtNextRequest();
    void closeMidFrame_data();
    void closeMidFrame();
    void refusedConnections();
    void slowDeviceList_data();
    void slowDeviceList();

    void faultSpecs_data();
    void faultSpecs();
    void consoleSwitchesFaults_data();
    void consoleSwitchesFaults();
    void consoleAnswersBadLinesBriefly_data();
    void consoleAnswersBadLinesBriefly();

private:
    // Switches a fault on from its text form, "target:kind,key=value". The target is a module
    // address or "all"; without one the fault applies to every module or to the unit as a whole.
    void setFault(const QString &spec);

    const QHostAddress m_address = testSupport::loopback(loopbackGroup, 1);
    std::unique_ptr<simThread> m_sim;
    // Declared after m_sim and so destroyed before it, the same order that cleanup() keeps.
    std::unique_ptr<FrameClient> m_client;
};

void tst_SimFaults::initTestCase()
{
    // Silences debug messages of the default category only; its warnings still reach the test log.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_SimFaults::init()
{
    simConfig config;
    config.listenAddress = m_address;
    // Fixed, so that the random parts of the faults come out the same in each run. The "before"
    // row of garbage() depends on it: another seed might produce bytes that happen to form a whole
    // frame.
    config.seed = 99;
    // Nothing in these tests advances this clock, so the modules' simulated time stands still. The
    // delays and pauses of the faults pass all the same, as the tests that wait for them show.
    config.clockMode = simClock::Mode::manual;
    m_sim = std::make_unique<simThread>(config);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    // Made after the simulator has started; if the start fails, the check above returns first and
    // there is no client.
    m_client = std::make_unique<FrameClient>(m_address);
}

void tst_SimFaults::cleanup()
{
    // The client goes first, while the unit it talks to still exists.
    m_client.reset();
    m_sim.reset();
}

void tst_SimFaults::setFault(const QString &spec)
{
    QString error;
    // A spec that does not parse fails the test with the simulator's own message, so a typing
    // error in a row is not mistaken for a fault without effect.
    QVERIFY2(m_sim->setFault(spec, &error), qPrintable(error));
}

void tst_SimFaults::silentModuleTimesOutUntilCleared_data()
{
    // The addresses are asked one after the other, and answered holds the expected outcome at the
    // same index.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QList<bool>>("answered");
    QTest::newRow("one module") << "3:silent" << QList<int>{3, 12} << QList<bool>{false, true};
    QTest::newRow("every module") << "all:silent" << QList<int>{3, 12} << QList<bool>{false, false};
    // The count is used up only by requests to the faulty module: requests 0 and 2 stay
    // unanswered, request 1 to module 12 is answered and takes nothing from the count, and request
    // 3 is answered again.
    QTest::newRow("first two requests")
        << "3:silent,count=2" << QList<int>{3, 12, 3, 3} << QList<bool>{false, true, false, true};
    // The fault is switched on but its probability keeps it from striking.
    QTest::newRow("never, at probability 0")
        << "3:silent,p=0" << QList<int>{3, 3} << QList<bool>{true, true};
}

void tst_SimFaults::silentModuleTimesOutUntilCleared()
{
    QFETCH(QString, fault);
    QFETCH(QList<int>, addresses);
    QFETCH(QList<bool>, answered);
    // Opens the connection before the fault is set. It is the one connection counted at the end.
    QVERIFY(m_client->exchange(sspdAddress, 16));
    setFault(fault);
    for (int i = 0; i < addresses.size(); ++i) {
        const auto reply = m_client->exchange(quint8(addresses[i]), 16);
        QVERIFY2(bool(reply) == answered[i], qPrintable(QStringLiteral("request %1").arg(i)));
    }
    // Switched off: answered again, all on the one connection: a silent module is no
    // reason for a new one.
    m_sim->clearFaults();
    QVERIFY(m_client->exchange(sspdAddress, 16));
    QVERIFY(m_client->exchange(tempAddress, 16));
    QCOMPARE(m_sim->connectionCount(), 1);
}

void tst_SimFaults::lostReplyStillActs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<float>("current");
    // Code 18 sets the current to 7 uA in both rows and gets no reply in either; the current read
    // afterwards tells whether the module carried the request out. Zero is the power-on value.
    QTest::newRow("silent: the module never saw it") << "3:silent" << 0.0f;
    QTest::newRow("lost reply: the module took it") << "3:silent,acts=1" << 7e-6f;
}

void tst_SimFaults::lostReplyStillActs()
{
    QFETCH(QString, fault);
    QFETCH(float, current);
    setFault(fault);
    QVERIFY(!m_client->exchange(sspdAddress, 18, f32(7e-6f)));
    // The fault has to go first, or the read that decides the test would stay unanswered too.
    m_sim->clearFaults();
    const auto reply = m_client->exchange(sspdAddress, 17);
    QVERIFY(reply);
    QCOMPARE(reply->data, f32(current)); // bytes: a float QCOMPARE takes microamperes for zero
}

void tst_SimFaults::lateReplyComesOnTheSameConnection()
{
    setFault(QStringLiteral("3:delay,ms=1500"));
    // The reply is due after 1500 ms, so the exchange ends empty while the answer is still on its
    // way.
    QVERIFY(!m_client->exchange(sspdAddress, 17)); // the driver gives up after 500 ms
    // Sent without waiting, so that the answers to both requests can be picked up one by one
    // below.
    QVERIFY(m_client->send(sspdAddress, 21));
    // The unit answers in order: the late answer to 17 comes first, then 21's, on the
    // same connection; each keeps its own code.
    const auto late = m_client->next(longWaitMs);
    QVERIFY(late);
    QCOMPARE(late->command, quint8(17));
    const auto next = m_client->next(longWaitMs);
    QVERIFY(next);
    QCOMPARE(next->command, quint8(21));
    // Two requests, two frames: giving up on 17 did not make the client send it again.
    QCOMPARE(m_sim->frameCount(), 2);
    m_sim->clearFaults();
    // With both answers taken, a new request gets its own reply and not a leftover one.
    const auto reply = m_client->exchange(sspdAddress, 21);
    QVERIFY(reply);
    QCOMPARE(reply->command, quint8(21));
    QCOMPARE(m_sim->connectionCount(), 1);
}

void tst_SimFaults::randomDelaysKeepRepliesInOrder()
{
    // Each reply draws its own delay from 0 to 200 ms, so a later reply may well be due before an
    // earlier one. The unit still has to send them in the order of the requests.
    setFault(QStringLiteral("all:delay,ms=0,max-ms=200"));
    RawClient raw(m_address);
    QByteArray requests;
    QList<quint8> codes;
    for (int i = 0; i < 12; ++i) {
        // Alternates 21 and 17, whose replies differ in code and in length, so a swap of
        // neighbours shows in the header.
        const quint8 code = quint8(i % 2 ? 17 : 21);
        codes << code;
        requests += frame(sspdAddress, code);
    }
    // All twelve go out in one write, so they wait in the unit together.
    raw.write(requests);
    for (quint8 code : codes) {
        // The third header byte is the length of the data. Reading exactly that many bytes
        // afterwards puts the next read at the start of the next frame. The cast to quint8 matters
        // because char may be signed and lengths go up to 255.
        const QByteArray header = raw.read(3);
        QCOMPARE(header.size(), 3);
        QCOMPARE(quint8(header.at(1)), code);
        QCOMPARE(raw.read(quint8(header.at(2))).size(), int(quint8(header.at(2))));
    }
}

void tst_SimFaults::splitReplyIsDeliveredWhenComplete()
{
    // Cuts the 7-byte reply into pieces of 1, 1 and the remaining 5 bytes, 300 ms apart.
    setFault(QStringLiteral("3:split,sizes=1/1,pause=300"));
    QVERIFY(m_client->send(sspdAddress, 17));
    // The pause before the last piece is the time in which exactly 2 bytes are buffered. It has to
    // be long enough for the polling here to see that state.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->transport().bufferedBytes(), 2, longWaitMs);
    // Two bytes do not even hold the length, so nothing may be handed on yet.
    QCOMPARE(m_client->deliveries().size(), 0);
    const auto reply = m_client->next(longWaitMs);
    QVERIFY(reply);
    QCOMPARE(reply->command, quint8(17));
    QCOMPARE(reply->data, currentReply.mid(3));
    QCOMPARE(m_client->deliveries().size(), 1);
}

void tst_SimFaults::wrongLengthReply_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("length");
    // The full reply to code 16 has 16 bytes here; the fault takes one off by default and adds one
    // with delta=1.
    QTest::newRow("a byte short") << "3:wrong-length" << sspdAddress << quint8(16) << 15;
    QTest::newRow("a byte more") << "3:wrong-length,delta=1" << sspdAddress << quint8(16) << 17;
    // A delta larger than the reply leaves an empty frame, not a negative length.
    QTest::newRow("cut to nothing")
        << "3:wrong-length,delta=-100" << sspdAddress << quint8(29) << 0;
    // The reply to code 18 carries no data, so there is nothing to take off. The length still has
    // to be wrong, so it becomes 1.
    QTest::newRow("an empty acknowledgement gets a byte")
        << "3:wrong-length" << sspdAddress << quint8(18) << 1;
    // A spec without a target reaches every module. The temperature module's record has 28 bytes,
    // and 28 + 4 gives 32.
    QTest::newRow("every module") << "wrong-length,delta=4" << tempAddress << quint8(16) << 32;
}

void tst_SimFaults::wrongLengthReply()
{
    QFETCH(QString, fault);
    QFETCH(quint8, address);
    QFETCH(quint8, code);
    QFETCH(int, length);
    setFault(fault);
    // The reply arrives as a well-formed frame whose length byte fits the altered data. That is
    // why the transport delivers it, and judging the length is left to whoever knows the code.
    const auto reply = m_client->exchange(address, code);
    QVERIFY(reply);
    QCOMPARE(reply->command, code);
    QCOMPARE(reply->data.size(), length);
}

void tst_SimFaults::duplicateReply_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("copies");
    // Every copy is read and delivered, in one read or after a pause; whole frames of
    // an asked module are no reason for a new connection.
    QTest::newRow("in one write") << "3:duplicate" << 2;
    QTest::newRow("after a pause") << "3:duplicate,pause=300" << 2;
    QTest::newRow("three copies") << "3:duplicate,copies=3,pause=100" << 3;
}

void tst_SimFaults::duplicateReply()
{
    QFETCH(QString, fault);
    QFETCH(int, copies);
    setFault(fault);
    QVERIFY(m_client->send(sspdAddress, 17));
    // Each copy is 7 bytes, 3 of header and 4 of data, so three copies make 21. Waiting for all of
    // them first makes the number of deliveries below final.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->transport().receivedBytes(), 7 * copies, longWaitMs);
    QCOMPARE(m_client->deliveries().size(), copies);
    for (const FrameClient::Frame &frame : m_client->deliveries())
        QCOMPARE(frame.data, currentReply.mid(3));
    m_sim->clearFaults();
    // The spare copies do not disturb the next request: it is answered, and on the same
    // connection.
    QVERIFY(m_client->exchange(sspdAddress, 21));
    QCOMPARE(m_sim->connectionCount(), 1);
}

void tst_SimFaults::unsolicitedFrameAnswersAWaitingRequest()
{
    // Keeps the module from answering, so the request below is still waiting when the frame is
    // pushed.
    setFault(QStringLiteral("3:silent"));
    QVERIFY(m_client->send(sspdAddress, 16));
    // Makes sure the unit has taken the request; otherwise the pushed frame could reach the client
    // before there is a request for it to answer.
    QVERIFY(m_sim->waitForFrames(1));
    m_sim->pushFrame(sspdAddress, 99, QByteArray("\x01\x02", 2));
    const auto frame = m_client->next(longWaitMs);
    QVERIFY(frame);
    // The waiting request was for code 16, yet the frame with code 99 is delivered: the transport
    // does not hold back a frame because of its code.
    QCOMPARE(frame->command, quint8(99));
    QCOMPARE(frame->data, QByteArray("\x01\x02", 2));
}

void tst_SimFaults::unsolicitedFrameAfterTheReply()
{
    setFault(QStringLiteral("3:unsolicited,pause=200,command=3"));
    RawClient raw(m_address);
    raw.write(frame(sspdAddress, 17));
    // The real reply comes first and unchanged; 200 ms later follows a frame of 3 bytes with code
    // 3 and no data.
    QCOMPARE(raw.read(7), currentReply);
    QCOMPARE(raw.read(3), QByteArray("\x03\x03\x00", 3));
    // Through the transport: the reply is delivered, and the frame behind it, which
    // answers nothing.
    const auto reply = m_client->exchange(sspdAddress, 17);
    QVERIFY(reply);
    QCOMPARE(reply->command, quint8(17));
    // 7 bytes of reply and 3 of the extra frame. The count is of this client's bytes; those read
    // by the raw client are not in it.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->transport().receivedBytes(), 10, longWaitMs);
    QCOMPARE(m_client->deliveries().size(), 2);
    QCOMPARE(m_client->deliveries().at(1).command, quint8(3));
    // A whole extra frame from the module that was asked does not count against the connection.
    QVERIFY(m_client->transport().isConnectionClean());
}

void tst_SimFaults::garbage_data()
{
    QTest::addColumn<QString>("fault");
    // The number of garbage bytes in front of the reply; after is the number behind it. With
    // at=instead there is no reply, and the garbage is counted as before.
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("delivered"); // the reply, through the panel's transport
    // Bytes in front put the stream out of step (with this seed nothing whole comes of
    // them); bytes behind the reply do not keep it from being delivered.
    QTest::newRow("before") << "3:garbage" << 5 << true << 0 << false;
    QTest::newRow("after") << "3:garbage,bytes=9,at=after" << 0 << true << 9 << true;
    QTest::newRow("instead") << "3:garbage,bytes=4,at=instead" << 4 << false << 0 << false;
}

void tst_SimFaults::garbage()
{
    QFETCH(QString, fault);
    QFETCH(int, before);
    QFETCH(bool, reply);
    QFETCH(int, after);
    QFETCH(bool, delivered);
    setFault(fault);
    RawClient raw(m_address);
    raw.write(frame(sspdAddress, 17));
    // For the three rows this gives 5 + 7 = 12, 7 + 9 = 16 and 4 bytes.
    const int total = before + (reply ? currentReply.size() : 0) + after;
    const QByteArray bytes = raw.read(total);
    QCOMPARE(bytes.size(), total);
    if (reply)
        QCOMPARE(bytes.mid(before, currentReply.size()), currentReply);
    // Nothing more follows, so the garbage has exactly the length that was asked for.
    QCOMPARE(raw.readFor(200), QByteArray());
    // The same fault again, now seen through the transport on its own connection.
    const auto answer = m_client->exchange(sspdAddress, 17);
    QCOMPARE(bool(answer), delivered);
    if (answer)
        QCOMPARE(answer->data, currentReply.mid(3));
    // Once the fault is off all is well, on a new connection: the raw client's, the
    // transport's first one and then this.
    m_sim->clearFaults();
    QVERIFY(m_client->exchange(sspdAddress, 17));
    // The count is 3 in the "after" row as well: there the reply was delivered, but the stray
    // bytes behind it are reason enough for a new connection.
    QCOMPARE(m_sim->connectionCount(), 3);
}

void tst_SimFaults::closeAfterFramesReconnectsAtNextRequest_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<int>>("closedAfter"); // request numbers, from 0
    // Replies are sent before the close; the transport reconnects at the next request.
    QTest::newRow("every 2 frames") << "3:close-after,frames=2" << 7 << QList<int>{1, 3, 5};
    // With count=1 the second connection is not closed again, however many frames pass.
    QTest::newRow("once, after 2 frames") << "3:close-after,frames=2,count=1" << 7 << QList<int>{1};
    QTest::newRow("after every frame") << "all:close-after" << 3 << QList<int>{0, 1, 2};
}

void tst_SimFaults::closeAfterFramesReconnectsAtNextRequest()
{
    QFETCH(QString, fault);
    QFETCH(int, requests);
    QFETCH(QList<int>, closedAfter);
    setFault(fault);
    for (int i = 0; i < requests; ++i) {
        // Allows more than the usual time, since a request that follows a close has to reconnect
        // first.
        const auto reply = m_client->exchange(sspdAddress, 17, QByteArray(), longWaitMs);
        QVERIFY2(reply, qPrintable(QStringLiteral("request %1").arg(i)));
        QCOMPARE(reply->command, quint8(17));
        // The client must have noticed the close before the loop goes on, or the next request
        // would be written to a connection that is already ending.
        if (closedAfter.contains(i))
            QTRY_VERIFY_WITH_TIMEOUT(!m_client->transport().isSocketReady(), longWaitMs);
    }
    const int lastClose = closedAfter.last();
    // Each close uses up one connection, and one more is open if requests follow the last close.
    // The rows give 3 + 1 = 4, 1 + 1 = 2 and, with nothing asked after the last close, 3.
    QCOMPARE(m_sim->connectionCount(), closedAfter.size() + (lastClose < requests - 1 ? 1 : 0));
}

void tst_SimFaults::closeMidFrame_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("received");
    QTest::newRow("after 2 bytes") << "3:close-mid-frame,count=1" << 2;
    QTest::newRow("after 6 bytes") << "3:close-mid-frame,bytes=6,count=1" << 6;
    // The 100 bytes asked for are cut to 6, one less than the whole reply, so the frame stays
    // incomplete.
    QTest::newRow("never the whole frame") << "3:close-mid-frame,bytes=100,count=1" << 6;
}

void tst_SimFaults::closeMidFrame()
{
    QFETCH(QString, fault);
    QFETCH(int, received);
    // Opens the connection and accounts for the single delivery checked below.
    QVERIFY(m_client->exchange(sspdAddress, 16));
    setFault(fault);
    QVERIFY(m_client->send(sspdAddress, 17));
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->transport().isSocketReady(), longWaitMs);
    QCOMPARE(m_client->transport().bufferedBytes(), received);
    // Still the one from the first exchange: the broken frame was not handed on.
    QCOMPARE(m_client->deliveries().size(), 1);
    const auto reply = m_client->exchange(sspdAddress, 17);
    QVERIFY(reply);
    // The bytes left from the broken frame are not put in front of this reply, which would shift
    // its data.
    QCOMPARE(reply->data, currentReply.mid(3));
    QCOMPARE(m_sim->connectionCount(), 2);
}

void tst_SimFaults::refusedConnections()
{
    QVERIFY(m_client->exchange(sspdAddress, 16));
    setFault(QStringLiteral("refuse-connections"));
    FrameClient newcomer(m_address);
    QVERIFY(!newcomer.send(sspdAddress, 16));
    // Starts as true, so the check below proves that the query itself set it to false.
    bool ok = true;
    QVERIFY(newcomer.deviceListQuery(&ok).isNull());
    QVERIFY(!ok);
    // The client already connected is served as before.
    QVERIFY(m_client->exchange(sspdAddress, 16));
    // The fault belongs to the unit and is filed under allModules, so that is the target to clear.
    m_sim->clearFault(simFault::allModules, simFault::Kind::refuseConnections);
    QVERIFY(newcomer.exchange(sspdAddress, 16));
    // The original client and the newcomer; the refused attempts are not counted.
    QCOMPARE(m_sim->connectionCount(), 2);
}

void tst_SimFaults::slowDeviceList_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("partial");
    // The panel waits 1000 ms for the list.
    QTest::newRow("late") << "slow-device-list,ms=1500" << false;
    // The pieces go out at about 0, 700 and 1400 ms, so when the 1000 ms are over the last one is
    // missing and the text is cut short.
    QTest::newRow("in pieces, the last ones late")
        << "slow-device-list,ms=0,sizes=20/20,pause=700" << true;
}

void tst_SimFaults::slowDeviceList()
{
    QFETCH(QString, fault);
    QFETCH(bool, partial);
    // Taken from the simulator directly, not over the network, as the yardstick for both cases.
    const QString full = m_sim->deviceList();
    setFault(fault);
    bool ok = false;
    const QString reply = m_client->deviceListQuery(&ok);
    // A list that is late or incomplete does not count as a failed query; only its text shows it.
    QVERIFY(ok);
    if (partial) {
        QVERIFY2(!reply.isEmpty() && reply.size() < full.size() && full.startsWith(reply),
                 qPrintable(reply));
    } else {
        QCOMPARE(reply, QString());
    }
    m_sim->clearFaults();
    // A new client, because pieces of the slow list may still be due on the old connection.
    FrameClient again(m_address);
    QCOMPARE(again.deviceListQuery(&ok), full);
}

void tst_SimFaults::faultSpecs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Here -1 stands for every module, or for the unit itself.
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("normal"); // as toString() gives it back

    QTest::newRow("delay for one module") << "3:delay,ms=700" << true << 3 << "delay,ms=700";
    QTest::newRow("random delay, every module")
        << "delay,ms=10,max-ms=20" << true << -1 << "delay,ms=10,max-ms=20";
    QTest::newRow("split") << "all:split,sizes=1/1/4,pause=50" << true << -1
                           << "split,sizes=1/1/4,pause=50";
    QTest::newRow("garbage, limited") << "12:garbage,bytes=3,at=instead,count=2" << true << 12
                                      << "garbage,bytes=3,at=instead,count=2";
    QTest::newRow("lost reply, sometimes")
        << "7:silent,acts=1,p=0.5" << true << 7 << "silent,acts=1,p=0.5";
    QTest::newRow("defaults filled in")
        << "0:close-mid-frame" << true << 0 << "close-mid-frame,bytes=2";
    // The address in front is accepted but dropped, since refusing connections is not something
    // one module can do.
    QTest::newRow("unit faults belong to the unit")
        << "3:refuse-connections" << true << -1 << "refuse-connections";
    QTest::newRow("slow list") << "slow-device-list,ms=1200,sizes=8" << true << -1
                               << "slow-device-list,ms=1200,sizes=8,pause=0";
    // Among these are targets outside a byte, unknown kinds and keys, keys without a value, and
    // values out of range or in conflict, such as a max-ms below ms.
    for (const char *bad :
         {"", "3:", "300:silent", "x:silent", "3:nonsense", "3:delay,ms=-1", "3:delay,speed=2",
          "3:delay,ms", "3:delay,ms=10,max-ms=5", "3:wrong-length,delta=0", "3:split,sizes=0",
          "3:split,sizes=", "3:silent,p=2", "3:duplicate,copies=1", "3:garbage,at=middle",
          "3:silent,count=0"}) {
        // The spec doubles as the name of the row; an empty one needs a name of its own.
        QTest::newRow(bad[0] ? bad : "empty") << bad << false << 0 << QString();
    }
}

void tst_SimFaults::faultSpecs()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, target);
    QFETCH(QString, normal);
    // No valid target, so a parse that leaves it untouched fails the comparison.
    int parsedTarget = 1000;
    simFault fault;
    QString error;
    QCOMPARE(simFault::parse(text, &parsedTarget, &fault, &error), valid);
    if (!valid) {
        QVERIFY(error.contains(text));
        return;
    }
    QCOMPARE(parsedTarget, target);
    QCOMPARE(fault.toString(), normal);
    simFault again;
    // toString() leaves the target out, so the text parses back to the same fault but not to the
    // same target. That is why the target is not compared a second time.
    QVERIFY(simFault::parse(fault.toString(), &parsedTarget, &again, &error));
    QCOMPARE(again.toString(), normal);
}

void tst_SimFaults::consoleSwitchesFaults_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("faults"); // "target:fault" afterwards
    QTest::newRow("switch on") << QStringList{"fault 3:silent", "fault all:delay,ms=5"}
                               << QStringList{"3:silent", "-1:delay,ms=5"};
    // A target holds one fault of each kind: the second delay takes the place of the first.
    QTest::newRow("replace") << QStringList{"fault 3:delay,ms=5", "fault 3:delay,ms=9"}
                             << QStringList{"3:delay,ms=9"};
    // Clearing one kind leaves the other on the same module; split appears with its default sizes
    // and pause.
    QTest::newRow("clear one") << QStringList{"fault 3:silent", "fault 3:split", "clear 3:silent"}
                               << QStringList{"3:split,sizes=1/1,pause=100"};
    QTest::newRow("clear a target")
        << QStringList{"fault 3:silent", "fault 12:silent", "clear 3"} << QStringList{"12:silent"};
    QTest::newRow("clear all") << QStringList{"fault 3:silent", "fault refuse-connections", "clear"}
                               << QStringList{};
    // "all" names every target: the unit-wide faults and each module's own.
    QTest::newRow("clear all names every target")
        << QStringList{"fault 3:silent", "fault 12:delay,ms=5", "fault split", "clear all"}
        << QStringList{};
    QTest::newRow("clear one kind on every target")
        << QStringList{"fault 3:silent", "fault 12:silent", "fault 12:delay,ms=5",
                       "clear all:silent"}
        << QStringList{"12:delay,ms=5"};
    QTest::newRow("bad lines change nothing")
        << QStringList{"fault 3:bogus", "clear 3:bogus", "fault", "flash x", "ic 3 lots"}
        << QStringList{};
}

void tst_SimFaults::consoleAnswersBadLinesBriefly_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    // A part of the answer is enough. The last column shows that a refused line left the critical
    // current at its default of 20 uA.
    QTest::addColumn<double>("criticalCurrent"); // of the SSPD module at 3 afterwards, uA

    QTest::newRow("unknown word") << "frob"
                                  << "not understood: \"frob\" (type help)" << 20.0;
    QTest::newRow("help with a word") << "help me"
                                      << "not understood" << 20.0;
    QTest::newRow("state with a word") << "state 3"
                                       << "not understood" << 20.0;
    // The ranges of --critical-current, --photon-rate and --base-temperature.
    QTest::newRow("critical current too high")
        << "ic 3 5"
        << "critical-current: expected 2e-6 to 1e-3 A, got \"5\"" << 20.0;
    QTest::newRow("critical current not finite") << "ic 3 inf"
                                                 << "expected 2e-6" << 20.0;
    QTest::newRow("negative photon rate") << "photons 3 -1"
                                          << "photon-rate: expected" << 20.0;
    QTest::newRow("base temperature zero") << "base 12 0"
                                           << "base-temperature: expected" << 20.0;
    QTest::newRow("a critical current in range") << "ic 3 25e-6"
                                                 << "Ic=25.00 uA" << 25.0;
}

void tst_SimFaults::consoleAnswersBadLinesBriefly()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    QFETCH(double, criticalCurrent);
    simConfig config;
    simControlUnit unit(config);
    const QString reply = simConsole::run(&unit, line);
    QVERIFY2(reply.contains(answer), qPrintable(reply));
    QVERIFY2(!reply.contains(QLatin1String("commands:")), qPrintable(reply)); // not the help
    QCOMPARE(unit.sspd(3)->criticalCurrent() * 1e6, criticalCurrent);
}

void tst_SimFaults::consoleSwitchesFaults()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, faults);
    simConfig config;
    simControlUnit unit(config); // never listening: no network needed
    // Every line gets some answer, the bad ones included.
    for (const QString &line : lines)
        QVERIFY(!simConsole::run(&unit, line).isEmpty());
    QStringList active;
    for (const simActiveFault &a : unit.faults())
        active << QStringLiteral("%1:%2").arg(a.target).arg(a.fault.toString());
    // The order counts as well: faults are listed as they were switched on.
    QCOMPARE(active, faults);
    QVERIFY(simConsole::run(&unit, QStringLiteral("state")).contains(QLatin1String("KX7SDM0V1")));
}

QTEST_GUILESS_MAIN(tst_SimFaults)
#include "tst_simfaults.moc"
