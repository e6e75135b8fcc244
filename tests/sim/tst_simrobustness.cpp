/*
 * Puts a running unit under bad input, too many connections and heavy traffic, and checks that
 * well-behaved clients still get their answers. init() provides a new unit and m_client, the good
 * client; expectServed() sends a short read through it, while the disturbance mostly comes from
 * other sockets writing raw bytes. The first such read also connects m_client, so the client
 * counts expected afterwards include it. The unit notices opened and closed sockets with a delay,
 * hence the polling waits on its counters.
 */
#include "sim/simthread.h"
#include "tests/common/frameclient.h"
#include "tests/common/testsupport.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

constexpr quint8 sspdAddress = 3;
constexpr testSupport::Group loopbackGroup = testSupport::Group::simRobustness;
constexpr int longWaitMs = 10000;

// Address, command, length, data. The length is a single byte, so data may hold 255 bytes at most;
// 256 would wrap to 0. frame(12, 40, "\x5f\x0a") gives 0C 28 02 5F 0A.
QByteArray frame(quint8 address, quint8 command, const QByteArray &data = QByteArray())
{
    return QByteArray(1, char(address)) + char(command) + char(data.size()) + data;
}

QByteArray repeated(const QByteArray &bytes, int times)
{
    return bytes.repeated(times);
}

QByteArray randomBytes(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(count, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

class tst_SimRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void badInputKeepsOthersServed_data();
    void badInputKeepsOthersServed();
    void clientThatNeverReadsIsDropped();
    void connectionsBeyondTheLimitAreClosed();
    void oneAtATimeKeepsTheNextWaiting();
    void clientsComingAndGoingLeaveNothingBehind();
    void frameLogIsBounded();

private:
    void expectServed(int times = 1);

    const QHostAddress m_address = testSupport::loopback(loopbackGroup, 1);
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<FrameClient> m_client;
};

void tst_SimRobustness::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_SimRobustness::init()
{
    simConfig config;
    config.listenAddress = m_address;
    config.seed = 7;
    m_sim = std::make_unique<simThread>(config);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    m_client = std::make_unique<FrameClient>(m_address);
}

void tst_SimRobustness::cleanup()
{
    m_client.reset();
    m_sim.reset();
}

// A failed check returns from this helper only: the test counts as failed, but its caller goes on
// with the next statement.
void tst_SimRobustness::expectServed(int times)
{
    for (int i = 0; i < times; ++i) {
        const auto reply = m_client->exchange(sspdAddress, 21, QByteArray(), longWaitMs);
        QVERIFY(reply);
        QCOMPARE(reply->command, quint8(21));
        QCOMPARE(reply->data.size(), 1);
    }
}

void tst_SimRobustness::badInputKeepsOthersServed_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("abort"); // the bad client drops the connection at the end
    QTest::newRow("random bytes") << randomBytes(256 * 1024, 1) << false;
    QTest::newRow("random bytes, then gone") << randomBytes(64 * 1024, 2) << true;
    QTest::newRow("truncated frame") << QByteArray("\x03\x10\x05\x01\x02", 5) << false;
    QTest::newRow("half a frame, then gone") << QByteArray("\x03\x12\x04\x00", 4) << true;
    // Each header claims 255 data bytes, so a frame swallows the next 85 headers: 3 + 255 = 258
    // bytes. The 6000 bytes make 23 such frames and leave 66 bytes of an unfinished one.
    QTest::newRow("length claims that eat the next frames")
        << repeated(QByteArray("\x03\x10\xff", 3), 2000) << false;
    QTest::newRow("query line without an end") << "SYST:" + QByteArray(100000, 'A') << false;
    // The table read asks for ten entries from 95, which runs past entry 99. Its byte 0x0a is also
    // a line feed, so looking for line ends inside a frame would break the stream apart.
    QTest::newRow("queries and frames mixed")
        << repeated("SYST:DEVL?\r\n" + frame(3, 16) + "SYST:NOPE?\r\n" + frame(12, 40, "\x5f\x0a"),
                    500)
        << false;
    QTest::newRow("frames to absent modules") << repeated(frame(200, 16), 20000) << false;
    QTest::newRow("the longest frames")
        << repeated(frame(3, 42, QByteArray(255, '\x7f')), 2000) << false;
}

void tst_SimRobustness::badInputKeepsOthersServed()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, abort);
    expectServed();
    QTcpSocket bad;
    bad.connectToHost(m_address, 9876);
    QVERIFY(bad.waitForConnected(longWaitMs));
    // In pieces, with the good client served between them.
    constexpr int piece = 16 * 1024;
    for (int at = 0; at < input.size(); at += piece) {
        bad.write(input.mid(at, piece));
        QVERIFY(bad.waitForBytesWritten(longWaitMs));
        // Replies are taken and thrown away; left unread they could pile up until the unit closes
        // this connection, the case of clientThatNeverReadsIsDropped().
        bad.readAll();
        expectServed();
    }
    if (abort)
        bad.abort();
    expectServed(3);
    // The unit is still whole: it lists its modules and takes new clients.
    FrameClient newcomer(m_address);
    bool ok = false;
    QVERIFY(newcomer.deviceListQuery(&ok).contains(QLatin1String("address=12:")));
    QVERIFY(newcomer.exchange(sspdAddress, 16));
}

void tst_SimRobustness::clientThatNeverReadsIsDropped()
{
    expectServed();
    // A plain socket with a tiny receive buffer that never reads: the replies to its
    // requests pile up at the unit until it closes the connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The size has to be set before connect() to take full effect. A small buffer fills soon, and
    // the replies then back up into the unit.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // If the unit neither reads nor closes, send() gives up after 5 s with a different errno, so
    // refused stays false and the test fails instead of hanging.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(9876);
    where.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->clientCount(), 2, longWaitMs);

    // 16 MB of 3-byte reads would draw 100 MB of replies.
    const QByteArray requests = repeated(frame(sspdAddress, 16), 10000);
    qint64 sent = 0;
    bool refused = false;
    while (sent < 16 * 1024 * 1024) {
        // Without MSG_NOSIGNAL, writing to a connection the unit has closed would raise SIGPIPE
        // and end the test program.
        const ssize_t n = ::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL);
        if (n < 0) {
            refused = errno == ECONNRESET || errno == EPIPE;
            break;
        }
        sent += n;
    }
    ::close(fd);
    QVERIFY2(refused, qPrintable(QStringLiteral("sent %1 bytes, errno %2").arg(sent).arg(errno)));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->clientCount(), 1, longWaitMs);
    expectServed(3);
}

void tst_SimRobustness::connectionsBeyondTheLimitAreClosed()
{
    expectServed();
    constexpr int extra = 100;
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < extra; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(m_address, 9876);
    }
    const int limit = 64;
    // With m_client there are 101 connections, of which 64 may stay: 100 + 1 - 64 = 37 are turned
    // away. m_client connected first and must be among those kept.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_sim->call([](simControlUnit *unit) { return unit->rejectedCount(); }), extra + 1 - limit,
        longWaitMs);
    QCOMPARE(m_sim->clientCount(), limit);
    expectServed(3);
    crowd.clear();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->clientCount(), 1, longWaitMs);
    FrameClient newcomer(m_address);
    QVERIFY(newcomer.exchange(sspdAddress, 16));
}

// Served one at a time, the next client is connected but answered only once the one
// before it has gone; then its request, sent while it waited, is answered.
void tst_SimRobustness::oneAtATimeKeepsTheNextWaiting()
{
    // The unit from init() has to go before another can listen on the same address.
    m_client.reset();
    m_sim.reset();
    simConfig config;
    config.listenAddress = m_address;
    config.oneAtATime = true;
    m_sim = std::make_unique<simThread>(config);
    QVERIFY(m_sim->start());
    m_client = std::make_unique<FrameClient>(m_address);
    expectServed();

    FrameClient waiting(m_address);
    QVERIFY(waiting.send(sspdAddress, 21));
    QVERIFY(waiting.transport().isSocketReady());
    expectServed(2); // the first keeps being served meanwhile
    QCOMPARE(waiting.deliveries().size(), 0);
    // The waiting socket is connected as far as TCP is concerned, but clientCount() covers only
    // the client being served.
    QCOMPARE(m_sim->clientCount(), 1);

    m_client.reset();
    QTRY_COMPARE_WITH_TIMEOUT(waiting.deliveries().size(), 1, longWaitMs);
    QCOMPARE(waiting.deliveries().at(0).command, quint8(21));
    QVERIFY(waiting.exchange(sspdAddress, 16));
    // Two in all: the waiting client was answered on the connection it had opened, without
    // connecting anew.
    QCOMPARE(m_sim->call([](simControlUnit *unit) { return unit->connectionCount(); }), 2);
}

void tst_SimRobustness::clientsComingAndGoingLeaveNothingBehind()
{
    expectServed();
    constexpr int visits = 200;
    for (int i = 0; i < visits; ++i) {
        QTcpSocket visitor;
        visitor.connectToHost(m_address, 9876);
        QVERIFY(visitor.waitForConnected(longWaitMs));
        // Some ask and wait, some leave mid-frame, some leave with replies unread.
        switch (i % 3) {
        case 0:
            visitor.write(frame(sspdAddress, 17));
            QVERIFY(visitor.waitForReadyRead(longWaitMs));
            visitor.disconnectFromHost();
            break;
        case 1:
            visitor.write(QByteArray("\x03\x12\x04\x01", 4));
            visitor.waitForBytesWritten(longWaitMs);
            visitor.abort();
            break;
        default:
            visitor.write(repeated(frame(sspdAddress, 16), 50));
            // abort() discards what is still in the socket's write buffer, so the requests must
            // have gone out first.
            visitor.waitForBytesWritten(longWaitMs);
            visitor.abort();
            break;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->clientCount(), 1, longWaitMs);
    // connectionCount() adds up the connections since the start, 200 + 1 = 201, where
    // clientCount() gives those open now.
    QCOMPARE(m_sim->connectionCount(), visits + 1);
    expectServed();
}

void tst_SimRobustness::frameLogIsBounded()
{
    const int total = simControlUnit::maxLoggedFrames + 20000;
    QTcpSocket client;
    client.connectToHost(m_address, 9876);
    QVERIFY(client.waitForConnected(longWaitMs));
    QByteArray frames;
    for (int i = 0; i < total; ++i)
        frames += frame(200, quint8(i % 256)); // nobody there: no replies
    client.write(frames);
    QVERIFY(m_sim->waitForFrames(total, 60000));
    // frameCount() goes on counting frames that the log has dropped.
    QCOMPARE(m_sim->frameCount(), total);
    const QVector<simFrameRecord> log = m_sim->frames();
    QCOMPARE(log.size(), simControlUnit::maxLoggedFrames);
    // The latest are kept.
    QCOMPARE(log.last().command, quint8((total - 1) % 256));
    // The command is the frame's index modulo 256. The oldest frame kept has index 20000, and
    // 20000 % 256 = 32, so it must carry command 32.
    QCOMPARE(log.first().command, quint8((total - simControlUnit::maxLoggedFrames) % 256));
}

QTEST_GUILESS_MAIN(tst_SimRobustness)
#include "tst_simrobustness.moc"
