/*
 * Exercises a simulated unit over a loopback connection and compares its replies with what the
 * command codes should give. init() builds a new unit and client for every test and data row, so
 * each starts from the power-on state and no write leaks into the next. The data functions supply
 * address, code, payload and expectation; the matching tests send them through exchange(), often
 * by way of read(). Code 4 returns the last error and clears it, so its place within a test
 * matters. Other tests check the unit's log, counters and clock through m_sim.
 */
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/frameclient.h"
#include "tests/common/testsupport.h"
#include "tests/sim/listedmodules.h"
#include "tests/sim/replylayout.h"

#include <QLoggingCategory>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace replyLayout;

namespace {

constexpr quint8 sspdAddress = 3;
constexpr quint8 tempAddress = 12;
constexpr testSupport::Group loopbackGroup = testSupport::Group::simProtocol;

QByteArray byte(int value)
{
    return QByteArray(1, char(value));
}

// Names a stretch of the table: first entry, then number of entries. chunk(30, 10) gives the bytes
// 1E 0A for entries 30 to 39. Code 40 takes it as its whole request, code 41 as a prefix to the
// entries.
QByteArray chunk(int first, int count)
{
    return byte(first) + byte(count);
}

} // namespace

class tst_SimProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readCodesAnswerWithTheDriversLengths_data();
    void readCodesAnswerWithTheDriversLengths();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
    void refusedWritesChangeNothing_data();
    void refusedWritesChangeNothing();
    void unknownCodesGetAnEmptyAcknowledgement_data();
    void unknownCodesGetAnEmptyAcknowledgement();
    void modulesDescribeThemselves();
    void framesToAnEmptyAddressGoUnanswered();

    void deviceListNamesEveryModule_data();
    void deviceListNamesEveryModule();
    void deviceListOverride_data();
    void deviceListOverride();

    void severalClientsGetTheirOwnReplies();
    void frameLogRecordsEveryRequest();
    void manualClockDrivesTheModels();

private:
    QByteArray read(quint8 address, quint8 code, const QByteArray &data = QByteArray());

    const QHostAddress m_address = testSupport::loopback(loopbackGroup, 1);
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<FrameClient> m_client;
};

void tst_SimProtocol::initTestCase()
{
    // The transport's connection lines would drown the results.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// Qt Test calls this before each data row too. If the unit cannot listen, QVERIFY2 returns before
// the client exists, and the test body that would use it is not run.
void tst_SimProtocol::init()
{
    simConfig config;
    config.listenAddress = m_address;
    config.seed = 4242;
    // Model time stands still until a test calls advance(), so a value read twice cannot drift
    // between the two reads.
    config.clockMode = simClock::Mode::manual;
    m_sim = std::make_unique<simThread>(config);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    m_client = std::make_unique<FrameClient>(m_address);
}

void tst_SimProtocol::cleanup()
{
    // The client goes first, so it never outlives the unit it is connected to.
    m_client.reset();
    m_sim.reset();
}

QByteArray tst_SimProtocol::read(quint8 address, quint8 code, const QByteArray &data)
{
    const auto reply = m_client->exchange(address, code, data);
    if (!reply) {
        qWarning("no reply to %d:%d", address, code);
        // A missing reply must not look like an empty acknowledgement, which is a valid answer;
        // this marker differs from the empty array and shows up in the failure message.
        return QByteArray("<none>");
    }
    return reply->data;
}

void tst_SimProtocol::readCodesAnswerWithTheDriversLengths_data()
{
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("length");
    const QVector<ReadCode> common = commonReads;
    for (const ReadCode &r : common + sspdReads) {
        QTest::addRow("SSPD %d", r.code) << sspdAddress << r.code << QByteArray() << r.length;
    }
    for (const ReadCode &r : common + temperatureReads) {
        QTest::addRow("temperature %d", r.code)
            << tempAddress << r.code << (r.code == 40 ? chunk(0, 10) : QByteArray()) << r.length;
    }
    // The commands without a value answer with nothing.
    for (quint8 code : commonCommands) {
        // Code 4 answers with one byte, the last error, so the zero length expected here does not
        // fit it; it has its own row below.
        if (code != 4) {
            QTest::addRow("SSPD command %d", code) << sspdAddress << code << QByteArray() << 0;
            QTest::addRow("temperature command %d", code)
                << tempAddress << code << QByteArray() << 0;
        }
    }
    QTest::newRow("last error") << sspdAddress << quint8(4) << QByteArray() << 1;
}

void tst_SimProtocol::readCodesAnswerWithTheDriversLengths()
{
    QFETCH(quint8, address);
    QFETCH(quint8, code);
    QFETCH(QByteArray, request);
    QFETCH(int, length);
    // A client may send a read repeatedly; each gets its own single reply.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto reply = m_client->exchange(address, code, request);
        QVERIFY(reply);
        QCOMPARE(reply->address, address);
        QCOMPARE(reply->command, code);
        // A negative length stands for a text of no fixed size: at least one character, and the
        // first zero byte must be the last byte. "KX7SD" comes as 6 bytes with the zero at index
        // 5.
        if (length >= 0) {
            QCOMPARE(reply->data.size(), length);
        } else {
            QVERIFY(reply->data.size() >= 2);
            QCOMPARE(reply->data.indexOf('\0'), reply->data.size() - 1);
        }
    }
    // The client is new for this row, so two exchanges must leave two deliveries; a repeated or
    // unasked-for reply would raise the count.
    QCOMPARE(m_client->deliveries().size(), 2);
}

void tst_SimProtocol::writtenValuesReadBack_data()
{
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("writeCode");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<quint8>("readCode");
    QTest::addColumn<QByteArray>("readRequest");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected"); // empty: the value itself

    const QByteArray none;
    // Fills in the columns a row leaves out. An empty expected makes the test compare with the
    // written value, so a row cannot use it to demand an empty reply; offset is where in the reply
    // the comparison starts.
    auto row = [&](const char *name, quint8 address, quint8 writeCode, const QByteArray &value,
                   quint8 readCode, int offset = 0, const QByteArray &expected = QByteArray(),
                   const QByteArray &readRequest = QByteArray()) {
        QTest::newRow(name) << address << writeCode << value << readCode << readRequest << offset
                            << expected;
    };
    // SSPD: power-on status 0x3E (short, RF key, amplifier, comparator, counter).
    row("current", sspdAddress, 18, f32(12.5e-6f), 17);
    row("current in the data record", sspdAddress, 18, f32(-3.25e-6f), 16, 0);
    // A value out of range is limited, not refused: 1.0 is stored as 100e-6, and the test still
    // expects error 0 afterwards.
    row("current beyond the source is clamped", sspdAddress, 18, f32(1.0f), 17, 0, f32(100e-6f));
    // 0xBD is 1011 1101. It sets bits 0 and 7, both clear in the power-on value 0x3E, so a unit
    // that masked them would read back something else.
    row("status byte, bits 0 and 7 kept", sspdAddress, 22, byte(0xBD), 21);
    row("status in the data record", sspdAddress, 22, byte(0x5C), 16, 12);
    // Each switch code owns one bit of the status byte and must leave the others alone. From 0x3E,
    // clearing bit 1 gives 0x3C, bit 2 0x3A, bit 3 0x36, bit 4 0x2E and bit 5 0x1E; setting bit 6
    // gives 0x7E.
    row("short off", sspdAddress, 23, byte(0), 21, 0, byte(0x3C));
    row("amplifier off", sspdAddress, 24, byte(0), 21, 0, byte(0x3A));
    row("RF key off", sspdAddress, 25, byte(0), 21, 0, byte(0x36));
    row("comparator latch off", sspdAddress, 26, byte(0), 21, 0, byte(0x2E));
    row("counter off", sspdAddress, 27, byte(0), 21, 0, byte(0x1E));
    row("auto-reset on", sspdAddress, 28, byte(1), 21, 0, byte(0x7E));
    row("short on again", sspdAddress, 23, byte(1), 21, 0, byte(0x3E));
    // Four floats and a 32-bit count, 20 bytes in all. Later rows look for single fields in this
    // record: the comparator level at offset 0, the auto-reset threshold at 8, the alarm count at
    // 16.
    const QByteArray params = floats({0.3f, 0.5f, 0.05f, 1.5f}) + u32(7);
    row("parameter record", sspdAddress, 30, params, 29);
    row("comparator level", sspdAddress, 32, f32(0.25f), 31);
    row("comparator level in the record", sspdAddress, 32, f32(-0.125f), 29, 0);
    row("time constant", sspdAddress, 34, f32(2.0f), 33);
    row("time constant below 1 ms is clamped", sspdAddress, 34, f32(0.0f), 33, 0, f32(0.001f));
    row("auto-reset threshold", sspdAddress, 36, f32(0.03f), 35);
    row("auto-reset threshold in the record", sspdAddress, 36, f32(0.75f), 29, 8);
    row("auto-reset time-out", sspdAddress, 38, f32(0.25f), 37);
    row("alarm count", sspdAddress, 40, u32(123456), 39);
    row("alarm count in the record", sspdAddress, 40, u32(0xFFFFFFFFu), 29, 16);
    // Eight floats form four pairs of 8 bytes, written singly by codes 44, 46, 48 and 50. The
    // fourth pair therefore starts at 3 * 8 = 24, the offset used when code 50 is checked against
    // the whole record.
    const QByteArray calibration = floats({1.5f, -0.5f, 2.0f, 0.25f, 0.9f, 1e-3f, 3.0f, -7.0f});
    row("calibration record", sspdAddress, 42, calibration, 41);
    row("current ADC pair", sspdAddress, 44, floats({1.25f, 0.5f}), 43);
    row("voltage ADC pair", sspdAddress, 46, floats({0.8f, -0.1f}), 45);
    row("current DAC pair", sspdAddress, 48, floats({1.1f, 2e-7f}), 47);
    row("comparator pair", sspdAddress, 50, floats({0.99f, 0.01f}), 49);
    row("comparator pair in the record", sspdAddress, 50, floats({4.0f, 5.0f}), 41, 24);

    row("sensor current", tempAddress, 20, f32(20e-6f), 19);
    row("sensor current in the data record", tempAddress, 20, f32(5e-6f), 16, 8);
    row("negative sensor current is clamped", tempAddress, 20, f32(-1e-6f), 19, 0, f32(0.0f));
    row("commutator on", tempAddress, 25, byte(1), 24);
    row("commutator in the data record", tempAddress, 25, byte(1), 16, 24);
    const QByteArray tempCalibration = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5f});
    row("calibration record", tempAddress, 27, tempCalibration, 26);
    // Pair n is written by code 29 + 2n and read by the code below it. Pair 3 goes out with 35,
    // comes back with 34 and lies at 3 * 8 = 24 in the record of code 26.
    for (int pair = 0; pair < 6; ++pair) {
        const QByteArray value = floats({1.0f + pair, -0.5f * pair});
        const QByteArray name = QByteArray("calibration pair ") + QByteArray::number(pair);
        QTest::newRow(name.constData()) << tempAddress << quint8(29 + 2 * pair) << value
                                        << quint8(28 + 2 * pair) << none << 0 << QByteArray();
    }
    row("calibration pair in the record", tempAddress, 35, floats({6.5f, 7.5f}), 26, 24);
    // Two header bytes and ten entries of two floats each make 2 + 10 * 8 = 82 bytes. A read
    // returns the entries without the header, hence mid(2) in the expectation.
    QByteArray entries = chunk(30, 10);
    for (int i = 0; i < 10; ++i)
        entries += floats({float(i), float(i) * 2});
    row("table chunk", tempAddress, 41, entries, 40, 0, entries.mid(2), chunk(30, 10));
    // Reading from entry 29 puts one unwritten entry in front. From offset 8 the reply then holds
    // entries 30 to 38, 9 * 8 = 72 bytes; entry 39 lies outside the stretch asked for.
    row("table chunk read across", tempAddress, 41, entries, 40, 8, entries.mid(2, 72),
        chunk(29, 10));
}

void tst_SimProtocol::writtenValuesReadBack()
{
    QFETCH(quint8, address);
    QFETCH(quint8, writeCode);
    QFETCH(QByteArray, value);
    QFETCH(quint8, readCode);
    QFETCH(QByteArray, readRequest);
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty())
        expected = value;

    // Every write is acknowledged with the request's address and code and no data.
    const auto ack = m_client->exchange(address, writeCode, value);
    QVERIFY(ack);
    QCOMPARE(ack->address, address);
    QCOMPARE(ack->command, writeCode);
    QCOMPARE(ack->data, QByteArray());
    QCOMPARE(read(address, 4), byte(0)); // taken without complaint

    QCOMPARE(read(address, readCode, readRequest).mid(offset, expected.size()), expected);
}

void tst_SimProtocol::refusedWritesChangeNothing_data()
{
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("writeCode");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<quint8>("readCode");
    QTest::addColumn<QByteArray>("readRequest");
    QTest::addColumn<quint8>("error");

    const float nan = std::nanf("");
    const float inf = INFINITY;
    const QByteArray none;
    // Wrong lengths: one byte short or one too many of what the code takes.
    for (const WriteCode &w : sspdWrites) {
        // Where the value can be read back: codes 22 to 28 all act on the status byte behind code
        // 21, while the other writes have their read one code lower, as 18 has 17.
        const quint8 readCode = w.code >= 22 && w.code <= 28 ? 21 : w.code - 1;
        // The fill byte 1 is also a valid switch value, which leaves the length as the only reason
        // to refuse. A one-byte code gets an empty payload here and two bytes in the next row.
        QTest::addRow("SSPD %d, %d bytes", w.code, w.length - 1)
            << sspdAddress << w.code << QByteArray(w.length - 1, '\1') << quint8(readCode) << none
            << quint8(1);
        QTest::addRow("SSPD %d, %d bytes", w.code, w.length + 1)
            << sspdAddress << w.code << QByteArray(w.length + 1, '\1') << quint8(readCode) << none
            << quint8(1);
    }
    for (const WriteCode &w : temperatureWrites) {
        const quint8 readCode = w.code - 1;
        const QByteArray request = w.code == 41 ? chunk(0, 10) : none;
        // Code 41 would take 2 + 10 * 8 = 82 bytes for ten entries; 2 + 79 = 81 leaves the last
        // entry one byte short.
        QByteArray bad =
            w.code == 41 ? chunk(0, 10) + QByteArray(79, '\1') : QByteArray(w.length - 1, '\1');
        QTest::addRow("temperature %d, %d bytes", w.code, bad.size())
            << tempAddress << w.code << bad << readCode << request << quint8(1);
    }
    QTest::newRow("current NaN") << sspdAddress << quint8(18) << f32(nan) << quint8(17) << none
                                 << quint8(3);
    QTest::newRow("current infinite")
        << sspdAddress << quint8(18) << f32(-inf) << quint8(17) << none << quint8(3);
    QTest::newRow("comparator level NaN")
        << sspdAddress << quint8(32) << f32(nan) << quint8(31) << none << quint8(3);
    // One bad field refuses the whole record. The read-back covers all 20 bytes, so it would show
    // if the valid 0.3 before the NaN had been stored.
    QTest::newRow("parameter record with a NaN")
        << sspdAddress << quint8(30) << floats({0.3f, nan, 0.05f, 1.5f}) + u32(7) << quint8(29)
        << none << quint8(3);
    QTest::newRow("calibration pair infinite")
        << sspdAddress << quint8(44) << floats({inf, 0.0f}) << quint8(43) << none << quint8(3);
    QTest::newRow("switch byte 2")
        << sspdAddress << quint8(23) << byte(2) << quint8(21) << none << quint8(3);
    QTest::newRow("commutator byte 7")
        << tempAddress << quint8(25) << byte(7) << quint8(24) << none << quint8(3);
    QTest::newRow("sensor current NaN")
        << tempAddress << quint8(20) << f32(nan) << quint8(19) << none << quint8(3);
    QTest::newRow("temperature calibration with a NaN")
        << tempAddress << quint8(27) << floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, nan})
        << quint8(26) << none << quint8(3);
    // The length is right for ten entries, but starting at 95 they run to entry 104. Reading
    // entries 90 to 99 would reveal a write that stored the five that fit before giving up.
    QTest::newRow("table chunk past entry 99")
        << tempAddress << quint8(41) << chunk(95, 10) + QByteArray(80, '\1') << quint8(40)
        << chunk(90, 10) << quint8(4);
}

void tst_SimProtocol::refusedWritesChangeNothing()
{
    QFETCH(quint8, address);
    QFETCH(quint8, writeCode);
    QFETCH(QByteArray, value);
    QFETCH(quint8, readCode);
    QFETCH(QByteArray, readRequest);
    QFETCH(quint8, error);
    const QByteArray before = read(address, readCode, readRequest);

    const auto ack = m_client->exchange(address, writeCode, value);
    QVERIFY(ack);
    QCOMPARE(ack->command, writeCode);
    QCOMPARE(ack->data, QByteArray());

    // This read comes before the error is fetched, so the test also shows that a good read does
    // not clear an earlier error.
    QCOMPARE(read(address, readCode, readRequest), before);
    // The module says why, once.
    QCOMPARE(read(address, 4), byte(error));
    QCOMPARE(read(address, 4), byte(0));
}

void tst_SimProtocol::unknownCodesGetAnEmptyAcknowledgement_data()
{
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("code");
    for (int code : {13, 14, 15, 51, 100, 255})
        QTest::addRow("SSPD %d", code) << sspdAddress << quint8(code);
    // 42 and 50 are valid codes of the SSPD module but not of this one, so the known codes must be
    // kept per module.
    for (int code : {13, 15, 42, 50, 255})
        QTest::addRow("temperature %d", code) << tempAddress << quint8(code);
}

void tst_SimProtocol::unknownCodesGetAnEmptyAcknowledgement()
{
    QFETCH(quint8, address);
    QFETCH(quint8, code);
    const auto reply = m_client->exchange(address, code, QByteArray(5, '\x55'));
    QVERIFY(reply);
    QCOMPARE(reply->address, address);
    QCOMPARE(reply->command, code);
    QCOMPARE(reply->data, QByteArray());
    QCOMPARE(read(address, 4), byte(2));
}

void tst_SimProtocol::modulesDescribeThemselves()
{
    auto text = [this](quint8 address, quint8 code) {
        const QByteArray data = read(address, code);
        return QString::fromUtf8(data.left(data.indexOf('\0')));
    };
    QCOMPARE(text(sspdAddress, 6), QStringLiteral("KX7SD"));
    QCOMPARE(text(tempAddress, 6), QStringLiteral("KX7TD"));
    for (quint8 code : {7, 8, 9, 10}) {
        QVERIFY(!text(sspdAddress, code).isEmpty());
        QVERIFY(!text(tempAddress, code).isEmpty());
    }
    QVERIFY(text(sspdAddress, 10) != text(tempAddress, 10));
    const QByteArray sspdId = read(sspdAddress, 5);
    const QByteArray tempId = read(tempAddress, 5);
    QCOMPARE(sspdId.size(), 12);
    QVERIFY(sspdId != tempId);
    QCOMPARE(read(sspdAddress, 5), sspdId); // stable
}

void tst_SimProtocol::framesToAnEmptyAddressGoUnanswered()
{
    QVERIFY(!m_client->exchange(7, 16));
    // The frame did reach the unit, so the missing reply is not just a lost request.
    QVERIFY(m_sim->waitForFrames(1));
    QCOMPARE(m_sim->frames().at(0).address, quint8(7));
    // The unit keeps serving the modules that are there.
    QVERIFY(m_client->exchange(sspdAddress, 16));
}

void tst_SimProtocol::deviceListNamesEveryModule_data()
{
    QTest::addColumn<QStringList>("modules");
    QTest::newRow("the demo's pair") << QStringList{};
    QTest::newRow("one temperature module") << QStringList{"temp:1"};
    // The order is neither by type nor by address, so the comparison also holds the unit to
    // listing its modules as they were configured.
    QTest::newRow("four, from 0 to 99") << QStringList{"sspd:0", "sspd:99", "temp:7", "sspd:42"};
}

void tst_SimProtocol::deviceListNamesEveryModule()
{
    QFETCH(QStringList, modules);
    simConfig config;
    // The unit from init() is listening on the first loopback address at the same time, so this
    // one needs its own.
    config.listenAddress = testSupport::loopback(loopbackGroup, 2);
    QString error;
    for (const QString &m : modules)
        QVERIFY2(config.applyOption(QStringLiteral("module"), m, &error), qPrintable(error));
    simThread sim(config);
    QVERIFY2(sim.start(&error), qPrintable(error));
    FrameClient client(config.listenAddress);
    bool ok = false;
    const QString reply = client.deviceListQuery(&ok);
    QVERIFY(ok);
    const QStringList expected = modules.isEmpty() ? QStringList{"sspd:3", "temp:12"} : modules;
    QCOMPARE(listedModules(reply), expected);
    QCOMPARE(sim.queryCount(), 1);
    // Every listed module answers at its address.
    for (const QString &m : expected) {
        const quint8 address = quint8(m.section(QLatin1Char(':'), 1).toInt());
        const auto type = client.exchange(address, 6);
        QVERIFY(type);
        QVERIFY(type->data.startsWith(m.startsWith("sspd") ? "KX7SD" : "KX7TD"));
    }
}

void tst_SimProtocol::deviceListOverride_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("custom list")
        << QByteArray("CU;<br>KX7TD address=5:;<br>junk;<br>KX7SD address=123:")
        << QStringLiteral("CU;<br>KX7TD address=5:;<br>junk;<br>KX7SD address=123:");
    // The explicit length of 28 keeps the zero and the four bytes after it; without it the array
    // would end at the zero. The client must hand on only the 23 characters before it.
    QTest::newRow("zero byte inside") << QByteArray("CU;<br>KX7SD address=3:\0tail", 28)
                                      << QStringLiteral("CU;<br>KX7SD address=3:");
    // An empty override still replaces the unit's own list, which returns only after
    // clearDeviceListReply(). The query reports ok here as well, so ok alone does not mean that a
    // list came.
    QTest::newRow("no reply at all") << QByteArray() << QString();
}

void tst_SimProtocol::deviceListOverride()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    m_sim->setDeviceListReply(reply);
    bool ok = false;
    QCOMPARE(m_client->deviceListQuery(&ok), text);
    QVERIFY(ok);
    m_sim->clearDeviceListReply();
    QCOMPARE(listedModules(m_client->deviceListQuery(&ok)), (QStringList{"sspd:3", "temp:12"}));
}

void tst_SimProtocol::severalClientsGetTheirOwnReplies()
{
    std::vector<std::unique_ptr<FrameClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::make_unique<FrameClient>(m_address));
    // Interleaved: each client sends before any reply is taken.
    for (int round = 0; round < 5; ++round) {
        // Clients 0 and 2 send codes 17 and 19 to the SSPD module, clients 1 and 3 send 18 and 20
        // to the temperature module. No two requests of a round are alike, so a reply to the wrong
        // client is noticed. Code 20 is a write there; without data it must still be answered.
        for (int i = 0; i < 4; ++i)
            QVERIFY(clients[i]->send(i % 2 ? tempAddress : sspdAddress, quint8(17 + i)));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(clients[i]->waitForDeliveries(round + 1, 2000));
            const FrameClient::Frame &frame = clients[i]->deliveries().last();
            QCOMPARE(frame.address, i % 2 ? tempAddress : sspdAddress);
            QCOMPARE(frame.command, quint8(17 + i));
        }
    }
    // m_client has sent nothing in this test and is not connected, so only the four made here
    // count.
    QCOMPARE(m_sim->clientCount(), 4);
    QSet<int> ids;
    for (const simFrameRecord &r : m_sim->frames())
        ids.insert(r.client);
    QCOMPARE(ids.size(), 4);
}

void tst_SimProtocol::frameLogRecordsEveryRequest()
{
    QVERIFY(m_client->exchange(sspdAddress, 18, f32(1e-6f)));
    QVERIFY(m_client->exchange(tempAddress, 40, chunk(10, 2)));
    QVERIFY(m_client->exchange(sspdAddress, 255));
    const QVector<simFrameRecord> frames = m_sim->frames();
    QCOMPARE(frames.size(), 3);
    QCOMPARE(m_sim->frameCount(), 3);
    QCOMPARE(frames.at(0).address, sspdAddress);
    QCOMPARE(frames.at(0).command, quint8(18));
    QCOMPARE(frames.at(0).data, f32(1e-6f));
    QCOMPARE(frames.at(1).data, chunk(10, 2));
    QCOMPARE(frames.at(2).command, quint8(255));
    QVERIFY(frames.at(0).msecs <= frames.at(2).msecs);
    QCOMPARE(frames.at(0).client, frames.at(2).client);
    // And what the modules answered.
    const QVector<simFrameRecord> replies = m_sim->replies();
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies.at(0).data, QByteArray());
    QCOMPARE(replies.at(1).command, quint8(40));
    QCOMPARE(replies.at(1).data.size(), 16);

    m_sim->clearLog();
    QCOMPARE(m_sim->frames().size(), 0);
    // Waiting for frames serves the client's event loop meanwhile.
    QVERIFY(m_client->send(tempAddress, 16));
    QVERIFY(m_client->send(tempAddress, 17));
    QVERIFY(m_sim->waitForFrames(2));
    QCOMPARE(m_sim->frames().at(1).command, quint8(17));
    // Counting starts anew after clearLog(); the three earlier frames would have met this target
    // at once. Only two have come since, so the wait must run out after 100 ms.
    QVERIFY(!m_sim->waitForFrames(3, 100));
}

void tst_SimProtocol::manualClockDrivesTheModels()
{
    m_sim->sspd(sspdAddress, [](simSspdModule *m) {
        m->setStatus(0x3C);
        m->setCurrentSetpoint(15e-6);
    });
    auto counts = [this] { return floatAt(read(sspdAddress, 20), 0); };
    QCOMPARE(counts(), 0.0f);
    QTest::qWait(50);
    QCOMPARE(counts(), 0.0f); // wall time does not move a manual clock
    m_sim->advance(1.0);
    const float first = counts();
    QVERIFY(first > 0);
    QCOMPARE(counts(), first);
    m_sim->advance(1.0);
    QVERIFY(counts() != first);
    const double simTime = m_sim->frames().last().simTime;
    // The log stamps each frame with model time: two advances of 1.0 and nothing from the 50 ms of
    // real waiting.
    QCOMPARE(simTime, 2.0);
}

QTEST_GUILESS_MAIN(tst_SimProtocol)
#include "tst_simprotocol.moc"
