/*
 * Tests the temperature module's driver by scripting the module's side of the bus and comparing
 * exact request frames, cell values, signals and table bytes. Single-frame traffic goes through
 * the shared fixture: a reply is fed in, and the cells and emitted signal names are compared with
 * what its code and length allow. The 100-entry temperature table moves in ten chunks of ten, so
 * those tests script an answer per request and then check the order of requests and the driver's
 * cursor. Both paths meet in the table itself, which must stay all zero bytes unless a transfer or
 * the test fills it.
 */
#include "drivers/ckx7tdm0driver.h"
#include "tests/common/driverfixture.h"
#include "tests/common/testsupport.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <set>

namespace {

constexpr quint8 moduleAddress = 12;

using D = cKx7TdM0Driver;
// Every cell of the driver: its name, read code and read reply length.
const QList<DriverCell<D>> cellCases{
    driverCell("deviceData", &D::deviceData, 16, 28),
    driverCell("temperature", &D::temperature, 17, 4),
    driverCell("pressure", &D::pressure, 18, 4),
    driverCell("tempSensorCurrent", &D::tempSensorCurrent, 19, 4),
    driverCell("tempSensorVoltage", &D::tempSensorVoltage, 21, 4),
    driverCell("pressSensorVoltageP", &D::pressSensorVoltageP, 22, 4),
    driverCell("pressSensorVoltageN", &D::pressSensorVoltageN, 23, 4),
    driverCell("commutatorOn", &D::commutatorOn, 24, 1),
    driverCell("eepromConst", &D::eepromConst, 26, 48),
    driverCell("tempSensorCurrentAdcCoeff", &D::tempSensorCurrentAdcCoeff, 28, 8),
    driverCell("tempSensorCurrentDacCoeff", &D::tempSensorCurrentDacCoeff, 30, 8),
    driverCell("tempSensorVoltageCoeff", &D::tempSensorVoltageCoeff, 32, 8),
    driverCell("pressSensorVoltagePCoeff", &D::pressSensorVoltagePCoeff, 34, 8),
    driverCell("pressSensorVoltageNCoeff", &D::pressSensorVoltageNCoeff, 36, 8),
    driverCell("pressSensorCoeff", &D::pressSensorCoeff, 38, 8),
};

// The table as wire bytes, entry by entry.
QByteArray tableBytes(cKx7TdM0Driver &d, int first = 0, int count = 100)
{
    // The driver's table is indexed directly, without a range check, so first + count must stay
    // within 100. An entry is a pair of floats, 8 bytes, which makes the whole table 800 bytes; a
    // count of 0 gives an empty array.
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += wire::bytesOf(d.tempTable()[i]);
    return bytes;
}

// What a module holds as entry i.
QByteArray moduleEntry(int i)
{
    // Each index gives a different pair, so a chunk stored at the wrong place shows up in a
    // comparison. Entry 0 is 0.5 and minus zero, which also differs from the zero bytes of an
    // unfilled table.
    return wire::pair(float(i) + 0.5f, -float(i));
}
// The two bytes in front of a chunk request: its first entry and the entry count.
QByteArray ChunkHeader(int first, int count)
{
    // Both numbers travel as single bytes. The largest first entry used is 90, so nothing is cut
    // off.
    return wire::u8(quint8(first)) + wire::u8(quint8(count));
}

// This is also the whole data part of a chunk reply: ten entries are 80 bytes, with no first entry
// or count in front. A reply therefore does not say where it belongs, and the driver has to place
// it by its own cursor.
QByteArray moduleEntries(int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += moduleEntry(i);
    return bytes;
}

// Six floats fill bytes 0 to 23, the commutator byte is at 24 and three padding bytes complete the
// 28 that code 16 expects. The padding is not zero, so a test can see whether it survives.
const QByteArray dataBytes = wire::f32(4.2f) + wire::f32(950.5f) + wire::f32(1.0e-5f) +
                             wire::f32(1.1f) + wire::f32(0.0125f) + wire::f32(0.01f) + wire::u8(1) +
                             QByteArray("\xaa\xbb\xcc");
// Six coefficient pairs of 8 bytes each, at offsets 0, 8, 16, 24, 32 and 40.
const QByteArray eepromBytes = wire::pattern(48, 6);

} // namespace

// Qt Test calls init() before and cleanup() after every test row, so each row starts the fixture
// anew and must set its own answers and time-out. Tests pair with their rows by name: a slot
// called x takes its rows from x_data.
class tst_TemperatureDriver : public QObject
{
    Q_OBJECT

private slots:
    // The slots with a one-line body run the tests every driver shares.
    void init();
    void cleanup() { m_f.stop(); }

    void cellsReadWithTheirCodes() { m_f.cellsReadWithTheirCodes(); }
    void replyTable_data();
    void replyTable();
    void dataRecordCarriesTheModuleValues();
    void fieldRepliesKeepTheRestOfTheRecord_data();
    void fieldRepliesKeepTheRestOfTheRecord() { m_f.fieldRepliesKeepTheRestOfTheRecord(); }
    // Even a plain forwarder needs its own slot here, because Qt Test finds tests and their row
    // functions only among the private slots of this class.
    void wrongLengthStoresNothing_data() { m_f.wrongLengthStoresNothing_data(); }
    void wrongLengthStoresNothing() { m_f.wrongLengthStoresNothing(); }
    void codesOutsideTheTableAreNotConsumed_data();
    void codesOutsideTheTableAreNotConsumed() { m_f.codesOutsideTheTableAreNotConsumed(28); }
    void commutatorTurnOnSendsOneFrame_data();
    void commutatorTurnOnSendsOneFrame();

    void receiveTempTableReadsTenChunks();
    void sendTempTableWritesTenChunks();
    void transferGivesUpAtTheSixthTimeOut_data();
    void transferGivesUpAtTheSixthTimeOut();
    void chunkReadAnsweredWrongIsAskedAgain_data();
    void chunkReadAnsweredWrongIsAskedAgain();
    void chunkReplyOutsideATransferIsDropped_data();
    void chunkReplyOutsideATransferIsDropped();
    void transferInsideATransferIsRefused();
    void arbitraryFramesStoreOnlyAtTheirLength();

private:
    // The module answers table reads with its entries and table writes with nothing,
    // and stays silent for the requests whose index is in silent.
    void answerTableRequests(const std::set<int> &silent = {});

    // One fixture object serves all tests; start() and stop() bound what a single row sees. The
    // signals are not part of its construction, so init() has to name them after each start.
    DriverFixture<cKx7TdM0Driver> m_f{moduleAddress, cellCases};
};

void tst_TemperatureDriver::init()
{
    // A failed QVERIFY here makes Qt Test skip the test function, so no test runs on a fixture
    // that did not start. The watches come after it because they need the started driver.
    QVERIFY(m_f.start());
    m_f.watch(&cKx7TdM0Driver::dataUpdated, "dataUpdated");
    m_f.watch(&cKx7TdM0Driver::eepromConstUpdated, "eepromConstUpdated");
    m_f.watch(&cKx7TdM0Driver::valueSetted, "valueSetted");
    m_f.watch(&cKx7TdM0Driver::eepromConstSetted, "eepromConstSetted");
}

void tst_TemperatureDriver::answerTableRequests(const std::set<int> &silent)
{
    // The set is captured by value because the answer function is called long after this method
    // has returned. Indexes count all requests from 0, repeated ones included, not chunks.
    m_f.bench->answer([silent](const QByteArray &request, int index) {
        if (silent.count(index))
            return QByteArray();
        // Byte 1 of a request is its code and the data begin at byte 3, so a table request has its
        // first entry at byte 3 and its entry count at byte 4. A write is answered with a frame
        // without data, which is still an answer; only the empty array above means silence.
        const quint8 code = quint8(request.at(1));
        const QByteArray data =
            code == 40 ? moduleEntries(quint8(request.at(3)), quint8(request.at(4))) : QByteArray();
        return ScriptedPeer::frame(moduleAddress, code, data);
    });
}

void tst_TemperatureDriver::replyTable_data()
{
    driverRows::replyColumns();
    // Each field row holds the code, the cell, the byte offset in the record and the bytes that
    // belong there. The floats -1 to -6 occur nowhere in dataBytes, so a field reply cannot be
    // mistaken for what the record brought.
    driverRows::recordReplies(16, "data", "deviceData", dataBytes, "dataUpdated",
                              {{17, "temperature", 0, wire::f32(-1.0f)},
                               {18, "pressure", 4, wire::f32(-2.0f)},
                               {19, "tempSensorCurrent", 8, wire::f32(-3.0f)},
                               {21, "tempSensorVoltage", 12, wire::f32(-4.0f)},
                               {22, "pressSensorVoltageP", 16, wire::f32(-5.0f)},
                               {23, "pressSensorVoltageN", 20, wire::f32(-6.0f)},
                               {24, "commutatorOn", 24, wire::u8(1)}});
    driverRows::recordReplies(26, "eepromConst", "eepromConst", eepromBytes, "eepromConstUpdated",
                              {{28, "tempSensorCurrentAdcCoeff", 0, wire::pair(0.5f, 0.0f)},
                               {30, "tempSensorCurrentDacCoeff", 8, wire::pair(0.5f, 1.0f)},
                               {32, "tempSensorVoltageCoeff", 16, wire::pair(0.5f, 2.0f)},
                               {34, "pressSensorVoltagePCoeff", 24, wire::pair(0.5f, 3.0f)},
                               {36, "pressSensorVoltageNCoeff", 32, wire::pair(0.5f, 4.0f)},
                               {38, "pressSensorCoeff", 40, wire::pair(0.5f, 5.0f)}});

    // Acknowledgements carry data that look like a value: none of it may be stored.
    driverRows::acknowledgements({20, 25}, wire::f32(1.0f), "valueSetted");
    driverRows::acknowledgements({27, 29, 31, 33, 35, 37, 39}, wire::pair(1.0f, 1.0f),
                                 "eepromConstSetted");
    // The 80 bytes are exactly one chunk of entries, the length at which a mix-up of codes 40 and
    // 41 could write into the table. No signal name is given for this acknowledgement.
    driverRows::acknowledgements({41}, wire::pattern(80, 1), QString());
}

void tst_TemperatureDriver::replyTable()
{
    m_f.replyTable();
    // Checked after each row, since the fixture's comparison covers the cells and the table is not
    // one of them.
    QCOMPARE(tableBytes(*m_f.driver), QByteArray(800, '\0'));
}

void tst_TemperatureDriver::dataRecordCarriesTheModuleValues()
{
    KX7TDM0V1_Data_t carried;
    // The signal hands over the whole record, which gives access to the padding; no cell of its
    // own exists for those three bytes.
    connect(m_f.driver.get(), &cKx7TdM0Driver::dataUpdated,
            [&carried](KX7TDM0V1_Data_t data) { carried = data; });
    m_f.exchange(16, dataBytes);
    QCOMPARE(m_f.driver->temperature()->currentValue(), 4.2f);
    QCOMPARE(m_f.driver->pressure()->currentValue(), 950.5f);
    QCOMPARE(double(m_f.driver->tempSensorCurrent()->currentValue()),
             double(1.0e-5f)); // as floats, any tiny value would pass
    QCOMPARE(m_f.driver->tempSensorVoltage()->currentValue(), 1.1f);
    QCOMPARE(m_f.driver->pressSensorVoltageP()->currentValue(), 0.0125f);
    QCOMPARE(m_f.driver->pressSensorVoltageN()->currentValue(), 0.01f);
    QCOMPARE(m_f.driver->commutatorOn()->currentValue(), quint8(1));
    QCOMPARE(carried.pressure, 950.5f);
    QCOMPARE(carried.commutatorOn, quint8(1));
    QCOMPARE(carried.padding, (std::array<quint8, 3>{0xaa, 0xbb, 0xcc}));

    m_f.exchange(26, eepromBytes);
    // Comparing bytes instead of floats checks the position of the pair and does not depend on
    // what the pattern means as numbers. The first and the last pair cover both ends of the
    // 48-byte record.
    QCOMPARE(wire::bytesOf(m_f.driver->tempSensorCurrentAdcCoeff()->currentValue()),
             eepromBytes.mid(0, 8));
    QCOMPARE(wire::bytesOf(m_f.driver->pressSensorCoeff()->currentValue()), eepromBytes.mid(40, 8));
}

void tst_TemperatureDriver::fieldRepliesKeepTheRestOfTheRecord_data()
{
    driverRows::fieldReplyColumns();
    // The record sets the commutator byte to 1 and the field reply then sets it to 0, so the
    // change is visible while bytes 0 to 23 and 25 to 27 must remain.
    driverRows::fieldAfterRecord("24 keeps the other fields and the padding", 16, "deviceData",
                                 dataBytes, {24, "commutatorOn", 24, wire::u8(0)});
    driverRows::fieldAfterRecord("18 replaces only the pressure", 16, "deviceData", dataBytes,
                                 {18, "pressure", 4, wire::f32(1013.25f)});
    driverRows::fieldAfterRecord("34 replaces bytes 24 to 31", 26, "eepromConst", eepromBytes,
                                 {34, "pressSensorVoltagePCoeff", 24, wire::pair(-3.0f, 3.0f)});
}

void tst_TemperatureDriver::codesOutsideTheTableAreNotConsumed_data()
{
    // 42 is the first code after the table transfer's 40 and 41. Acknowledgement codes such as 20
    // or 25 are not listed because the driver does consume those.
    driverRows::codesOutsideTheTable({2, 3, 11, 13, 15, 42, 43, 100, 255});
}

void tst_TemperatureDriver::commutatorTurnOnSendsOneFrame_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("answered");
    QTest::newRow("on, answered") << true << true;
    QTest::newRow("off, answered") << false << true;
    QTest::newRow("on, silent") << true << false;
}

void tst_TemperatureDriver::commutatorTurnOnSendsOneFrame()
{
    QFETCH(bool, on);
    QFETCH(bool, answered);
    // Only the silent row waits this long.
    m_f.driver->setDriverTimeOut(100);
    if (answered)
        m_f.bench->echoWith(wire::u8(on));
    QCOMPARE(m_f.driver->commutatorTurnOn(on), answered);
    QVERIFY(m_f.bench->waitForRequests(1));
    // The exact list also rules out a repeat: without an answer the command fails after its single
    // frame, unlike a table chunk, which is asked for again.
    QCOMPARE(m_f.bench->requests(),
             QList<QByteArray>{ScriptedPeer::frame(moduleAddress, 25, wire::u8(on))});
    QCOMPARE(m_f.emitted.names, answered ? QStringList{"valueSetted"} : QStringList());
    // The acknowledgement carries the switched value, yet no cell may take it over; the commutator
    // cell changes through replies to codes 16 and 24. The cell must not be left marked as out of
    // date either.
    QCOMPARE(m_f.cells(), m_f.fresh);
    QVERIFY(m_f.driver->commutatorOn()->upToDate());
}

void tst_TemperatureDriver::receiveTempTableReadsTenChunks()
{
    // Starting from a blank table proves that the entries found below came from this transfer.
    QCOMPARE(tableBytes(*m_f.driver), QByteArray(800, '\0'));
    answerTableRequests();
    QVERIFY(m_f.driver->receiveTempTable());
    QList<QByteArray> expected;
    for (int first = 0; first < 100; first += 10)
        expected.append(ScriptedPeer::frame(moduleAddress, 40, ChunkHeader(first, 10)));
    QCOMPARE(m_f.bench->requests(), expected);
    QCOMPARE(tableBytes(*m_f.driver), moduleEntries(0, 100));
    // The cursor counts entries, not chunks, and ends one past the last index, 99. The chunk size
    // keeps its value after the transfer.
    QCOMPARE(m_f.driver->getTempTableCursor(), quint8(100));
    QCOMPARE(m_f.driver->getTempTableChunkSize(), quint8(10));
    QCOMPARE(m_f.emitted.names, QStringList());
    QCOMPARE(m_f.cells(), m_f.fresh);
}

void tst_TemperatureDriver::sendTempTableWritesTenChunks()
{
    for (int i = 0; i < 100; ++i)
        m_f.driver->tempTable()[i] = {float(i) * 0.25f, 300.0f - float(i)};
    const QByteArray table = tableBytes(*m_f.driver);
    answerTableRequests();
    QVERIFY(m_f.driver->sendTempTable());
    const QList<QByteArray> requests = m_f.bench->requests();
    QCOMPARE(requests.size(), 10);
    for (int chunk = 0; chunk < 10; ++chunk) {
        // A chunk of ten entries is 80 bytes, so chunk 3 starts at entry 30 and byte 240 of the
        // table.
        const QByteArray data = ChunkHeader(chunk * 10, 10) + table.mid(chunk * 80, 80);
        QCOMPARE(requests.at(chunk).size(), 3 + 82);
        QCOMPARE(requests.at(chunk), ScriptedPeer::frame(moduleAddress, 41, data));
    }
    // The acknowledgements change nothing, and the first pair pins the byte order.
    QCOMPARE(tableBytes(*m_f.driver), table);
    // The data start at byte 3 and two header bytes come first, so byte 5 begins entry 10: 10 *
    // 0.25 = 2.5 and 300 - 10 = 290.
    QCOMPARE(requests.at(1).mid(5, 8), wire::pair(2.5f, 290.0f));
}

void tst_TemperatureDriver::transferGivesUpAtTheSixthTimeOut_data()
{
    QTest::addColumn<bool>("receive");
    QTest::addColumn<QList<int>>("silent");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("firstEntries");
    QTest::addColumn<int>("entriesReceived");

    // The numbers are request indexes. Time-outs add up over the whole transfer and are not reset
    // by an answered chunk: five are made good by asking again, the sixth ends it.
    const QList<int> silentModule{0, 1, 2, 3, 4, 5};
    const QList<int> fiveSpread{1, 3, 5, 7, 9};
    const QList<int> sixthOnLastChunk{1, 3, 5, 7, 9, 14};
    const QList<int> sixAtTheEnd{9, 10, 11, 12, 13, 14};
    // With requests 1, 3, 5, 7 and 9 unanswered, entries 10 to 50 are each asked for twice: ten
    // chunks plus five repeats are 15 requests. The row that also loses request 14 sends the same
    // list, but fails on the first try for entry 90 because five time-outs are already spent.
    const QList<int> spreadFirsts{0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60, 70, 80, 90};
    const QList<int> endFirsts{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 90, 90, 90, 90};
    for (bool receive : {true, false}) {
        const char *direction = receive ? "receive" : "send";
        QTest::addRow("%s: silent module", direction)
            << receive << silentModule << false << QList<int>{0, 0, 0, 0, 0, 0} << 0;
        QTest::addRow("%s: five time-outs spread", direction)
            << receive << fiveSpread << true << spreadFirsts << 100;
        QTest::addRow("%s: the sixth on the last chunk", direction)
            << receive << sixthOnLastChunk << false << spreadFirsts << 90;
        QTest::addRow("%s: six on the last chunk", direction)
            << receive << sixAtTheEnd << false << endFirsts << 90;
    }
}

void tst_TemperatureDriver::transferGivesUpAtTheSixthTimeOut()
{
    QFETCH(bool, receive);
    QFETCH(QList<int>, silent);
    QFETCH(bool, result);
    QFETCH(QList<int>, firstEntries);
    QFETCH(int, entriesReceived);

    // Short, because a silent module costs six full waits, about 600 ms a row.
    m_f.driver->setDriverTimeOut(100);
    answerTableRequests(std::set<int>(silent.cbegin(), silent.cend()));
    QCOMPARE(receive ? m_f.driver->receiveTempTable() : m_f.driver->sendTempTable(), result);
    QList<int> firsts;
    for (const QByteArray &request : m_f.bench->requests()) {
        QCOMPARE(quint8(request.at(1)), quint8(receive ? 40 : 41));
        firsts.append(quint8(request.at(3)));
    }
    QCOMPARE(firsts, firstEntries);
    // Sending must leave the table alone, so there the received part is empty and all 800 bytes
    // are expected to be zero. A receive that fails at entry 90 keeps its 90 entries and leaves
    // the last 80 bytes zero.
    const int received = receive ? entriesReceived : 0;
    QCOMPARE(tableBytes(*m_f.driver, 0, received), moduleEntries(0, received));
    QCOMPARE(tableBytes(*m_f.driver, received, 100 - received),
             QByteArray(800 - 8 * received, '\0'));
}

void tst_TemperatureDriver::chunkReadAnsweredWrongIsAskedAgain_data()
{
    QTest::addColumn<QString>("answer"); // what the module sends for the chunk from entry 30
    QTest::addColumn<int>("times");      // for how many of its requests
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("requests");
    QTest::newRow("nine entries, once") << "nine entries" << 1 << true << 11;
    QTest::newRow("no entries, five times") << "no entries" << 5 << true << 15;
    // Wrong answers use up the same allowance as time-outs: three requests for entries 0, 10 and
    // 20, then six for entry 30, make 9. The 100 is simply more than a transfer can ask for.
    QTest::newRow("nine entries, every time") << "nine entries" << 100 << false << 9;
    // Copies of one reply in one read are that reply; the chunk is stored once.
    QTest::newRow("the chunk twice in one read") << "twice" << 100 << true << 10;
    // A frame looking like the answer before the real one, in one read: neither is
    // taken, and the chunk is asked again.
    QTest::newRow("the chunk before behind a stray one")
        << "after a stray chunk" << 2 << true << 12;
}

void tst_TemperatureDriver::chunkReadAnsweredWrongIsAskedAgain()
{
    QFETCH(QString, answer);
    QFETCH(int, times);
    QFETCH(bool, result);
    QFETCH(int, requests);
    // Frames in one read are the TCP transport's to judge: over TCP, to the scripted peer.
    DriverBench tcp(testSupport::loopback(testSupport::Group::temperatureDriver, 1));
    QVERIFY(tcp.start());
    m_f.driver->setIOInterface(&tcp.transport());
    m_f.driver->setDriverTimeOut(100);
    // The counter is shared through a pointer because a lambda holding an atomic by value could
    // not be copied.
    auto seen = std::make_shared<std::atomic<int>>(0);
    tcp.answer([answer, times, seen](const QByteArray &request, int) {
        const int first = quint8(request.at(3));
        const QByteArray good = ScriptedPeer::frame(moduleAddress, 40, moduleEntries(first, 10));
        // The order matters: the counter only moves for requests of entry 30, so times counts the
        // spoiled answers and not the other chunks.
        if (first != 30 || (*seen)++ >= times)
            return good;
        if (answer == "nine entries")
            return ScriptedPeer::frame(moduleAddress, 40, moduleEntries(first, 9));
        if (answer == "no entries")
            return ScriptedPeer::frame(moduleAddress, 40, QByteArray());
        if (answer == "twice")
            return good + good;
        // The stray frame holds entries 20 to 29 and has the right code and a full chunk's length,
        // so nothing in it alone tells that it is not entries 30 to 39.
        return ScriptedPeer::frame(moduleAddress, 40, moduleEntries(first - 10, 10)) + good;
    });
    QCOMPARE(m_f.driver->receiveTempTable(), result);
    QCOMPARE(tcp.requests().size(), requests);
    QCOMPARE(tableBytes(*m_f.driver, 0, 30), moduleEntries(0, 30));
    // A short answer must not be stored in part: on failure the 70 entries from 30 on, 560 bytes,
    // are still zero.
    if (result)
        QCOMPARE(tableBytes(*m_f.driver), moduleEntries(0, 100));
    else
        QCOMPARE(tableBytes(*m_f.driver, 30, 70), QByteArray(560, '\0'));
}

void tst_TemperatureDriver::chunkReplyOutsideATransferIsDropped_data()
{
    QTest::addColumn<bool>("complete"); // the transfer before it was complete, or failed
    QTest::addColumn<int>("length");
    for (bool complete : {true, false}) {
        const char *before = complete ? "after a transfer" : "after a failed transfer";
        QTest::addRow("%s: a whole chunk", before) << complete << 80;
        QTest::addRow("%s: one entry", before) << complete << 8;
        QTest::addRow("%s: empty", before) << complete << 0;
        // From cursor 0 these 248 bytes would fit in the table but exceed a chunk; from cursor 100
        // even a single entry would land behind it.
        QTest::addRow("%s: 31 entries", before) << complete << 248;
    }
}

void tst_TemperatureDriver::chunkReplyOutsideATransferIsDropped()
{
    QFETCH(bool, complete);
    QFETCH(int, length);
    m_f.driver->setDriverTimeOut(50);
    if (complete)
        answerTableRequests();
    else
        m_f.bench->stayQuiet();
    QCOMPARE(m_f.driver->receiveTempTable(), complete);
    const QByteArray table = tableBytes(*m_f.driver);
    const quint8 cursor = m_f.driver->getTempTableCursor();
    // A complete transfer leaves the cursor behind the last entry, a failed one at its
    // chunk, and the chunk size at 10: the stray reply must land nowhere.
    QCOMPARE(cursor, quint8(complete ? 100 : 0));
    m_f.bench->memoryTransport().push(
        {ScriptedPeer::frame(moduleAddress, 40, QByteArray(length, '\xab'))});
    QTRY_VERIFY(!m_f.driver->entries.isEmpty() && m_f.driver->entries.last().command == 40);
    // Code 40 belongs to this driver, so the frame counts as consumed although its data are
    // dropped, unlike the codes outside the table.
    QVERIFY(m_f.driver->entries.last().consumed);
    QCOMPARE(tableBytes(*m_f.driver), table);
    // The transfer members lie right behind the table: an overrun would show here.
    QCOMPARE(m_f.driver->getTempTableCursor(), cursor);
    QCOMPARE(m_f.driver->getTempTableChunkSize(), quint8(10));
    QCOMPARE(m_f.cells(), m_f.fresh);
}

void tst_TemperatureDriver::transferInsideATransferIsRefused()
{
    // The module answers slowly, so a timer fires inside the first chunk's wait.
    m_f.bench->answer([](const QByteArray &request, int) {
        return ScriptedPeer::frame(moduleAddress, 40,
                                   moduleEntries(quint8(request.at(3)), quint8(request.at(4))));
    });
    // Starts as true so that the test also fails if the timer never fired. The timer can only run
    // while the outer transfer waits in its event loop.
    bool nested = true;
    QTimer::singleShot(0, [&] { nested = m_f.driver->receiveTempTable(); });
    QVERIFY(m_f.driver->receiveTempTable());
    QVERIFY(!nested);
    QCOMPARE(tableBytes(*m_f.driver), moduleEntries(0, 100));
    // Ten requests mean the refused call sent nothing and did not disturb the outer transfer's
    // chunks.
    QCOMPARE(m_f.bench->requests().size(), 10);
}

void tst_TemperatureDriver::arbitraryFramesStoreOnlyAtTheirLength()
{
    m_f.arbitraryFramesStoreOnlyAtTheirLength();
    // No transfer ran, so no chunk reply of any length had a place in the table.
    QCOMPARE(tableBytes(*m_f.driver), QByteArray(800, '\0'));
}

// A QCoreApplication is enough: the tests need an event loop for timers and transports, but no
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_TemperatureDriver)
#include "tst_temperaturedriver.moc"
