/*
 * Checks three views of each exchange against one another: what the driver holds, which frames
 * crossed the connection and what the module itself holds. init() builds a fresh simulator with
 * known values, then one transport shared by both drivers, and cleanup() takes them down again for
 * each data row. The data rows name driver values as text; find() turns a name into a Cell, whose
 * functions work on wire bytes, so one test body serves values of different types. The module's
 * side is read through simThread, past the driver, so a mistake in the driver cannot confirm
 * itself.
 */
#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7sdm0settings.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/driverbench.h"
#include "tests/common/testsupport.h"
#include "tests/sim/replylayout.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// The panel's real drivers against the simulated unit, over loopback TCP: every read
// fills its cell with what the module sent, every write reaches the module.

namespace {

// init() configures no modules, so the simulator's default set must have an SSPD module at 3 and a
// temperature module at 12. The fault specs further down spell the same two numbers out as text.
constexpr quint8 sspdAddress = 3;
constexpr quint8 tempAddress = 12;
constexpr testSupport::Group loopbackGroup = testSupport::Group::simDrivers;

// One cell of a driver, whatever its value type.
struct Cell
{
    // Not owned: it comes from a driver of the test object, so a Cell must not be used after
    // cleanup().
    cuDeviceParamBase *param = nullptr;
    std::function<QByteArray()> value;                  // as wire bytes
    // The int is the number of attempts.
    std::function<bool(const QByteArray &, int)> write; // null for read-only cells
};

// The value function captures the pointer and reads the cell when called, so the same Cell shows
// the value before and after a transfer.
template <typename T> Cell cell(cuDeviceParam<T> *param)
{
    return {param, [param] { return wire::bytesOf(param->currentValue()); }, nullptr};
}

// Chosen over the overload above for writable cells because it matches their pointer type exactly,
// while the other needs a conversion to the base class.
template <typename T> Cell cell(cuWritableDeviceParam<T> *param)
{
    // The cast selects the read-only overload; without it this function would call itself without
    // end.
    Cell c = cell(static_cast<cuDeviceParam<T> *>(param));
    c.write = [param](const QByteArray &bytes, int attempts) {
        // decode() gets a pointer and no length, so the bytes must hold the complete wire form of
        // T.
        const T value = cuValueCodec<T>::decode(reinterpret_cast<const quint8 *>(bytes.data()));
        return param->writeValueSync(value, attempts);
    };
    return c;
}

// The keys are the names used by the data rows; a row can test only a cell that is entered here.
QMap<QString, Cell> cellsOf(cKx7SdM0Driver &d)
{
    return {{"deviceData", cell(d.deviceData())},
            {"current", cell(d.current())},
            {"voltage", cell(d.voltage())},
            {"counts", cell(d.counts())},
            {"deviceStatus", cell(d.deviceStatus())},
            {"deviceParams", cell(d.deviceParams())},
            {"cmpReferenceLevel", cell(d.cmpReferenceLevel())},
            {"timeConst", cell(d.timeConst())},
            {"autoResetThreshold", cell(d.autoResetThreshold())},
            {"autoResetTimeOut", cell(d.autoResetTimeOut())},
            {"autoResetAlarmsCounts", cell(d.autoResetAlarmsCounts())},
            {"eepromConst", cell(d.eepromConst())},
            {"currentAdcCoeff", cell(d.currentAdcCoeff())},
            {"voltageAdcCoeff", cell(d.voltageAdcCoeff())},
            {"currentDacCoeff", cell(d.currentDacCoeff())},
            {"cmpReferenceCoeff", cell(d.cmpReferenceCoeff())}};
}

// Whether an entry can be written follows from the type its accessor returns, through the choice
// of cell(). The write rows name only tempSensorCurrent, commutatorOn, eepromConst and the
// coefficient pairs.
QMap<QString, Cell> cellsOf(cKx7TdM0Driver &d)
{
    return {{"deviceData", cell(d.deviceData())},
            {"temperature", cell(d.temperature())},
            {"pressure", cell(d.pressure())},
            {"tempSensorCurrent", cell(d.tempSensorCurrent())},
            {"tempSensorVoltage", cell(d.tempSensorVoltage())},
            {"pressSensorVoltageP", cell(d.pressSensorVoltageP())},
            {"pressSensorVoltageN", cell(d.pressSensorVoltageN())},
            {"commutatorOn", cell(d.commutatorOn())},
            {"eepromConst", cell(d.eepromConst())},
            {"tempSensorCurrentAdcCoeff", cell(d.tempSensorCurrentAdcCoeff())},
            {"tempSensorCurrentDacCoeff", cell(d.tempSensorCurrentDacCoeff())},
            {"tempSensorVoltageCoeff", cell(d.tempSensorVoltageCoeff())},
            {"pressSensorVoltagePCoeff", cell(d.pressSensorVoltagePCoeff())},
            {"pressSensorVoltageNCoeff", cell(d.pressSensorVoltageNCoeff())},
            {"pressSensorCoeff", cell(d.pressSensorCoeff())}};
}

// Four bytes per value, in the order given: eight floats make the 32 bytes of the SSPD module's
// constants, twelve the 48 bytes of the temperature module's. A record with an integer in it needs
// that part appended separately.
QByteArray floatBytes(std::initializer_list<float> values)
{
    QByteArray bytes;
    for (float v : values)
        bytes += wire::f32(v);
    return bytes;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each data row, so
// faults, logs and stored values never carry over from one row to the next.
class tst_SimDrivers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyReadFillsItsCell_data();
    void everyReadFillsItsCell();
    void everyWriteReachesTheModule_data();
    void everyWriteReachesTheModule();
    void switchSlotsSetTheirBits_data();
    void switchSlotsSetTheirBits();
    void commutatorTurnOnSwitchesTheSensors();
    void temperatureTableTransfers();
    void selfDescriptionAndCommonCommands_data();
    void selfDescriptionAndCommonCommands();
    void faultsLeaveOnlyTheModulesValues_data();
    void faultsLeaveOnlyTheModulesValues();
    void settingsRangesAreTheModules_data();
    void settingsRangesAreTheModules();

private:
    Cell find(const QString &kind, const QString &name);
    AbstractDriver *driver(const QString &kind);

    // One address is enough, since the simulator of one row is gone before that of the next
    // starts.
    const QHostAddress m_address = testSupport::loopback(loopbackGroup, 1);
    // Declared before what depends on it: members are destroyed in reverse order, so the drivers
    // and the transport would go before the simulator even without cleanup().
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<cuTcpSocketIOInterface> m_transport;
    std::unique_ptr<cKx7SdM0Driver> m_sspd;
    std::unique_ptr<cKx7TdM0Driver> m_temp;
};

void tst_SimDrivers::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_SimDrivers::init()
{
    simConfig config;
    config.listenAddress = m_address;
    // The fixed seed and the manual clock make runs repeatable; simulated time is moved by the
    // advance() call below.
    config.seed = 31;
    config.clockMode = simClock::Mode::manual;
    m_sim = std::make_unique<simThread>(config);
    QVERIFY(m_sim->start());
    // Values that differ from every cell's zero, so a cell that is not filled shows.
    m_sim->sspd(sspdAddress, [](simSspdModule *m) {
        // 0x3C is 0011 1100: bits 2 to 5 on, short (bit 1) and auto-reset (bit 6) off. The
        // expected values of the switch rows are worked out from it.
        m->setStatus(0x3C);
        // The fault test compares with this same 12.5 uA as the module's value; change both
        // together.
        m->setCurrentSetpoint(12.5e-6);
        m->setParams({0.3f, 0.5f, 0.05f, 1.5f, 7});
    });
    // Goes to the module directly and not through a driver, so the drivers' cells stay at zero
    // until a test reads them. Code 42 writes all four coefficient pairs at once.
    m_sim->request(sspdAddress, 42,
                   floatBytes({1.5f, -0.5f, 2.0f, 0.25f, 0.9f, 1e-3f, 3.0f, -7.0f}));
    // With the commutator off, the temperature and pressure readings stay low, as
    // commutatorTurnOnSwitchesTheSensors() expects.
    m_sim->temperature(tempAddress, [](simTemperatureModule *m) { m->setCommutatorOn(true); });
    m_sim->request(tempAddress, 27, floatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    m_sim->advance(1.0); // a complete counter gate

    m_transport = std::make_unique<cuTcpSocketIOInterface>();
    m_transport->setAddress(m_address);
    // The configuration above sets no port, so this has to be the simulator's default.
    m_transport->setPort(9876);
    m_sspd = std::make_unique<cKx7SdM0Driver>();
    m_sspd->setDevAddress(sspdAddress);
    m_sspd->setIOInterface(m_transport.get());
    m_temp = std::make_unique<cKx7TdM0Driver>();
    m_temp->setDevAddress(tempAddress);
    m_temp->setIOInterface(m_transport.get());
    // Stays last: tests count frames and replies from here, and several expect exactly one.
    m_sim->clearLog();
}

void tst_SimDrivers::cleanup()
{
    // The drivers were given a plain pointer to the transport, so they go first; the transport
    // then closes before the unit it is connected to. After an init() that stopped early some
    // pointers are still null, and reset() accepts that.
    m_sspd.reset();
    m_temp.reset();
    m_transport.reset();
    m_sim.reset();
}

// A kind other than "sspd" means the temperature driver. The name must be in the map: in a build
// without assertions an unknown one yields an empty Cell with a null param.
Cell tst_SimDrivers::find(const QString &kind, const QString &name)
{
    const QMap<QString, Cell> cells = kind == "sspd" ? cellsOf(*m_sspd) : cellsOf(*m_temp);
    Q_ASSERT(cells.contains(name));
    return cells.value(name);
}

// The conditional needs one common type for its two unrelated pointers; casting the first lets the
// second convert to it.
AbstractDriver *tst_SimDrivers::driver(const QString &kind)
{
    return kind == "sspd" ? static_cast<AbstractDriver *>(m_sspd.get()) : m_temp.get();
}

void tst_SimDrivers::everyReadFillsItsCell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("parts"); // single cells inside a record: "name@offset"
    // The row name is kind and name together, as "sspd current", because both drivers have a
    // deviceData and an eepromConst.
    auto row = [](const char *kind, const char *name, const QStringList &parts = {}) {
        QTest::addRow("%s %s", kind, name) << QString(kind) << QString(name) << parts;
    };
    // The number is a byte offset in the reply: "counts@8" means that the counts cell must equal
    // the bytes from 8 on, for as many bytes as that cell has.
    row("sspd", "deviceData", {"current@0", "voltage@4", "counts@8", "deviceStatus@12"});
    // The same cells are also read alone, each with its own code.
    for (const char *name : {"current", "voltage", "counts", "deviceStatus"})
        row("sspd", name);
    // Four floats at 0 to 12 and a 32-bit integer at 16 make the 20 bytes of the record.
    row("sspd", "deviceParams",
        {"cmpReferenceLevel@0", "timeConst@4", "autoResetThreshold@8", "autoResetTimeOut@12",
         "autoResetAlarmsCounts@16"});
    for (const char *name : {"cmpReferenceLevel", "timeConst", "autoResetThreshold",
                             "autoResetTimeOut", "autoResetAlarmsCounts"})
        row("sspd", name);
    // Each coefficient cell is a pair of floats, hence steps of 8.
    row("sspd", "eepromConst",
        {"currentAdcCoeff@0", "voltageAdcCoeff@8", "currentDacCoeff@16", "cmpReferenceCoeff@24"});
    for (const char *name :
         {"currentAdcCoeff", "voltageAdcCoeff", "currentDacCoeff", "cmpReferenceCoeff"})
        row("sspd", name);

    // The commutator state is one byte after six floats, so only byte 24 is compared, though the
    // reply is 28 bytes long.
    row("temp", "deviceData",
        {"temperature@0", "pressure@4", "tempSensorCurrent@8", "tempSensorVoltage@12",
         "pressSensorVoltageP@16", "pressSensorVoltageN@20", "commutatorOn@24"});
    for (const char *name : {"temperature", "pressure", "tempSensorCurrent", "tempSensorVoltage",
                             "pressSensorVoltageP", "pressSensorVoltageN", "commutatorOn"})
        row("temp", name);
    row("temp", "eepromConst",
        {"tempSensorCurrentAdcCoeff@0", "tempSensorCurrentDacCoeff@8", "tempSensorVoltageCoeff@16",
         "pressSensorVoltagePCoeff@24", "pressSensorVoltageNCoeff@32", "pressSensorCoeff@40"});
    for (const char *name :
         {"tempSensorCurrentAdcCoeff", "tempSensorCurrentDacCoeff", "tempSensorVoltageCoeff",
          "pressSensorVoltagePCoeff", "pressSensorVoltageNCoeff", "pressSensorCoeff"})
        row("temp", name);
}

void tst_SimDrivers::everyReadFillsItsCell()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QStringList, parts);
    const Cell target = find(kind, name);
    // A single attempt, so that a repeated request cannot cover up a lost or refused answer.
    QVERIFY(target.param->readValueSync(1));

    const QVector<simFrameRecord> replies = m_sim->replies();
    QCOMPARE(replies.size(), 1);
    const simFrameRecord &reply = replies.first();
    QCOMPARE(reply.address, kind == "sspd" ? sspdAddress : tempAddress);
    QCOMPARE(reply.command, target.param->command());
    // An all-zero reply would equal a cell that was never filled, and the comparison below would
    // prove nothing.
    QVERIFY(reply.data != QByteArray(reply.data.size(), '\0'));
    QCOMPARE(target.value(), reply.data);
    // A record keeps its single cells in step.
    for (const QString &part : parts) {
        // "voltage@4" gives the name voltage and the offset 4, so its four bytes are compared with
        // bytes 4 to 7. No request was sent for this cell itself: the read of the record has to
        // fill it.
        const Cell single = find(kind, part.section('@', 0, 0));
        const QByteArray bytes = single.value();
        QCOMPARE(bytes, reply.data.mid(part.section('@', 1).toInt(), bytes.size()));
    }
}

void tst_SimDrivers::everyWriteReachesTheModule_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("stored"); // as the module keeps it; empty: the value
    auto row = [](const char *kind, const char *name, const QByteArray &value,
                  const QByteArray &stored = QByteArray()) {
        QTest::addRow("%s %s", kind, name) << QString(kind) << QString(name) << value << stored;
    };
    row("sspd", "current", wire::f32(17.25e-6f));
    // Expects a current of -3 mA to be held as -100 uA. The words after the first blank only make
    // the row name distinct; the test cuts them off to find the cell.
    row("sspd", "current beyond the source", wire::f32(-3e-3f), wire::f32(-100e-6f));
    // 0xC5 is 1100 0101. It must come back unchanged, with bits 0 and 7, which none of the switch
    // slots set.
    row("sspd", "deviceStatus", wire::u8(0xC5));
    row("sspd", "deviceParams", floatBytes({-0.125f, 2.5f, 0.75f, 0.25f}) + wire::i32(123));
    row("sspd", "cmpReferenceLevel", wire::f32(0.35f));
    row("sspd", "timeConst", wire::f32(0.2f));
    row("sspd", "autoResetThreshold", wire::f32(0.015f));
    row("sspd", "autoResetTimeOut", wire::f32(2.0f));
    // A negative count shows that the sign survives both ways.
    row("sspd", "autoResetAlarmsCounts", wire::i32(-1));
    // The values all differ, so swapped or shifted coefficients would show.
    row("sspd", "eepromConst", floatBytes({8, 7, 6, 5, 4, 3, 2, 1}));
    row("sspd", "currentAdcCoeff", wire::pair(1.01f, -2e-8f));
    row("sspd", "voltageAdcCoeff", wire::pair(0.99f, 3e-5f));
    row("sspd", "currentDacCoeff", wire::pair(1.02f, 1e-9f));
    row("sspd", "cmpReferenceCoeff", wire::pair(0.5f, 0.001f));
    row("temp", "tempSensorCurrent", wire::f32(20e-6f));
    // init() switched the commutator on, so only a 0 makes a visible change.
    row("temp", "commutatorOn", wire::u8(0));
    row("temp", "eepromConst", floatBytes({12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    row("temp", "tempSensorCurrentAdcCoeff", wire::pair(1.1f, 0.1f));
    row("temp", "tempSensorCurrentDacCoeff", wire::pair(1.2f, 0.2f));
    row("temp", "tempSensorVoltageCoeff", wire::pair(1.3f, 0.3f));
    row("temp", "pressSensorVoltagePCoeff", wire::pair(1.4f, 0.4f));
    row("temp", "pressSensorVoltageNCoeff", wire::pair(1.5f, 0.5f));
    row("temp", "pressSensorCoeff", wire::pair(1.6f, 0.6f));
}

void tst_SimDrivers::everyWriteReachesTheModule()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, stored);
    // An empty column stands for a value that the module keeps just as it was sent.
    if (stored.isEmpty())
        stored = value;
    const Cell target = find(kind, name.section(' ', 0, 0));
    const quint8 address = kind == "sspd" ? sspdAddress : tempAddress;
    // A value's write code follows its read code: the current is read with 17 and written with 18,
    // the temperature module's constants with 26 and 27.
    const quint8 writeCode = quint8(target.param->command() + 1);

    QVERIFY(target.write(value, 1));
    const QVector<simFrameRecord> frames = m_sim->frames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).address, address);
    QCOMPARE(frames.at(0).command, writeCode);
    QCOMPARE(frames.at(0).data, value);
    QCOMPARE(m_sim->replies().at(0).data, QByteArray());       // acknowledged
    // The empty reply shows only that the frame arrived; a zero byte in answer to code 4 shows
    // that the value was accepted. A clamped value counts as accepted too, since the row beyond
    // the source's range passes here.
    QCOMPARE(m_sim->request(address, 4), QByteArray(1, '\0')); // and taken

    // The module holds it, and the driver reads it back.
    QCOMPARE(m_sim->request(address, target.param->command()), stored);
    // For the clamped row this read must bring -100 uA into the cell in place of the -3 mA that
    // was sent.
    QVERIFY(target.param->readValueSync(1));
    QCOMPARE(target.value(), stored);
}

void tst_SimDrivers::switchSlotsSetTheirBits_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("on");
    QTest::addColumn<quint8>("status"); // from 0x3C: short off, read-out on
    // Each row moves its bit away from the starting state, so a command without effect would be
    // noticed: 0x3C with bit 1 set is 0x3E, and with bit 2 cleared 0x38.
    QTest::newRow("short on") << 1 << true << quint8(0x3E);
    QTest::newRow("amplifier off") << 2 << false << quint8(0x38);
    QTest::newRow("RF key off") << 3 << false << quint8(0x34);
    QTest::newRow("comparator latch off") << 4 << false << quint8(0x2C);
    QTest::newRow("counter off") << 5 << false << quint8(0x1C);
    QTest::newRow("auto-reset on") << 6 << true << quint8(0x7C);
}

void tst_SimDrivers::switchSlotsSetTheirBits()
{
    QFETCH(int, bit);
    QFETCH(bool, on);
    QFETCH(quint8, status);
    QSignalSpy setted(m_sspd.get(), &cKx7SdM0Driver::valueSetted);
    // Ordered by bit number, beginning with bit 1, since the test picks entry bit - 1.
    const std::function<void(bool)> switches[] = {[this](bool v) { m_sspd->setShortEnable(v); },
                                                  [this](bool v) { m_sspd->setAmpEnable(v); },
                                                  [this](bool v) { m_sspd->setRfKeyEnable(v); },
                                                  [this](bool v) { m_sspd->setCmpLatchEnable(v); },
                                                  [this](bool v) { m_sspd->setCounterEnable(v); },
                                                  [this](bool v) { m_sspd->setAutoResetEnable(v); }};
    switches[bit - 1](on);
    // The wrappers return nothing, so success is taken from the driver afterwards.
    QVERIFY(m_sspd->waitingAnswer());
    QCOMPARE(setted.count(), 1);
    const simFrameRecord frame = m_sim->frames().last();
    // The switches have consecutive codes, from 23 for the short (bit 1) to 28 for auto-reset (bit
    // 6).
    QCOMPARE(frame.command, quint8(22 + bit));
    QCOMPARE(frame.data, QByteArray(1, char(on ? 1 : 0)));
    // Looks at the module itself first; the read below then checks that the driver's own status
    // cell follows.
    QCOMPARE(m_sim->sspd(sspdAddress, [](simSspdModule *m) { return m->status(); }), status);
    QVERIFY(m_sspd->deviceStatus()->readValueSync(1));
    QCOMPARE(m_sspd->deviceStatus()->currentValue(), status);
}

void tst_SimDrivers::commutatorTurnOnSwitchesTheSensors()
{
    // The module starts switched on, so each of the three steps is a real change, and both
    // directions are covered.
    for (bool on : {false, true, false}) {
        QVERIFY(m_temp->commutatorTurnOn(on));
        QCOMPARE(m_sim->temperature(tempAddress,
                                    [](simTemperatureModule *m) { return m->commutatorOn(); }),
                 on);
        QVERIFY(m_temp->deviceData()->readValueSync(1));
        const KX7TDM0V1_Data_t data = m_temp->deviceData()->currentValue();
        QCOMPARE(data.commutatorOn, quint8(on ? 1 : 0));
        // The limits only separate a live reading from a dead one: above 2 and 50 with the
        // commutator on, not above them with it off.
        QCOMPARE(data.temperature > 2.0f, on);
        QCOMPARE(data.pressure > 50.0f, on);
    }
}

void tst_SimDrivers::temperatureTableTransfers()
{
    QVERIFY(m_temp->receiveTempTable());
    QVector<simFrameRecord> frames = m_sim->frames();
    // 100 entries in chunks of 10 take exactly ten requests; more would mean that a chunk was
    // asked for twice.
    QCOMPARE(frames.size(), 10);
    for (int chunk = 0; chunk < 10; ++chunk) {
        QCOMPARE(frames.at(chunk).command, quint8(40));
        // The request holds the first index and the count: chunk 3 sends the bytes 30 and 10.
        QCOMPARE(frames.at(chunk).data, QByteArray(1, char(chunk * 10)) + char(10));
    }
    // Fetches one entry from the module without a frame, so the log holds the driver's traffic
    // alone.
    auto moduleEntry = [this](int i) {
        return m_sim->temperature(tempAddress,
                                  [i](simTemperatureModule *m) { return m->tableEntry(i); });
    };
    for (int i = 0; i < 100; ++i) {
        const auto entry = moduleEntry(i);
        QCOMPARE(m_temp->tempTable()[i].first, entry[0]);
        QCOMPARE(m_temp->tempTable()[i].second, entry[1]);
    }

    // Both halves differ from entry to entry: entry 42 is (42.5, -42), so a chunk stored in the
    // wrong place or a swapped pair would show.
    for (int i = 0; i < 100; ++i)
        m_temp->tempTable()[i] = {float(i) + 0.5f, float(-i)};
    // Drops the ten read requests, so that the count below covers the write alone.
    m_sim->clearLog();
    QVERIFY(m_temp->sendTempTable());
    frames = m_sim->frames();
    QCOMPARE(frames.size(), 10);
    for (const simFrameRecord &frame : frames) {
        QCOMPARE(frame.command, quint8(41));
        // The first index, the count and ten pairs of 8 bytes: 2 + 80 = 82.
        QCOMPARE(frame.data.size(), 82);
    }
    for (int i = 0; i < 100; ++i) {
        const auto entry = moduleEntry(i);
        QCOMPARE(entry[0], float(i) + 0.5f);
        QCOMPARE(entry[1], float(-i));
    }
}

void tst_SimDrivers::selfDescriptionAndCommonCommands_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    QTest::newRow("SSPD module") << "sspd"
                                 << "KX7SD";
    QTest::newRow("temperature module") << "temp"
                                        << "KX7TD";
}

void tst_SimDrivers::selfDescriptionAndCommonCommands()
{
    QFETCH(QString, kind);
    QFETCH(QString, type);
    AbstractDriver *d = driver(kind);
    const quint8 address = kind == "sspd" ? sspdAddress : tempAddress;
    QVERIFY(d->getDeviceInfo());
    QCOMPARE(d->getDeviceType()->currentValue(), type);
    QCOMPARE(d->getModificationVersion()->currentValue(), QStringLiteral("M0V1"));
    // The versions need only be present; their text is not fixed here.
    QVERIFY(!d->getHardwareVersion()->currentValue().isEmpty());
    QVERIFY(!d->getFirmwareVersion()->currentValue().isEmpty());
    // Taken from the module object, so the expected text is whatever this simulator was given.
    const QString description = m_sim->call(
        [address](simControlUnit *unit) { return unit->module(address)->description(); });
    QCOMPARE(d->getDeviceDescription()->currentValue(), description);
    QCOMPARE(wire::bytesOf(d->getUDID()->currentValue()), m_sim->request(address, 5));

    QSignalSpy written(d, &AbstractDriver::eepromConstWrited);
    // One call for each of the common commands. The reboot stands last, so the EEPROM count
    // checked at the end must still be there after it.
    const std::function<void()> commands[] = {[d] { d->init(); },         [d] { d->goToPark(); },
                                              [d] { d->listeningOff(); }, [d] { d->getStatus(); },
                                              [d] { d->getLastError(); }, [d] { d->writeEeprom(); },
                                              [d] { d->rebootDevice(); }};
    for (const auto &command : commands) {
        command();
        // Each command is answered before the next is sent, so a failure belongs to the command
        // just given.
        QVERIFY(d->waitingAnswer());
    }
    // Of all these commands only writeEeprom() may raise the signal and the module's write count,
    // and each just once.
    QCOMPARE(written.count(), 1);
    QCOMPARE(m_sim->call(
                 [address](simControlUnit *unit) { return unit->module(address)->eepromWrites(); }),
             1);
}

void tst_SimDrivers::faultsLeaveOnlyTheModulesValues_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("operation"); // read, write, table read, table write
    QTest::addColumn<QString>("result");    // true, false, or either where timing decides
    QTest::addColumn<QString>("stored");    // after a read: module, unchanged or either

    // One case becomes four rows, one for each operation. With 5 attempts of 500 ms a cell
    // transfer gives up after 2500 ms: a reply delayed by 700 ms arrives 200 ms into the second
    // wait and still counts, one delayed by 2700 ms comes after the last.
    struct Case
    {
        // Fault specs separated by a semicolon. The same fault is set on both modules, because the
        // cell operations go to address 3 and the table operations to address 12.
        const char *fault;
        const char *read; // result, stored
        const char *readStored;
        const char *write;
        const char *tableRead;
        const char *tableWrite;
    };
    // With the default 500 ms time-out and 5 attempts (6 misses end a transfer). Late
    // replies go with the connection they came late on, so none is ever taken for the
    // answer to a later request; the attempts of one exchange are the same request, and a
    // reply to any of them answers it. A reply that comes twice in one read is taken once if
    // both copies are the same; a stray frame that looks like the answer and comes with
    // it in one read makes the attempt fail, and a transfer meets one on every chunk.
    const Case cases[] = {
        {"3:silent,count=2;12:silent,count=2", "true", "module", "true", "true", "true"},
        {"3:silent;12:silent", "false", "unchanged", "false", "false", "false"},
        {"3:delay,ms=520;12:delay,ms=520", "either", "either", "either", "either", "either"},
        // Each reply answers during the next attempt's wait; the unit, answering every
        // attempt in turn, falls behind a transfer.
        {"3:delay,ms=700;12:delay,ms=700", "true", "module", "true", "either", "either"},
        {"3:delay,ms=2700;12:delay,ms=2700", "false", "unchanged", "false", "false", "false"},
        {"3:delay,ms=600,count=3;12:delay,ms=600,count=3", "true", "module", "true", "true",
         "true"},
        {"3:delay,ms=700,count=2;12:delay,ms=700,count=2", "true", "module", "true", "true",
         "true"},
        {"3:delay,ms=420,max-ms=620;12:delay,ms=420,max-ms=620", "either", "either", "either",
         "either", "either"},
        {"3:duplicate;12:duplicate", "true", "module", "true", "true", "true"},
        {"3:duplicate,pause=100;12:duplicate,pause=100", "true", "module", "true", "either",
         "true"},
        {"3:unsolicited;12:unsolicited", "true", "module", "true", "either", "true"},
        {"3:unsolicited,command=3;12:unsolicited,command=3", "true", "module", "true", "true",
         "true"},
        // A reply of the wrong length answers, so a cell read ends with nothing stored; a
        // chunk read answered so is asked again.
        {"3:wrong-length,count=2;12:wrong-length,count=2", "true", "unchanged", "true", "true",
         "true"},
        {"3:wrong-length,p=0.2;12:wrong-length,p=0.2", "true", "either", "true", "either", "true"},
        {"3:garbage,count=1;12:garbage,count=1", "true", "module", "true", "true", "true"},
    };
    for (const Case &c : cases) {
        // "3:silent,count=2;12:silent,count=2" becomes "silent,count=2". mid(2) drops the address
        // and its colon, so the first spec must have an address of one digit.
        const QString name = QString::fromLatin1(c.fault).section(';', 0, 0).mid(2);
        QTest::addRow("%s: read", qPrintable(name)) << c.fault << "read" << c.read << c.readStored;
        // Only the cell read has a "stored" column; the other operations are checked against the
        // module's own contents.
        QTest::addRow("%s: write", qPrintable(name)) << c.fault << "write" << c.write << "";
        QTest::addRow("%s: table read", qPrintable(name))
            << c.fault << "table read" << c.tableRead << "";
        QTest::addRow("%s: table write", qPrintable(name))
            << c.fault << "table write" << c.tableWrite << "";
    }
}

void tst_SimDrivers::faultsLeaveOnlyTheModulesValues()
{
    QFETCH(QString, fault);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(QString, stored);
    // A spec that the simulator does not accept fails the row here, before the operation could
    // pass without its fault.
    for (const QString &spec : fault.split(';'))
        QVERIFY(m_sim->setFault(spec));
    // Copies the whole table out of the module without sending a request, so it works while faults
    // are still on.
    auto moduleTable = [this] {
        return m_sim->temperature(tempAddress, [](simTemperatureModule *m) {
            QVector<simTemperatureModule::TableEntry> entries;
            for (int i = 0; i < simTemperatureModule::tableEntries; ++i)
                entries.append(m->tableEntry(i));
            return entries;
        });
    };
    // Brings a driver's pair into the module's entry type, so that both halves are compared at
    // once.
    auto entryOf = [](const cuFloatPair &pair) {
        return simTemperatureModule::TableEntry{pair.first, pair.second};
    };
    // Has to be taken before the operation: it is the expected content for a table read and the
    // old content for a table write.
    const QVector<simTemperatureModule::TableEntry> before = moduleTable();
    const simTemperatureModule::TableEntry zero{};

    bool done = false;
    if (operation == "read") {
        // The fresh driver's cell holds 0 and the module 12.5 uA, so the value left behind tells
        // whether a reply was stored. A true result alone does not: a reply of the wrong length
        // ends the read with the cell unchanged.
        done = m_sspd->current()->readValueSync(5);
        const QByteArray value = wire::bytesOf(m_sspd->current()->currentValue());
        const QByteArray module = wire::f32(12.5e-6f);
        const QByteArray unchanged = wire::f32(0.0f);
        if (stored == "module")
            QCOMPARE(value, module);
        else if (stored == "unchanged")
            QCOMPARE(value, unchanged);
        else
            QVERIFY(value == module || value == unchanged);
    } else if (operation == "write") {
        done = m_sspd->current()->writeValueSync(17.25e-6f, 5);
        // Faults go off first, so that the request below gets the module's true answer.
        m_sim->clearFaults();
        const QByteArray module = m_sim->request(sspdAddress, 17);
        // The module took it whenever the write was answered; a late or lost answer
        // may come from a module that took it all the same.
        if (done)
            QCOMPARE(module, wire::f32(17.25e-6f));
        else
            QVERIFY(module == wire::f32(17.25e-6f) || module == wire::f32(12.5e-6f));
    } else if (operation == "table read") {
        // Entries of a chunk that never arrived stay at the zero of a new driver, which is why
        // zero is accepted after a failure.
        done = m_temp->receiveTempTable();
        // Complete: the module's table exactly. Failed: each entry is the module's own
        // or still zero, never another entry's.
        for (int i = 0; i < simTemperatureModule::tableEntries; ++i) {
            const auto entry = entryOf(m_temp->tempTable()[i]);
            if (done)
                QCOMPARE(entry, before[i]);
            else
                QVERIFY2(entry == before[i] || entry == zero, qPrintable(QString::number(i)));
        }
    } else {
        // The table to send is the same mixture of values as in temperatureTableTransfers(),
        // recognizable by entry.
        for (int i = 0; i < simTemperatureModule::tableEntries; ++i)
            m_temp->tempTable()[i] = {float(i) + 0.5f, float(-i)};
        done = m_temp->sendTempTable();
        const QVector<simTemperatureModule::TableEntry> after = moduleTable();
        for (int i = 0; i < simTemperatureModule::tableEntries; ++i) {
            const simTemperatureModule::TableEntry sent{float(i) + 0.5f, float(-i)};
            // After a failure some chunks may have been taken, so new and old entries can stand
            // side by side, but each pair must be wholly one or the other.
            if (done)
                QCOMPARE(after[i], sent);
            else
                QVERIFY2(after[i] == sent || after[i] == before[i], qPrintable(QString::number(i)));
        }
    }
    // Where timing decides, success and failure are both accepted; the checks of the contents
    // above apply all the same.
    if (result != "either")
        QCOMPARE(done, result == "true");
}

// The ranges of the settings table, by which the panel and cuctl refuse a value before
// sending it, are what the simulated module holds: a value at either end is held as
// written, one just beyond is clamped to that end.
void tst_SimDrivers::settingsRangesAreTheModules_data()
{
    QTest::addColumn<int>("id");
    for (int id = 0; id < cKx7SdM0Settings::count; ++id) {
        // Settings without a cell get no row. The row carries the index into the table, which the
        // test also uses to pick the module's field.
        if (cKx7SdM0Settings::table[size_t(id)].cell)
            QTest::newRow(cKx7SdM0Settings::table[size_t(id)].name) << id;
    }
}

void tst_SimDrivers::settingsRangesAreTheModules()
{
    QFETCH(int, id);
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::table[size_t(id)];
    using Params = simSspdModule::Params;
    // Indexed by setting id, so the order must follow the settings table. The null entry at 0
    // stands for the current, which is a setpoint of its own and not a member of Params.
    float Params::*const fields[] = {nullptr, &Params::cmpReferenceLevel, &Params::timeConst,
                                     &Params::autoResetThreshold, &Params::autoResetTimeOut};
    float Params::*const field = fields[id];
    // Sets the value and reads back what the module made of it, within one call. The results are
    // rounded to float, the precision in which values travel, so they can be compared with
    // double(float(end)).
    const auto held = [&](double value) {
        return m_sim->sspd(sspdAddress, [&](simSspdModule *m) {
            if (!field) {
                m->setCurrentSetpoint(value);
                return double(float(m->currentSetpoint()));
            }
            // Starts from the module's present parameters, so only the field under test changes.
            Params params = m->params();
            params.*field = float(value);
            m->setParams(params);
            return double(m->params().*field);
        });
    };
    for (const double end : {setting.minimum, setting.maximum}) {
        const double outwards = end == setting.minimum ? -1.0 : 1.0;
        // One percent past the end, but at least 1e-5: an end at 0 still gets a value outside the
        // range, while for an end at 100e-6 the value is 110e-6.
        const double beyond = end + outwards * std::max(std::fabs(end), 1e-3) * 0.01;
        QVERIFY(!setting.inRange(beyond));
        QVERIFY(setting.inRange(end));
        // The end itself must be held as written, and the value beyond it must give the same
        // result, not be ignored: held(end) has just stored that end, so both comparisons are made
        // against it.
        QCOMPARE(held(end), double(float(end)));
        QCOMPARE(held(beyond), double(float(end)));
    }
}

QTEST_GUILESS_MAIN(tst_SimDrivers)
#include "tst_simdrivers.moc"
