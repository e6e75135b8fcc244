/*
 * Checks what AppCore signals, shows and stores when it is told to connect. A test starts a
 * simulated unit or a silent peer on a loopback address of its own, makes a new AppCore and judges
 * it right after the call, because the attempt is over when the slot returns. After a success
 * coreMessage() holds the unit's device list, after a failure the address as typed. The last test
 * goes further and follows one connection through the loss and the return of its unit.
 */
#include "app/appcore.h"
#include "app/panelstate.h"
#include "sim/simcontrolunit.h"
#include "sim/simthread.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/testsupport.h"

#include <QSignalSpy>
#include <QtTest>

// Connection attempts of AppCore, with the settings store isolated per process.
class tst_AppCoreConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstStartStoresAndUsesDefault();
    void failedAttemptKeepsTextAsTyped();
    void reachedUnitGivesItsDeviceList();
    void silentUnitGivesEmptyList();
    void secondAttemptMovesToNewAddress();
    void unitOutOfReachIsLoggedOncePerChange();

private:
    testSupport::IsolatedSettings m_settings;
};

namespace {
constexpr testSupport::Group loopbackGroup = testSupport::Group::appCoreConnection;
} // namespace

void tst_AppCoreConnection::init()
{
    // An address stored by one test would otherwise be the default of the next, and the
    // first-start test needs a store without one.
    m_settings.clear();
}

void tst_AppCoreConnection::firstStartStoresAndUsesDefault()
{
    // A first start goes to 127.0.0.1:9876. Our own unit listens there, so the outcome
    // does not depend on what else runs on the machine; if something else holds the
    // port, the test cannot tell whom the panel reached and says so.
    simConfig config;
    // This test fixes the port as well as the address, because it checks the defaults built into
    // the panel.
    config.listenAddress = testSupport::loopback(testSupport::Group::panelDefault, 1);
    config.port = 9876;
    simThread sim(config);
    QString error;
    if (!sim.start(&error))
        QSKIP(qPrintable(QStringLiteral("cannot listen on %1:%2 (%3): another program holds "
                                        "the panel's default address; stop it, or run the "
                                        "tests in a network namespace of their own")
                             .arg(config.listenAddress.toString())
                             .arg(config.port)
                             .arg(error)));
    // Asked for on the unit's thread and not over the network, so the one query counted at the end
    // is the panel's own.
    const QString expected = sim.deviceList();

    // Opened before the attempt, since the address and port used are judged by the message logged
    // on the way.
    testSupport::MessageLog log;
    AppCore core;
    QSignalSpy apply(&core, &AppCore::connectionApply);
    QSignalSpy reject(&core, &AppCore::connectionReject);
    QVERIFY(!m_settings.hasStoredAddress());
    core.coreConnectToDefaultIpAddress();
    QCOMPARE(reject.count(), 0);
    QCOMPARE(apply.count(), 1);
    QCOMPARE(core.coreMessage(), expected);
    QCOMPARE(m_settings.storedAddress(), QStringLiteral("127.000.000.001"));
    QVERIFY(log.contains(QStringLiteral("connectToHost QHostAddress(\"127.0.0.1\") 9876")));
    QCOMPARE(sim.queryCount(), 1);
}

void tst_AppCoreConnection::failedAttemptKeepsTextAsTyped()
{
    AppCore core;
    QSignalSpy apply(&core, &AppCore::connectionApply);
    QSignalSpy reject(&core, &AppCore::connectionReject);
    const QString typed =
        testSupport::storedLoopbackText(loopbackGroup, 9); // nothing listens there
    core.coreConnectToIpAddress(typed);
    QCOMPARE(reject.count(), 1);
    QCOMPARE(apply.count(), 0);
    // With no device list to show, the message is the typed text, so the user can correct it.
    QCOMPARE(core.coreMessage(), typed);
    QCOMPARE(m_settings.storedAddress(), typed);

    // An address the conversion refuses is refused as a connection too, and is
    // remembered as typed.
    core.coreConnectToIpAddress(QStringLiteral("127.0.2.256"));
    // The spy counts on from the first attempt, so 2 means one more rejection. The last part, 256,
    // is one above what a byte holds.
    QCOMPARE(reject.count(), 2);
    QCOMPARE(core.coreMessage(), QStringLiteral("127.0.2.256"));
    QCOMPARE(m_settings.storedAddress(), QStringLiteral("127.0.2.256"));
}

void tst_AppCoreConnection::reachedUnitGivesItsDeviceList()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 1);
    simThread sim(config);
    QVERIFY(sim.start());
    const QString expected = sim.call([](simControlUnit *unit) { return unit->deviceList(); });

    AppCore core;
    QStringList seen; // coreMessage as the handler sees it, before the slot returns
    // Called directly from within the emit. A check made only after the slot returned would also
    // pass if the message were set too late for a real handler.
    connect(&core, &AppCore::connectionApply, [&] { seen << core.coreMessage(); });
    // With an address in the store, the default attempt goes there and not to 127.0.0.1.
    m_settings.setStoredAddress(testSupport::storedLoopbackText(loopbackGroup, 1));
    core.coreConnectToDefaultIpAddress();
    // Comparing the whole list also proves that the signal came exactly once.
    QCOMPARE(seen, QStringList{expected});
    QCOMPARE(m_settings.storedAddress(), testSupport::storedLoopbackText(loopbackGroup, 1));
    QCOMPARE(sim.call([](simControlUnit *unit) { return unit->queryCount(); }), 1);
}

void tst_AppCoreConnection::silentUnitGivesEmptyList()
{
    ScriptedPeer peer(testSupport::loopback(loopbackGroup, 2)); // accepts, never answers
    QVERIFY(peer.start());
    AppCore core;
    QSignalSpy apply(&core, &AppCore::connectionApply);
    core.coreConnectToIpAddress(testSupport::loopbackText(loopbackGroup, 2));
    // An accepted connection counts as a success even if the device list never comes; the list is
    // then empty. The query is sent once and not repeated.
    QCOMPARE(apply.count(), 1);
    QVERIFY(core.coreMessage().isEmpty());
    QCOMPARE(peer.requests(), QList<QByteArray>{"SYST:DEVL?\r\n"});
}

void tst_AppCoreConnection::secondAttemptMovesToNewAddress()
{
    simConfig first;
    first.listenAddress = testSupport::loopback(loopbackGroup, 3);
    simThread simA(first);
    QVERIFY(simA.start());
    simConfig second;
    second.listenAddress = testSupport::loopback(loopbackGroup, 4);
    // A module at address 7 marks the second unit's list, so the message shows which of the two
    // units answered.
    second.modules = {{QStringLiteral("temp"), 7}};
    simThread simB(second);
    QVERIFY(simB.start());

    AppCore core;
    QSignalSpy apply(&core, &AppCore::connectionApply);
    core.coreConnectToIpAddress(first.listenAddress.toString());
    core.coreConnectToIpAddress(second.listenAddress.toString());
    QCOMPARE(apply.count(), 2);
    QVERIFY(core.coreMessage().contains(QStringLiteral("address=7:")));
    // Unit A notices the closed socket on its own thread, a little later, so this is retried. Unit
    // B has already answered a query and can be judged at once.
    QTRY_COMPARE(simA.call([](simControlUnit *unit) { return unit->clientCount(); }), 0);
    QCOMPARE(simB.call([](simControlUnit *unit) { return unit->clientCount(); }), 1);
}

// Runs the slots in the order of their declaration in the class, so the test defined below still
// takes part, as the last one.
QTEST_GUILESS_MAIN(tst_AppCoreConnection)
// The log tells what became of the connection once per change, not at every attempt,
// and does not blame the module for a unit that is down.
void tst_AppCoreConnection::unitOutOfReachIsLoggedOncePerChange()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 5);
    // Held by pointer so that the unit can be destroyed and built again at the same address while
    // AppCore lives on.
    auto sim = std::make_unique<simThread>(config);
    QVERIFY(sim->start());
    AppCore core;
    QSignalSpy apply(&core, &AppCore::connectionApply);
    core.coreConnectToIpAddress(config.listenAddress.toString());
    QCOMPARE(apply.count(), 1);
    testSupport::MessageLog log;
    // A poll that succeeds first, so that the checks below see a change from reachable to
    // unreachable.
    core.getSspdData(3);
    QVERIFY(core.panelState()->unitReachable());

    sim.reset();
    log.clear();
    // Three polls against one message of each kind: a log line per attempt would give three.
    for (int poll = 0; poll < 3; ++poll)
        core.getSspdData(3);
    const QStringList said = log.messages();
    QCOMPARE(said.filter(QStringLiteral("closed the connection")).size(), 1);
    QCOMPARE(said.filter(QStringLiteral("refused the connection")).size(), 1);
    QVERIFY2(said.filter(QStringLiteral("connectToHost")).size() <= 1, qPrintable(said.join('\n')));
    QCOMPARE(said.filter(QStringLiteral("did not answer")), QStringList());
    QCOMPARE(said.filter(QStringLiteral("module 3")), QStringList());
    QVERIFY(!core.panelState()->unitReachable());

    // A new unit starts its counters at zero, so one connection at the end shows that both polls
    // shared it.
    sim = std::make_unique<simThread>(config);
    QVERIFY(sim->start());
    log.clear();
    core.getSspdData(3);
    core.getSspdData(3);
    QCOMPARE(log.messages().filter(QStringLiteral("connected to the control unit at")).size(), 1);
    QCOMPARE(sim->connectionCount(), 1);
}

#include "tst_appcoreconnection.moc"
