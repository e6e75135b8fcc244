#include "app/appcore.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A reading of the SSPD page: the current AppCore handed it (A), and how many requests
// the unit had received by then.
struct Reading
{
    float current;
    int requests;
};

constexpr float currentBefore = 12.3e-6f; // the module's current when the page opens
constexpr float currentDuring = 7.4e-6f;  // set once the fault is on
constexpr float currentAfter = 9.6e-6f;   // set as the fault goes off
// Data requests the slow phase lasts: long enough for late replies to pile up in the
// unit, were they still waited for.
constexpr int slowRequests = 10;

} // namespace

// The SSPD page in the real main window against a module whose replies come late,
// twice, with stray frames or garbled: what it shows is what the module held, and
// once the module is fast again the page catches up at its next reading.
class tst_LateReplies : public SspdPageTest
{
    Q_OBJECT

private slots:
    void pageCatchesUpAtItsNextReading_data();
    void pageCatchesUpAtItsNextReading();
    void oneConnectionCarriesTheSession();

private:
    QString currentShown() const;
};

QString tst_LateReplies::currentShown() const
{
    QObject *row = m_window->find(QStringLiteral("row_current"));
    QQuickItem *input = row ? QmlWindow::itemIn(row, QStringLiteral("textInput")) : nullptr;
    return input ? input->property("text").toString() : QString();
}

void tst_LateReplies::pageCatchesUpAtItsNextReading_data()
{
    QTest::addColumn<QString>("fault");
    // Whether the page shows the current set during the fault: it may, from a reply that
    // came late but before the next request, which is the module's all the same.
    QTest::addColumn<QString>("duringFault"); // "shown" or "either"
    QTest::newRow("delay 520 ms") << "3:delay,ms=520"
                                  << "either";
    QTest::newRow("delay 600 ms") << "3:delay,ms=600"
                                  << "never";
    QTest::newRow("delay 700 ms") << "3:delay,ms=700"
                                  << "never";
    QTest::newRow("delay 420 to 620 ms") << "3:delay,ms=420,max-ms=620"
                                         << "either";
    QTest::newRow("three replies 700 ms late") << "3:delay,ms=700,count=3"
                                               << "shown";
    QTest::newRow("every reply twice") << "3:duplicate"
                                       << "shown";
    QTest::newRow("every reply twice, 100 ms apart") << "3:duplicate,pause=100"
                                                     << "shown";
    QTest::newRow("a stray frame after every reply") << "3:unsolicited"
                                                     << "shown";
    QTest::newRow("half the replies a byte short") << "3:wrong-length,p=0.5"
                                                   << "shown";
}

void tst_LateReplies::pageCatchesUpAtItsNextReading()
{
    QFETCH(QString, fault);
    QFETCH(QString, duringFault);
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::lateReplies, 1);
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(currentBefore); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(currentShown(), QStringLiteral("12.3"));

    QList<Reading> readings;
    AppCore *core = m_window->appCore();
    QObject listening; // the connection ends with the test
    connect(core, &AppCore::sspdDataUpdated, &listening, [&] {
        readings.append({core->sspdCurrent(), m_sim->frameCount()});
    });

    const int slowFrom = m_sim->call([&fault](simControlUnit *unit) {
        unit->setFault(fault);
        unit->sspd(3)->setCurrentSetpoint(currentDuring);
        return unit->frameCount();
    });
    QVERIFY(m_sim->waitForFrames(slowFrom + slowRequests, 60000));
    const int fastFrom = m_sim->call([](simControlUnit *unit) {
        unit->clearFaults();
        unit->sspd(3)->setCurrentSetpoint(currentAfter);
        return unit->frameCount();
    });
    const int slowReadings = int(readings.size());
    QTRY_COMPARE_WITH_TIMEOUT(currentShown(), QStringLiteral("9.6"), 30000);

    // While the fault lasted the page showed only what the module held.
    bool shownDuring = false;
    for (int i = 0; i < slowReadings; ++i) {
        QVERIFY(readings[i].current == currentBefore || readings[i].current == currentDuring);
        shownDuring = shownDuring || readings[i].current == currentDuring;
    }
    if (duringFault == QLatin1String("shown"))
        QVERIFY(shownDuring);

    // Fast again: the new current came with the request after the one under way, at
    // the latest, and nothing older came after it.
    int first = slowReadings;
    while (first < readings.size() && readings[first].current != currentAfter)
        ++first;
    QVERIFY(first < readings.size());
    QVERIFY2(readings[first].requests - fastFrom <= 2,
             qPrintable(QStringLiteral("%1 requests").arg(readings[first].requests - fastFrom)));
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= first + 3, 10000);
    for (int i = first; i < readings.size(); ++i)
        QCOMPARE(readings[i].current, currentAfter);
}

// A session against a unit that serves one client at a time: replies 300 ms late with
// switch clicks, the late-reply faults, a silent module's page for half a minute. Each
// would once have cost a new connection, which such a unit leaves waiting; all of it
// goes over the one connection, and the first module's page is whole again after it.
void tst_LateReplies::oneConnectionCarriesTheSession()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::lateReplies, 2);
    config.modules = {{QStringLiteral("sspd"), 3}, {QStringLiteral("sspd"), 4}};
    config.oneAtATime = true;
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(currentBefore); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(currentShown(), QStringLiteral("12.3"));

    // Replies 300 ms late, and the short switch clicked, which nothing waits for.
    QVERIFY(m_sim->setFault(QStringLiteral("3:delay,ms=300")));
    QQuickItem *toggle = rowPart(QStringLiteral("short"), QStringLiteral("switch_short"));
    QVERIFY(toggle);
    for (int click = 1; click <= 4; ++click) {
        m_window->click(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(framesWith(23).size(), click, 30000);
        QVERIFY(m_sim->waitForFrames(m_sim->frameCount() + 2, 30000));
    }
    for (const char *fault : {"3:delay,ms=700,count=3", "3:delay,ms=600", "3:duplicate",
                              "3:duplicate,pause=100", "3:unsolicited", "3:wrong-length,p=0.5"}) {
        m_sim->clearFaults();
        QVERIFY(m_sim->setFault(QString::fromLatin1(fault)));
        QVERIFY(m_sim->waitForFrames(m_sim->frameCount() + slowRequests, 60000));
    }
    m_sim->clearFaults();

    // The silent module's page, for 30 s of its requests.
    QVERIFY(m_sim->setFault(QStringLiteral("4:silent")));
    QVERIFY(m_window->chooseEntry(1));
    const auto silentFor = [this] {
        qint64 first = -1;
        qint64 last = -1;
        for (const simFrameRecord &frame : m_sim->frames()) {
            if (frame.address != 4)
                continue;
            if (first < 0)
                first = frame.msecs;
            last = frame.msecs;
        }
        return first < 0 ? 0 : last - first;
    };
    QTRY_VERIFY_WITH_TIMEOUT(silentFor() >= 30000, 120000);

    // Module 3 again: its values, one request per reading.
    m_sim->clearFaults();
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(currentAfter); });
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QVERIFY(m_window->chooseEntry(0));
    QTRY_COMPARE_WITH_TIMEOUT(currentShown(), QStringLiteral("9.6"), 30000);
    const int requestsFrom = framesWith(16).size();
    const int pollsFrom = polled.count();
    QElapsedTimer measured;
    measured.start();
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= pollsFrom + 8, 30000);
    const int polls = polled.count() - pollsFrom;
    qInfo("module 3 polled %d times in %lld ms", polls, measured.elapsed());
    QVERIFY(framesWith(16).size() - requestsFrom <= polls + 1);
    QCOMPARE(currentShown(), QStringLiteral("9.6"));

    QCOMPARE(m_sim->connectionCount(), 1);
    for (const simFrameRecord &frame : m_sim->frames())
        QCOMPARE(frame.client, 1);
}

QTEST_MAIN(tst_LateReplies)
#include "tst_latereplies.moc"
