/*
 * Tests a driver by exchanging frames with a scripted peer and comparing what the driver stores,
 * emits and sends. Codes 16, 29 and 41 return whole records, and the other read codes return one
 * field of such a record, so a reply to either must leave both views in agreement. Write and
 * switch codes are only acknowledged: they raise a signal but change no stored value. The fixture
 * member holds the driver, the bench and the log of emitted signals, and it has to be started and
 * given its signal watches before a test body runs.
 */
#include "drivers/ckx7sdm0driver.h"
#include "tests/common/driverfixture.h"
#include "tests/common/testsupport.h"

#include <QtTest>

namespace {

constexpr quint8 moduleAddress = 7;

using D = cKx7SdM0Driver;
// Every cell of the driver: its name, read code and read reply length.
const QList<DriverCell<D>> cellCases{
    driverCell("deviceData", &D::deviceData, 16, 16),
    driverCell("current", &D::current, 17, 4),
    driverCell("voltage", &D::voltage, 19, 4),
    driverCell("counts", &D::counts, 20, 4),
    driverCell("deviceStatus", &D::deviceStatus, 21, 1),
    driverCell("deviceParams", &D::deviceParams, 29, 20),
    driverCell("cmpReferenceLevel", &D::cmpReferenceLevel, 31, 4),
    driverCell("timeConst", &D::timeConst, 33, 4),
    driverCell("autoResetThreshold", &D::autoResetThreshold, 35, 4),
    driverCell("autoResetTimeOut", &D::autoResetTimeOut, 37, 4),
    driverCell("autoResetAlarmsCounts", &D::autoResetAlarmsCounts, 39, 4),
    driverCell("eepromConst", &D::eepromConst, 41, 32),
    driverCell("currentAdcCoeff", &D::currentAdcCoeff, 43, 8),
    driverCell("voltageAdcCoeff", &D::voltageAdcCoeff, 45, 8),
    driverCell("currentDacCoeff", &D::currentDacCoeff, 47, 8),
    driverCell("cmpReferenceCoeff", &D::cmpReferenceCoeff, 49, 8),
};

// The module's records as test data: every field distinct, the padding non-zero.
const QByteArray dataBytes = wire::f32(1.5e-5f) + wire::f32(0.012f) + wire::f32(250.0f) +
                             wire::u8(0x16) + QByteArray("\xaa\xbb\xcc");
// Five four-byte values make the 20 bytes that code 29 needs. The same bytes serve as a reply to
// be read and as the expected payload of a record write, so both directions are held to one
// layout.
const QByteArray paramsBytes =
    wire::f32(0.125f) + wire::f32(0.5f) + wire::f32(0.2f) + wire::f32(3.0f) + wire::i32(7);
// The numbers run from 1 to 8 in wire order, so a swapped or shifted pair shows at once. The third
// pair, for example, fills bytes 16 to 23 and must read as 5 and 6.
const QByteArray eepromBytes = wire::pair(1.0f, 2.0f) + wire::pair(3.0f, 4.0f) +
                               wire::pair(5.0f, 6.0f) + wire::pair(7.0f, 8.0f);

} // namespace

// A slot ending in _data fills the table for the slot of the same name, and Qt Test calls init and
// cleanup around each row. Rows therefore must not rely on what an earlier row left in the driver.
class tst_SspdDriver : public QObject
{
    Q_OBJECT

private slots:
    // The slots with a one-line body run the tests every driver shares.
    void init();
    void cleanup() { m_f.stop(); }

    void cellsReadWithTheirCodes() { m_f.cellsReadWithTheirCodes(); }
    void replyTable_data();
    void replyTable() { m_f.replyTable(); }
    void dataRecordCarriesTheModuleValues();
    void fieldRepliesKeepTheRestOfTheRecord_data();
    void fieldRepliesKeepTheRestOfTheRecord() { m_f.fieldRepliesKeepTheRestOfTheRecord(); }
    void wrongLengthStoresNothing_data() { m_f.wrongLengthStoresNothing_data(); }
    void wrongLengthStoresNothing() { m_f.wrongLengthStoresNothing(); }
    void codesOutsideTheTableAreNotConsumed_data();
    void codesOutsideTheTableAreNotConsumed() { m_f.codesOutsideTheTableAreNotConsumed(16); }
    void recordWritesSendTheWholeLayout();
    void switchCommandsSendOneByteAndDoNotWait_data();
    void switchCommandsSendOneByteAndDoNotWait();
    void switchReplyCountsOncePerSending_data();
    void switchReplyCountsOncePerSending();
    void arbitraryFramesStoreOnlyAtTheirLength() { m_f.arbitraryFramesStoreOnlyAtTheirLength(); }

private:
    // One fixture serves all the slots, so its state is shared between them. The cell table given
    // here is what the shared tests work from, which means a new driver cell has to be added to
    // that table to be covered.
    DriverFixture<cKx7SdM0Driver> m_f{moduleAddress, cellCases};
};

// The fixture is started first because the watches refer to signals of its driver. The text given
// with each signal is the name that later appears in the emitted list, so it must match the
// strings the tests compare. The switchSetted signal is not watched here; the one test that needs
// it connects to it directly.
void tst_SspdDriver::init()
{
    QVERIFY(m_f.start());
    m_f.watch(&cKx7SdM0Driver::dataUpdated, "dataUpdated");
    m_f.watch(&cKx7SdM0Driver::paramsUpdated, "paramsUpdated");
    m_f.watch(&cKx7SdM0Driver::eepromConstUpdated, "eepromConstUpdated");
    m_f.watch(&cKx7SdM0Driver::valueSetted, "valueSetted");
    m_f.watch(&cKx7SdM0Driver::paramsSetted, "paramsSetted");
    m_f.watch(&cKx7SdM0Driver::eepromConstSetted, "eepromConstSetted");
}

void tst_SspdDriver::replyTable_data()
{
    driverRows::replyColumns();
    // Each inner row gives a code, a cell, the byte offset inside the record and the new bytes.
    // The status byte sits at offset 12 after three floats, and the three padding bytes behind it
    // bring the record to 16.
    driverRows::recordReplies(16, "data", "deviceData", dataBytes, "dataUpdated",
                              {{17, "current", 0, wire::f32(2e-6f)},
                               {19, "voltage", 4, wire::f32(-0.5f)},
                               {20, "counts", 8, wire::f32(1234.0f)},
                               {21, "deviceStatus", 12, wire::u8(0x40)}});
    driverRows::recordReplies(29, "params", "deviceParams", paramsBytes, "paramsUpdated",
                              {{31, "cmpReferenceLevel", 0, wire::f32(0.25f)},
                               {33, "timeConst", 4, wire::f32(0.001f)},
                               {35, "autoResetThreshold", 8, wire::f32(0.3f)},
                               {37, "autoResetTimeOut", 12, wire::f32(10.0f)},
                               {39, "autoResetAlarmsCounts", 16, wire::i32(7)}});
    // All four pairs start with -1.5, so the second number, 0 to 3, is what tells them apart.
    // Offsets go up by 8 because a pair is two four-byte floats, and the last one ends at 24 + 8 =
    // 32.
    driverRows::recordReplies(41, "eepromConst", "eepromConst", eepromBytes, "eepromConstUpdated",
                              {{43, "currentAdcCoeff", 0, wire::pair(-1.5f, 0.0f)},
                               {45, "voltageAdcCoeff", 8, wire::pair(-1.5f, 1.0f)},
                               {47, "currentDacCoeff", 16, wire::pair(-1.5f, 2.0f)},
                               {49, "cmpReferenceCoeff", 24, wire::pair(-1.5f, 3.0f)}});

    // Acknowledgements carry data that look like a value: none of it may be stored.
    driverRows::acknowledgements({18, 22, 23, 24, 25, 26, 27, 28}, wire::f32(1.0f), "valueSetted");
    // Each code in this list and the next is one above a read code, such as 30 after 29 or 42
    // after 41. The group a code belongs to decides which signal announces the acknowledgement.
    driverRows::acknowledgements({30, 32, 34, 36, 38, 40}, wire::f32(1.0f), "paramsSetted");
    driverRows::acknowledgements({42, 44, 46, 48, 50}, wire::f32(1.0f), "eepromConstSetted");
}

void tst_SspdDriver::dataRecordCarriesTheModuleValues()
{
    // Filled by the signal handler, so the connection has to be made before the exchange. It shows
    // that the signal carries the decoded record and not just the news that one arrived.
    KX7SDM0V1_Data_t carried;
    connect(m_f.driver.get(), &cKx7SdM0Driver::dataUpdated,
            [&carried](KX7SDM0V1_Data_t data) { carried = data; });
    m_f.exchange(16, dataBytes);
    QCOMPARE(double(m_f.driver->current()->currentValue()),
             double(1.5e-5f)); // as floats, it would pass for any tiny value
    QCOMPARE(m_f.driver->voltage()->currentValue(), 0.012f);
    QCOMPARE(m_f.driver->counts()->currentValue(), 250.0f);
    QCOMPARE(m_f.driver->deviceStatus()->currentValue(), quint8(0x16));
    // 0x16 is 0001 0110 in binary, and each of the three masks below must hit one of its set bits.
    // This ties the named status bits to their positions on the wire.
    const quint8 status = m_f.driver->deviceData()->currentValue().status;
    QVERIFY(status & cKx7SdM0Driver::statusMask(cKx7SdM0Driver::shortEnableBit));
    QVERIFY(status & cKx7SdM0Driver::statusMask(cKx7SdM0Driver::ampEnableBit));
    QVERIFY(status & cKx7SdM0Driver::statusMask(cKx7SdM0Driver::cmpLatchEnableBit));
    QCOMPARE(double(carried.current), double(1.5e-5f));
    QCOMPARE(carried.counts, 250.0f);
    QCOMPARE(carried.status, quint8(0x16));

    m_f.exchange(29, paramsBytes);
    QCOMPARE(m_f.driver->autoResetAlarmsCounts()->currentValue(), 7);
    QCOMPARE(m_f.driver->deviceParams()->currentValue().autoResetAlarmsCounts, 7);
    QCOMPARE(m_f.driver->timeConst()->currentValue(), 0.5f);

    // The first pair and the very last float are checked, so a decoder that loses its place along
    // the 32 bytes fails at the end even if it starts correctly.
    m_f.exchange(41, eepromBytes);
    QCOMPARE(m_f.driver->currentAdcCoeff()->currentValue().first, 1.0f);
    QCOMPARE(m_f.driver->currentAdcCoeff()->currentValue().second, 2.0f);
    QCOMPARE(m_f.driver->cmpReferenceCoeff()->currentValue().second, 8.0f);
}

void tst_SspdDriver::fieldRepliesKeepTheRestOfTheRecord_data()
{
    driverRows::fieldReplyColumns();
    // Only byte 12 may change, from 0x16 to 0x40. Bytes 0 to 11 and the padding aa bb cc must
    // survive, so the field has to be patched into the stored record without rebuilding it.
    driverRows::fieldAfterRecord("21 keeps the other fields and the padding", 16, "deviceData",
                                 dataBytes, {21, "deviceStatus", 12, wire::u8(0x40)});
    driverRows::fieldAfterRecord("20 replaces only the counts", 16, "deviceData", dataBytes,
                                 {20, "counts", 8, wire::f32(99.0f)});
    // The count goes from 7 to -1 in bytes 16 to 19. A negative number also shows that the field
    // is handled as signed.
    driverRows::fieldAfterRecord("39 replaces only the alarm count", 29, "deviceParams",
                                 paramsBytes, {39, "autoResetAlarmsCounts", 16, wire::i32(-1)});
    // Bytes 8 to 15 change from the pair 3, 4 to 0.5, 0.25, while the pairs on both sides stay as
    // they were.
    driverRows::fieldAfterRecord("45 replaces only the second pair", 41, "eepromConst", eepromBytes,
                                 {45, "voltageAdcCoeff", 8, wire::pair(0.5f, 0.25f)});
}

void tst_SspdDriver::codesOutsideTheTableAreNotConsumed_data()
{
    // The reply and acknowledgement tables together use every code from 16 to 50, so 15 and 51 are
    // the nearest ones outside. A code added to the driver must be taken out of this list.
    driverRows::codesOutsideTheTable({2, 3, 11, 13, 14, 15, 51, 52, 100, 255});
}

void tst_SspdDriver::recordWritesSendTheWholeLayout()
{
    // The bench answers with no data, which is enough for a write to count as acknowledged.
    m_f.bench->echoWith(QByteArray());
    KX7SDM0V1_Param_t params;
    params.cmpReferenceLevel = 0.125f;
    params.timeConst = 0.5f;
    params.autoResetThreshold = 0.2f;
    params.autoResetTimeOut = 3.0f;
    params.autoResetAlarmsCounts = 7;
    QVERIFY(m_f.driver->deviceParams()->writeValueSync(params, 5));
    KX7SDM0V1_EEPROM_Const_t eeprom;
    eeprom.currentAdcCoeff = {1.0f, 2.0f};
    eeprom.voltageAdcCoeff = {3.0f, 4.0f};
    eeprom.currentDacCoeff = {5.0f, 6.0f};
    eeprom.cmpReferenceCoeff = {7.0f, 8.0f};
    QVERIFY(m_f.driver->eepromConst()->writeValueSync(eeprom, 5));
    QVERIFY(m_f.driver->deviceStatus()->writeValueSync(0x81, 5));
    QVERIFY(m_f.driver->current()->writeValueSync(2e-5f, 5));
    // The requests must appear in the order of the calls, each with its own write code: 30 and 42
    // for the records, 22 for the status and 18 for the current.
    QCOMPARE(m_f.bench->requests(),
             (QList<QByteArray>{ScriptedPeer::frame(moduleAddress, 30, paramsBytes),
                                ScriptedPeer::frame(moduleAddress, 42, eepromBytes),
                                ScriptedPeer::frame(moduleAddress, 22, "\x81"),
                                ScriptedPeer::frame(moduleAddress, 18, wire::f32(2e-5f))}));
    QCOMPARE(m_f.emitted.names,
             (QStringList{"paramsSetted", "eepromConstSetted", "valueSetted", "valueSetted"}));
    // An acknowledged write leaves the cells as they were at the start; stored values change only
    // through read replies.
    QCOMPARE(m_f.cells(), m_f.fresh);
}

void tst_SspdDriver::switchCommandsSendOneByteAndDoNotWait_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("code");
    // Codes 23 to 28 take one row each, with on and off mixed so that both payload bytes, 1 and 0,
    // are sent.
    QTest::newRow("short on") << QByteArray("setShortEnable") << true << 23;
    QTest::newRow("amplifier off") << QByteArray("setAmpEnable") << false << 24;
    QTest::newRow("RF key on") << QByteArray("setRfKeyEnable") << true << 25;
    QTest::newRow("comparator latch off") << QByteArray("setCmpLatchEnable") << false << 26;
    QTest::newRow("counter off") << QByteArray("setCounterEnable") << false << 27;
    QTest::newRow("auto-reset on") << QByteArray("setAutoResetEnable") << true << 28;
}

void tst_SspdDriver::switchCommandsSendOneByteAndDoNotWait()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, on);
    QFETCH(int, code);
    // The reply repeats the byte that was sent, so the last check also proves that data in an
    // acknowledgement is not stored.
    m_f.bench->echoWith(wire::u8(on));
    // Through the meta-object: the switches are slots.
    QVERIFY(QMetaObject::invokeMethod(m_f.driver.get(), slot.constData(), Qt::DirectConnection,
                                      Q_ARG(bool, on)));
    // Returned without running the event loop: the answer cannot have been handled yet.
    QVERIFY(m_f.driver->entries.isEmpty());
    // A request has to be there before at(0) is used, because that call needs a valid index.
    QVERIFY(m_f.bench->waitForRequests(1));
    QCOMPARE(m_f.bench->requests().at(0),
             ScriptedPeer::frame(moduleAddress, quint8(code), wire::u8(on)));
    // Retries while running the event loop, since the acknowledgement is handled only after
    // control returns to it.
    QTRY_COMPARE(m_f.emitted.names, QStringList{"valueSetted"});
    QCOMPARE(m_f.cells(), m_f.fresh);
}

// Nobody waits for a switch's reply, so it may be read after the driver's wait, or
// behind a later request: it acknowledges the switch all the same, once. A reply with
// no switch sent, or for a switch sent to another module, acknowledges nothing.
void tst_SspdDriver::switchReplyCountsOncePerSending_data()
{
    QTest::addColumn<QString>("before"); // what happens between the sending and the reply
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("acknowledged");
    QTest::newRow("in the wait") << "" << 1 << 1;
    QTest::newRow("after the wait") << "wait" << 1 << 1;
    QTest::newRow("behind a read") << "read" << 1 << 1;
    QTest::newRow("twice") << "read" << 2 << 1;
    QTest::newRow("sent again, each answered") << "again" << 2 << 2;
    QTest::newRow("none sent") << "none" << 1 << 0;
    QTest::newRow("another module") << "elsewhere" << 1 << 0;
}

void tst_SspdDriver::switchReplyCountsOncePerSending()
{
    QFETCH(QString, before);
    QFETCH(int, replies);
    QFETCH(int, acknowledged);
    // With the bench silent, the only replies are those the lambda below delivers, so their number
    // and timing are fixed by the row.
    m_f.bench->stayQuiet();
    QVector<cKx7SdM0Driver::StatusBit> setted;
    QObject::connect(m_f.driver.get(), &cKx7SdM0Driver::switchSetted,
                     [&setted](cKx7SdM0Driver::StatusBit bit) { setted.append(bit); });
    auto reply = [this] { m_f.bench->memoryTransport().deliver(moduleAddress, 23, QByteArray()); };
    // The switch goes to address 8, then the driver returns to 7 and sends a read. The reply to
    // code 23 comes from 7, where no switch is outstanding, so it must not be credited to the one
    // sent to 8.
    if (before == QLatin1String("elsewhere")) {
        m_f.driver->setDevAddress(moduleAddress + 1);
        m_f.driver->setShortEnable(true);
        m_f.driver->setDevAddress(moduleAddress);
        m_f.driver->deviceData()->requestValue();
    } else if (before != QLatin1String("none")) {
        m_f.driver->setShortEnable(true);
    }
    if (before == QLatin1String("wait")) {
        QVERIFY(!m_f.driver->waitingAnswer());
    } else if (before == QLatin1String("read")) {
        m_f.driver->deviceData()->requestValue();
    } else if (before == QLatin1String("again")) {
        // This reply settles the first sending before the second is made. The loop below then adds
        // two more, so three replies meet two sendings and the last one must count for nothing.
        reply();
        m_f.driver->setShortEnable(false);
    }
    for (int i = 0; i < replies; ++i)
        reply();
    // The expected list repeats the short bit once per acknowledgement and is empty for 0, so this
    // checks which switch was reported as well as how often.
    QCOMPARE(setted,
             QVector<cKx7SdM0Driver::StatusBit>(acknowledged, cKx7SdM0Driver::shortEnableBit));
}

QTEST_GUILESS_MAIN(tst_SspdDriver)
#include "tst_sspddriver.moc"
