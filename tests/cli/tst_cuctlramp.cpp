#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/wire.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlRamp;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;

// The scripted stand-in for a unit, on a host of the group no simulator gets.
QString scripted()
{
    return testSupport::loopbackText(loopbackGroup, 249);
}

} // namespace

// How cuctl moves the bias current: the ramp's steps and rate on a fast and a slow
// link, its stop at a latch, auto-reset at work, and a current the module did not
// take, written again, put back or reported.
class tst_CuctlRamp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void rampStepsAtItsRate();
    void rampOnASlowLink_data();
    void rampOnASlowLink();
    void rampStopsAtALatch();
    void disturbedRampStopsThere();
    void autoResetActingIsNoRefusal();
    void writeNotTakenIsWrittenAgain_data();
    void writeNotTakenIsWrittenAgain();

private:
    simThread &sim() { return m_unit.sim(); }

    CliFixture m_unit{loopbackGroup};
};

void tst_CuctlRamp::init()
{
    QVERIFY(m_unit.startUnit());
}

// Another client switches Shorted on mid-ramp: the ramp stops at its next reading,
// says what changed, and exits 8, never 0.
void tst_CuctlRamp::disturbedRampStopsThere()
{
    m_unit.prepareSspd(0.0, false);
    std::unique_ptr<QProcess> ramp =
        cuctlRunner::start({"sspd", "3", "set", "current", "3uA", "--ramp", "0.5uA/s"});
    QTRY_VERIFY_WITH_TIMEOUT(currentWrites(sim().frames()).size() >= 3, 60000);
    const std::unique_ptr<CliFixture::OtherClient> other = m_unit.otherClient();
    other->driver.setShortEnable(true);
    QTRY_VERIFY(sim().sspd(
        3, [](simSspdModule *m) { return bool(m->status() & simSspdModule::shortEnableMask); }));
    const cuctlRunner::Result r = cuctlRunner::finish(ramp.get(), 60000);
    QCOMPARE(r.exitCode, 8);
    QVERIFY2(r.err.contains(QLatin1String("another client changed module 3 meanwhile: the short "
                                          "switch turned on")),
             qPrintable(r.err));
    QVERIFY(m_unit.sspdSetpoint() < 3e-6);
}

void tst_CuctlRamp::rampStepsAtItsRate()
{
    m_unit.prepareSspd(0.0, false);
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "set", "current", "2uA", "--ramp", "10uA/s"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines(), QStringList{QStringLiteral("current          2.000 uA")});
    const QVector<simFrameRecord> frames = sim().frames();
    const QVector<float> steps = currentWrites(frames);
    QCOMPARE(steps.size(), 20);
    QCOMPARE(steps.last(), 2e-6f);
    float previous = 0.0f;
    qint64 firstWrite = -1;
    int k = 0;
    for (const simFrameRecord &frame : frames) {
        if (frame.command != 18)
            continue;
        float value = 0;
        std::memcpy(&value, frame.data.constData(), 4);
        QVERIFY2(value > previous && value - previous <= 0.1e-6f * 1.0001f,
                 qPrintable(QString::number(double(value))));
        previous = value;
        // 0.1 uA at 10 uA/s: step k no earlier than k x 10 ms after the first.
        if (firstWrite < 0)
            firstWrite = frame.msecs;
        QVERIFY2(frame.msecs - firstWrite >= 10 * k - 2, qPrintable(QString::number(k)));
        ++k;
    }
    // After each step the module is read, for the latch check.
    QCOMPARE(frameLog(frames).count(QStringLiteral("] 16")), 20);
}

void tst_CuctlRamp::rampOnASlowLink_data()
{
    QTest::addColumn<bool>("autoReset");
    QTest::addColumn<float>("largestStep");
    // The latch check needs every 0.1 uA step, however slow the link.
    QTest::newRow("auto-reset off: every small step") << false << 0.1e-6f;
    // The module watches the wire itself: a step covers what the rate allows.
    QTest::newRow("auto-reset on: steps sized from the round trip") << true << 1e-6f;
}

void tst_CuctlRamp::rampOnASlowLink()
{
    QFETCH(bool, autoReset);
    QFETCH(float, largestStep);
    m_unit.prepareSspd(0.0, autoReset);
    // Every reply 100 ms late: a step's write and read take 0.2 s, in which the rate of
    // 10 uA/s would cover 2 uA.
    sim().setFault(sspdAddress, simFault::delay(100));
    const cuctlRunner::Result r =
        cuctlRunner::run({"--timeout", "2s", "sspd", "3", "set", "current", "3uA"});
    QCOMPARE(r.exitCode, 0);
    const QVector<float> steps = currentWrites(sim().frames());
    QCOMPARE(steps.last(), 3e-6f);
    float previous = 0.0f;
    for (float value : steps) {
        QVERIFY2(value > previous && value - previous <= largestStep * 1.0001f,
                 qPrintable(QString::number(double(value))));
        previous = value;
    }
    if (autoReset)
        QVERIFY2(steps.size() <= 6, qPrintable(QString::number(steps.size())));
    else
        QVERIFY2(steps.size() >= 30, qPrintable(QString::number(steps.size())));
}

void tst_CuctlRamp::rampStopsAtALatch()
{
    // Critical current 20 uA: a ramp from 19.5 uA to 21 uA latches the wire on the way.
    m_unit.prepareSspd(19.5e-6, false);
    const cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "set", "current", "21uA"});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains(QLatin1String("the wire latched at")) &&
                 r.err.contains(QLatin1String("the current is set to zero")),
             qPrintable(r.err));
    const QVector<float> steps = currentWrites(sim().frames());
    QCOMPARE(steps.last(), 0.0f);
    // Caught one step past the critical current, not at the target.
    QVERIFY(steps.at(steps.size() - 2) > 20e-6f && steps.at(steps.size() - 2) < 20.11e-6f);
    QCOMPARE(m_unit.sspdSetpoint(), 0.0);
    QCOMPARE(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->latched(); }), false);
}

void tst_CuctlRamp::autoResetActingIsNoRefusal()
{
    m_unit.prepareSspd(0.0, true);
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "set", "current", "25uA", "--ramp", "off"});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains(QLatin1String("module 3 took the current 25uA, but the wire latched "
                                          "and its auto-reset holds the output at 0")),
             qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("not the")));
    QCOMPARE(m_unit.sspdSetpoint(), double(25e-6f));
}

void tst_CuctlRamp::writeNotTakenIsWrittenAgain_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<float>("limit");   // the module holds no more than this
    QTest::addColumn<int>("lostWrite"); // this current write (from 1) is dropped; 0: none
    // After this many current writes the module answers nothing more; 0: never.
    QTest::addColumn<int>("silentAfter");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList set = {"sspd", "3", "set", "current", "2uA"};
    const QStringList sweep = {"sspd",   "3",     "sweep",  "--from", "1uA",     "--to", "2uA",
                               "--step", "0.5uA", "--ramp", "off",    "--dwell", "10ms"};
    const float none = std::numeric_limits<float>::infinity();
    QTest::newRow("ramp, a step lost once")
        << set << none << 3 << 0 << 0 << "(write 1 of 5): writing it again";
    // Not left at what the module made of it: put back, ramped, where it was.
    QTest::newRow("ramp, a limit")
        << set << 1.5e-6f << 0 << 0 << 5
        << "module 3 did not take the current 1.6uA: it still holds 1.5uA after 5 writes";
    // Five steps taken, the sixth written five times: then no answer to the put-back's
    // first write.
    QTest::newRow("ramp, a limit, then silent")
        << set << 1.5e-6f << 0 << 10 << 5
        << "the current could not be put back at 1uA: module 3 was last seen at 1.5uA";
    QTest::newRow("sweep, a point lost once")
        << sweep << none << 2 << 0 << 0 << "(write 1 of 5): writing it again";
    QTest::newRow("sweep, a limit")
        << sweep << 1.5e-6f << 0 << 0 << 5
        << "module 3 did not take the current 2uA: it still holds 1.5uA after 5 writes";
}

void tst_CuctlRamp::writeNotTakenIsWrittenAgain()
{
    QFETCH(QStringList, arguments);
    QFETCH(float, limit);
    QFETCH(int, lostWrite);
    QFETCH(int, silentAfter);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // A module that acknowledges every write but holds only what it can, or drops one.
    struct Module
    {
        std::atomic<float> current{1e-6f};
        std::atomic<int> writes{0};
        std::atomic<bool> silent{false};
    };
    auto module = std::make_shared<Module>(); // used on the peer's thread
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        // The first write past them, and everything after it, goes unanswered.
        if (silentAfter > 0 && module->writes >= silentAfter && command == 18)
            module->silent = true;
        if (module->silent)
            return {};
        if (command == 18 && request.size() >= 7) {
            float value = 0;
            std::memcpy(&value, request.constData() + 3, 4);
            if (++module->writes != lostWrite)
                module->current = std::min(value, limit);
        }
        if (command == 16) {
            QByteArray data = wire::f32(module->current) + wire::f32(0.001f) + wire::f32(5.0f);
            data.append(char(0x3c)); // short off, auto-reset off
            data.append(QByteArray(3, '\0'));
            return {{ScriptedPeer::frame(3, 16, data), 0}};
        }
        if (command == 29) {
            const QByteArray data = wire::f32(0.2f) + wire::f32(0.001f) + wire::f32(0.02f) +
                                    wire::f32(0.5f) + QByteArray(4, '\0');
            return {{ScriptedPeer::frame(3, 29, data), 0}};
        }
        return {{ScriptedPeer::frame(3, command, QByteArray()), 0}};
    });
    QVERIFY(peer.start());
    const cuctlRunner::Result r =
        cuctlRunner::run(QStringList{"--host", scripted(), "--timeout", "100ms"} + arguments);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.err.count(QLatin1String("did not take")), exitCode == 0 ? 0 : 1);
    if (exitCode == 0) {
        // Every row holds its setpoint; the module ends where cuctl says.
        for (const QString &row : dataRows(r.out))
            QCOMPARE(row.section(',', 1, 1), row.section(',', 2, 2));
        QCOMPARE(module->current.load(), arguments.contains("sweep") ? 1e-6f : 2e-6f);
    } else if (arguments.contains("sweep")) {
        // Two points measured, the third not taken; then back to the start.
        QCOMPARE(dataRows(r.out).size(), 2);
        QVERIFY2(!r.err.contains(QLatin1String("could not be restored")), qPrintable(r.err));
        QCOMPARE(module->current.load(), 1e-6f);
    } else if (silentAfter == 0) {
        // The ramp's start put back, and said.
        QVERIFY2(r.err.contains(QLatin1String(
                     "the current is put back at 1uA, where module 3 held it before")),
                 qPrintable(r.err));
        QCOMPARE(module->current.load(), 1e-6f);
    } else {
        // Nothing more was written once it fell silent.
        QCOMPARE(module->writes.load(), silentAfter);
        QCOMPARE(module->current.load(), 1.5e-6f);
    }
}

QTEST_MAIN(tst_CuctlRamp)
#include "tst_cuctlramp.moc"
