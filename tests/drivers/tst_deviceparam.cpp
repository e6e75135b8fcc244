/*
 * Drives a small probe driver over a loopback connection to a scripted peer and checks both the
 * frames it sends and what the answers do to its cells and waits. init() builds a fresh bench and
 * a driver bound to it before each test, and cleanup() takes them down. A test scripts the peer's
 * answer first, then makes the request, then compares the peer's request log, the cell values and
 * the entries the driver's handler recorded. The typed cells share one table of cases, which hides
 * the value type behind functions so that the same test body serves them all.
 */
#include "drivers/adriver.h"
#include "io/cueventwait.h"
#include "tests/common/driverbench.h"
#include "tests/common/testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// A driver with one cell of each fixed-size value type, stored by the base's table.
class ProbeDriver : public AbstractDriver
{
public:
    // The number given to newCell() is the cell's read code. A writable cell is written with the
    // next code, so the setpoint is read with 17 and written with 18.
    explicit ProbeDriver(QObject *parent = nullptr)
        : AbstractDriver(parent), level(newCell(20)), setpoint(newCell(17)), flags(newCell(21)),
          count(newCell(39)), coeff(newCell(43))
    {
        // Enters the cells in the base's reply table, by which a reply's data reaches the cell
        // with its code.
        addValueReply(level.get());
        addValueReply(setpoint.get());
        addValueReply(flags.get());
        addValueReply(count.get());
        addValueReply(coeff.get());
    }

    // The one read-only cell. It has no entry in cellCases(), so tests that need it name it
    // directly.
    ownedCell<float> level;
    ownedWritableCell<float> setpoint;
    ownedWritableCell<quint8> flags;
    ownedWritableCell<qint32> count;
    ownedWritableCell<cuFloatPair> coeff;
};

namespace {

// The address the probe is given in init(). Tests that need a second module on the same connection
// use this plus one.
constexpr quint8 moduleAddress = 3;

// Exact comparison is right here, for floats too: a value crosses the wire as its bits, with no
// arithmetic that could round it.
bool same(float a, float b)
{
    return a == b;
}
bool same(quint8 a, quint8 b)
{
    return a == b;
}
bool same(qint32 a, qint32 b)
{
    return a == b;
}
// Both halves have to match, so a pair whose floats arrived in swapped order is noticed.
bool same(const cuFloatPair &a, const cuFloatPair &b)
{
    return a.first == b.first && a.second == b.second;
}

// One writable cell of the probe, a value for it and that value's bytes on the wire.
struct CellCase
{
    // Also the name of the test's data row, and the message when a check fails.
    const char *name;
    // The read code; the expected write frame is built with code + 1.
    quint8 code;
    // Serves both ways: as the module's answer to a read and as the data expected in a write
    // frame.
    QByteArray wire;
    // The functions take the driver as an argument because the table is built once, while each
    // test has a driver of its own.
    std::function<bool(ProbeDriver &)> read;
    std::function<bool(ProbeDriver &)> holdsValue;
    std::function<bool(ProbeDriver &)> holdsZero;
    std::function<bool(ProbeDriver &, int attempts)> write;
    std::function<bool(ProbeDriver &)> requestedValue; // and no longer up to date
};

// Makes a case from a pointer to the driver's member, not from a cell, so it can be applied to a
// driver that does not exist yet. The value type T is known here and disappears into the lambdas,
// which lets float, byte, integer and pair cells stand in one list.
template <typename T>
CellCase cellCase(const char *name, quint8 code,
                  const std::unique_ptr<cuWritableDeviceParam<T>> ProbeDriver::*member, T value,
                  const QByteArray &wire)
{
    // The lambdas below copy this helper and the value, so nothing in the finished case refers to
    // the arguments of this call.
    auto cell = [member](ProbeDriver &driver) { return (driver.*member).get(); };
    return {name,
            code,
            wire,
            [cell](ProbeDriver &d) { return cell(d)->readValueSync(5); },
            [cell, value](ProbeDriver &d) { return same(cell(d)->currentValue(), value); },
            [cell](ProbeDriver &d) { return same(cell(d)->currentValue(), T{}); },
            [cell, value](ProbeDriver &d, int attempts) {
                // With an answer this ends at the first attempt; against silence it uses up the
                // given number of attempts and returns false.
                return cell(d)->writeValueSync(value, attempts);
            },
            [cell, value](ProbeDriver &d) {
                // Both halves matter: the wish is remembered, and the cell knows that the module
                // has not confirmed it by a read.
                return same(cell(d)->requestedValue(), value) && !cell(d)->upToDate();
            }};
}

// Built at the first call and kept for the whole run, so references into it stay valid and an
// index means the same case in a _data function and in its test. The large integer has four
// different bytes: 0x12345678 must travel as 78 56 34 12, and any other order would show. The
// negative values check that the sign survives.
const QList<CellCase> &cellCases()
{
    // The bytes are written out by hand: they pin the byte order, not just a round trip.
    static const QList<CellCase> cases{
        cellCase("float", 17, &ProbeDriver::setpoint, 1.5e-5f, QByteArray::fromHex("82a87b37")),
        cellCase("negative float", 17, &ProbeDriver::setpoint, -2.0f,
                 QByteArray::fromHex("000000c0")),
        cellCase("status byte", 21, &ProbeDriver::flags, quint8(0x96), QByteArray::fromHex("96")),
        cellCase("integer", 39, &ProbeDriver::count, qint32(7), QByteArray::fromHex("07000000")),
        cellCase("negative integer", 39, &ProbeDriver::count, qint32(-2),
                 QByteArray::fromHex("feffffff")),
        cellCase("large integer", 39, &ProbeDriver::count, qint32(0x12345678),
                 QByteArray::fromHex("78563412")),
        cellCase("pair", 43, &ProbeDriver::coeff, cuFloatPair{1.0f, -2.0f},
                 QByteArray::fromHex("0000803f000000c0")),
    };
    return cases;
}

// What a cell does after a first read.
enum SecondRequest
{
    readAnswered,
    readUnanswered,
    readAnsweredLate, // after its wait ended: stored, but no answer
    writeAcknowledged
};

// The frame expected from the probe for a code. Byte 0 is the address and byte 1 the code, which
// is how the responders in this file tell requests apart.
QByteArray request(quint8 code, const QByteArray &data = QByteArray())
{
    return ScriptedPeer::frame(moduleAddress, code, data);
}

} // namespace

class tst_DeviceParam : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // cells
    void freshCellsReadZero();
    void readStoresTheValue_data();
    void readStoresTheValue();
    void readAgainstSilenceSendsEveryAttempt_data();
    void readAgainstSilenceSendsEveryAttempt();
    void writeSendsCodePlusOneAndTheBytes_data();
    void writeSendsCodePlusOneAndTheBytes();
    void readAfterWriteChangesCurrentValueOnly();
    void wrongLengthEndsTheWaitButStoresNothing_data();
    void wrongLengthEndsTheWaitButStoresNothing();
    void replyStoredFollowsTheLastRequest_data();
    void replyStoredFollowsTheLastRequest();
    void unboundDriverTimesOut();
    void attemptsOfOneExchange_data();
    void attemptsOfOneExchange();

    // driver base
    void frameFromAnotherAddressIsIgnored();
    void ownReplyEndsTheWait_data();
    void ownReplyEndsTheWait();
    void replyWithAnotherCodeAnswersNothing_data();
    void replyWithAnotherCodeAnswersNothing();
    void answerLengthAndLateAnswer();
    void silentModuleTimesOutWithoutSpinning();
    void timeOutChangeTakesEffectAtNextExchange();
    void textReplies_data();
    void textReplies();
    void udidReplies_data();
    void udidReplies();
    void getDeviceInfoStopsAtFirstTimeOut_data();
    void getDeviceInfoStopsAtFirstTimeOut();
    void eepromWriteReplyIsSignalledAndReachesDerivedDriver();
    void commonCommandsSendTheirCodes();
    void waitWithAnswerInProcessesNothing();
    void nestedRequestEndsTheOuterWait_data();
    void nestedRequestEndsTheOuterWait();

private:
    // Declared before the driver, which uses the bench's transport: members are destroyed in
    // reverse order, so the driver goes first here as well.
    std::unique_ptr<DriverBench> m_bench;
    std::unique_ptr<HandlerLog<ProbeDriver>> m_driver;
};

// Runs before each data row too, so request logs, cell values, time-outs and the connection start
// fresh. A failed start makes Qt Test skip the test itself.
void tst_DeviceParam::init()
{
    m_bench =
        std::make_unique<DriverBench>(testSupport::loopback(testSupport::Group::deviceParam, 1));
    QVERIFY(m_bench->start());
    m_driver = std::make_unique<HandlerLog<ProbeDriver>>();
    // Both the address and the transport are needed before the first request. Tests that want a
    // driver without them make their own ProbeDriver.
    m_driver->setDevAddress(moduleAddress);
    m_driver->setIOInterface(&m_bench->transport());
}

void tst_DeviceParam::cleanup()
{
    // The driver holds a pointer to the bench's transport and has to go before it.
    m_driver.reset();
    m_bench.reset();
}

// Uses a driver with no transport, so the values can only come from construction. A writable cell
// that was never written counts as up to date, with zero as its requested value.
void tst_DeviceParam::freshCellsReadZero()
{
    ProbeDriver driver;
    for (const CellCase &c : cellCases())
        QVERIFY2(c.holdsZero(driver), c.name);
    QCOMPARE(driver.level->currentValue(), 0.0f);
    QVERIFY(driver.setpoint->upToDate());
    QCOMPARE(driver.setpoint->requestedValue(), 0.0f);
    QVERIFY(driver.getDeviceType()->currentValue().isEmpty());
    QVERIFY(driver.getDeviceDescription()->currentValue().isEmpty());
    QCOMPARE(driver.getUDID()->currentValue(), cuUdid{});
    // The default wait in milliseconds. silentModuleTimesOutWithoutSpinning() leaves it unchanged
    // and relies on it for its lower bound.
    QCOMPARE(driver.getDriverTimeOut(), 500);
}

void tst_DeviceParam::readStoresTheValue_data()
{
    QTest::addColumn<int>("index");
    // Rows carry an index into cellCases(), and the test looks the case up there again.
    for (int i = 0; i < cellCases().size(); ++i)
        QTest::newRow(cellCases().at(i).name) << i;
}

void tst_DeviceParam::readStoresTheValue()
{
    QFETCH(int, index);
    const CellCase &c = cellCases().at(index);
    m_bench->echoWith(c.wire);
    QVERIFY(c.read(*m_driver));
    QVERIFY(c.holdsValue(*m_driver));
    // Exactly one request although five attempts were allowed: the first answer ends the exchange.
    QCOMPARE(m_bench->requests(), QList<QByteArray>{request(c.code)});
}

void tst_DeviceParam::readAgainstSilenceSendsEveryAttempt_data()
{
    QTest::addColumn<int>("attempts");
    QTest::newRow("5 attempts") << 5;
    QTest::newRow("1 attempt") << 1;
    // Zero attempts is a valid call: it sends nothing and reports failure.
    QTest::newRow("no attempt") << 0;
}

void tst_DeviceParam::readAgainstSilenceSendsEveryAttempt()
{
    QFETCH(int, attempts);
    // Kept short because silence costs the full time-out per attempt: five attempts take about 200
    // ms.
    m_driver->setDriverTimeOut(40);
    // An answered read first puts 2.5 in the cell. Without it, a failed read that reset the value
    // to zero could not be told from one that left it alone.
    m_bench->echoWith(wire::f32(2.5f));
    QVERIFY(m_driver->level->readValueSync(5));
    m_bench->stayQuiet();
    // Drops the answered read from the peer's log, so the counts below cover the silent attempts
    // alone.
    m_bench->peer().clear();

    QCOMPARE(m_driver->level->readValueSync(attempts), false);
    QCOMPARE(m_driver->level->currentValue(), 2.5f);
    // The peer's log can lag behind the driver, which stops waiting on its own timer; so the count
    // is awaited before the frames are compared.
    QVERIFY(m_bench->waitForRequests(attempts));
    // Attempts are the same frame repeated: for 5 attempts, five copies of the request with code
    // 20.
    QCOMPARE(m_bench->requests(), QVector<QByteArray>(attempts, request(20)).toList());
}

void tst_DeviceParam::writeSendsCodePlusOneAndTheBytes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("answered");
    for (int i = 0; i < cellCases().size(); ++i) {
        // Each case appears twice, once with an acknowledgement and once against silence, because
        // the cell must end in the same state both times.
        QTest::addRow("%s, answered", cellCases().at(i).name) << i << true;
        QTest::addRow("%s, silent", cellCases().at(i).name) << i << false;
    }
}

// A write changes what the cell asks for, not what it knows: currentValue() stays zero whether or
// not the module acknowledged, while requestedValue() holds the value even after five unanswered
// attempts. The bench is silent until it is told to answer, so the silent rows need no script.
void tst_DeviceParam::writeSendsCodePlusOneAndTheBytes()
{
    QFETCH(int, index);
    QFETCH(bool, answered);
    const CellCase &c = cellCases().at(index);
    m_driver->setDriverTimeOut(40);
    // An acknowledgement carrying data: none of it may end up in the cell.
    if (answered)
        m_bench->echoWith(wire::pattern(c.wire.size(), 9));

    QCOMPARE(c.write(*m_driver, 5), answered);
    // An acknowledgement stops the retries at once; silence uses all five.
    const int attempts = answered ? 1 : 5;
    QVERIFY(m_bench->waitForRequests(attempts));
    // For the setpoint this is code 18 followed by the four bytes of the float.
    QCOMPARE(m_bench->requests(),
             QVector<QByteArray>(attempts, request(c.code + 1, c.wire)).toList());
    QVERIFY(c.requestedValue(*m_driver));
    QVERIFY(c.holdsZero(*m_driver));
}

// The two values of a writable cell are separate. The write leaves 1.25 as the request, the read
// brings 0.75 as the module's value, and the cell stays out of date because the read did not
// confirm the request.
void tst_DeviceParam::readAfterWriteChangesCurrentValueOnly()
{
    m_bench->echoWith(QByteArray());
    QVERIFY(m_driver->setpoint->writeValueSync(1.25f, 5));
    m_bench->echoWith(wire::f32(0.75f));
    QVERIFY(m_driver->setpoint->readValueSync(5));
    QCOMPARE(m_driver->setpoint->currentValue(), 0.75f);
    QCOMPARE(m_driver->setpoint->requestedValue(), 1.25f);
    QVERIFY(!m_driver->setpoint->upToDate());
}

void tst_DeviceParam::wrongLengthEndsTheWaitButStoresNothing_data()
{
    // The cell takes four bytes. The rows are the neighbours 3 and 5, no data at all, and 255, the
    // largest count a one-byte length can carry.
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("one short") << 3;
    QTest::newRow("one over") << 5;
    QTest::newRow("255") << 255;
}

// Shows that true from readValueSync() means an answer came, not that a value was stored. A
// garbled answer is not asked for again, so the log has one request, and the cell keeps its zero.
void tst_DeviceParam::wrongLengthEndsTheWaitButStoresNothing()
{
    QFETCH(int, length);
    m_bench->echoWith(wire::pattern(length, 4));
    QVERIFY(m_driver->level->readValueSync(5));
    QCOMPARE(m_bench->requests().size(), 1);
    QCOMPARE(m_driver->level->currentValue(), 0.0f);
    QCOMPARE(m_driver->entries.size(), 1);
    // Consumed, because the code belongs to a cell; the wrong length does not turn it into an
    // unknown reply.
    QVERIFY(m_driver->entries.at(0).consumed);
}

void tst_DeviceParam::replyStoredFollowsTheLastRequest_data()
{
    QTest::addColumn<QByteArray>("first");  // the answer to a read of the setpoint
    QTest::addColumn<int>("second");        // the setpoint's next request
    QTest::addColumn<QByteArray>("answer"); // to that request
    QTest::addColumn<bool>("stored");
    const QByteArray value = wire::f32(0.5f);
    QTest::newRow("read, read") << value << int(readAnswered) << wire::f32(0.25f) << true;
    QTest::newRow("read, garbled read")
        << value << int(readAnswered) << wire::pattern(5, 2) << false;
    QTest::newRow("read, empty read") << value << int(readAnswered) << QByteArray() << false;
    QTest::newRow("garbled read, read")
        << wire::pattern(3, 2) << int(readAnswered) << value << true;
    QTest::newRow("read, silent read") << value << int(readUnanswered) << QByteArray() << false;
    QTest::newRow("read, late read") << value << int(readAnsweredLate) << wire::f32(0.25f) << false;
    // An acknowledgement as long as the value is still no stored reply.
    QTest::newRow("read, write") << value << int(writeAcknowledged) << wire::pattern(4, 2) << false;
}

// replyStored() speaks of the latest request alone. A stored first reply must not shine through a
// later one that was garbled, unanswered, late or a write, and a garbled first reply must not
// spoil a later good one.
void tst_DeviceParam::replyStoredFollowsTheLastRequest()
{
    QFETCH(QByteArray, first);
    QFETCH(int, second);
    QFETCH(QByteArray, answer);
    QFETCH(bool, stored);
    auto *cell = m_driver->setpoint.get();
    m_driver->setDriverTimeOut(40);
    m_bench->echoWith(first);
    QVERIFY(cell->readValueSync(1));
    // The first answers are 4 or 3 bytes long. Both end the read, but the flag is set for the
    // 4-byte one alone.
    QCOMPARE(cell->replyStored(), first.size() == 4);

    if (second == readUnanswered || second == readAnsweredLate) {
        // The read has to give up before the late answer is pushed; sent earlier, it would be an
        // ordinary answer.
        m_bench->stayQuiet();
        QVERIFY(!cell->readValueSync(1));
        if (second == readAnsweredLate) {
            // Still matched to its own request, it is late and stores nothing.
            m_bench->peer().push({{ScriptedPeer::frame(moduleAddress, cell->command(), answer)}});
            // Runs the event loop until the driver has seen the frame. Checking the value right
            // after the push would pass before anything had arrived.
            QTRY_VERIFY(m_driver->lateAnswerMs() >= 0);
            // Still the first read's 0.5; the late frame carried 0.25.
            QCOMPARE(cell->currentValue(), 0.5f);
        }
    } else {
        m_bench->echoWith(answer);
        // A write is acknowledged under code 18, so its answer is not a value for the cell even
        // when it has the right length.
        QVERIFY(second == readAnswered ? cell->readValueSync(1) : cell->writeValueSync(1.0f, 1));
    }
    QCOMPARE(cell->replyStored(), stored);
    // The other cells' flags are their own.
    QVERIFY(!m_driver->level->replyStored());
}

// A driver with no transport fails like one whose module is silent, and a write still records its
// request. The bench's own driver has sent nothing either, so the peer must have seen no
// connection: connecting waits for the first use.
void tst_DeviceParam::unboundDriverTimesOut()
{
    ProbeDriver driver;
    driver.setDriverTimeOut(30);
    QVERIFY(!driver.setpoint->writeValueSync(1.0f, 2));
    QCOMPARE(driver.setpoint->requestedValue(), 1.0f);
    QVERIFY(!driver.level->readValueSync(2));
    QCOMPARE(m_bench->peer().connectionCount(), 0);
}

void tst_DeviceParam::attemptsOfOneExchange_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("unanswered"); // attempts the module lets pass without a word
    QTest::addColumn<int>("replies");    // then sent on the next attempt, one after another
    QTest::addColumn<bool>("answered");
    // Two attempts pass in silence and the third brings one reply. Three copies went out, so two
    // replies are still owed when the read returns.
    QTest::newRow("read: copy 1's reply during copy 3's wait") << false << 2 << 1 << true;
    QTest::newRow("read: both replies late") << false << 1 << 2 << true;
    QTest::newRow("read: all three copies answered") << false << 2 << 3 << true;
    QTest::newRow("read: a copy lost, then the next exchange") << false << 1 << 1 << true;
    // Five silent attempts use up the exchange. Request number six is then the next exchange and
    // gets the ordinary answer.
    QTest::newRow("read: every copy lost") << false << 5 << 0 << false;
    QTest::newRow("write: retried, acknowledged twice") << true << 1 << 2 << true;
    QTest::newRow("write: copy 1's acknowledgement during copy 3's wait") << true << 2 << 1 << true;
}

void tst_DeviceParam::attemptsOfOneExchange()
{
    // The attempts of one exchange are the same request again: each goes out at once,
    // the first reply to any of them answers it, the others are its duplicates and reach
    // no driver. The next exchange with the same code, the same frame again, goes out
    // only once the replies to all of them came or their deadline passed.
    QFETCH(bool, write);
    QFETCH(int, unanswered);
    QFETCH(int, replies);
    QFETCH(bool, answered);
    // Five attempts at 100 ms take about half a second, well inside the 2000 ms reply deadline
    // below. So the replies to lost copies are still owed when the first exchange ends, which is
    // what the checks on owedReplies() need.
    m_driver->setDriverTimeOut(100);
    m_bench->tcpTransport().setReplyDeadline(2000);
    const quint8 code = write ? 18 : 17;
    const QByteArray value = wire::f32(1.5f);
    ScriptedPeer *peer = &m_bench->peer();
    // The responder works by the request's place in the log, counted from 0, because the copies
    // are identical frames. With unanswered 2 and replies 3, requests 0 and 1 get nothing, request
    // 2 gets three replies, and request 3 belongs to the next exchange.
    peer->setResponder([peer, unanswered, replies, code](const QByteArray &) {
        const int index = peer->requests().size() - 1;
        PeerReply reply;
        if (index < unanswered)
            return reply;
        if (index == unanswered && replies > 0) {
            // The first reply goes out at once and the others with a delay of 150 ms, longer than
            // the driver's time-out, so they trail the answer they duplicate. They carry 10.0, the
            // next exchange's answer 2.5, so a duplicate taken for that answer would show.
            for (int i = 0; i < replies; ++i)
                reply.append({request(code, wire::f32(10.0f)), i == 0 ? 0 : 150});
        } else {
            reply.append({request(code, wire::f32(2.5f))}); // the next exchange's answer
        }
        return reply;
    });
    // Records what the transport hands on, before any driver judges it; duplicates have to be
    // dropped earlier than this.
    QList<QByteArray> delivered;
    // Context of the connection below. Declared after delivered, it is destroyed first and ends
    // the connection while the list still exists.
    QObject watch;
    connect(&m_bench->transport(), &cuIOInterface::msgReceived, &watch,
            [&delivered](quint8, quint8, quint8 length, quint8 *data) {
                delivered.append(QByteArray(reinterpret_cast<const char *>(data), length));
            });
    auto exchange = [&](float v) {
        return write ? m_driver->setpoint->writeValueSync(v, 5)
                     : m_driver->setpoint->readValueSync(5);
    };

    QCOMPARE(exchange(1.5f), answered);
    // Answered exchanges stop at the attempt that got the reply, so 2 unanswered attempts make 3
    // copies.
    const int copies = answered ? unanswered + 1 : 5;
    // Every attempt went out without waiting for an earlier one's deadline: all of them
    // but those answered are still owed.
    const int owed = m_bench->tcpTransport().owedReplies();
    // A range, because trailing duplicates may or may not have arrived by now. With 2 copies and 2
    // replies, 0 or 1 may be owed; with 3 copies and 1 reply it is exactly 2. Without any answer
    // all 5 are owed.
    QVERIFY2(answered ? owed >= copies - replies && owed < copies : owed == copies,
             qPrintable(QString::number(owed)));
    const QByteArray frame = write ? request(code, value) : request(code);
    QCOMPARE(m_bench->requests(), QVector<QByteArray>(copies, frame).toList());
    if (answered && !write)
        QCOMPARE(m_driver->setpoint->currentValue(), 10.0f);

    // The next exchange, the same frame again: out only after every reply the module
    // sent to the earlier copies, which changed nothing.
    QVERIFY(exchange(1.5f));
    // One more frame than before: the second exchange got its answer at its first attempt.
    QCOMPARE(m_bench->requests().size(), copies + 1);
    QCOMPARE(m_bench->requests().last(), frame);
    // The peer had already sent all its replies to the earlier copies when the last request
    // reached it. Sent sooner, the request could have been answered by one of those duplicates.
    QCOMPARE(m_bench->peer().segmentsSentBefore().last(), replies);
    QCOMPARE(m_bench->tcpTransport().owedReplies(), 0);
    if (!write)
        QCOMPARE(m_driver->setpoint->currentValue(), 2.5f);
    // One delivery for each answered exchange, however many replies the peer sent: with three
    // replies to the first read and one to the second, the count is 2.
    QCOMPARE(delivered.size(), (answered ? 1 : 0) + 1);
    QCOMPARE(delivered.last(), wire::f32(2.5f));
    // The leftovers were sorted out on the open connection, not by reconnecting.
    QCOMPARE(m_bench->peer().connectionCount(), 1);
}

void tst_DeviceParam::frameFromAnotherAddressIsIgnored()
{
    m_driver->setDriverTimeOut(150);
    // The other module owes a reply with the same code, so the transport delivers it.
    m_bench->peer().setResponder([](const QByteArray &request) {
        // Silence for the other module's request keeps its reply owed. The frame then goes out
        // when the driver's own request arrives, so it comes in the middle of the driver's wait.
        if (request.at(0) != moduleAddress)
            return PeerReply{};
        return PeerReply{
            {ScriptedPeer::frame(moduleAddress + 1, quint8(request.at(1)), wire::f32(9.0f))}};
    });
    QVERIFY(
        m_bench->transport().sendMsg(moduleAddress + 1, m_driver->level->command(), 0, nullptr));
    QElapsedTimer wall;
    wall.start();
    // The frame has the cell's code and a fitting length; the address alone keeps 9.0 out of the
    // cell and the wait running.
    QVERIFY(!m_driver->level->readValueSync(1));
    QVERIFY(wall.elapsed() >= 120); // ended by the timer, not by the frame
    QCOMPARE(m_driver->level->currentValue(), 0.0f);
    // The handler did get the frame, so the driver turned it down and not the transport.
    QCOMPARE(m_driver->entries.size(), 1);
    QCOMPARE(m_driver->entries.at(0).address, quint8(moduleAddress + 1));
    QVERIFY(!m_driver->entries.at(0).consumed);
}

void tst_DeviceParam::ownReplyEndsTheWait_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("consumed");
    // The last column tells whether the base or the probe's table takes the code itself. Codes
    // with false are passed on unhandled, yet they end the wait just the same.
    QTest::newRow("0 init") << 0 << 0 << true;
    QTest::newRow("1 goToPark") << 1 << 2 << true;
    QTest::newRow("2 listeningOff") << 2 << 0 << false;
    QTest::newRow("3 getStatus") << 3 << 4 << false;
    QTest::newRow("4 getLastError") << 4 << 4 << true;
    QTest::newRow("5 udid") << 5 << 12 << true;
    // One byte short of a udid: still consumed, since that depends on the code and not on the
    // length.
    QTest::newRow("5 udid, wrong length") << 5 << 11 << true;
    for (int code = 6; code <= 10; ++code)
        QTest::addRow("%d text", code) << code << 5 << true;
    QTest::newRow("11 rebootDevice") << 11 << 0 << false;
    QTest::newRow("12 writeEeprom") << 12 << 0 << false;
    QTest::newRow("13 unused") << 13 << 0 << false;
    QTest::newRow("15 unused") << 15 << 1 << false;
    // The probe has no cell with code 16, so the reply is nobody's, unlike 17 in the next row.
    QTest::newRow("16 not of the probe") << 16 << 16 << false;
    QTest::newRow("17 of the probe") << 17 << 4 << true;
    QTest::newRow("200") << 200 << 255 << false;
    QTest::newRow("255") << 255 << 0 << false;
}

// Sends bare codes through sendMsg(), past the cells, to show that a reply ends the wait because
// its code equals the request's, whether or not anyone uses its data.
void tst_DeviceParam::ownReplyEndsTheWait()
{
    QFETCH(int, code);
    QFETCH(int, length);
    QFETCH(bool, consumed);
    m_bench->echoWith(wire::pattern(length, code));
    m_driver->sendMsg(quint8(code), 0, nullptr);
    QVERIFY(m_driver->waitingAnswer());
    // The length of the reply's data, which lets a caller tell an empty answer (0) from none at
    // all (-1).
    QCOMPARE(m_driver->answerLength(), length);
    QCOMPARE(m_driver->entries.size(), 1);
    QCOMPARE(m_driver->entries.at(0).command, quint8(code));
    QCOMPARE(m_driver->entries.at(0).consumed, consumed);
}

void tst_DeviceParam::replyWithAnotherCodeAnswersNothing_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<float>("setpoint"); // what the setpoint cell (17) holds afterwards
    // The value fits the setpoint's cell and carries its code, but the request was for code 20, so
    // 3.5 must not be stored. The next two rows mix up the setpoint's own read and write codes, 17
    // and 18.
    QTest::newRow("another cell's read") << 20 << 17 << wire::f32(3.5f) << 0.0f;
    QTest::newRow("the write's code to a read") << 17 << 18 << wire::f32(3.5f) << 0.0f;
    QTest::newRow("the read's code to a write") << 18 << 17 << wire::f32(3.5f) << 0.0f;
    QTest::newRow("a common code") << 17 << 0 << QByteArray() << 0.0f;
    QTest::newRow("a code nobody has") << 17 << 200 << wire::pattern(16, 1) << 0.0f;
}

void tst_DeviceParam::replyWithAnotherCodeAnswersNothing()
{
    QFETCH(int, request);
    QFETCH(int, reply);
    QFETCH(QByteArray, data);
    QFETCH(float, setpoint);
    m_driver->setDriverTimeOut(150);
    // Answers with the row's fixed code whatever was asked.
    m_bench->answer([reply, data](const QByteArray &, int) {
        return ScriptedPeer::frame(moduleAddress, quint8(reply), data);
    });
    m_driver->sendMsg(quint8(request), 0, nullptr);
    QVERIFY(!m_driver->waitingAnswer()); // ended by the timer
    // The frame reached the handler and was recorded there; it just counted as no answer.
    QCOMPARE(m_driver->entries.size(), 1);
    QCOMPARE(m_driver->entries.at(0).command, quint8(reply));
    QCOMPARE(m_driver->answerLength(), -1);
    // A foreign code is not a late answer either, so both values stay at -1.
    QCOMPARE(m_driver->lateAnswerMs(), -1);
    // A frame that answers nothing changes no cell.
    QCOMPARE(wire::bytesOf(m_driver->setpoint->currentValue()), wire::f32(setpoint));
}

void tst_DeviceParam::answerLengthAndLateAnswer()
{
    QVERIFY(!m_driver->waitingAnswer()); // nothing sent: nothing to wait for
    m_driver->setDriverTimeOut(100);
    // The answer comes after 300 ms against a time-out of 100 ms, so the wait ends first with
    // about 200 ms to spare.
    m_bench->peer().setResponder([](const QByteArray &request) {
        return PeerReply{{ScriptedPeer::frame(moduleAddress, quint8(request.at(1)), "abc"), 300}};
    });
    m_driver->sendMsg(20, 0, nullptr);
    QVERIFY(!m_driver->waitingAnswer());
    QCOMPARE(m_driver->answerLength(), -1);
    // The late answer is noted with its delay, not taken: the wait is over.
    QTRY_VERIFY(m_driver->lateAnswerMs() >= 0);
    QVERIFY2(m_driver->lateAnswerMs() >= 100,
             qPrintable(QString::number(m_driver->lateAnswerMs())));
    QVERIFY(!m_driver->waitingAnswer());
    QCOMPARE(m_driver->answerLength(), -1);
    // It came before the next request: that one keeps the connection.
    m_bench->echoWith(wire::f32(1.0f));
    QVERIFY(m_driver->level->readValueSync(1));
    // The new request starts the bookkeeping afresh: its own answer has 4 bytes, and the lateness
    // of the earlier one is forgotten.
    QCOMPARE(m_driver->answerLength(), 4);
    QCOMPARE(m_driver->lateAnswerMs(), -1);
    QCOMPARE(m_bench->peer().connectionCount(), 1);
}

// The wait has to sleep in the event loop, not poll. The CPU time is that of the whole process, so
// the limit leaves room for the peer's work.
void tst_DeviceParam::silentModuleTimesOutWithoutSpinning()
{
    QVERIFY(m_bench->transport().initialize()); // the connection wait is not the subject
    // The maximum is kept across tests, so it is reset to count this wait alone.
    cuEventWait::resetMaxDepth();
    const double cpuBefore = testSupport::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    m_driver->init();
    const bool answered = m_driver->waitingAnswer();
    const double wallSeconds = wall.elapsed() / 1000.0;
    const double cpu = testSupport::cpuSeconds() - cpuBefore;
    qInfo("answer wait: %.3f s CPU in %.3f s wall", cpu, wallSeconds);
    QVERIFY(!answered);
    // The default time-out is 500 ms; 0.4 s leaves slack for timer inaccuracy.
    QVERIFY(wallSeconds >= 0.4);
    // For a wait of 0.5 s this allows 0.1 s of CPU time; a busy loop would use nearly all of the
    // 0.5 s.
    QVERIFY2(cpu < 0.2 * wallSeconds, qPrintable(QString::number(cpu)));
    QCOMPARE(cuEventWait::maxDepth(), 1);
    // The wait has left the nesting count as it found it.
    QCOMPARE(cuEventWait::depth(), 0);
}

void tst_DeviceParam::timeOutChangeTakesEffectAtNextExchange()
{
    // Ordered against a marker timer instead of a stopwatch: the first wait (100 ms)
    // must end before the marker at 250 ms even though the time-out is raised to 400 ms
    // meanwhile; the next wait, with 400 ms, must still be running when it fires.
    m_driver->setDriverTimeOut(100);
    bool marker = false;
    m_driver->init();
    // Fires inside the first wait, after that wait has already taken its 100 ms. Both timers need
    // the event loop that waitingAnswer() runs.
    QTimer::singleShot(20, [&] { m_driver->setDriverTimeOut(400); });
    QTimer::singleShot(250, [&] { marker = true; });
    QVERIFY(!m_driver->waitingAnswer());
    QVERIFY(!marker);
    QCOMPARE(m_driver->getDriverTimeOut(), 400);

    // Starts at about 100 ms and lasts 400 ms, so it ends near 500 ms, well past the marker at 250
    // ms.
    m_driver->init();
    QVERIFY(!m_driver->waitingAnswer());
    QVERIFY(marker);
}

void tst_DeviceParam::textReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    // The explicit lengths are needed wherever the data holds a zero byte: without them QByteArray
    // would stop there and the part behind it would not be sent.
    QTest::newRow("firmware: stops at the zero byte")
        << 9 << QByteArray("1.2\0xyz", 7) << QStringLiteral("1.2");
    QTest::newRow("type: no zero byte") << 6 << QByteArray("KX7SD") << QStringLiteral("KX7SD");
    QTest::newRow("modification: empty") << 7 << QByteArray() << QString();
    QTest::newRow("hardware: zero byte first") << 8 << QByteArray("\0abc", 4) << QString();
    // Eight bytes make six characters, so decoding byte by byte would give a longer text.
    QTest::newRow("description: UTF-8")
        << 10 << QByteArray("\xc2\xb5-det\xc3\xa9", 8) << QString::fromUtf8("\xc2\xb5-det\xc3\xa9");
    QTest::newRow("description: 255 bytes") << 10 << QByteArray(255, 'x') << QString(255, 'x');
}

// A text cell takes an answer of any length, unlike the fixed-size cells: an empty one replaces
// the text with an empty one.
void tst_DeviceParam::textReplies()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    const QMap<int, cuDeviceParam<QString> *> cells{{6, m_driver->getDeviceType()},
                                                    {7, m_driver->getModificationVersion()},
                                                    {8, m_driver->getHardwareVersion()},
                                                    {9, m_driver->getFirmwareVersion()},
                                                    {10, m_driver->getDeviceDescription()}};
    // A text that is there already, so that an empty reply shows as a change.
    m_bench->echoWith("old");
    QVERIFY(cells.value(code)->readValueSync(1));
    m_bench->echoWith(data);
    QVERIFY(cells.value(code)->readValueSync(1));
    // Looks at all five text cells, so a reply stored under a neighbouring code is noticed as
    // well.
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        QCOMPARE(it.value()->currentValue(), it.key() == code ? text : QString());
}

void tst_DeviceParam::udidReplies_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("stored");
    // A udid is stored at exactly 12 bytes. A shorter one is not padded and a longer one is not
    // cut.
    QTest::newRow("12 bytes") << wire::pattern(12, 5) << true;
    QTest::newRow("11 bytes") << wire::pattern(11, 5) << false;
    QTest::newRow("13 bytes") << wire::pattern(13, 5) << false;
    QTest::newRow("none") << QByteArray() << false;
}

void tst_DeviceParam::udidReplies()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, stored);
    m_bench->echoWith(data);
    // True in all rows, since an answer came. Whether it was stored shows in the cell, which
    // otherwise keeps its 12 zero bytes.
    QVERIFY(m_driver->getUDID()->readValueSync(5));
    QCOMPARE(m_bench->requests().size(), 1);
    QCOMPARE(wire::bytesOf(m_driver->getUDID()->currentValue()),
             stored ? data : QByteArray(12, '\0'));
}

void tst_DeviceParam::getDeviceInfoStopsAtFirstTimeOut_data()
{
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<int>("udidLength");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("requested");
    // The order getDeviceInfo() asks in: the five texts first and the udid, code 5, last.
    const QList<int> all{6, 7, 8, 9, 10, 5};
    QTest::newRow("all answered") << all << 12 << true << all;
    // An answer of the wrong length still counts as an answer, so the result is true although the
    // udid is not stored.
    QTest::newRow("udid of 11 bytes") << all << 11 << true << all;
    // Code 8 is asked for and times out; 9, 10 and 5 are then not requested.
    QTest::newRow("only 6 and 7") << QList<int>{6, 7} << 12 << false << QList<int>{6, 7, 8};
    QTest::newRow("all but the udid") << QList<int>{6, 7, 8, 9, 10} << 12 << false << all;
    // Code 6 appears once: a request that times out here is not repeated.
    QTest::newRow("silent") << QList<int>() << 12 << false << QList<int>{6};
}

void tst_DeviceParam::getDeviceInfoStopsAtFirstTimeOut()
{
    QFETCH(QList<int>, answered);
    QFETCH(int, udidLength);
    QFETCH(bool, result);
    QFETCH(QList<int>, requested);
    m_driver->setDriverTimeOut(100);
    const QByteArray udid = wire::pattern(udidLength, 3);
    m_bench->answer([answered, udid](const QByteArray &request, int) {
        const int code = request.at(1);
        // An empty byte array stands for no reply at all.
        if (!answered.contains(code))
            return QByteArray();
        return ScriptedPeer::frame(moduleAddress, quint8(code),
                                   code == 5 ? udid : "text " + QByteArray::number(code));
    });

    QCOMPARE(m_driver->getDeviceInfo(), result);
    QList<int> codes;
    for (const QByteArray &r : m_bench->requests()) {
        // No data in any of these requests: each is as short as a frame gets.
        QCOMPARE(r.size(), 3);
        codes.append(r.at(1));
    }
    QCOMPARE(codes, requested);
    // The texts carry their code, so one stored in the wrong cell would differ.
    if (answered.contains(9))
        QCOMPARE(m_driver->getFirmwareVersion()->currentValue(), QStringLiteral("text 9"));
    QCOMPARE(wire::bytesOf(m_driver->getUDID()->currentValue()),
             answered.contains(5) && udidLength == 12 ? udid : QByteArray(12, '\0'));
}

// Each reply to code 12 raises the signal, with 4 bytes of data as well as with none. The base
// does not consume the reply, so a derived driver's handler still gets it.
void tst_DeviceParam::eepromWriteReplyIsSignalledAndReachesDerivedDriver()
{
    QSignalSpy written(m_driver.get(), &AbstractDriver::eepromConstWrited);
    m_bench->echoWith(wire::pattern(4, 1));
    m_driver->writeEeprom();
    QVERIFY(m_driver->waitingAnswer());
    QCOMPARE(written.count(), 1);
    m_bench->echoWith(QByteArray());
    m_driver->writeEeprom();
    QVERIFY(m_driver->waitingAnswer());
    QCOMPARE(written.count(), 2);
    QCOMPARE(m_driver->entries.size(), 2);
    QCOMPARE(m_driver->entries.at(1).command, quint8(12));
    QVERIFY(!m_driver->entries.at(1).consumed);
}

void tst_DeviceParam::commonCommandsSendTheirCodes()
{
    using Command = void (AbstractDriver::*)();
    // The base's argument-free commands with the codes they must send; they are called through
    // member pointers in this order.
    const QList<QPair<Command, int>> commands{
        {&AbstractDriver::init, 0},         {&AbstractDriver::goToPark, 1},
        {&AbstractDriver::listeningOff, 2}, {&AbstractDriver::getStatus, 3},
        {&AbstractDriver::getLastError, 4}, {&AbstractDriver::rebootDevice, 11},
        {&AbstractDriver::writeEeprom, 12}};
    m_bench->echoWith(QByteArray());
    QList<QByteArray> expected;
    for (const auto &command : commands) {
        (m_driver.get()->*command.first)();
        // Waiting before the next command keeps one request open at a time, so the log has the
        // same order as the table.
        QVERIFY(m_driver->waitingAnswer());
        expected.append(request(quint8(command.second)));
    }
    QCOMPARE(m_bench->requests(), expected);
}

void tst_DeviceParam::waitWithAnswerInProcessesNothing()
{
    m_bench->echoWith(QByteArray());
    m_driver->init();
    QVERIFY(m_driver->waitingAnswer());
    bool ran = false;
    // A zero timer fires at the first chance the event loop gets, so it shows whether the second
    // call ran the loop at all.
    QTimer::singleShot(0, [&] { ran = true; });
    cuEventWait::resetMaxDepth();
    QVERIFY(m_driver->waitingAnswer());
    QVERIFY(!ran);
    // No wait was entered since the reset: the answer was already there, and waitingAnswer()
    // returned it directly.
    QCOMPARE(cuEventWait::maxDepth(), 0);
    // The timer has to fire before the function returns, because its lambda refers to the local
    // variable.
    QTRY_VERIFY(ran);
}

void tst_DeviceParam::nestedRequestEndsTheOuterWait_data()
{
    QTest::addColumn<bool>("nestedAnswered");
    QTest::addColumn<int>("outerDelayMs"); // the module's answer to the outer request; -1 none
    QTest::newRow("nested request answered") << true << -1;
    QTest::newRow("nested request unanswered") << false << -1;
    // The outer answer is due after the nested request went out: it is the outer
    // request's, whose wait has ended, and is never taken for any other.
    QTest::newRow("outer answered after the nested request") << true << 150;
}

// A second request made during a wait takes the driver over. The outer wait then ends with no
// answer, whether the nested request was answered or not and even when the outer answer still
// comes.
void tst_DeviceParam::nestedRequestEndsTheOuterWait()
{
    QFETCH(bool, nestedAnswered);
    QFETCH(int, outerDelayMs);
    m_driver->setDriverTimeOut(300);
    // The outer request is code 2, the nested one code 0.
    m_bench->peer().setResponder([nestedAnswered, outerDelayMs](const QByteArray &request) {
        const bool outer = request.at(1) == 2;
        // Each request has its own rule: the outer one stays unanswered for a negative delay, the
        // nested one when the row says so.
        if (outer ? outerDelayMs < 0 : !nestedAnswered)
            return PeerReply{};
        return PeerReply{{ScriptedPeer::frame(moduleAddress, quint8(request.at(1)), ""),
                          outer ? outerDelayMs : 0}};
    });
    bool nestedDone = false;
    // Starts as the opposite of what is expected, so the comparison below cannot pass unless the
    // nested wait really set it.
    bool nestedResult = !nestedAnswered;
    // Fires 30 ms into the outer wait, run by that wait's event loop. The shorter time-out applies
    // to the nested request: unanswered, it ends at about 130 ms, before the outer 300 ms are
    // over.
    QTimer::singleShot(30, [&] {
        m_driver->setDriverTimeOut(100);
        m_driver->init();
        nestedResult = m_driver->waitingAnswer();
        nestedDone = true;
    });
    cuEventWait::resetMaxDepth();
    m_driver->listeningOff();
    const bool outerResult = m_driver->waitingAnswer();
    QVERIFY(nestedDone);
    QCOMPARE(nestedResult, nestedAnswered);
    QVERIFY(!outerResult); // the nested answer is not the outer request's
    // Two levels show that the nested wait really ran inside the outer one and not after it.
    QCOMPARE(cuEventWait::maxDepth(), 2);
    QCOMPARE(cuEventWait::depth(), 0);

    // The driver is usable afterwards; the outer request's answer, if it came, was
    // taken for nothing.
    m_bench->peer().setResponder([](const QByteArray &request) {
        // One byte of data, where the outer request's answer had none: a length of 1 below proves
        // that getStatus() got its own answer. The 300 ms delay leaves time for a stray one to
        // arrive first.
        return PeerReply{{ScriptedPeer::frame(moduleAddress, quint8(request.at(1)), "s"), 300}};
    });
    m_driver->setDriverTimeOut(1000);
    m_driver->getStatus();
    QVERIFY(m_driver->waitingAnswer());
    QCOMPARE(m_driver->answerLength(), 1);
}

// Runs with a QCoreApplication, so it has an event loop for timers and sockets but needs no
// display. The include after it is required because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(tst_DeviceParam)
#include "tst_deviceparam.moc"
