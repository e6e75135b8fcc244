#include "measure/msengine.h"

#include "drivers/ckx7sdm0settings.h"
#include "io/cueventwait.h"
#include "io/cutcpsocketiointerface.h"
#include "io/cuunit.h"
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"

#include <QAbstractEventDispatcher>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::measureEngine;
constexpr quint8 sspdAddress = 3;
constexpr double uA = 1e-6;
// Far above what any case takes on a loaded machine; a dwell longer than this can only
// end in time by a stop.
constexpr int endMs = 120000;
constexpr double endlessDwell = 600.0; // s

using End = msOutcome::End;

// Where the current is on the module at the end.
enum class Left
{
    start,  // the current the work started from
    zero,   // set to zero
    target, // the ramp's target, the unlatch's set point, or the sweep's last point
    moved,  // somewhere between, as the last write left it
    held,   // as the module last reported it, which is not the last write
};

struct Case
{
    QString work;       // "ramp", "sweep" or "unlatch"
    double start = 0.0; // uA
    bool autoReset = false;
    bool shorted = false;
    double criticalCurrent = 20.0; // uA
    QVector<double> points;        // uA; the ramp's target or the unlatch's set point first
    double dwell = 0.02;           // s
    double rate = 10.0;            // uA/s; 0: one write per move
    float timeConst = 0.02f;       // s
    QString stopAt;                // stage name: the first stop; "restoring": a second there
    bool silentAfterTwoPoints = false;
    End end = End::done;
    End restoreEnd = End::done; // of a sweep not ended by a latch
    msOutcome::Failure failure = msOutcome::Failure::none;
    Left left = Left::start;
    int measured = -1; // points; -1: not checked
    int writes = -1;   // current writes on the wire; -1: not checked
};

} // namespace

Q_DECLARE_METATYPE(Case)

// The measurement engine against the simulated unit over TCP: ramps, sweeps and the
// unlatch, judged by their outcome and by what reached the wire.
class tst_MsEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void plan_data();
    void plan();
    void runs_data();
    void runs();
    void stopGivesUpTheAttempts();
    void disturbedWorkEndsAsItIs_data();
    void disturbedWorkEndsAsItIs();
    void startAndStopRunNoExchange();
    void dwellIdlesInTheEventLoop();

private:
    simThread &sim() { return m_unit.sim(); }
    void prepare(const Case &c);
    // Reads the module's records into the driver, as an engine's caller has.
    bool readRecords();
    double setpoint()
    {
        return sim().sspd(sspdAddress, [](simSspdModule *m) { return m->currentSetpoint(); });
    }

    CliFixture m_unit{loopbackGroup};
    std::unique_ptr<cuTcpSocketIOInterface> m_transport;
    std::unique_ptr<cKx7SdM0Driver> m_driver;
    std::unique_ptr<msEngine> m_engine;
};

void tst_MsEngine::init()
{
    QVERIFY(m_unit.startUnit());
    m_transport = std::make_unique<cuTcpSocketIOInterface>();
    m_transport->setAddress(sim().address());
    m_transport->setPort(sim().port());
    m_driver = std::make_unique<cKx7SdM0Driver>();
    // A silent module costs the attempts' time-outs: short ones keep the cases quick.
    m_driver->setDriverTimeOut(200);
    m_driver->pointAt(sspdAddress, m_transport.get());
    m_engine = std::make_unique<msEngine>(m_driver.get());
}

void tst_MsEngine::cleanup()
{
    m_engine.reset();
    m_driver.reset();
    m_transport.reset();
    m_unit.stopUnit();
}

void tst_MsEngine::prepare(const Case &c)
{
    sim().sspd(sspdAddress, [&c](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, c.shorted);
        m->setSwitch(simSspdModule::autoResetEnableMask, c.autoReset);
        m->setCriticalCurrent(c.criticalCurrent * uA);
        simSspdModule::Params params = m->params();
        params.timeConst = c.timeConst;
        m->setParams(params);
        m->setCurrentSetpoint(c.start * uA);
    });
}

bool tst_MsEngine::readRecords()
{
    return cuExchange::read(m_driver->deviceData(), cuUnit::attempts).stored &&
           cuExchange::read(m_driver->deviceParams(), cuUnit::attempts).stored;
}

void tst_MsEngine::plan_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::addColumn<QVector<double>>("points"); // uA, there and back
    QTest::newRow("ends on to despite the sums' rounding")
        << 0.0 << 0.3 << 0.1 << QVector<double>{0.0, 0.1, 0.2, 0.3, 0.2, 0.1, 0.0};
    QTest::newRow("downwards") << 2.0 << 1.0 << 0.5 << QVector<double>{2.0, 1.5, 1.0, 1.5, 2.0};
    QTest::newRow("not a whole number of steps stops short")
        << 0.0 << 1.0 << 0.4 << QVector<double>{0.0, 0.4, 0.8, 0.4, 0.0};
    QTest::newRow("one point") << 1.0 << 1.0 << 0.5 << QVector<double>{1.0};
    QTest::newRow("no step, no points") << 0.0 << 1.0 << 0.0 << QVector<double>{};
}

void tst_MsEngine::plan()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);
    QFETCH(QVector<double>, points);
    const QVector<double> both =
        msSweepPlan::thereAndBack(msSweepPlan::range(from * uA, to * uA, step * uA));
    QCOMPARE(both.size(), points.size());
    for (int i = 0; i < both.size(); ++i)
        QVERIFY2(std::fabs(both[i] - points[i] * uA) < 1e-15, qPrintable(QString::number(i)));
    if (!points.isEmpty() && points[points.size() / 2] == to)
        QCOMPARE(both[both.size() / 2], to * uA); // exactly, not to within rounding
    // The dwell rule in floats: twice a float's 50 ms is met by 100 ms, not by 99 ms.
    QVERIFY(msSweepPlan::meetsDwellRule(0.1, 0.05f));
    QVERIFY(!msSweepPlan::meetsDwellRule(0.099, 0.05f));
}

void tst_MsEngine::runs_data()
{
    QTest::addColumn<Case>("c");
    auto row = [](const char *name, Case c) { QTest::newRow(name) << c; };

    Case c;
    c.work = "ramp";
    c.points = {3.0};
    c.left = Left::target;
    c.writes = 30;
    row("ramp up in 0.1 uA steps", c);

    c = Case();
    c.work = "ramp";
    c.start = 19.5;
    c.points = {21.0};
    c.end = End::latched;
    c.left = Left::zero;
    row("ramp latches, auto-reset off: zero at once", c);

    // The module's reset acts only above its threshold: a wire of 2 uA critical current
    // latched at 3 uA shows 6 mV, below 20 mV, and stays latched unless the engine acts.
    c = Case();
    c.work = "ramp";
    c.start = 1.5;
    c.autoReset = true;
    c.criticalCurrent = 2.0;
    c.points = {3.0};
    c.end = End::latched;
    c.left = Left::zero;
    row("ramp latches below the threshold, auto-reset on", c);

    c = Case();
    c.work = "ramp";
    c.points = {3.0};
    c.rate = 1.0;
    c.stopAt = "ramping";
    c.end = End::stopped;
    c.left = Left::moved;
    row("ramp stopped: stays where it is", c);

    // The source holds no more than 100 uA: 150 is written the unit's five times, then
    // the current held before is put back, ramped (at 10 uA/s for a one-write ramp) from
    // the 100 uA the module holds, in 0.1 uA steps.
    c = Case();
    c.work = "ramp";
    c.shorted = true;
    c.start = 99.5;
    c.points = {150.0};
    c.rate = 0.0;
    c.end = End::failed;
    c.failure = msOutcome::Failure::notTaken;
    c.left = Left::start;
    c.writes = cuUnit::attempts + 5;
    row("write not taken, written again within the attempts, then put back", c);

    c = Case();
    c.work = "sweep";
    c.start = 3.0;
    c.points = {0.0, 0.5, 1.0, 0.5, 0.0};
    c.measured = 5;
    row("sweep there and back, restored", c);

    c = Case();
    c.work = "sweep";
    c.points = {18.0, 19.0, 19.5, 21.0, 22.0};
    c.rate = 0.0;
    c.end = End::latched;
    c.left = Left::zero;
    c.measured = 4; // the latched point is measured, then the current goes to zero
    row("sweep latches, auto-reset off: zero, no restore", c);

    c = Case();
    c.work = "sweep";
    c.start = 3.0;
    c.autoReset = true;
    c.points = {19.0, 20.0, 21.0, 22.0};
    c.measured = 4;
    row("sweep across a latch with auto-reset on goes on", c);

    c = Case();
    c.work = "sweep";
    c.start = 3.0;
    c.points = {0.0, 0.5, 1.0};
    c.rate = 1.0;
    c.stopAt = "toFirstPoint";
    c.end = End::stopped;
    c.measured = 0;
    row("sweep stopped on the way to the first point", c);

    c = Case();
    c.work = "sweep";
    c.start = 2.0;
    c.points = {0.0, 1.0};
    c.dwell = endlessDwell;
    c.stopAt = "dwelling";
    c.end = End::stopped;
    c.measured = 0;
    row("sweep stopped during a dwell", c);

    c = Case();
    c.work = "sweep";
    c.start = 1.0;
    c.points = {0.0, 1.0};
    c.rate = 1.0;
    c.dwell = endlessDwell;
    c.stopAt = "restoring";
    c.end = End::stopped;
    c.restoreEnd = End::stopped;
    c.left = Left::moved;
    c.measured = 0;
    row("second stop during the restore: left where it is", c);

    c = Case();
    c.work = "sweep";
    c.start = 1.0;
    c.points = {2.0, 2.5, 3.0, 3.5};
    c.silentAfterTwoPoints = true;
    c.end = End::failed;
    c.restoreEnd = End::failed;
    c.failure = msOutcome::Failure::exchange;
    c.left = Left::held;
    c.measured = 2;
    row("module silent mid-sweep: failed, not restored", c);

    c = Case();
    c.work = "unlatch";
    c.start = 25.0;
    c.points = {15.0};
    c.left = Left::target;
    row("unlatch: zero, wait, back to the set point", c);

    c = Case();
    c.work = "unlatch";
    c.start = 25.0;
    c.points = {21.0};
    c.end = End::latched;
    c.left = Left::zero;
    row("unlatch to a set point that latches again", c);

    c = Case();
    c.work = "unlatch";
    c.start = 25.0;
    c.points = {15.0};
    c.timeConst = 300.0f;
    c.stopAt = "waiting";
    c.end = End::stopped;
    c.left = Left::zero;
    row("unlatch stopped during its wait", c);
}

void tst_MsEngine::runs()
{
    QFETCH(Case, c);
    prepare(c);
    QVERIFY(readRecords());
    sim().clearLog();
    msEngine &engine = *m_engine;

    // A stop as a user's press makes it: recorded from the event loop, never inside the
    // engine's own call.
    int stops = 0;
    int readingsInStage = 0;
    msEngine::Stage stopStage = msEngine::Stage::idle;
    if (!c.stopAt.isEmpty()) {
        const QMetaEnum stages = QMetaEnum::fromType<msEngine::Stage>();
        const QString first =
            c.stopAt == QLatin1String("restoring") ? QStringLiteral("dwelling") : c.stopAt;
        stopStage = msEngine::Stage(stages.keyToValue(qPrintable(first)));
    }
    connect(&engine, &msEngine::stageChanged, this, [&](msEngine::Stage stage) {
        if (stage != stopStage)
            readingsInStage = 0;
        if (stops == 0 && stage == stopStage && stage == msEngine::Stage::dwelling)
            QTimer::singleShot(0, &engine, [&] { ++stops, engine.stop(); });
        if (stops == 0 && stage == stopStage && stage == msEngine::Stage::waiting)
            QTimer::singleShot(0, &engine, [&] { ++stops, engine.stop(); });
        if (stops == 1 && stage == msEngine::Stage::restoring &&
            c.stopAt == QLatin1String("restoring"))
            stopStage = msEngine::Stage::restoring;
    });
    connect(&engine, &msEngine::readingTaken, this, [&] {
        // In a move: after its third step.
        if (engine.stage() == stopStage && ++readingsInStage == 3 &&
            stops < (stopStage == msEngine::Stage::restoring ? 2 : 1))
            QTimer::singleShot(0, &engine, [&] { ++stops, engine.stop(); });
    });
    QVector<msPoint> points;
    connect(&engine, &msEngine::pointMeasured, this, [&](const msPoint &point) {
        points.append(point);
        if (c.silentAfterTwoPoints && points.size() == 2)
            sim().setFault(sspdAddress, simFault::silent());
    });
    QSignalSpy moveStopped(&engine, &msEngine::moveStopped);
    QSignalSpy finished(&engine, &msEngine::finished);

    bool started = false;
    const double target = c.points.isEmpty() ? 0.0 : c.points.first() * uA;
    if (c.work == QLatin1String("ramp")) {
        started = engine.startRamp(target, c.rate * uA);
    } else if (c.work == QLatin1String("unlatch")) {
        started = engine.startUnlatch(target, c.rate * uA);
    } else {
        msSweepPlan plan;
        for (double point : c.points)
            plan.setpoints.append(point * uA);
        plan.dwell = c.dwell;
        plan.rate = c.rate * uA;
        started = engine.startSweep(plan);
    }
    QVERIFY(started);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, endMs);
    const msOutcome outcome = finished.first().first().value<msOutcome>();
    QCOMPARE(engine.stage(), msEngine::Stage::done);
    QVERIFY(!engine.isRunning());

    QCOMPARE(outcome.end, c.end);
    QCOMPARE(outcome.failure, c.failure);
    if (c.measured >= 0) {
        QCOMPARE(outcome.measured, c.measured);
        QCOMPARE(points.size(), c.measured);
    }
    const bool restores =
        (c.work == QLatin1String("sweep") && c.end != End::latched) ||
        (c.work == QLatin1String("ramp") && c.failure == msOutcome::Failure::notTaken);
    QCOMPARE(outcome.restoreTried, restores);
    if (restores) {
        QCOMPARE(outcome.restoreEnd, c.restoreEnd);
        QCOMPARE(outcome.restored, c.restoreEnd == End::done);
    }
    if (c.end == End::latched)
        QVERIFY(outcome.zeroed);
    if (c.failure == msOutcome::Failure::exchange) {
        // The exchange that ended it, as the caller needs it for its own words.
        QCOMPARE(outcome.result.address, sspdAddress);
        QVERIFY(!outcome.result.answered);
        QCOMPARE(outcome.result.attempts, cuUnit::attempts);
        QVERIFY(!outcome.stopRequested);
    }
    if (c.failure == msOutcome::Failure::notTaken) {
        QCOMPARE(outcome.notTaken, float(target));
        QVERIFY(outcome.heldInstead != outcome.notTaken);
    }
    // A move stopped between its steps says so; a stop in a dwell or a wait is no move's.
    const int movesStopped =
        (c.stopAt == QLatin1String("ramping") || c.stopAt == QLatin1String("toFirstPoint") ||
         c.stopAt == QLatin1String("restoring"))
            ? 1
            : 0;
    QCOMPARE(moveStopped.count(), movesStopped);

    // What reached the wire.
    sim().clearFaults();
    const QVector<float> writes = currentWrites(sim().frames());
    QVERIFY(!writes.isEmpty());
    if (c.writes >= 0)
        QCOMPARE(writes.size(), c.writes);
    const float start = float(c.start * uA);
    switch (c.left) {
    case Left::start:
        QCOMPARE(setpoint(), double(start));
        QCOMPARE(writes.last(), start);
        break;
    case Left::zero:
        QCOMPARE(writes.last(), 0.0f);
        QCOMPARE(setpoint(), 0.0);
        QCOMPARE(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->latched(); }), false);
        break;
    case Left::target:
        QCOMPARE(writes.last(), float(target));
        QCOMPARE(setpoint(), double(float(target)));
        break;
    case Left::moved:
        QCOMPARE(setpoint(), double(writes.last()));
        QCOMPARE(outcome.left, writes.last());
        QVERIFY2(writes.last() != start, qPrintable(QString::number(double(writes.last()))));
        break;
    case Left::held:
        QCOMPARE(setpoint(), double(outcome.left));
        QVERIFY(outcome.left != start && outcome.left != writes.last());
        break;
    }
    if (c.work == QLatin1String("unlatch"))
        QCOMPARE(writes.first(), 0.0f);
    // Ramped moves in steps of at most 0.1 uA, the latch's zero and the unlatch's aside.
    if (c.rate > 0.0 && !c.autoReset) {
        const int from = c.work == QLatin1String("unlatch") ? 1 : 0;
        const int to = c.end == End::latched ? writes.size() - 1 : writes.size();
        float previous = c.work == QLatin1String("unlatch") ? 0.0f : start;
        for (int i = from; i < to; ++i) {
            QVERIFY2(std::fabs(writes[i] - previous) <= float(msEngine::rampStep) * 1.0001f,
                     qPrintable(QStringLiteral("%1 to %2").arg(previous).arg(writes[i])));
            previous = writes[i];
        }
    }
}

void tst_MsEngine::disturbedWorkEndsAsItIs_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<QVector<double>>("points"); // uA: a ramp's target
    QTest::addColumn<double>("rate");            // uA/s
    QTest::addColumn<QString>("change");         // what another client does

    // Written one by one: the change comes during the second point's dwell.
    const QVector<double> near = {1.0, 1.05, 1.1, 1.15};
    QTest::newRow("sweep: Shorted switched on") << "sweep" << near << 0.0 << "short";
    QTest::newRow("sweep: the current written") << "sweep" << near << 0.0 << "current";
    QTest::newRow("sweep: the current written at a point ramped to")
        << "sweep" << QVector<double>{0.0, 1.0, 2.0} << 10.0 << "current";
    QTest::newRow("sweep: a switch set to what it was") << "sweep" << near << 0.0 << "same";
    QTest::newRow("ramp: auto-reset switched on")
        << "ramp" << QVector<double>{3.0} << 1.0 << "auto-reset";
}

// Another client changes the module under the work: it ends as disturbed at the next
// reading, writes nothing over the change (no restore), and says what it found; a
// switch written to the state it had is no change.
void tst_MsEngine::disturbedWorkEndsAsItIs()
{
    QFETCH(QString, work);
    QFETCH(QVector<double>, points);
    QFETCH(double, rate);
    QFETCH(QString, change);
    prepare(Case());
    QVERIFY(readRecords());
    sim().clearLog();
    const quint8 switches = sim().sspd(sspdAddress, [](simSspdModule *m) { return m->status(); }) &
                            cKx7SdM0Settings::switchMask;
    msEngine &engine = *m_engine;
    constexpr float other = float(2.5 * uA);
    int writesAtChange = -1;
    int readings = 0;
    const auto disturb = [&] {
        sim().sspd(sspdAddress, [&](simSspdModule *m) {
            if (change == QLatin1String("short"))
                m->setSwitch(simSspdModule::shortEnableMask, true);
            else if (change == QLatin1String("auto-reset"))
                m->setSwitch(simSspdModule::autoResetEnableMask, true);
            else if (change == QLatin1String("same"))
                m->setSwitch(simSspdModule::shortEnableMask, false);
            else
                m->setCurrentSetpoint(other);
        });
        writesAtChange = currentWrites(sim().frames()).size();
    };
    connect(&engine, &msEngine::stageChanged, this, [&](msEngine::Stage stage, int point) {
        if (writesAtChange < 0 && stage == msEngine::Stage::dwelling && point == 1)
            disturb();
    });
    connect(&engine, &msEngine::readingTaken, this, [&] {
        if (writesAtChange < 0 && work == QLatin1String("ramp") && ++readings == 3)
            disturb();
    });
    QSignalSpy finished(&engine, &msEngine::finished);
    if (work == QLatin1String("ramp")) {
        QVERIFY(engine.startRamp(points.first() * uA, rate * uA));
    } else {
        msSweepPlan plan;
        for (double point : points)
            plan.setpoints.append(point * uA);
        plan.dwell = 0.02;
        plan.rate = rate * uA;
        QVERIFY(engine.startSweep(plan));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, endMs);
    const msOutcome outcome = finished.first().first().value<msOutcome>();
    QVERIFY(writesAtChange >= 0);
    if (change == QLatin1String("same")) {
        QCOMPARE(outcome.end, End::done);
        QCOMPARE(outcome.measured, points.size());
        return;
    }
    QCOMPARE(outcome.end, End::disturbed);
    QCOMPARE(outcome.failure, msOutcome::Failure::none);
    QVERIFY(!outcome.restoreTried);
    const QVector<float> writes = currentWrites(sim().frames());
    if (work == QLatin1String("sweep")) {
        QCOMPARE(outcome.measured, 1);
        QCOMPARE(writes.size(), writesAtChange);
    } else {
        // A ramp's next step was on its way before the reading that showed the change.
        QVERIFY(writes.size() <= writesAtChange + 1);
    }
    QCOMPARE(outcome.switches, switches);
    if (change == QLatin1String("current")) {
        QCOMPARE(outcome.reading.current, other);
        QCOMPARE(outcome.expected, float(points.at(1) * uA));
        QCOMPARE(setpoint(), double(other));
    } else {
        QVERIFY((outcome.reading.status & cKx7SdM0Settings::switchMask) != switches);
    }
}

// A stop while a silent module's attempts run ends that exchange after the attempt under
// way, and the sweep goes on to its restore.
void tst_MsEngine::stopGivesUpTheAttempts()
{
    Case c;
    c.start = 0.5;
    prepare(c);
    QVERIFY(readRecords());
    msEngine &engine = *m_engine;
    int framesAtSilence = -1;
    QTimer watch; // the stop comes once the failing exchange's first request arrived
    connect(&watch, &QTimer::timeout, this, [&] {
        if (sim().frameCount() > framesAtSilence) {
            watch.stop();
            engine.stop();
        }
    });
    connect(&engine, &msEngine::pointMeasured, this, [&](const msPoint &point) {
        if (point.index == 0) {
            framesAtSilence = sim().frameCount();
            sim().setFault(sspdAddress, simFault::silent());
            watch.start(10);
        }
    });
    QVector<bool> stoppedExchanges;
    connect(&engine, &msEngine::exchangeFailed, this,
            [&](const cuExchange &, msOutcome::Exchange, bool stopped) {
                stoppedExchanges.append(stopped);
            });
    QSignalSpy finished(&engine, &msEngine::finished);
    msSweepPlan plan;
    plan.setpoints = {1.0 * uA, 1.05 * uA};
    plan.rate = 10 * uA;
    QVERIFY(engine.startSweep(plan));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, endMs);
    const msOutcome outcome = finished.first().first().value<msOutcome>();
    QCOMPARE(outcome.end, End::failed);
    QCOMPARE(outcome.failure, msOutcome::Failure::exchange);
    QCOMPARE(outcome.exchange, msOutcome::Exchange::currentWrite);
    QVERIFY(outcome.stopRequested);
    QVERIFY2(outcome.result.attempts < cuUnit::attempts,
             qPrintable(QString::number(outcome.result.attempts)));
    // The restore still tries, all its attempts: the stop was before it began.
    QCOMPARE(stoppedExchanges, (QVector<bool>{true, false}));
    QCOMPARE(outcome.restoreEnd, End::failed);
    QVERIFY(!outcome.restored);
    QCOMPARE(outcome.left, float(1.0 * uA));
    sim().clearFaults();
    QCOMPARE(setpoint(), double(float(1.0 * uA)));
}

// The engine's calls only record: the first exchange waits for the event loop, and a
// stop made meanwhile is seen before it.
void tst_MsEngine::startAndStopRunNoExchange()
{
    Case c;
    prepare(c);
    QVERIFY(readRecords());
    sim().clearLog();
    QSignalSpy finished(m_engine.get(), &msEngine::finished);
    int readings = 0;
    connect(m_engine.get(), &msEngine::readingTaken, this, [&readings] { ++readings; });
    cuEventWait::resetMaxDepth();
    QVERIFY(m_engine->startRamp(2 * uA, 10 * uA));
    QVERIFY(!m_engine->startRamp(1 * uA, 10 * uA)); // one at a time
    m_engine->stop();
    QCOMPARE(cuEventWait::maxDepth(), 0); // no answer was waited for
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, endMs);
    QCOMPARE(finished.first().first().value<msOutcome>().end, End::stopped);
    QCOMPARE(readings, 0);
    QCOMPARE(sim().frameCount(), 0);
    QCOMPARE(setpoint(), 0.0);
}

// While it dwells the engine sleeps in the event loop: no exchange, and the event
// loop wakes only a few times, not once per spin.
void tst_MsEngine::dwellIdlesInTheEventLoop()
{
    Case c;
    prepare(c);
    QVERIFY(readRecords());
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QVERIFY(dispatcher);
    int wakes = 0;
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [&wakes] { ++wakes; });
    int wakesAtDwell = -1;
    int framesAtDwell = -1;
    int wakesInDwell = -1;
    int framesInDwell = -1;
    connect(m_engine.get(), &msEngine::stageChanged, this, [&](msEngine::Stage stage) {
        if (stage == msEngine::Stage::dwelling && wakesAtDwell < 0) {
            wakesAtDwell = wakes;
            framesAtDwell = sim().frameCount();
        }
    });
    connect(m_engine.get(), &msEngine::readingTaken, this, [&] {
        if (wakesAtDwell >= 0 && wakesInDwell < 0) {
            wakesInDwell = wakes - wakesAtDwell;
            // The point's own read request is the one frame since the dwell began.
            framesInDwell = sim().frameCount() - framesAtDwell;
        }
    });
    QSignalSpy finished(m_engine.get(), &msEngine::finished);
    msSweepPlan plan;
    plan.setpoints = {0.0};
    plan.dwell = 1.0;
    QVERIFY(m_engine->startSweep(plan));
    // Waited for in the event loop itself: a QTRY_ would wake it every few milliseconds.
    QEventLoop loop;
    connect(m_engine.get(), &msEngine::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(endMs, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<msOutcome>().end, End::done);
    QVERIFY2(wakesInDwell >= 0 && wakesInDwell < 50, qPrintable(QString::number(wakesInDwell)));
    QCOMPARE(framesInDwell, 1);
}

QTEST_MAIN(tst_MsEngine)
#include "tst_msengine.moc"
