#include "app/appcore.h"
#include "app/pagecallqueue.h"
#include "io/cueventwait.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

// The SSPD page in the real main window, driven by mouse and keys against the
// simulated unit (or, where exact values matter, a scripted one).
class tst_SspdPage : public SspdPageTest
{
    Q_OBJECT

private slots:
    void startShowsModulesParameters();
    void showsDataInPageUnits_data();
    void showsDataInPageUnits();
    void stepButtonsStepTheirOwnRowAndWrite();
    void heldButtonAccelerates();
    void typedEntries_data();
    void typedEntries();
    void switchNotTakenOverReturnsAtNextPoll();
    void silentModuleNeverNestsCalls();
    void rowsFitTheirValueArea();

private:
    void startSimulator();
    void openPage();
};

void tst_SspdPage::startSimulator()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::sspdPage, 1);
    WindowTest::startSimulator(config);
}

void tst_SspdPage::openPage()
{
    FIXTURE(openWindow(0));
    QVERIFY(page());
    QTRY_VERIFY(rowPart(QStringLiteral("timeOut"), QStringLiteral("textInput")));
}

void tst_SspdPage::startShowsModulesParameters()
{
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.cmpReferenceLevel = 0.25f;
        params.timeConst = 0.5f;
        params.autoResetThreshold = 0.04f;
        params.autoResetTimeOut = 1.5f;
        m->setParams(params);
    });
    FIXTURE(openPage());
    // Off Windows the value area takes 45 % of a row and the font follows the width.
    QCOMPARE(page()->property("dataPixelPart").toDouble(), 0.45);
    QCOMPARE(page()->property("buttonMargin").toInt(), 2);
    QCOMPARE(page()->property("pixelSize").toInt(), int((400 * 0.45 - 64 - 2 * 2) / 4));
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("250"));
    QCOMPARE(rowText(QStringLiteral("counter_timeOut")), QStringLiteral("0.50"));
    QCOMPARE(rowText(QStringLiteral("threshold")), QStringLiteral("0.04"));
    QCOMPARE(rowText(QStringLiteral("timeOut")), QStringLiteral("1.50"));
    const QStringList first = wire::describe(m_sim->frames()).mid(0, 2);
    QCOMPARE(first, (QStringList{wire::frame(3, 16), wire::frame(3, 29)}));
    // Then it polls the data record.
    QVERIFY(m_sim->waitForFrames(4));
    QCOMPARE(framesWith(16).size() + framesWith(29).size(), m_sim->frameCount());
    QCOMPARE(framesWith(29).size(), 1);
}

void tst_SspdPage::showsDataInPageUnits_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>(
        "shown"); // current, voltage, shorted, amplifier, comparator, counts, autoreset

    QTest::newRow("12.3 uA, 1.23 mV, counter on")
        << dataRecord(0.0000123f, 0.00123f, 250.0f, 0x3e)
        << QStringList{"12.3", "1.23", "on", "on", "on", "250", "off"};
    // The counts the module reports, as cuctl and the log have them.
    QTest::newRow("counter off shows the module's counts")
        << dataRecord(0.0000123f, 0.00123f, 250.0f, 0x16)
        << QStringList{"12.3", "1.23", "on", "on", "on", "250", "off"};
    QTest::newRow("auto-reset only") << dataRecord(0.0f, 0.0f, 7.0f, 0x40)
                                     << QStringList{"0.0", "0.00", "off", "off", "off", "7", "on"};
    QTest::newRow("latched, counts rounded")
        << dataRecord(0.000025f, 0.0502f, 1234.6f, 0x24)
        << QStringList{"25.0", "50.20", "off", "on", "off", "1235", "off"};
    QTest::newRow("a voltage that rounds to zero has no sign")
        << dataRecord(-1e-9f, -1e-7f, 0.0f, 0x02)
        << QStringList{"0.0", "0.00", "on", "off", "off", "0", "off"};
}

void tst_SspdPage::showsDataInPageUnits()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, shown);
    startPeer(testSupport::loopback(testSupport::Group::sspdPage, 2), "CU;<br>KX7SD address=3:\r\n",
              [data](const QByteArray &request) {
                  const quint8 command = quint8(request.at(1));
                  const QByteArray reply = command == 16   ? data
                                           : command == 29 ? paramsRecord(0.1f)
                                                           : QByteArray();
                  return PeerReply{{ScriptedPeer::frame(3, command, reply)}};
              });
    FIXTURE(openPage());
    // The rows start with the values read at start-up, and follow the first poll.
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY(polled.count() > 0);
    QStringList rows;
    for (const char *row :
         {"current", "voltage", "short", "amplifier", "cmp_on", "counter", "autoreset_on"})
        rows << rowText(QLatin1String(row));
    QCOMPARE(rows, shown);
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("100"));
}

void tst_SspdPage::stepButtonsStepTheirOwnRowAndWrite()
{
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setCurrentSetpoint(12.3e-6);
        simSspdModule::Params params = m->params();
        params.cmpReferenceLevel = 0.1f;
        m->setParams(params);
    });
    FIXTURE(openPage());
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("12.3"));
    m_sim->clearLog();

    // Plus on the current: one step at the press, written at the release.
    QQuickItem *plus = rowPart(QStringLiteral("current"), QStringLiteral("plusButton"));
    m_window->press(plus);
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("12.4"));
    QVERIFY(
        !page()->findChild<QObject *>(QStringLiteral("pollTimer"))->property("running").toBool());
    m_window->release(plus);
    QTRY_COMPARE(framesWith(18), QStringList{wire::frame(3, 18, wire::f32(float(12.4 * 1e-6)))});
    QVERIFY(
        page()->findChild<QObject *>(QStringLiteral("pollTimer"))->property("running").toBool());

    // Minus on the comparator steps that row only, and writes volts.
    QQuickItem *minus = rowPart(QStringLiteral("cmp"), QStringLiteral("minusButton"));
    m_window->click(minus);
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("90"));
    QTRY_COMPARE(framesWith(32), QStringList{wire::frame(3, 32, wire::f32(float(90 * 1e-3)))});
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("12.4"));
    QCOMPARE(m_sim->sspd(3, [](simSspdModule *m) { return m->params().cmpReferenceLevel; }),
             float(90 * 1e-3));
}

void tst_SspdPage::heldButtonAccelerates()
{
    // The repeat timer's expiries are driven by hand: its intervals give the instants
    // of the steps, whatever the machine's load.
    FIXTURE(startSimulator());
    FIXTURE(openPage());
    QObject *clickTimer = page()->findChild<QObject *>(QStringLiteral("clickTimer"));
    QVERIFY(clickTimer);
    QQuickItem *plus = rowPart(QStringLiteral("counter_timeOut"), QStringLiteral("plusButton"));
    const double start = rowText(QStringLiteral("counter_timeOut")).toDouble();
    m_window->press(plus);
    QMetaObject::invokeMethod(clickTimer, "stop");
    QList<int> instants{0}; // of each step, in ms after the press
    for (int step = 2; step <= 25; ++step) {
        instants << instants.last() + clickTimer->property("interval").toInt();
        QMetaObject::invokeMethod(stepper(), "triggerClickTimer");
    }
    m_window->release(plus);
    QCOMPARE(instants.mid(0, 6), (QList<int>{0, 1000, 2000, 2200, 2400, 2600}));
    QCOMPARE(instants.at(19) - instants.at(18), 200); // the 20th step still 200 ms after the 19th
    QCOMPARE(instants.at(20) - instants.at(19), 100); // then every 100 ms
    QCOMPARE(int(std::count_if(instants.begin(), instants.end(), [](int t) { return t <= 2500; })),
             5); // held for 2.5 s: five steps
    QCOMPARE(rowText(QStringLiteral("counter_timeOut")), QString::number(start + 25 * 0.1, 'f', 2));
}

void tst_SspdPage::typedEntries_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("frames");

    QTest::newRow("threshold 2") << "threshold"
                                 << "2" << 36 << QStringList{wire::frame(3, 36, wire::f32(2.0f))};
    QTest::newRow("empty current writes 0")
        << "current"
        << "" << 18 << QStringList{wire::frame(3, 18, wire::f32(0.0f))};
    QTest::newRow("comparator in mV")
        << "cmp"
        << "120" << 32 << QStringList{wire::frame(3, 32, wire::f32(float(120 * 1e-3)))};
    QTest::newRow("time constant")
        << "counter_timeOut"
        << ".5" << 34 << QStringList{wire::frame(3, 34, wire::f32(0.5f))};
    // A negative time cannot be one: refused as a text that is not a number is. What
    // the module cannot hold is refused too: it would clamp it to another value.
    QTest::newRow("negative time-out") << "timeOut"
                                       << "-1" << 38 << QStringList();
    QTest::newRow("threshold 5, above the module's 2.5 V") << "threshold"
                                                           << "5" << 36 << QStringList();
    QTest::newRow("threshold 2.5, the module's top")
        << "threshold"
        << "2.5" << 36 << QStringList{wire::frame(3, 36, wire::f32(2.5f))};
    QTest::newRow("current 100.1, beyond the source") << "current"
                                                      << "100.1" << 18 << QStringList();
    QTest::newRow("empty time constant: 0 is below the module's 1 ms") << "counter_timeOut"
                                                                       << "" << 34 << QStringList();
    QTest::newRow("negative current")
        << "current"
        << "-100" << 18 << QStringList{wire::frame(3, 18, wire::f32(float(-100 * 1e-6)))};
    // Texts the validator lets through that are not numbers write nothing.
    QTest::newRow("lone minus") << "current"
                                << "-" << 18 << QStringList();
    QTest::newRow("lone point") << "threshold"
                                << "." << 36 << QStringList();
    QTest::newRow("sign and point") << "cmp"
                                    << "+." << 32 << QStringList();
    // Keystrokes the pattern refuses are dropped; what remains is written as a number.
    QTest::newRow("letters refused")
        << "timeOut"
        << "1a2" << 38 << QStringList{wire::frame(3, 38, wire::f32(12.0f))};
    QTest::newRow("second point refused")
        << "counter_timeOut"
        << "1.2.5" << 34 << QStringList{wire::frame(3, 34, wire::f32(1.25f))};
    QTest::newRow("sign after digits refused")
        << "timeOut"
        << "5-" << 38 << QStringList{wire::frame(3, 38, wire::f32(5.0f))};
    QTest::newRow("plus sign") << "cmp"
                               << "+250" << 32
                               << QStringList{wire::frame(3, 32, wire::f32(float(250 * 1e-3)))};
    QTest::newRow("leading zeros are decimal")
        << "timeOut"
        << "007" << 38 << QStringList{wire::frame(3, 38, wire::f32(7.0f))};
    QTest::newRow("trailing point")
        << "current"
        << "3." << 18 << QStringList{wire::frame(3, 18, wire::f32(float(3 * 1e-6)))};
    // Too large for the module's float: nothing that is not a finite number is sent.
    QTest::newRow("beyond a float writes nothing")
        << "threshold" << QStringLiteral("1") + QString(40, QLatin1Char('0')) << 36
        << QStringList();
    QTest::newRow("beyond a float in mV writes nothing")
        << "cmp" << QStringLiteral("9") + QString(45, QLatin1Char('9')) << 32 << QStringList();
}

void tst_SspdPage::typedEntries()
{
    QFETCH(QString, row);
    QFETCH(QString, typed);
    QFETCH(int, command);
    QFETCH(QStringList, frames);
    FIXTURE(startSimulator());
    FIXTURE(openPage());
    const QString before = rowText(row);
    QQuickItem *input = rowPart(row, QStringLiteral("textInput"));
    QObject *pollTimer = page()->findChild<QObject *>(QStringLiteral("pollTimer"));
    m_window->click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QVERIFY(!pollTimer->property("running").toBool());
    QMetaObject::invokeMethod(input, "selectAll");
    QTest::keyClick(m_window->window(), Qt::Key_Delete);
    for (const QChar c : typed)
        QTest::keyClick(m_window->window(), c.toLatin1());
    m_sim->clearLog();
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QVERIFY(!input->hasActiveFocus());
    QVERIFY(pollTimer->property("running").toBool());
    if (frames.isEmpty()) {
        QVERIFY(m_sim->waitForFrames(2)); // two polls later, still nothing written
        QCOMPARE(framesWith(command), QStringList());
        QCOMPARE(rowText(row), before);
    } else {
        QTRY_COMPARE(framesWith(command), frames);
    }
}

void tst_SspdPage::switchNotTakenOverReturnsAtNextPoll()
{
    // A module that acknowledges the first short command without acting on it and
    // takes the second.
    auto shorts = std::make_shared<std::atomic<int>>(0);
    startPeer(testSupport::loopback(testSupport::Group::sspdPage, 4), "CU;<br>KX7SD address=3:\r\n",
              [shorts](const QByteArray &request) {
                  const quint8 command = quint8(request.at(1));
                  if (command == 23)
                      ++*shorts;
                  const quint8 status = *shorts >= 2 ? 0x02 : 0x00;
                  const QByteArray reply = command == 16   ? dataRecord(0, 0, 0, status)
                                           : command == 29 ? paramsRecord(0.1f)
                                                           : QByteArray();
                  return PeerReply{{ScriptedPeer::frame(3, command, reply)}};
              });
    FIXTURE(openPage());
    QTRY_COMPARE(rowText(QStringLiteral("short")), QStringLiteral("off"));
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QQuickItem *toggle = rowPart(QStringLiteral("short"), QStringLiteral("switch_short"));
    m_window->click(toggle);
    QTRY_COMPARE(shorts->load(), 1);
    // The first poll after the command brings the module's state back.
    const int polls = polled.count();
    QTRY_VERIFY(polled.count() > polls + 1);
    QCOMPARE(rowText(QStringLiteral("short")), QStringLiteral("off"));

    // One the module takes over stays.
    m_window->click(toggle);
    QTRY_COMPARE(shorts->load(), 2);
    const int later = polled.count();
    QTRY_VERIFY(polled.count() > later + 2);
    QCOMPARE(rowText(QStringLiteral("short")), QStringLiteral("on"));
}

void tst_SspdPage::silentModuleNeverNestsCalls()
{
    FIXTURE(startSimulator());
    FIXTURE(openPage());
    m_sim->setFault(3, simFault::silent());
    cuEventWait::resetMaxDepth();
    // The event loop keeps running inside the waits: a test timer ticks in them.
    // Looked up once: the ticks' own work stays out of the CPU time measured.
    PageCallQueue *queue = calls();
    QVERIFY(queue);
    int ticksInCalls = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (queue->isRunning())
            ++ticksInCalls;
    });
    ticker.start(50);
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    const double cpuBefore = testSupport::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // Two polls, each through all five unanswered attempts.
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 2, 60000);
    const double cpu = testSupport::cpuSeconds() - cpuBefore;
    qInfo("silent module: %d ticks inside the calls in %lld ms, %.3f s CPU, wait depth %d",
          ticksInCalls, wall.elapsed(), cpu, cuEventWait::maxDepth());
    QCOMPARE(cuEventWait::maxDepth(), 1);
    QVERIFY(ticksInCalls >= 10);
    QVERIFY(cpu < 0.2 * wall.elapsed() / 1000.0);

    // Once the module answers again, the page reads it again.
    m_sim->clearFaults();
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(3e-6); });
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("current")), QStringLiteral("3.0"), 6000);
}

// The switches sit in the middle of the value area, as the other controls' values do
// (only the knob takes a click); the list never scrolls sideways; a value that rounds
// to zero shows no minus.
void tst_SspdPage::rowsFitTheirValueArea()
{
    FIXTURE(startSimulator());
    FIXTURE(openPage());
    QQuickItem *toggle = rowPart(QStringLiteral("short"), QStringLiteral("switch_short"));
    QQuickItem *value = rowPart(QStringLiteral("voltage"), QStringLiteral("value_voltage"));
    QVERIFY(toggle && value);
    QVERIFY(toggle->width() < value->width());
    QCOMPARE(toggle->mapToScene(QPointF(toggle->width() / 2, 0)).x(),
             value->mapToScene(QPointF(value->width() / 2, 0)).x());
    // Scrolled to its end, the list shows its vertical bar and no horizontal one.
    QObject *list = m_window->find(QStringLiteral("settingsList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QList<QQuickItem *> bars;
    for (QQuickItem *item : qobject_cast<QQuickItem *>(list)->parentItem()->childItems()) {
        if (item->inherits("QQuickScrollBar"))
            bars << item;
    }
    QCOMPARE(bars.size(), 2);
    for (QQuickItem *bar : bars) {
        const bool horizontal = bar->property("orientation").toInt() == Qt::Horizontal;
        QCOMPARE(bar->isVisible(), !horizontal);
    }
}

QTEST_MAIN(tst_SspdPage)
#include "tst_sspdpage.moc"
