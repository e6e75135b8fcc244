#include "app/appcore.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/windowtest.h"

#include <QQuickItem>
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
class tst_LateReplies : public WindowTest
{
    Q_OBJECT

private slots:
    void pageCatchesUpAtItsNextReading_data();
    void pageCatchesUpAtItsNextReading();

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

QTEST_MAIN(tst_LateReplies)
#include "tst_latereplies.moc"
