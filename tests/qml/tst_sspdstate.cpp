#include "app/appcore.h"
#include "app/modulestate.h"
#include "app/panelstate.h"
#include "app/sspdmeasure.h"
#include "io/cuunit.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/wire.h"

#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::sspdState;

// An SSPD module at address 3 played by a scripted peer: it keeps its state as a
// module does (current, status, settings), acknowledges what it takes, and can be
// made to ignore chosen codes, or everything, from a chosen moment on.
class PeerModule
{
public:
    PeerModule()
    {
        m_data.current = 5e-6f;
        m_data.voltage = 0.25e-3f;
        m_data.status = 0x3c;
        m_params.cmpReferenceLevel = 0.2f;
        m_params.timeConst = 1.0f;
        m_params.autoResetThreshold = 0.02f;
        m_params.autoResetTimeOut = 0.5f;
    }

    // The codes it ignores from now on; silentAfter: every code, once it has answered
    // a frame with that code.
    void ignore(const QSet<int> &codes)
    {
        QMutexLocker lock(&m_mutex);
        m_ignored = codes;
    }
    // The reply to that code comes after delayMs.
    void silentAfter(int code, int delayMs = 0)
    {
        QMutexLocker lock(&m_mutex);
        m_silentAfter = code;
        m_lastReplyDelayMs = delayMs;
    }
    // The module's time-out changed by someone else (another program, a restart).
    void setTimeOut(float seconds)
    {
        QMutexLocker lock(&m_mutex);
        m_params.autoResetTimeOut = seconds;
    }
    quint8 status() const
    {
        QMutexLocker lock(&m_mutex);
        return m_data.status;
    }
    // The module holds no current above amps: it answers a write of more, and holds amps.
    void limitCurrent(float amps)
    {
        QMutexLocker lock(&m_mutex);
        m_currentLimit = amps;
    }
    float current() const
    {
        QMutexLocker lock(&m_mutex);
        return m_data.current;
    }

    PeerReply answer(const QByteArray &request)
    {
        QMutexLocker lock(&m_mutex);
        const int command = quint8(request.at(1));
        const QByteArray data = request.mid(3);
        if (m_silent || m_ignored.contains(command))
            return {};
        QByteArray reply;
        float value = 0.0f;
        if (data.size() == 4)
            std::memcpy(&value, data.constData(), 4);
        switch (command) {
        case 16:
            reply = wire::bytesOf(m_data);
            break;
        case 29:
            reply = wire::bytesOf(m_params);
            break;
        case 18:
            m_data.current = std::min(value, m_currentLimit);
            break;
        case 22:
            m_data.status = quint8(data.at(0));
            break;
        case 23:
        case 24:
        case 28: {
            const quint8 mask = quint8(1u << (command - 22));
            m_data.status =
                data.at(0) ? quint8(m_data.status | mask) : quint8(m_data.status & ~mask);
            break;
        }
        case 32:
            m_params.cmpReferenceLevel = value;
            break;
        case 34:
            m_params.timeConst = value;
            break;
        case 36:
            m_params.autoResetThreshold = value;
            break;
        case 38:
            m_params.autoResetTimeOut = value;
            break;
        default:
            break;
        }
        int delayMs = 0;
        if (command == m_silentAfter) {
            m_silent = true;
            delayMs = m_lastReplyDelayMs;
        }
        return PeerReply{{ScriptedPeer::frame(3, quint8(command), reply), delayMs}};
    }

private:
    mutable QMutex m_mutex;
    KX7SDM0V1_Data_t m_data;
    KX7SDM0V1_Param_t m_params;
    QSet<int> m_ignored;
    int m_silentAfter = -1;
    int m_lastReplyDelayMs = 0;
    bool m_silent = false;
    float m_currentLimit = std::numeric_limits<float>::infinity();
};

} // namespace

// What the SSPD page shows of a module is the module's own state: switches as it
// acknowledged them, settings as it holds them, a write as taken only when it took it.
// The real window, with real clicks and keys, against a scripted module or the
// simulator.
class tst_SspdState : public SspdPageTest
{
    Q_OBJECT

private slots:
    void switchesStayTheModulesAcrossAFailedPoll_data();
    void switchesStayTheModulesAcrossAFailedPoll();
    void writeTheModuleDidNotTakeIsNotShown_data();
    void writeTheModuleDidNotTakeIsNotShown();
    void settingsAreReadAgainWhenTheModuleIsBack_data();
    void settingsAreReadAgainWhenTheModuleIsBack();
    void autoResetHoldIsShown();
    void latchIsToldByTheWire_data();
    void latchIsToldByTheWire();
    void entriesFollowTheLabsLimits_data();
    void entriesFollowTheLabsLimits();
    void rampNotTakenIsPutBack();
    void singleWriteNotTakenIsPutBack();

private:
    void startPeerModule();
    static simConfig simulatorConfig();
    void startSimulator();
    // The frames of the module at 3 with this code, as wire::frame lines, from the
    // simulator or the peer.
    QStringList sent(int command) const;
    ModuleState *sspdModule() const { return m_window->appCore()->panelState()->sspdModule(); }
    // Selects the row's text, types text over it and presses Enter.
    void enter(const QString &row, const QString &text);
    // A module that holds at most 6 µA, its page open at 5 µA, and 8 typed into the
    // Current row: until the panel's ramp or put-back has ended.
    void enterCurrentNotTaken();

    std::shared_ptr<PeerModule> m_module;
};

void tst_SspdState::startPeerModule()
{
    m_module = std::make_shared<PeerModule>();
    std::shared_ptr<PeerModule> module = m_module;
    startPeer(testSupport::loopback(loopbackGroup, 1), "CU;<br>KX7SD address=3:\r\n",
              [module](const QByteArray &request) { return module->answer(request); });
}

simConfig tst_SspdState::simulatorConfig()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 2);
    return config;
}

void tst_SspdState::startSimulator()
{
    WindowTest::startSimulator(simulatorConfig());
}

QStringList tst_SspdState::sent(int command) const
{
    QStringList lines;
    if (m_sim) {
        for (const simFrameRecord &frame : m_sim->frames()) {
            if (frame.command == command)
                lines << wire::frame(frame.address, frame.command, frame.data);
        }
        return lines;
    }
    for (const QByteArray &request : m_peer->requests()) {
        if (request.size() >= 3 && !request.startsWith("SYST:") && quint8(request.at(1)) == command)
            lines << wire::frame(quint8(request.at(0)), command, request.mid(3));
    }
    return lines;
}

void tst_SspdState::enter(const QString &row, const QString &text)
{
    QQuickItem *input = rowPart(row, QStringLiteral("textInput"));
    QVERIFY(input);
    m_window->click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(m_window->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window->window(), Qt::Key_Delete);
    for (const QChar c : text)
        QTest::keyClick(m_window->window(), c.toLatin1());
    QTest::keyClick(m_window->window(), Qt::Key_Return);
}

// Short switched on and acknowledged, then the module falls silent: the failed poll
// leaves Shorted on, and the comparator's status byte carries the short with it. An
// acknowledgement read only after the driver's wait, behind the next poll (as on a busy
// machine), still counts: the module took the switch.
void tst_SspdState::switchesStayTheModulesAcrossAFailedPoll_data()
{
    QTest::addColumn<int>("ackDelayMs");
    QTest::newRow("acknowledged at once") << 0;
    QTest::newRow("acknowledged after the wait") << 700;
}

void tst_SspdState::switchesStayTheModulesAcrossAFailedPoll()
{
    QFETCH(int, ackDelayMs);
    FIXTURE(startPeerModule());
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("short")), QStringLiteral("off"));
    QCOMPARE(rowText(QStringLiteral("cmp_on")), QStringLiteral("on"));
    m_module->silentAfter(23, ackDelayMs);
    m_window->click(rowPart(QStringLiteral("short"), QStringLiteral("switch_short")));
    QTRY_COMPARE(sent(23), QStringList{wire::frame(3, 23, wire::u8(1))});
    QTRY_VERIFY_WITH_TIMEOUT(!sspdModule()->answered() && workIdle(), 20000);
    QCOMPARE(rowText(QStringLiteral("short")), QStringLiteral("on"));

    m_window->click(rowPart(QStringLiteral("cmp_on"), QStringLiteral("switch_cmp_on")));
    QTRY_VERIFY_WITH_TIMEOUT(sent(22).size() == 5 && workIdle(), 20000);
    // Short and amplifier on, the comparator with the RF key and the counter off.
    QCOMPARE(sent(22), wire::repeated(5, wire::frame(3, 22, wire::u8(0x06))));
    QCOMPARE(rowText(QStringLiteral("short")), QStringLiteral("on"));
    QCOMPARE(rowText(QStringLiteral("cmp_on")), QStringLiteral("on"));
}

// The module ignores the write: after its five attempts the row shows the module's
// value again, not the one asked for; once the settings are read again, the value they
// bring, also when it changed meanwhile.
void tst_SspdState::writeTheModuleDidNotTakeIsNotShown_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("typed"); // empty: a click on the row's plus button
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("meanwhile"); // the module's new time-out; negative: none
    QTest::addColumn<QString>("reread");
    QTest::newRow("comparator, plus") << "cmp" << 32 << QString() << "200" << -1.0f << "200";
    QTest::newRow("time-out, typed") << "timeOut" << 38 << "2"
                                     << "0.50" << -1.0f << "0.50";
    QTest::newRow("time constant, typed") << "counter_timeOut" << 34 << "0.3"
                                          << "1.00" << -1.0f << "1.00";
    QTest::newRow("time-out, changed meanwhile") << "timeOut" << 38 << "2"
                                                 << "0.50" << 1.5f << "1.50";
}

void tst_SspdState::writeTheModuleDidNotTakeIsNotShown()
{
    QFETCH(QString, row);
    QFETCH(int, command);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(float, meanwhile);
    QFETCH(QString, reread);
    FIXTURE(startPeerModule());
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(row), shown);
    m_module->ignore({command});
    if (typed.isEmpty())
        m_window->click(rowPart(row, QStringLiteral("plusButton")));
    else
        FIXTURE(enter(row, typed));
    QTRY_VERIFY(!sent(command).isEmpty());
    if (meanwhile >= 0.0f)
        m_module->setTimeOut(meanwhile);
    QTRY_VERIFY_WITH_TIMEOUT(sent(command).size() == 5 && workIdle(), 20000);
    QCOMPARE(rowText(row), shown);
    // Read again once the module answers, and still its own.
    QTRY_VERIFY_WITH_TIMEOUT(sspdModule()->answered() && sspdModule()->settingsCurrent(), 20000);
    QTRY_COMPARE(rowText(row), reread);
    QCOMPARE(rowText(row), reread);
}

// The unit restarts (its module is back at its power-on settings), or the module was
// silent while its setting changed: the settings are read again before the next step,
// which goes from the module's value.
void tst_SspdState::settingsAreReadAgainWhenTheModuleIsBack_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("unit restarted") << true;
    QTest::newRow("module silent, changed meanwhile") << false;
}

void tst_SspdState::settingsAreReadAgainWhenTheModuleIsBack()
{
    QFETCH(bool, restart);
    FIXTURE(startSimulator());
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("timeOut")), QStringLiteral("0.50"));
    FIXTURE(enter(QStringLiteral("timeOut"), QStringLiteral("2")));
    QTRY_COMPARE(m_sim->sspd(3, [](simSspdModule *m) { return m->params().autoResetTimeOut; }),
                 2.0f);
    QTRY_VERIFY(workIdle());
    QCOMPARE(rowText(QStringLiteral("timeOut")), QStringLiteral("2.00"));

    if (restart) {
        m_sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->appCore()->panelState()->unitReachable(), 30000);
        m_sim = std::make_unique<simThread>(simulatorConfig());
        QVERIFY(m_sim->start());
    } else {
        m_sim->setFault(3, simFault::silent());
        QTRY_VERIFY_WITH_TIMEOUT(!sspdModule()->answered(), 30000);
        m_sim->sspd(3, [](simSspdModule *m) {
            simSspdModule::Params params = m->params();
            params.autoResetTimeOut = 0.5f;
            m->setParams(params);
        });
        m_sim->clearLog();
        m_sim->clearFaults();
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("timeOut")), QStringLiteral("0.50"), 30000);
    QTRY_VERIFY(workIdle());
    m_window->click(rowPart(QStringLiteral("timeOut"), QStringLiteral("plusButton")));
    QTRY_COMPARE(sent(38), QStringList{wire::frame(3, 38, wire::f32(0.6f))});
    // The settings were read before the step was taken.
    const QStringList frames = wire::describe(m_sim->frames());
    const int read = frames.indexOf(wire::frame(3, 29));
    QVERIFY(read >= 0 && read < frames.indexOf(wire::frame(3, 38, wire::f32(0.6f))));
    QTRY_COMPARE(rowText(QStringLiteral("timeOut")), QStringLiteral("0.60"));
}

// 21 uA typed above a 20 uA critical current with auto-reset on: the module holds its
// output at zero and counts alarms. The page shows the set point, says that the output
// is held, with the alarm count read meanwhile (not at every poll), and + steps from
// the set point.
void tst_SspdState::autoResetHoldIsShown()
{
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, true);
    });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("0.0"));
    QQuickItem *mark = rowPart(QStringLiteral("voltage"), QStringLiteral("heldMark"));
    QVERIFY(mark);
    QVERIFY(!mark->isVisible());
    FIXTURE(enter(QStringLiteral("current"), QStringLiteral("21")));
    QTRY_COMPARE(sent(18), QStringList{wire::frame(3, 18, wire::f32(21e-6f))});
    m_sim->clearLog();

    QQuickItem *text = rowPart(QStringLiteral("voltage"), QStringLiteral("heldText"));
    const QRegularExpression held(QStringLiteral("^held at 0 · (\\d+) alarms$"));
    auto alarms = [&] {
        const QRegularExpressionMatch match = held.match(text->property("text").toString());
        return mark->isVisible() && match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(alarms() >= 1, 20000);
    const int first = alarms();
    QTRY_VERIFY_WITH_TIMEOUT(alarms() > first, 20000);
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("21.0"));
    QCOMPARE(rowText(QStringLiteral("voltage")), QStringLiteral("0.00"));
    QVERIFY(m_sim->sspd(3, [](simSspdModule *m) { return m->autoResetHolding(); }));
    // The settings record was read while held, but not with every poll.
    const int polls = sent(16).size();
    const int settingsReads = sent(29).size();
    QVERIFY2(settingsReads >= 1 && 2 * settingsReads < polls,
             qPrintable(QStringLiteral("%1 of %2").arg(settingsReads).arg(polls)));

    QTRY_VERIFY(workIdle());
    m_window->click(rowPart(QStringLiteral("current"), QStringLiteral("plusButton")));
    QTRY_COMPARE(sent(18), QStringList{wire::frame(3, 18, wire::f32(21.1e-6f))});
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("21.1"));
}

// The latched mark follows the wire's voltage against its current, whatever the
// auto-reset threshold: a latch above a raised threshold is marked, so is one at a
// small critical current, a superconducting wire near its critical current is not.
void tst_SspdState::latchIsToldByTheWire_data()
{
    QTest::addColumn<double>("criticalCurrent");
    QTest::addColumn<double>("current");
    QTest::addColumn<bool>("raiseThreshold"); // one + on Threshold first: 0.02 -> 0.12 V
    QTest::addColumn<bool>("marked");
    QTest::newRow("latched, 61 mV below a threshold of 0.12 V") << 20e-6 << 30e-6 << true << true;
    QTest::newRow("latched at a small critical current, 6 mV") << 2e-6 << 3e-6 << false << true;
    QTest::newRow("superconducting near the critical current") << 20e-6 << 19e-6 << true << false;
}

void tst_SspdState::latchIsToldByTheWire()
{
    QFETCH(double, criticalCurrent);
    QFETCH(double, current);
    QFETCH(bool, raiseThreshold);
    QFETCH(bool, marked);
    FIXTURE(startSimulator());
    m_sim->sspd(3, [criticalCurrent](simSspdModule *m) {
        m->setCriticalCurrent(criticalCurrent);
        m->setSwitch(simSspdModule::shortEnableMask, false);
    });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("threshold")), QStringLiteral("0.02"));
    if (raiseThreshold) {
        m_window->click(rowPart(QStringLiteral("threshold"), QStringLiteral("plusButton")));
        QTRY_COMPARE(sent(36), QStringList{wire::frame(3, 36, wire::f32(0.12f))});
    }
    m_sim->sspd(3, [current](simSspdModule *m) { m->setCurrentSetpoint(current); });
    QQuickItem *mark = rowPart(QStringLiteral("voltage"), QStringLiteral("latchedMark"));
    QVERIFY(mark);
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 3 && rowText(QStringLiteral("current")) ==
                                                        QString::number(current * 1e6, 'f', 1),
                             20000);
    QCOMPARE(m_sim->sspd(3, [](simSspdModule *m) { return m->latched(); }), marked);
    QCOMPARE(mark->isVisible(), marked);
}

// The module's ranges and the lab's limits for the module refuse a value, and the page
// says why beside the row, which shows the module's value again; the page's foot
// names the limits in force and their file. A step stops at the last value the row can
// show that may be written.
void tst_SspdState::entriesFollowTheLabsLimits_data()
{
    QTest::addColumn<QByteArray>("limits"); // the limits file at the documented path
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("actions"); // "type TEXT" (then Enter) or "minus"
    QTest::addColumn<QStringList>("frames");  // of the row's write code
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("refusal"); // the start of the row's reason
    QTest::addColumn<QString>("foot");    // the start of the foot's words on the limits
    const QString none = QStringLiteral("No limits set for module 3 (");
    QTest::newRow("threshold 5, no limits")
        << QByteArray() << "threshold" << QStringList{"type 5"} << QStringList() << "0.02"
        << QStringLiteral("outside module 3's range of 0–2.5 V") << none;
    QTest::newRow("threshold 2, no limits")
        << QByteArray() << "threshold" << QStringList{"type 2"}
        << QStringList{wire::frame(3, 36, wire::f32(2.0f))} << "2.00" << QString() << none;
    QTest::newRow("current 150, beyond the source")
        << QByteArray() << "current" << QStringList{"type 150"} << QStringList() << "5.0"
        << QStringLiteral("outside module 3's range of ±100 µA") << none;
    QTest::newRow("current above the lab's limit")
        << QByteArray("[module3]\ncurrent.minimum=0\ncurrent.maximum=25e-6\n") << "current"
        << QStringList{"type 30"} << QStringList() << "5.0"
        << QStringLiteral("outside the limit 0–25 µA set for module 3")
        << QStringLiteral("Limits for module 3 (%1): bias current 0–25 µA")
               .arg(QDir::toNativeSeparators(
                   testSupport::labFile(QStringLiteral("zentrivo-limits.conf"))));
    QTest::newRow("comparator below the lab's minimum")
        << QByteArray("[module3]\ncmpReferenceLevel.minimum=0.1\n") << "cmp"
        << QStringList{"type 50"} << QStringList() << "200"
        << QStringLiteral("below the limit 100 mV set for module 3")
        << QStringLiteral("Limits for module 3 (");
    QTest::newRow("another module's limit")
        << QByteArray("[module4]\ncurrent.maximum=1e-6\n") << "current" << QStringList{"type 2"}
        << QStringList{wire::frame(3, 18, wire::f32(2e-6f))} << "2.0" << QString() << none;
    QTest::newRow("a limits file in doubt refuses every value")
        << QByteArray("[module3]\ncurrent.maximum=25 uA\n") << "current" << QStringList{"type 2"}
        << QStringList() << "5.0" << QStringLiteral("not written while the limits file is in doubt")
        << QStringLiteral("No setting is written to module 3: the limits file is in doubt");
    QTest::newRow("a lone minus") << QByteArray() << "cmp" << QStringList{"type -"} << QStringList()
                                  << "200" << QStringLiteral("not a number") << none;
    QTest::newRow("a negative time")
        << QByteArray() << "timeOut" << QStringList{"type -1"} << QStringList() << "0.50"
        << QStringLiteral("a time cannot be negative") << none;
    QStringList down;
    QStringList written;
    for (const float value : {0.4f, 0.3f, 0.2f, 0.1f, 0.01f, 0.01f}) {
        down << QStringLiteral("minus");
        written << wire::frame(3, 38, wire::f32(value));
    }
    QTest::newRow("time-out stepped down to the module's 1 ms")
        << QByteArray() << "timeOut" << down << written << "0.01" << QString() << none;
    written.replace(3, wire::frame(3, 38, wire::f32(0.2f)));
    written.replace(4, wire::frame(3, 38, wire::f32(0.2f)));
    written.replace(5, wire::frame(3, 38, wire::f32(0.2f)));
    QTest::newRow("time-out stepped down to the lab's 0.2 s")
        << QByteArray("[module3]\nautoResetTimeOut.minimum=0.2\n") << "timeOut" << down << written
        << "0.20" << QString() << QStringLiteral("Limits for module 3 (");
}

void tst_SspdState::entriesFollowTheLabsLimits()
{
    QFETCH(QByteArray, limits);
    QFETCH(QString, row);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, frames);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    QFETCH(QString, foot);
    // At the path the README gives.
    const QString file = testSupport::labFile(QStringLiteral("zentrivo-limits.conf"));
    QFile::remove(file);
    if (!limits.isEmpty())
        QVERIFY(testSupport::writeFile(file, limits));
    FIXTURE(startPeerModule());
    FIXTURE(openWindow(0));
    QTRY_VERIFY(workIdle() && rowText(row) != QLatin1String("–"));
    QObject *limitsText = m_window->find(QStringLiteral("limitsText"));
    QVERIFY(limitsText);
    QVERIFY2(limitsText->property("text").toString().startsWith(foot),
             qPrintable(limitsText->property("text").toString()));
    const int code = row == QLatin1String("current")     ? 18
                     : row == QLatin1String("cmp")       ? 32
                     : row == QLatin1String("threshold") ? 36
                                                         : 38;
    for (const QString &action : actions) {
        const int before = sent(code).size();
        if (action == QLatin1String("minus"))
            m_window->click(rowPart(row, QStringLiteral("minusButton")));
        else
            FIXTURE(enter(row, action.mid(5)));
        // Each action written (or refused) before the next.
        QTRY_VERIFY_WITH_TIMEOUT(workIdle() && (sent(code).size() > before || !frames.size()),
                                 20000);
    }
    QObject *tip = m_window->find(QStringLiteral("refusal"));
    QVERIFY(tip);
    QTRY_COMPARE(tip->property("visible").toBool(), !refusal.isEmpty());
    if (!refusal.isEmpty())
        QVERIFY2(tip->property("text").toString().startsWith(refusal),
                 qPrintable(tip->property("text").toString()));
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 2, 20000);
    QCOMPARE(sent(code), frames);
    QCOMPARE(rowText(row), shown);
    QFile::remove(file);
}

// With ramping on, a ramp step the module answers but does not hold (it clamps at
// 6 uA): written again within the attempts, then the current it held before the ramp
// is put back, ramped, and the foot says where the current is.
void tst_SspdState::enterCurrentNotTaken()
{
    FIXTURE(startPeerModule());
    m_module->limitCurrent(6e-6f);
    FIXTURE(openWindow(0));
    QTRY_VERIFY(workIdle() && rowText(QStringLiteral("current")) == QLatin1String("5.0"));
    FIXTURE(enter(QStringLiteral("current"), QStringLiteral("8")));
    SspdMeasure *measure = m_window->appCore()->sspdMeasure();
    QTRY_VERIFY_WITH_TIMEOUT(measure->busy(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!measure->busy() && workIdle(), 60000);
}

void tst_SspdState::rampNotTakenIsPutBack()
{
    const QString ramp = testSupport::labFile(QStringLiteral("zentrivo-ramp.conf"));
    QVERIFY(testSupport::writeFile(ramp, "[module3]\nramp=on\nrate=20e-6\n"));
    FIXTURE(enterCurrentNotTaken());
    SspdMeasure *measure = m_window->appCore()->sspdMeasure();
    QFile::remove(ramp);
    QVERIFY2(measure->failed(), qPrintable(measure->message()));
    QVERIFY2(measure->message().startsWith(QLatin1String("Ramp failed: module 3 did not take the "
                                                         "current")) &&
                 measure->message().contains(QStringLiteral("it holds 6 µA")) &&
                 measure->message().contains(QStringLiteral("the current put back at 5 µA")),
             qPrintable(measure->message()));
    QCOMPARE(m_module->current(), 5e-6f);
    // The writes went no higher than the step not taken, and came back down.
    const QStringList writes = sent(18);
    QVERIFY(writes.size() > 2 * 10 + cuUnit::attempts);
    QCOMPARE(writes.last(), wire::frame(3, 18, wire::f32(5e-6f)));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("5.0"));
}

// Ramping off: the write goes out once and is acknowledged, and the poll after it
// finds the module holding another current; the one it held before is put back,
// ramped, and the page says so.
void tst_SspdState::singleWriteNotTakenIsPutBack()
{
    FIXTURE(enterCurrentNotTaken());
    SspdMeasure *measure = m_window->appCore()->sspdMeasure();
    QVERIFY2(measure->failed(), qPrintable(measure->message()));
    QCOMPARE(measure->message(), QStringLiteral("Module 3 did not take the current 8 µA: it holds "
                                                "6 µA; the current put back at 5 µA."));
    QCOMPARE(m_module->current(), 5e-6f);
    // The one write not taken, then the steps back down from where the module held it.
    const QStringList writes = sent(18);
    QCOMPARE(writes.first(), wire::frame(3, 18, wire::f32(8e-6f)));
    QCOMPARE(writes.count(wire::frame(3, 18, wire::f32(8e-6f))), 1);
    QCOMPARE(writes.last(), wire::frame(3, 18, wire::f32(5e-6f)));
    QVERIFY(writes.size() > 10);
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("5.0"));
}

QTEST_MAIN(tst_SspdState)
#include "tst_sspdstate.moc"
