#include "drivers/ckx7tdm0driver.h"
#include "tests/common/driverbench.h"
#include "tests/common/testsupport.h"

#include <QtTest>

#include <set>

using Cells = QMap<QString, QByteArray>;

namespace {

constexpr quint8 kAddress = 12;

Cells cellBytes(const cKx7TdM0Driver &d)
{
    return CellBytes()
        .add("deviceData", d.deviceData())
        .add("temperature", d.temperature())
        .add("pressure", d.pressure())
        .add("tempSensorCurrent", d.tempSensorCurrent())
        .add("tempSensorVoltage", d.tempSensorVoltage())
        .add("pressSensorVoltageP", d.pressSensorVoltageP())
        .add("pressSensorVoltageN", d.pressSensorVoltageN())
        .add("commutatorOn", d.commutatorOn())
        .add("eepromConst", d.eepromConst())
        .add("tempSensorCurrentAdcCoeff", d.tempSensorCurrentAdcCoeff())
        .add("tempSensorCurrentDacCoeff", d.tempSensorCurrentDacCoeff())
        .add("tempSensorVoltageCoeff", d.tempSensorVoltageCoeff())
        .add("pressSensorVoltagePCoeff", d.pressSensorVoltagePCoeff())
        .add("pressSensorVoltageNCoeff", d.pressSensorVoltageNCoeff())
        .add("pressSensorCoeff", d.pressSensorCoeff())
        .values;
}

Cells applied(Cells cells, const Cells &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        Q_ASSERT(cells.contains(it.key()));
        cells.insert(it.key(), it.value());
    }
    return cells;
}

// The table as wire bytes, entry by entry.
QByteArray tableBytes(cKx7TdM0Driver &d, int first = 0, int count = 100)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += wire::bytesOf(d.tempTable()[i]);
    return bytes;
}

// What a module holds as entry i.
QByteArray moduleEntry(int i)
{
    return wire::pair(float(i) + 0.5f, -float(i));
}
// The two bytes in front of a chunk request: its first entry and the entry count.
QByteArray chunkHeader(int first, int count)
{
    return wire::u8(quint8(first)) + wire::u8(quint8(count));
}

QByteArray moduleEntries(int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += moduleEntry(i);
    return bytes;
}

const QByteArray kData = wire::f32(4.2f) + wire::f32(950.5f) + wire::f32(1.0e-5f) +
                         wire::f32(1.1f) + wire::f32(0.0125f) + wire::f32(0.01f) + wire::u8(1) +
                         QByteArray("\xaa\xbb\xcc");
const QByteArray kEeprom = wire::pattern(48, 6);

const char *const kFloatCells[] = {"temperature",         "pressure",
                                   "tempSensorCurrent",   "tempSensorVoltage",
                                   "pressSensorVoltageP", "pressSensorVoltageN"};
const int kFloatCodes[] = {17, 18, 19, 21, 22, 23};
const char *const kPairCells[] = {"tempSensorCurrentAdcCoeff", "tempSensorCurrentDacCoeff",
                                  "tempSensorVoltageCoeff",    "pressSensorVoltagePCoeff",
                                  "pressSensorVoltageNCoeff",  "pressSensorCoeff"};

const QList<QPair<int, int>> kReadLengths{{16, 28}, {17, 4}, {18, 4}, {19, 4},  {21, 4},
                                          {22, 4},  {23, 4}, {24, 1}, {26, 48}, {28, 8},
                                          {30, 8},  {32, 8}, {34, 8}, {36, 8},  {38, 8}};

} // namespace

class tst_TemperatureDriver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cellsReadWithTheirCodes();
    void replyTable_data();
    void replyTable();
    void dataRecordCarriesTheModuleValues();
    void fieldRepliesKeepTheRestOfTheRecord_data();
    void fieldRepliesKeepTheRestOfTheRecord();
    void wrongLengthStoresNothing_data();
    void wrongLengthStoresNothing();
    void codesOutsideTheTableAreNotConsumed_data();
    void codesOutsideTheTableAreNotConsumed();
    void commutatorTurnOnSendsOneFrame_data();
    void commutatorTurnOnSendsOneFrame();

    void receiveTempTableReadsTenChunks();
    void sendTempTableWritesTenChunks();
    void transferGivesUpAtTheSixthTimeOut_data();
    void transferGivesUpAtTheSixthTimeOut();
    void shortChunkReplyIsSkipped();
    void chunkReplyOutsideATransferIsDropped_data();
    void chunkReplyOutsideATransferIsDropped();
    void arbitraryFramesStoreOnlyAtTheirLength();

private:
    void exchange(int code, const QByteArray &replyData);
    // The module answers table reads with its entries and table writes with nothing,
    // and stays silent for the requests whose index is in silent.
    void answerTableRequests(const std::set<int> &silent = {});

    std::unique_ptr<DriverBench> m_bench;
    std::unique_ptr<HandlerLog<cKx7TdM0Driver>> m_driver;
    SignalLog m_signals;
    Cells m_fresh;
};

void tst_TemperatureDriver::init()
{
    m_bench = std::make_unique<DriverBench>(testSupport::loopback(13, 1));
    QVERIFY(m_bench->start());
    m_driver = std::make_unique<HandlerLog<cKx7TdM0Driver>>();
    m_driver->setDevAddress(kAddress);
    m_driver->setIOInterface(&m_bench->transport());
    m_signals.clear();
    cKx7TdM0Driver *d = m_driver.get();
    m_signals.watch(d, &cKx7TdM0Driver::dataUpdated, "dataUpdated");
    m_signals.watch(d, &cKx7TdM0Driver::eepromConstUpdated, "eepromConstUpdated");
    m_signals.watch(d, &cKx7TdM0Driver::valueSetted, "valueSetted");
    m_signals.watch(d, &cKx7TdM0Driver::eepromConstSetted, "eepromConstSetted");
    m_signals.watch(d, &AbstractDriver::eepromConstWrited, "eepromConstWrited");
    m_fresh = cellBytes(*m_driver);
}

void tst_TemperatureDriver::cleanup()
{
    m_driver.reset();
    m_bench.reset();
}

void tst_TemperatureDriver::exchange(int code, const QByteArray &replyData)
{
    m_bench->echoWith(replyData);
    m_driver->sendMsg(quint8(code), 0, nullptr);
    QVERIFY(m_driver->waitingAnswer());
    QVERIFY(!m_driver->entries.isEmpty());
    QCOMPARE(m_driver->entries.last().command, quint8(code));
}

void tst_TemperatureDriver::answerTableRequests(const std::set<int> &silent)
{
    m_bench->answer([silent](const QByteArray &request, int index) {
        if (silent.count(index))
            return QByteArray();
        const quint8 code = quint8(request.at(1));
        const QByteArray data =
            code == 40 ? moduleEntries(quint8(request.at(3)), quint8(request.at(4))) : QByteArray();
        return ScriptedPeer::frame(kAddress, code, data);
    });
}

void tst_TemperatureDriver::cellsReadWithTheirCodes()
{
    const cKx7TdM0Driver &d = *m_driver;
    const QList<QPair<cuDeviceParamBase *, int>> cells{{d.deviceData(), 16},
                                                       {d.temperature(), 17},
                                                       {d.pressure(), 18},
                                                       {d.tempSensorCurrent(), 19},
                                                       {d.tempSensorVoltage(), 21},
                                                       {d.pressSensorVoltageP(), 22},
                                                       {d.pressSensorVoltageN(), 23},
                                                       {d.commutatorOn(), 24},
                                                       {d.eepromConst(), 26},
                                                       {d.tempSensorCurrentAdcCoeff(), 28},
                                                       {d.tempSensorCurrentDacCoeff(), 30},
                                                       {d.tempSensorVoltageCoeff(), 32},
                                                       {d.pressSensorVoltagePCoeff(), 34},
                                                       {d.pressSensorVoltageNCoeff(), 36},
                                                       {d.pressSensorCoeff(), 38}};
    m_bench->echoWith(QByteArray());
    QList<QByteArray> expected;
    for (const auto &cell : cells) {
        QVERIFY(cell.first->readValueSync(1));
        expected.append(ScriptedPeer::frame(kAddress, quint8(cell.second), QByteArray()));
    }
    QCOMPARE(m_bench->requests(), expected);
}

void tst_TemperatureDriver::replyTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Cells>("changes");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("payload");

    Cells all{{"deviceData", kData}, {"commutatorOn", kData.mid(24, 1)}};
    for (int i = 0; i < 6; ++i)
        all.insert(kFloatCells[i], kData.mid(4 * i, 4));
    QTest::newRow("16 data") << 16 << kData << all << "dataUpdated" << kData;
    for (int i = 0; i < 6; ++i) {
        const QByteArray value = wire::f32(-1.0f - float(i));
        const QByteArray record = wire::placed(28, 4 * i, value);
        QTest::addRow("%d %s", kFloatCodes[i], kFloatCells[i])
            << kFloatCodes[i] << value << Cells{{"deviceData", record}, {kFloatCells[i], value}}
            << "dataUpdated" << record;
    }
    QTest::newRow("24 commutatorOn")
        << 24 << wire::u8(1)
        << Cells{{"deviceData", wire::placed(28, 24, wire::u8(1))}, {"commutatorOn", wire::u8(1)}}
        << "dataUpdated" << wire::placed(28, 24, wire::u8(1));

    all = Cells{{"eepromConst", kEeprom}};
    for (int i = 0; i < 6; ++i)
        all.insert(kPairCells[i], kEeprom.mid(8 * i, 8));
    QTest::newRow("26 eepromConst") << 26 << kEeprom << all << "eepromConstUpdated" << kEeprom;
    for (int i = 0; i < 6; ++i) {
        const QByteArray value = wire::pair(0.5f, float(i));
        const QByteArray record = wire::placed(48, 8 * i, value);
        QTest::addRow("%d %s", 28 + 2 * i, kPairCells[i])
            << 28 + 2 * i << value << Cells{{"eepromConst", record}, {kPairCells[i], value}}
            << "eepromConstUpdated" << record;
    }

    // Acknowledgements carry data that look like a value: none of it may be stored.
    for (int code : {20, 25})
        QTest::addRow("%d acknowledged", code)
            << code << wire::f32(1.0f) << Cells() << "valueSetted" << QByteArray();
    for (int code = 27; code <= 39; code += 2)
        QTest::addRow("%d acknowledged", code)
            << code << wire::pair(1.0f, 1.0f) << Cells() << "eepromConstSetted" << QByteArray();
    QTest::newRow("41 acknowledged")
        << 41 << wire::pattern(80, 1) << Cells() << QString() << QByteArray();
}

void tst_TemperatureDriver::replyTable()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(Cells, changes);
    QFETCH(QString, signal);
    QFETCH(QByteArray, payload);

    exchange(code, data);
    QVERIFY(m_driver->entries.last().consumed);
    QCOMPARE(cellBytes(*m_driver), applied(m_fresh, changes));
    QCOMPARE(m_signals.names, signal.isEmpty() ? QStringList() : QStringList{signal});
    QCOMPARE(m_signals.payloads,
             signal.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{payload});
    QCOMPARE(tableBytes(*m_driver), QByteArray(800, '\0'));
}

void tst_TemperatureDriver::dataRecordCarriesTheModuleValues()
{
    KX7TDM0V1_Data_t carried;
    connect(m_driver.get(), &cKx7TdM0Driver::dataUpdated,
            [&carried](KX7TDM0V1_Data_t data) { carried = data; });
    exchange(16, kData);
    QCOMPARE(m_driver->temperature()->currentValue(), 4.2f);
    QCOMPARE(m_driver->pressure()->currentValue(), 950.5f);
    QCOMPARE(m_driver->tempSensorCurrent()->currentValue(), 1.0e-5f);
    QCOMPARE(m_driver->tempSensorVoltage()->currentValue(), 1.1f);
    QCOMPARE(m_driver->pressSensorVoltageP()->currentValue(), 0.0125f);
    QCOMPARE(m_driver->pressSensorVoltageN()->currentValue(), 0.01f);
    QCOMPARE(m_driver->commutatorOn()->currentValue(), quint8(1));
    QCOMPARE(carried.pressure, 950.5f);
    QCOMPARE(carried.commutatorOn, quint8(1));
    QCOMPARE(carried.padding, (std::array<quint8, 3>{0xaa, 0xbb, 0xcc}));

    exchange(26, kEeprom);
    QCOMPARE(wire::bytesOf(m_driver->tempSensorCurrentAdcCoeff()->currentValue()),
             kEeprom.mid(0, 8));
    QCOMPARE(wire::bytesOf(m_driver->pressSensorCoeff()->currentValue()), kEeprom.mid(40, 8));
}

void tst_TemperatureDriver::fieldRepliesKeepTheRestOfTheRecord_data()
{
    QTest::addColumn<int>("primeCode");
    QTest::addColumn<QByteArray>("primeData");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Cells>("changes");
    QTest::addColumn<QString>("record");

    QByteArray data = kData;
    data[24] = '\0';
    QTest::newRow("24 keeps the other fields and the padding")
        << 16 << kData << 24 << wire::u8(0)
        << Cells{{"deviceData", data}, {"commutatorOn", wire::u8(0)}} << "deviceData";
    data = kData;
    data.replace(4, 4, wire::f32(1013.25f));
    QTest::newRow("18 replaces only the pressure")
        << 16 << kData << 18 << wire::f32(1013.25f)
        << Cells{{"deviceData", data}, {"pressure", wire::f32(1013.25f)}} << "deviceData";
    QByteArray eeprom = kEeprom;
    eeprom.replace(24, 8, wire::pair(-3.0f, 3.0f));
    QTest::newRow("34 replaces bytes 24 to 31")
        << 26 << kEeprom << 34 << wire::pair(-3.0f, 3.0f)
        << Cells{{"eepromConst", eeprom}, {"pressSensorVoltagePCoeff", wire::pair(-3.0f, 3.0f)}}
        << "eepromConst";
}

void tst_TemperatureDriver::fieldRepliesKeepTheRestOfTheRecord()
{
    QFETCH(int, primeCode);
    QFETCH(QByteArray, primeData);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(Cells, changes);
    QFETCH(QString, record);

    exchange(primeCode, primeData);
    const Cells primed = cellBytes(*m_driver);
    m_signals.clear();
    exchange(code, data);
    const Cells expected = applied(primed, changes);
    QCOMPARE(cellBytes(*m_driver), expected);
    QCOMPARE(m_signals.payloads, QList<QByteArray>{expected.value(record)});
}

void tst_TemperatureDriver::wrongLengthStoresNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("length");
    for (const auto &read : kReadLengths) {
        std::set<int> lengths{0, read.second - 1, read.second + 1, 255};
        lengths.erase(read.second);
        for (int length : lengths)
            QTest::addRow("%d with %d bytes", read.first, length) << read.first << length;
    }
}

void tst_TemperatureDriver::wrongLengthStoresNothing()
{
    QFETCH(int, code);
    QFETCH(int, length);
    exchange(code, wire::pattern(length, code));
    QVERIFY(m_driver->entries.last().consumed);
    QCOMPARE(cellBytes(*m_driver), m_fresh);
    QCOMPARE(m_signals.names, QStringList());
}

void tst_TemperatureDriver::codesOutsideTheTableAreNotConsumed_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("signalNames");
    for (int code : {2, 3, 11, 13, 15, 42, 43, 100, 255})
        QTest::addRow("%d", code) << code << QStringList();
    QTest::newRow("12 is the base's") << 12 << QStringList{"eepromConstWrited"};
}

void tst_TemperatureDriver::codesOutsideTheTableAreNotConsumed()
{
    QFETCH(int, code);
    QFETCH(QStringList, signalNames);
    exchange(code, wire::pattern(28, code));
    QVERIFY(!m_driver->entries.last().consumed);
    QCOMPARE(cellBytes(*m_driver), m_fresh);
    QCOMPARE(m_signals.names, signalNames);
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
    m_driver->setDriverTimeOut(100);
    if (answered)
        m_bench->echoWith(wire::u8(on));
    QCOMPARE(m_driver->commutatorTurnOn(on), answered);
    QVERIFY(m_bench->waitForRequests(1));
    QCOMPARE(m_bench->requests(),
             QList<QByteArray>{ScriptedPeer::frame(kAddress, 25, wire::u8(on))});
    QCOMPARE(m_signals.names, answered ? QStringList{"valueSetted"} : QStringList());
    QCOMPARE(cellBytes(*m_driver), m_fresh);
    QVERIFY(m_driver->commutatorOn()->upToDate());
}

void tst_TemperatureDriver::receiveTempTableReadsTenChunks()
{
    QCOMPARE(tableBytes(*m_driver), QByteArray(800, '\0'));
    answerTableRequests();
    QVERIFY(m_driver->receiveTempTable());
    QList<QByteArray> expected;
    for (int first = 0; first < 100; first += 10)
        expected.append(ScriptedPeer::frame(kAddress, 40, chunkHeader(first, 10)));
    QCOMPARE(m_bench->requests(), expected);
    QCOMPARE(tableBytes(*m_driver), moduleEntries(0, 100));
    QCOMPARE(m_driver->getTempTableCursor(), quint8(100));
    QCOMPARE(m_driver->getTempTableChunkSize(), quint8(10));
    QCOMPARE(m_signals.names, QStringList());
    QCOMPARE(cellBytes(*m_driver), m_fresh);
}

void tst_TemperatureDriver::sendTempTableWritesTenChunks()
{
    for (int i = 0; i < 100; ++i)
        m_driver->tempTable()[i] = {float(i) * 0.25f, 300.0f - float(i)};
    const QByteArray table = tableBytes(*m_driver);
    answerTableRequests();
    QVERIFY(m_driver->sendTempTable());
    const QList<QByteArray> requests = m_bench->requests();
    QCOMPARE(requests.size(), 10);
    for (int chunk = 0; chunk < 10; ++chunk) {
        const QByteArray data = chunkHeader(chunk * 10, 10) + table.mid(chunk * 80, 80);
        QCOMPARE(requests.at(chunk).size(), 3 + 82);
        QCOMPARE(requests.at(chunk), ScriptedPeer::frame(kAddress, 41, data));
    }
    // The acknowledgements change nothing, and the first pair pins the byte order.
    QCOMPARE(tableBytes(*m_driver), table);
    QCOMPARE(requests.at(1).mid(5, 8), wire::pair(2.5f, 290.0f));
}

void tst_TemperatureDriver::transferGivesUpAtTheSixthTimeOut_data()
{
    QTest::addColumn<bool>("receive");
    QTest::addColumn<QList<int>>("silent");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QList<int>>("firstEntries");
    QTest::addColumn<int>("entriesReceived");

    const QList<int> silentModule{0, 1, 2, 3, 4, 5};
    const QList<int> fiveSpread{1, 3, 5, 7, 9};
    const QList<int> sixthOnLastChunk{1, 3, 5, 7, 9, 14};
    const QList<int> sixAtTheEnd{9, 10, 11, 12, 13, 14};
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

    m_driver->setDriverTimeOut(100);
    answerTableRequests(std::set<int>(silent.cbegin(), silent.cend()));
    QCOMPARE(receive ? m_driver->receiveTempTable() : m_driver->sendTempTable(), result);
    QList<int> firsts;
    for (const QByteArray &request : m_bench->requests()) {
        QCOMPARE(quint8(request.at(1)), quint8(receive ? 40 : 41));
        firsts.append(quint8(request.at(3)));
    }
    QCOMPARE(firsts, firstEntries);
    const int received = receive ? entriesReceived : 0;
    QCOMPARE(tableBytes(*m_driver, 0, received), moduleEntries(0, received));
    QCOMPARE(tableBytes(*m_driver, received, 100 - received), QByteArray(800 - 8 * received, '\0'));
}

void tst_TemperatureDriver::shortChunkReplyIsSkipped()
{
    // The module answers the chunk from entry 30 with nine entries instead of ten.
    m_bench->answer([](const QByteArray &request, int) {
        const int first = quint8(request.at(3));
        return ScriptedPeer::frame(kAddress, 40, moduleEntries(first, first == 30 ? 9 : 10));
    });
    QVERIFY(m_driver->receiveTempTable());
    QCOMPARE(m_bench->requests().size(), 10);
    QCOMPARE(tableBytes(*m_driver, 0, 30), moduleEntries(0, 30));
    QCOMPARE(tableBytes(*m_driver, 30, 10), QByteArray(80, '\0'));
    QCOMPARE(tableBytes(*m_driver, 40, 60), moduleEntries(40, 60));
}

void tst_TemperatureDriver::chunkReplyOutsideATransferIsDropped_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("a whole chunk") << 80;
    QTest::newRow("one entry") << 8;
    QTest::newRow("empty") << 0;
    QTest::newRow("31 entries") << 248;
}

void tst_TemperatureDriver::chunkReplyOutsideATransferIsDropped()
{
    QFETCH(int, length);
    answerTableRequests();
    QVERIFY(m_driver->receiveTempTable());
    // A complete transfer leaves the cursor behind the last entry and the chunk size
    // at 10: a late chunk reply of 80 bytes would otherwise be stored at 100 to 109.
    QCOMPARE(m_driver->getTempTableCursor(), quint8(100));
    m_bench->answerAlways(ScriptedPeer::frame(kAddress, 40, QByteArray(length, '\xab')));
    m_driver->sendMsg(16, 0, nullptr);
    QVERIFY(m_driver->waitingAnswer());
    QVERIFY(m_driver->entries.last().consumed);
    QCOMPARE(tableBytes(*m_driver), moduleEntries(0, 100));
    // The transfer members lie right behind the table: an overrun would show here.
    QCOMPARE(m_driver->getTempTableCursor(), quint8(100));
    QCOMPARE(m_driver->getTempTableChunkSize(), quint8(10));
    QCOMPARE(cellBytes(*m_driver), m_fresh);
}

void tst_TemperatureDriver::arbitraryFramesStoreOnlyAtTheirLength()
{
    QMap<int, int> expected;
    for (const auto &read : kReadLengths)
        expected.insert(read.first, read.second);
    m_bench->deliverEveryFrame(kAddress, [&expected](int code, int length) {
        return expected.value(code, -1) == length || (code >= 5 && code <= 10);
    });
    QCOMPARE(cellBytes(*m_driver), m_fresh);
    // No transfer ran, so no chunk reply of any length had a place in the table.
    QCOMPARE(tableBytes(*m_driver), QByteArray(800, '\0'));
    for (const QString &name : m_signals.names)
        QVERIFY2(name.endsWith("Setted") || name == "eepromConstWrited", qPrintable(name));
}

QTEST_GUILESS_MAIN(tst_TemperatureDriver)
#include "tst_temperaturedriver.moc"
