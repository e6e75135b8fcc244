/*
 * Drives one AppCore, connected over loopback to a simulated unit that runs in a simThread, and
 * compares the frames the unit received, the signals emitted and the property values with what is
 * expected. A test typically puts a module into a known state, reads it through AppCore, empties
 * the frame log, acts, and then takes the log with framesSince(). The property setters carry no
 * module address, so the read that comes before them decides which module they write to. Unit and
 * core live through the whole run: init() resets only the faults, module 3's status and the log,
 * so setpoints and parameters carry over from one test to the next.
 */
#include "app/appcore.h"
#include "io/cueventwait.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/testsupport.h"
#include "tests/common/wire.h"

#include <QFile>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>

// AppCore's device side against the simulated unit, judged by the unit's frame log.
class tst_AppCoreDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase()
    {
        // The core goes first, so that its connection ends while the unit still runs.
        m_core.reset();
        m_sim.reset();
    }

    void slotsSendTheirFramesAndSignal_data();
    void slotsSendTheirFramesAndSignal();
    void silentModuleStillSignalsAndKeepsValues();
    void comparatorWritesWholeStatusByte();
    void switchSettersSendOneFrameAndNeverWait_data();
    void switchSettersSendOneFrameAndNeverWait();
    void floatSetterWritesOnceOrFiveTimes_data();
    void floatSetterWritesOnceOrFiveTimes();
    void floatSetterDropsValuesTheModuleCannotTake_data();
    void floatSetterDropsValuesTheModuleCannotTake();
    void commutatorOnIsANumber();
    void valuesOfAnotherModuleAreNeverShownOrWritten_data();
    void valuesOfAnotherModuleAreNeverShownOrWritten();
    void silentAtPageOpenGetsItsSettingsOnceItAnswers();
    void temperatureValuesBelongToTheirModule();

private:
    // Returns the frames logged since the log was last emptied and empties it again, so each call
    // accounts only for what came after the one before.
    QStringList framesSince();

    // Declared first, so it is there before any AppCore is made and is destroyed after the core.
    testSupport::IsolatedSettings m_settings;
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<AppCore> m_core;
};

void tst_AppCoreDevice::initTestCase()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::appCoreDevice, 1);
    // Two modules of the same kind are needed: reading 3 and then 4 shows whether values of one
    // turn up under the other.
    config.modules = {
        {QStringLiteral("sspd"), 3}, {QStringLiteral("sspd"), 4}, {QStringLiteral("temp"), 12}};
    m_sim = std::make_unique<simThread>(config);
    // A failure here ends initTestCase(), and Qt Test then runs none of the tests, so they can use
    // m_sim and m_core without checking them.
    QVERIFY(m_sim->start());
    // One connection serves every test: each reads the module before judging it.
    m_core = std::make_unique<AppCore>();
    // The spy must exist before the connect call. Its count is compared with no event loop in
    // between, so the signal has to be emitted before coreConnectToIpAddress() returns.
    QSignalSpy apply(m_core.get(), &AppCore::connectionApply);
    m_core->coreConnectToIpAddress(config.listenAddress.toString());
    QCOMPARE(apply.count(), 1);
}

void tst_AppCoreDevice::init()
{
    m_sim->clearFaults();
    // The comparator test builds on this status byte: it expects 0x06 to become 0x3e and then 0x06
    // again.
    m_sim->sspd(3, [](simSspdModule *m) { m->setStatus(0x06); });
    // Emptied last, so that a test starts with no frames left from the one before it.
    m_sim->clearLog();
}

QStringList tst_AppCoreDevice::framesSince()
{
    QStringList frames = wire::describe(m_sim->frames());
    m_sim->clearLog();
    return frames;
}

void tst_AppCoreDevice::slotsSendTheirFramesAndSignal_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("signal"); // empty: none

    // Opening a page reads two records, code 16 and then code 29; the plain read in the next row
    // sends code 16 alone.
    QTest::newRow("initializeSspdDriver")
        << "initializeSspdDriver" << 3 << QStringList{wire::frame(3, 16), wire::frame(3, 29)}
        << "sspdDriverInitialized";
    QTest::newRow("getSspdData") << "getSspdData" << 3 << QStringList{wire::frame(3, 16)}
                                 << "sspdDataUpdated";
    QTest::newRow("getTemperatureDriverData")
        << "getTemperatureDriverData" << 12 << QStringList{wire::frame(12, 16)}
        << "temperatureDataDone";
    // Switching the sensor on or off is one write of code 25 with the byte 1 or 0, and none of the
    // three watched signals may follow.
    QTest::newRow("connectTemperatureSensor")
        << "connectTemperatureSensor" << 12 << QStringList{wire::frame(12, 25, wire::u8(1))} << "";
    QTest::newRow("disConnectTemperatureSensor")
        << "disConnectTemperatureSensor" << 12 << QStringList{wire::frame(12, 25, wire::u8(0))}
        << "";
}

void tst_AppCoreDevice::slotsSendTheirFramesAndSignal()
{
    QFETCH(QString, slot);
    QFETCH(int, address);
    QFETCH(QStringList, frames);
    QFETCH(QString, signal);
    // One list takes all three signals, so a wrong or a second signal fails the comparison just as
    // a missing one does. It is declared before receiver and so outlives the connections that
    // write to it.
    QStringList emitted;
    QObject receiver; // the connections end with this test
    connect(m_core.get(), &AppCore::temperatureDataDone, &receiver,
            [&] { emitted << "temperatureDataDone"; });
    connect(m_core.get(), &AppCore::sspdDriverInitialized, &receiver,
            [&] { emitted << "sspdDriverInitialized"; });
    connect(m_core.get(), &AppCore::sspdDataUpdated, &receiver,
            [&] { emitted << "sspdDataUpdated"; });

    // The slot is found by its name and argument type: with anything but a uchar parameter
    // invokeMethod() returns false. The core lives in this thread, so the call is direct and the
    // slot has returned before the checks below.
    QVERIFY(QMetaObject::invokeMethod(m_core.get(), slot.toLatin1(), Q_ARG(uchar, uchar(address))));
    QCOMPARE(emitted, signal.isEmpty() ? QStringList() : QStringList{signal});
    QCOMPARE(framesSince(), frames);
}

void tst_AppCoreDevice::silentModuleStillSignalsAndKeepsValues()
{
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(12e-6); });
    m_core->getSspdData(3);
    QCOMPARE(wire::f32(m_core->sspdCurrent()),
             wire::f32(12e-6f)); // exact: QCOMPARE calls floats this small zero
    m_sim->clearLog();

    m_sim->setFault(3, simFault::silent());
    // The setpoint changes inside the simulator, which needs no answer from the module. Had the
    // read got through after all, the core would show 5e-6 and not the 12e-6 it read before.
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(5e-6); });
    QSignalSpy updated(m_core.get(), &AppCore::sspdDataUpdated);
    m_core->getSspdData(3);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(wire::f32(m_core->sspdCurrent()),
             wire::f32(12e-6f)); // exact: QCOMPARE calls floats this small zero
    // The request goes out five times before the core gives up, and the signal still comes only
    // once, after the last attempt.
    QCOMPARE(framesSince(), wire::repeated(5, wire::frame(3, 16)));
}

void tst_AppCoreDevice::comparatorWritesWholeStatusByte()
{
    // The setter writes a whole byte, so the core must first hold the module's present status,
    // here the 0x06 from init().
    m_core->getSspdData(3);
    QVERIFY(!m_core->sspdComparatorTurnedOn());
    m_sim->clearLog();

    m_core->setSspdComparatorTurnedOn(true);
    QVERIFY(m_core->sspdComparatorTurnedOn());
    QVERIFY(m_core->sspdCounterTurnedOn()); // the counter goes with the comparator
    // The bits already set stay: 0x06 with 0x38 added is 0x3e. Switching off takes the same 0x38
    // away and gives 0x06 again, so a setter that sent only its own bits would fail here.
    QCOMPARE(framesSince(), QStringList{wire::frame(3, 22, wire::u8(0x3e))});

    m_core->setSspdComparatorTurnedOn(false);
    QVERIFY(!m_core->sspdCounterTurnedOn());
    QCOMPARE(framesSince(), QStringList{wire::frame(3, 22, wire::u8(0x06))});

    // The next read shows what the module reports.
    m_core->getSspdData(3);
    // Asks the simulated module itself, so the byte is known to have been taken and not only sent.
    QCOMPARE(m_sim->sspd(3, [](simSspdModule *m) { return m->status(); }), quint8(0x06));
    QVERIFY(!m_core->sspdCounterTurnedOn());
}

void tst_AppCoreDevice::switchSettersSendOneFrameAndNeverWait_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("silent");
    QTest::newRow("short") << "sspdShorted" << 23 << false;
    QTest::newRow("short, silent module") << "sspdShorted" << 23 << true;
    QTest::newRow("amplifier, silent module") << "sspdAmplifierTurnedOn" << 24 << true;
    QTest::newRow("auto-reset, silent module") << "sspdAutoResetTurnedOn" << 28 << true;
}

void tst_AppCoreDevice::switchSettersSendOneFrameAndNeverWait()
{
    QFETCH(QString, property);
    QFETCH(int, command);
    QFETCH(bool, silent);
    // All bits start cleared and are read into the core, so the switch shows false before the
    // setter is called.
    m_sim->sspd(3, [](simSspdModule *m) { m->setStatus(0x00); });
    m_core->getSspdData(3);
    m_sim->clearLog();
    if (silent)
        m_sim->setFault(3, simFault::silent());

    // The depth is a maximum kept since the last reset. The read above may have waited, so it is
    // reset right before the setter.
    cuEventWait::resetMaxDepth();
    // True means only that the property is declared and the value could be converted; an unknown
    // name would give false. It does not say that the module took the value.
    QVERIFY(m_core->setProperty(property.toLatin1(), true));
    // The switch shows as the module reports it: not before it acknowledged the frame.
    QCOMPARE(m_core->property(property.toLatin1()).toBool(), false);
    QCOMPARE(cuEventWait::maxDepth(), 0); // returned without waiting
    // A read after it shows that one frame, and no repetition, went out before it.
    m_sim->clearFaults();
    // This read waits for its answer and so lets the module's earlier reply be handled too. The
    // fault has to be cleared first, or the read would be repeated and add frames to the list.
    m_core->getSspdData(3);
    QCOMPARE(framesSince(),
             (QStringList{wire::frame(3, command, wire::u8(1)), wire::frame(3, 16)}));
    if (!silent)
        QCOMPARE(m_core->property(property.toLatin1()).toBool(), true);
}

void tst_AppCoreDevice::floatSetterWritesOnceOrFiveTimes_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("silent");
    QTest::newRow("current") << "sspdCurrent" << 0.000015f << 18 << false;
    QTest::newRow("current, silent module") << "sspdCurrent" << 0.000015f << 18 << true;
    QTest::newRow("comparator level") << "sspdCmpRefLevel" << 0.09f << 32 << false;
    QTest::newRow("counter time constant") << "sspdCounterTimeConst" << 0.5f << 34 << false;
    QTest::newRow("auto-reset threshold") << "sspdAutoResetThreshold" << 2.0f << 36 << false;
    QTest::newRow("auto-reset time-out") << "sspdAutoResetTimeOut" << 1.5f << 38 << false;
}

void tst_AppCoreDevice::floatSetterWritesOnceOrFiveTimes()
{
    QFETCH(QString, property);
    QFETCH(float, value);
    QFETCH(int, command);
    QFETCH(bool, silent);
    m_core->initializeSspdDriver(3); // the setters act on the module read last
    // Read after initializeSspdDriver(), so it is the module's own value, whatever earlier rows
    // wrote to it.
    const float before = m_core->property(property.toLatin1()).toFloat();
    m_sim->clearLog();
    if (silent)
        m_sim->setFault(3, simFault::silent());
    QVERIFY(m_core->setProperty(property.toLatin1(), value));
    // Taken only when the module answered the write.
    QCOMPARE(m_core->property(property.toLatin1()).toFloat(), silent ? before : value);
    // Unlike the switch setters, these wait for an answer and try again. For 0.000015 to
    // sspdCurrent, a module that answers sees one frame of code 18, and a silent one sees the same
    // frame five times.
    QCOMPARE(framesSince(),
             wire::repeated(silent ? 5 : 1, wire::frame(3, command, wire::f32(value))));
}

void tst_AppCoreDevice::floatSetterDropsValuesTheModuleCannotTake_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("logged");
    // NaN and the infinities get past simple range checks in different ways, a NaN because it
    // compares false with any limit, so each has its row.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    QTest::newRow("NaN") << "sspdCurrent" << nan << "not a finite number";
    QTest::newRow("infinity") << "sspdAutoResetThreshold" << infinity << "not a finite number";
    QTest::newRow("minus infinity") << "sspdCmpRefLevel" << -infinity << "not a finite number";
    // A time cannot be negative.
    QTest::newRow("negative time constant")
        << "sspdCounterTimeConst" << -1e-3f << "which it cannot be";
    QTest::newRow("negative time-out") << "sspdAutoResetTimeOut" << -1.0f << "which it cannot be";
    // Outside the limits the lab set for module 3 (current 0 to 25 uA).
    QTest::newRow("current above the lab's limit")
        << "sspdCurrent" << 30e-6f << "outside the limit 0–25 µA set for module 3";
    // The message names the whole range, so a value below the minimum of 0 is logged with the same
    // words as one above 25 µA.
    QTest::newRow("negative current below it")
        << "sspdCurrent" << -1e-6f << "outside the limit 0–25 µA set for module 3";
    // Outside what the module holds, whatever the lab's limits.
    QTest::newRow("comparator beyond the module's range")
        << "sspdCmpRefLevel" << 3.0f << "outside module 3's range of ±2500 mV";
    // The limits file written by the test says nothing about this property, so the refusal must
    // come from the module's own range: 500 s lies above 100 s.
    QTest::newRow("time constant beyond the module's range")
        << "sspdCounterTimeConst" << 500.0f << "outside module 3's range of 0.001–100 s";
}

void tst_AppCoreDevice::floatSetterDropsValuesTheModuleCannotTake()
{
    QFETCH(QString, property);
    QFETCH(float, value);
    QFETCH(QString, logged);
    // At the path the README gives.
    const QString limits = testSupport::labFile(QStringLiteral("zentrivo-limits.conf"));
    // The file holds amperes and the log speaks of microamperes: 25e-6 here is the 25 µA in the
    // expected message.
    QVERIFY(
        testSupport::writeFile(limits, "[module3]\ncurrent.minimum=0\ncurrent.maximum=25e-6\n"));
    m_core->initializeSspdDriver(3); // reads the limits
    // The limits still apply to the setter below, so the core keeps them once read. The file is
    // removed before the first check that could end the test early, so it is not left for later
    // tests.
    QFile::remove(limits);
    const QVariant before = m_core->property(property.toLatin1());
    m_sim->clearLog();
    // Begins collecting only after the page has opened, so what initializeSspdDriver() logged
    // cannot satisfy the check.
    testSupport::MessageLog log;
    QVERIFY(m_core->setProperty(property.toLatin1(), value));
    QCOMPARE(m_core->property(property.toLatin1()), before);
    // The module is read after the setter: had it sent anything, that came first.
    m_core->getSspdData(3);
    QCOMPARE(framesSince(), QStringList{wire::frame(3, 16)});
    QVERIFY(log.contains(logged));
}

void tst_AppCoreDevice::commutatorOnIsANumber()
{
    const QMetaObject *meta = m_core->metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty("commutatorOn"));
    // The type is checked on its own because QVariants of different numeric types can compare
    // equal, so the value checks below would not tell a bool from a float.
    QCOMPARE(property.userType(), int(QMetaType::Float));

    m_sim->temperature(12, [](simTemperatureModule *m) { m->setCommutatorOn(true); });
    m_core->getTemperatureDriverData(12);
    QCOMPARE(m_core->property("commutatorOn"), QVariant(1.0f));
    m_core->disConnectTemperatureSensor(12);
    // The value is read again after the switch-off, so the 0 is what the module now reports.
    m_core->getTemperatureDriverData(12);
    QCOMPARE(m_core->property("commutatorOn"), QVariant(0.0f));
}

// Module 3 answers; then a page opens for module 4, which does not answer properly:
// the properties show no values (not module 3's), and nothing derived from them is
// written to module 4.
void tst_AppCoreDevice::valuesOfAnotherModuleAreNeverShownOrWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("stray"); // a current frame of module 4 before its first answer
    QTest::addColumn<QString>("logged");
    // The fault text is the module's address and the kind of fault. With a silent module the core
    // gives up after its five attempts, and the log must say so.
    QTest::newRow("silent") << "4:silent" << false << "module 4 did not answer code 16 (5 attempts";
    QTest::newRow("reply of the wrong length")
        << "4:wrong-length" << false << "module 4 answered code 16 with 15 bytes";
    // The stray frame is a field of the data record: were it stored, the record would
    // be module 3's with module 4's current in it.
    QTest::newRow("a stray current frame, then a garbled answer")
        << "4:wrong-length" << true << "module 4 answered code 16 with 15 bytes";
}

void tst_AppCoreDevice::valuesOfAnotherModuleAreNeverShownOrWritten()
{
    QFETCH(QString, fault);
    QFETCH(bool, stray);
    QFETCH(QString, logged);
    // Module 3 gets values other than zero, so that they can be told from the zeros of a module
    // without values.
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setCurrentSetpoint(12.3e-6);
        simSspdModule::Params params = m->params();
        params.cmpReferenceLevel = 0.25f;
        m->setParams(params);
    });
    m_core->initializeSspdDriver(3);
    QCOMPARE(wire::f32(m_core->sspdCurrent()), wire::f32(12.3e-6f));
    QCOMPARE(m_core->sspdCmpRefLevel(), 0.25f);
    QVERIFY(m_sim->setFault(fault));
    // Sent as the unit takes the request, so it goes out before the answer.
    const QMetaObject::Connection strayFrame = m_sim->call([stray](simControlUnit *unit) {
        // The handler's captures are const and it runs for every frame, so the flag sits behind a
        // shared pointer where it can change. It starts as true when no stray frame is wanted, and
        // the handler then does nothing.
        auto sent = std::make_shared<bool>(!stray);
        return connect(
            unit, &simControlUnit::frameReceived, unit,
            [unit, sent](const simFrameRecord &record) {
                // Only the first data request to module 4 sets off the stray frame. The core may
                // repeat the request, and without the flag each repetition would push another.
                if (*sent || record.address != 4 || record.command != 16)
                    return;
                *sent = true;
                unit->pushFrame(4, 17, wire::f32(5e-6f));
            },
            Qt::DirectConnection);
    });
    testSupport::MessageLog log;
    m_core->initializeSspdDriver(4);
    // The unit outlives this test, so the handler has to go. No check stands between connecting
    // and this line, so a failure cannot skip it.
    m_sim->call([strayFrame](simControlUnit *) { return disconnect(strayFrame); });
    QCOMPARE(m_core->sspdCurrent(), 0.0f);
    QCOMPARE(m_core->sspdVoltage(), 0.0f);
    // If module 3's settings were still shown, this would be 0.25.
    QCOMPARE(m_core->sspdCmpRefLevel(), 0.0f);
    QVERIFY(!m_core->sspdShorted() && !m_core->sspdComparatorTurnedOn());
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join(QLatin1Char('\n'))));

    m_sim->clearLog();
    // These calls come while the core holds no values of module 4, so all three have to be
    // dropped: a status byte or a setting made from module 3's values must not go out.
    m_core->setSspdCurrent(12.4e-6f);
    m_core->setSspdCmpRefLevel(0.26f);
    m_core->setSspdComparatorTurnedOn(false);
    QCOMPARE(m_core->sspdCurrent(), 0.0f);
    // Sent after the setters, so anything they had sent would already be in the log ahead of it.
    m_core->getSspdData(4);
    const QStringList frames = framesSince();
    // Keeps only the writes to module 4 of current (18), status (22) and comparator level (32).
    // The read requests may be there in any number, since the faulty module can cause repetitions.
    QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^4:(18|22|32):"))), QStringList());
    // Module 3 is read back as itself.
    m_sim->clearFaults();
    // A setter that had gone to module 3 instead would show here as 12.4e-6.
    m_core->getSspdData(3);
    QCOMPARE(wire::f32(m_core->sspdCurrent()), wire::f32(12.3e-6f));
}

// Silent when its page opened, the module gets its settings read with the first poll
// it answers; after that, polls read the data record only.
void tst_AppCoreDevice::silentAtPageOpenGetsItsSettingsOnceItAnswers()
{
    m_sim->sspd(4, [](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.cmpReferenceLevel = 0.3f;
        m->setParams(params);
    });
    m_sim->setFault(4, simFault::silent());
    m_core->initializeSspdDriver(4);
    QCOMPARE(m_core->sspdCmpRefLevel(), 0.0f);
    m_sim->clearFaults();
    // Drops the requests the silent module left unanswered, so that the next list holds only the
    // first poll that succeeds.
    m_sim->clearLog();
    m_core->getSspdData(4);
    // The answer to code 16 shows that the module is back, and code 29 then fetches the settings
    // missed when the page opened, among them the 0.3 checked below.
    QCOMPARE(framesSince(), (QStringList{wire::frame(4, 16), wire::frame(4, 29)}));
    QCOMPARE(m_core->sspdCmpRefLevel(), 0.3f);
    m_core->getSspdData(4);
    QCOMPARE(framesSince(), QStringList{wire::frame(4, 16)});
}

// A temperature module that falls silent keeps its own last reading; once its page
// has switched it off, nothing of it is shown again.
void tst_AppCoreDevice::temperatureValuesBelongToTheirModule()
{
    m_sim->temperature(12, [](simTemperatureModule *m) { m->setCommutatorOn(true); });
    m_core->connectTemperatureSensor(12);
    m_core->getTemperatureDriverData(12);
    const float reading = m_core->temperature();
    // Without a reading above zero, the zero expected at the end would prove nothing.
    QVERIFY(reading > 0.0f);
    m_sim->setFault(12, simFault::silent());
    m_core->getTemperatureDriverData(12);
    QCOMPARE(m_core->temperature(), reading);
    // The module is still silent, so neither this write nor the read after it is answered. The
    // zeros below therefore come from the core dropping its values and not from the module.
    m_core->disConnectTemperatureSensor(12);
    m_core->getTemperatureDriverData(12);
    QCOMPARE(m_core->temperature(), 0.0f);
    QCOMPARE(m_core->commutatorOn(), 0.0f);
}

// Gives the tests a QCoreApplication, so they have an event loop to wait in but need no display.
QTEST_GUILESS_MAIN(tst_AppCoreDevice)
#include "tst_appcoredevice.moc"
