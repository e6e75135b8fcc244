// The self-pipe that cuctl and cu-sim hear their signals through: what a handler
// must never do (block, change errno) and what the programs rely on (ignored
// signals stay ignored, the earlier actions come back, the event loop hears it).
#include "posix/posixsignalnotifier.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {

using Handler = void (*)(int);

Handler actionOf(int signalNumber)
{
    struct sigaction now = {};
    ::sigaction(signalNumber, nullptr, &now);
    return now.sa_handler;
}

void setAction(int signalNumber, Handler action)
{
    struct sigaction set = {};
    set.sa_handler = action;
    sigemptyset(&set.sa_mask);
    ::sigaction(signalNumber, &set, nullptr);
}

volatile sig_atomic_t g_earlierCalls = 0;
void earlierHandler(int)
{
    g_earlierCalls = g_earlierCalls + 1;
}

} // namespace

class tst_SignalNotifier : public QObject
{
    Q_OBJECT

private slots:
    void eventLoopHearsTheSignal();
    void fullPipeNeitherBlocksNorChangesErrno();
    void ignoredSignalsStayIgnored();
    void endPutsTheEarlierActionsBack_data();
    void endPutsTheEarlierActionsBack();
};

void tst_SignalNotifier::eventLoopHearsTheSignal()
{
    posixSignalNotifier notifier({SIGUSR1});
    QVERIFY(notifier.isActive());
    QSignalSpy caught(&notifier, &posixSignalNotifier::caught);
    const int before = posixSignalNotifier::count();
    QCOMPARE(::raise(SIGUSR1), 0);
    QCOMPARE(posixSignalNotifier::count(), before + 1);
    QVERIFY(caught.wait(10000));
    // The first signal of the process, which a command reports in its exit status.
    QCOMPARE(caught.first().first().toInt(), SIGUSR1);
    QCOMPARE(posixSignalNotifier::first(), SIGUSR1);
}

// Signals that come faster than the event loop reads fill the pair; the handler
// must return all the same, and leave errno to the code it interrupted.
void tst_SignalNotifier::fullPipeNeitherBlocksNorChangesErrno()
{
    posixSignalNotifier notifier({SIGUSR2});
    QSignalSpy caught(&notifier, &posixSignalNotifier::caught);
    const int before = posixSignalNotifier::count();
    constexpr int burst = 100000; // far more bytes than a socket pair holds
    for (int i = 0; i < burst; ++i) {
        errno = EDOM;
        QCOMPARE(::raise(SIGUSR2), 0);
        QCOMPARE(errno, EDOM);
    }
    QCOMPARE(posixSignalNotifier::count(), before + burst);
    QVERIFY(caught.wait(10000));
    // Read to the end: one event for the burst, not one per byte left behind.
    QTest::qWait(0);
    QVERIFY(caught.count() <= 2);
}

void tst_SignalNotifier::ignoredSignalsStayIgnored()
{
    setAction(SIGUSR2, SIG_IGN);
    {
        posixSignalNotifier notifier({SIGUSR1, SIGUSR2});
        QCOMPARE(notifier.caughtSignals(), std::vector<int>{SIGUSR1});
        const int before = posixSignalNotifier::count();
        QCOMPARE(::raise(SIGUSR2), 0);
        QCOMPARE(posixSignalNotifier::count(), before);
    }
    QVERIFY(actionOf(SIGUSR2) == SIG_IGN);
    setAction(SIGUSR2, SIG_DFL);
}

void tst_SignalNotifier::endPutsTheEarlierActionsBack_data()
{
    QTest::addColumn<bool>("ownHandler");
    QTest::newRow("the default action") << false;
    QTest::newRow("a handler of the program's own") << true;
}

void tst_SignalNotifier::endPutsTheEarlierActionsBack()
{
    QFETCH(bool, ownHandler);
    const Handler earlier = ownHandler ? earlierHandler : SIG_DFL;
    setAction(SIGUSR1, earlier);
    {
        posixSignalNotifier notifier({SIGUSR1});
        QVERIFY(actionOf(SIGUSR1) != earlier);
        // A second one in the same process would take the handler from the first.
        posixSignalNotifier second({SIGUSR1});
        QVERIFY(!second.isActive());
    }
    QVERIFY(actionOf(SIGUSR1) == earlier);
    if (ownHandler) {
        const int calls = g_earlierCalls;
        QCOMPARE(::raise(SIGUSR1), 0);
        QCOMPARE(int(g_earlierCalls), calls + 1);
    }
    setAction(SIGUSR1, SIG_DFL);
}

QTEST_GUILESS_MAIN(tst_SignalNotifier)
#include "tst_signalnotifier.moc"
