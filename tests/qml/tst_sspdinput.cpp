#include "app/appcore.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/userscript.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Frames the SSPD module at 3 is sent, with values in the page's units.
QString currentWrite(double microamperes)
{
    return wire::frame(3, 18, wire::f32(float(microamperes * 1e-6)));
}
QString cmpWrite(double millivolts)
{
    return wire::frame(3, 32, wire::f32(float(millivolts * 1e-3)));
}
QString floatWrite(int command, double value)
{
    return wire::frame(3, command, wire::f32(float(value)));
}
QString switchWrite(int command, bool on)
{
    return wire::frame(3, command, wire::u8(on ? 1 : 0));
}
QString commutator(bool on)
{
    return wire::frame(12, 25, wire::u8(on ? 1 : 0));
}

// The codes that change something on a module: every write is compared, whatever the
// scenario expects.
const QSet<int> writeCodes{18, 22, 23, 24, 25, 26, 27, 28, 30, 32, 34, 36, 38, 40};

// Which part of a row a step's target names: "current.plus", "threshold.input".
QString partName(const QString &row, const QString &part)
{
    static const QMap<QString, QString> parts{
        {"plus", "plusButton"}, {"minus", "minusButton"}, {"input", "textInput"}};
    return parts.contains(part) ? parts.value(part) : part + QLatin1Char('_') + row;
}

} // namespace

// Every user action on the SSPD page and the drawer reaches the module once, with the
// value the screen showed: scenarios played into the real window as a user would, with
// the frames each must put on the wire.
class tst_SspdInput : public SspdPageTest
{
    Q_OBJECT

private slots:
    void userActions_data();
    void userActions();
    void holdWithPollInFlightWritesOnceWhatItShows();
    void pressEndsHoweverItEnds_data();
    void pressEndsHoweverItEnds();

private:
    void startSimulator();
    void startStubbornPeer();
    QQuickItem *target(const QString &name) const;
    void addStep(UserScript &script, const QString &step);
    QStringList sentFrames(const QStringList &expected);

    int m_reads = 0;     // module reads AppCore has ended, answered or not
    int m_sspdReads = 0; // of them, the SSPD module's data reads
};

void tst_SspdInput::startSimulator()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::sspdInput, 1);
    WindowTest::startSimulator(config);
}

// A module that acknowledges every write but keeps its own current, 5 uA.
void tst_SspdInput::startStubbornPeer()
{
    startPeer(testSupport::loopback(testSupport::Group::sspdInput, 2),
              "CU;<br>KX7SD address=3:\r\n", [](const QByteArray &request) {
                  const quint8 command = quint8(request.at(1));
                  const QByteArray reply = command == 16   ? dataRecord(5e-6f, 1e-3f, 0.0f, 0x3c)
                                           : command == 29 ? paramsRecord(0.2f)
                                                           : QByteArray();
                  return PeerReply{{ScriptedPeer::frame(3, command, reply)}};
              });
}

// "@name" is any item by its objectName, "@dim" the dimmed area beside the open drawer,
// "row.part" a part of a row of the page.
QQuickItem *tst_SspdInput::target(const QString &name) const
{
    if (name == QLatin1String("@dim"))
        return m_window->window()->contentItem();
    if (name.startsWith(QLatin1Char('@')))
        return m_window->item(name.mid(1));
    const QString row = name.section(QLatin1Char('.'), 0, 0);
    return rowPart(row, partName(row, name.section(QLatin1Char('.'), 1)));
}

// One step of a scenario, as a user (or the module) makes it:
//   click/press/release TARGET    mouse events at the target's centre (click: both,
//                                 a tick apart, so a wait can come between them)
//   type TEXT                     select the input's text, delete it, type TEXT
//   key NAME                      Escape or Return
//   drawer                        the menu button, then wait until the drawer is open
//   open ENTRY                    the drawer's entry, then wait until the page is ready
//   current A | status S | cmp V  the simulated module's setpoint, status, comparator
//   fault TEXT | clear            a fault of the simulator on (its text form), all off
//   polls N                       wait until N more module reads have ended
//   shows ROW TEXT                wait until the row shows TEXT
//   page NAME                     wait until that page is there and nothing waits to run
// "busy: STEP" waits to act until a call into AppCore is running (so it lands inside
// that call's wait), "poll: STEP" until a new poll of the SSPD module is under way, and
// "idle: STEP" until nothing runs or waits to run.
void tst_SspdInput::addStep(UserScript &script, const QString &text)
{
    QString step = text;
    UserScript::Condition gate;
    if (step.startsWith(QLatin1String("busy: "))) {
        gate = [this] { return workBusy(); };
        step = step.mid(6);
    } else if (step.startsWith(QLatin1String("idle: "))) {
        gate = [this] { return workIdle(); };
        step = step.mid(6);
    } else if (step.startsWith(QLatin1String("poll: "))) {
        // A poll's request that came after the step before has reached the module, and
        // its call has not ended yet.
        auto before = std::make_shared<int>(-1);
        gate = [this, before] {
            const int requests = framesWith(16).size();
            if (*before < 0)
                *before = requests;
            return requests > *before && requests > m_sspdReads;
        };
        step = step.mid(6);
    }
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString arg = step.section(QLatin1Char(' '), 1);
    QWindow *window = m_window->window();
    auto at = [this](const QString &name) {
        QQuickItem *item = target(name);
        if (name == QLatin1String("@dim"))
            return QPoint(int(item->width()) - 20, int(item->height() / 2));
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    auto found = [this](const QString &name) { return target(name) != nullptr; };

    if (verb == QLatin1String("press") || verb == QLatin1String("click")) {
        script.add(
            text, [gate, found, arg] { return found(arg) && (!gate || gate()); },
            [window, at, arg] {
                QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(arg));
            });
        if (verb == QLatin1String("press"))
            return;
    }
    if (verb == QLatin1String("release") || verb == QLatin1String("click")) {
        const UserScript::Condition releaseGate = verb == QLatin1String("release") ? gate : nullptr;
        script.add(
            text,
            [releaseGate, found, arg] { return found(arg) && (!releaseGate || releaseGate()); },
            [window, at, arg] {
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(arg));
            });
    } else if (verb == QLatin1String("type")) {
        script.add(text, gate, [window, arg] {
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window, Qt::Key_Delete);
            for (const QChar c : arg)
                QTest::keyClick(window, c.toLatin1());
        });
    } else if (verb == QLatin1String("key")) {
        const Qt::Key key = arg == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return;
        script.add(text, gate, [window, key] { QTest::keyClick(window, key); });
    } else if (verb == QLatin1String("drawer")) {
        addStep(script, QStringLiteral("click @menuButton"));
        script.waitFor(text, [this] {
            QObject *drawer = m_window->find(QStringLiteral("drawer"));
            return drawer && drawer->property("position").toReal() >= 1.0;
        });
    } else if (verb == QLatin1String("open")) {
        addStep(script, QStringLiteral("drawer"));
        addStep(script, QStringLiteral("click @deviceEntry") + arg);
        script.waitFor(text, [this] {
            QObject *drawer = m_window->find(QStringLiteral("drawer"));
            return page() && rowPart(QStringLiteral("timeOut"), QStringLiteral("textInput")) &&
                   !drawer->property("visible").toBool() && workIdle();
        });
    } else if (verb == QLatin1String("current")) {
        const double amps = arg.toDouble();
        script.add(text, gate, [this, amps] {
            m_sim->sspd(3, [amps](simSspdModule *m) { m->setCurrentSetpoint(amps); });
        });
    } else if (verb == QLatin1String("status")) {
        const quint8 status = quint8(arg.toUInt(nullptr, 16));
        script.add(text, gate, [this, status] {
            m_sim->sspd(3, [status](simSspdModule *m) { m->setStatus(status); });
        });
    } else if (verb == QLatin1String("cmp")) {
        const float volts = arg.toFloat();
        script.add(text, gate, [this, volts] {
            m_sim->sspd(3, [volts](simSspdModule *m) {
                simSspdModule::Params params = m->params();
                params.cmpReferenceLevel = volts;
                m->setParams(params);
            });
        });
    } else if (verb == QLatin1String("fault")) {
        script.add(text, gate, [this, arg] { QVERIFY(m_sim->setFault(arg)); });
    } else if (verb == QLatin1String("clear")) {
        script.add(text, gate, [this] { m_sim->clearFaults(); });
    } else if (verb == QLatin1String("polls")) {
        auto until = std::make_shared<int>(-1);
        const int count = arg.toInt();
        script.waitFor(text, [this, until, count] {
            if (*until < 0)
                *until = m_reads + count;
            return m_reads >= *until;
        });
    } else if (verb == QLatin1String("shows")) {
        const QString row = arg.section(QLatin1Char(' '), 0, 0);
        const QString shown = arg.section(QLatin1Char(' '), 1);
        script.waitFor(text, [this, row, shown] { return page() && rowText(row) == shown; });
    } else if (verb == QLatin1String("page")) {
        script.waitFor(text, [this, arg] { return m_window->find(arg) && workIdle(); });
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + text));
    }
}

// What the unit was sent: every write, and the frames with the address and code of any
// expected frame.
QStringList tst_SspdInput::sentFrames(const QStringList &expected)
{
    QSet<QString> watched;
    for (const QString &frame : expected)
        watched << frame.section(QLatin1Char(':'), 0, 1);
    QStringList all;
    if (m_sim) {
        all = wire::describe(m_sim->frames());
    } else {
        for (const QByteArray &request : m_peer->requests()) {
            if (request.size() >= 3 && !request.startsWith("SYST:"))
                all << wire::frame(quint8(request.at(0)), quint8(request.at(1)), request.mid(3));
        }
    }
    QStringList sent;
    for (const QString &frame : all) {
        if (writeCodes.contains(frame.section(QLatin1Char(':'), 1, 1).toInt()) ||
            watched.contains(frame.section(QLatin1Char(':'), 0, 1)))
            sent << frame;
    }
    return sent;
}

// Every user action reaches the module once, with the value the screen showed, and
// nothing the user did not do goes out. Each scenario is played as a user would, and
// may be met by a call that waits for the module in the middle of it.
void tst_SspdInput::userActions_data()
{
    QTest::addColumn<bool>("stubborn"); // a unit that keeps 5 uA, instead of the simulator
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("frames");

    // An edit ended by a press on a step button: the edit is written, then the step,
    // once each, and the button stops at its release (here with slow replies, so that
    // the release comes while the edit's write still waits).
    QTest::newRow("edit, then a step button")
        << false
        << QStringList{"current 0",
                       "fault 3:delay,ms=200",
                       "open 0",
                       "shows current 0.0",
                       "click counter_timeOut.input",
                       "type 1.5",
                       "press current.plus",
                       "release current.plus",
                       "shows current 0.1",
                       "polls 3",
                       "shows current 0.1"}
        << QStringList{floatWrite(34, 1.5), currentWrite(0.1)};
    // An edit ended by a switch: the switch toggles, and the next click elsewhere is
    // not taken by it.
    QTest::newRow("edit, then a switch")
        << false << QStringList{"status 3e",
                                "fault 3:delay,ms=200",
                                "open 0",
                                "shows short on",
                                "click threshold.input",
                                "type 0.5",
                                "click short.switch",
                                "shows short off",
                                "polls 2",
                                "click voltage.label",
                                "polls 2",
                                "shows short off"}
        << QStringList{floatWrite(36, 0.5), switchWrite(23, false)};
    // A click while the release's write waits on a silent module: the write's five
    // attempts and nothing more.
    QTest::newRow("click during a waiting write") << false
                                                  << QStringList{"cmp 0.2",
                                                                 "open 0",
                                                                 "shows cmp 200",
                                                                 "press cmp.plus",
                                                                 "idle: fault 3:silent,count=5",
                                                                 "release cmp.plus",
                                                                 "busy: click voltage.label",
                                                                 "busy: click voltage.label",
                                                                 "polls 2"}
                                                  << wire::repeated(5, cmpWrite(210));
    // Slow replies: each click steps from what the row shows, also when a poll that
    // was under way at the press returns in the middle of it.
    QTest::newRow("clicks on a slow module")
        << false
        << QStringList{"current 1.9e-6",
                       "fault 3:delay,ms=450",
                       "open 0",
                       "shows current 1.9",
                       "poll: click current.plus",
                       "poll: click current.plus",
                       "poll: click current.plus",
                       "poll: click current.plus",
                       "shows current 2.3",
                       "polls 2",
                       "shows current 2.3"}
        << QStringList{currentWrite(2.0), currentWrite(2.1), currentWrite(2.2), currentWrite(2.3)};
    // A value the module does not take: after each entry the row shows the module's.
    QTest::newRow("entry the module does not take")
        << true << QStringList{"open 0",
                               "shows current 5.0",
                               "click current.input",
                               "type 12",
                               "key Return",
                               "polls 2",
                               "shows current 5.0",
                               "click current.input",
                               "type 12",
                               "key Return",
                               "polls 2",
                               "shows current 5.0"}
        << QStringList{currentWrite(12), currentWrite(12)};
    // A typed entry becomes the row's value: the buttons step from it.
    QTest::newRow("step after a typed entry")
        << false << QStringList{"open 0",
                                "shows threshold 0.02",
                                "click threshold.input",
                                "type 2",
                                "key Return",
                                "shows threshold 2.00",
                                "click threshold.plus",
                                "shows threshold 2.10",
                                "polls 2"}
        << QStringList{floatWrite(36, 2), floatWrite(36, 2.1)};
    // Clicked into and out of, or Enter, without a change: the text shown is the
    // module's value rounded, and nothing is written.
    QTest::newRow("field left unchanged")
        << false << QStringList{"current 0.94e-6",     "open 0",
                                "shows current 0.9",   "click current.input",
                                "click voltage.label", "click current.input",
                                "key Return",          "polls 2",
                                "shows current 0.9"}
        << QStringList();
    QTest::newRow("entry that cannot be a value") << false
                                                  << QStringList{"open 0",
                                                                 "shows timeOut 0.50",
                                                                 "click timeOut.input",
                                                                 "type -1",
                                                                 "key Return",
                                                                 "shows timeOut 0.50",
                                                                 "click cmp.input",
                                                                 "type -",
                                                                 "key Return",
                                                                 "shows cmp 200",
                                                                 "polls 2"}
                                                  << QStringList();
    // A time steps down to 0 and no further.
    QTest::newRow("steps stop at what can be written")
        << false
        << QStringList{"open 0",
                       "click timeOut.input",
                       "type 0.1",
                       "key Return",
                       "shows timeOut 0.10",
                       "click timeOut.minus",
                       "shows timeOut 0.00",
                       "click timeOut.minus",
                       "polls 2",
                       "shows timeOut 0.00"}
        << QStringList{floatWrite(38, 0.1), floatWrite(38, 0), floatWrite(38, 0)};
    // Escape abandons an edit; a click on a label ends it as Enter would.
    QTest::newRow("escape abandons the edit")
        << false << QStringList{"open 0",  "shows threshold 0.02", "click threshold.input",
                                "type 1",  "key Escape",           "shows threshold 0.02",
                                "polls 2", "shows threshold 0.02"}
        << QStringList();
    QTest::newRow("a click on a label ends the edit")
        << false << QStringList{"open 0", "shows threshold 0.02", "click threshold.input",
                                "type 1", "click current.label",  "shows threshold 1.00",
                                "polls 2"}
        << QStringList{floatWrite(36, 1)};
    QTest::newRow("a click on the header ends the edit")
        << false << QStringList{"open 0",       "click timeOut.input", "type 2",
                                "click @title", "shows timeOut 2.00",  "polls 2"}
        << QStringList{floatWrite(38, 2)};
    // The drawer while a page starts on a silent module: another entry's page opens
    // once the start-up is over; the page being started is never started again.
    QTest::newRow("other entry during a start-up")
        << false
        << QStringList{"fault 12:silent", "drawer", "click @deviceEntry1",
                       "busy: click @deviceEntry0", "page sspdPage"}
        << wire::repeated(5, commutator(true)) + wire::repeated(5, commutator(false)) +
               QStringList{wire::frame(3, 29)};
    QTest::newRow("same entry during a start-up")
        << false
        << QStringList{"fault 12:silent", "drawer", "click @deviceEntry1",
                       "busy: click @deviceEntry1", "page temperaturePage"}
        << wire::repeated(5, commutator(true));
    QTest::newRow("header during a start-up")
        << false
        << QStringList{"fault 12:silent", "drawer", "click @deviceEntry1", "busy: click @title",
                       "page temperaturePage"}
        << wire::repeated(5, commutator(true));
    QTest::newRow("dimmed area during a start-up")
        << false
        << QStringList{"fault 12:silent", "drawer", "click @deviceEntry1", "busy: click @dim",
                       "page temperaturePage"}
        << wire::repeated(5, commutator(true));
}

void tst_SspdInput::userActions()
{
    QFETCH(bool, stubborn);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, frames);
    if (stubborn)
        FIXTURE(startStubbornPeer());
    else
        FIXTURE(startSimulator());
    FIXTURE(openWindow());
    m_reads = 0;
    m_sspdReads = 0;
    AppCore *core = m_window->appCore();
    connect(core, &AppCore::sspdDataUpdated, this, [this] {
        ++m_reads;
        ++m_sspdReads;
    });
    connect(core, &AppCore::sspdDriverInitialized, this, [this] {
        ++m_reads;
        ++m_sspdReads;
    });
    connect(core, &AppCore::temperatureDataDone, this, [this] { ++m_reads; });

    UserScript script;
    for (const QString &step : steps)
        FIXTURE(addStep(script, step));
    QString failure;
    const bool played = script.play(60000, &failure);
    disconnect(core, nullptr, this, nullptr);
    QVERIFY2(played, qPrintable(failure));
    QCOMPARE(sentFrames(frames), frames);
}

// Held for 2.5 s (five steps) while a poll is under way at the press: the poll's reply
// leaves the row alone, and the release writes once what the row shows.
void tst_SspdInput::holdWithPollInFlightWritesOnceWhatItShows()
{
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(1.9e-6); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("1.9"));
    m_sim->setFault(3, simFault::delay(450));
    m_sim->clearLog();
    QStringList shown;
    UserScript script;
    FIXTURE(addStep(script, QStringLiteral("busy: press current.plus")));
    QObject *clickTimer = page()->findChild<QObject *>(QStringLiteral("clickTimer"));
    script.add(
        QStringLiteral("hold for five steps"),
        [&] {
            shown << rowText(QStringLiteral("current"));
            return page()->property("timerCounts").toInt() >= 5;
        },
        [&] {
            shown << rowText(QStringLiteral("current"));
            QTest::mouseRelease(
                m_window->window(), Qt::LeftButton, Qt::NoModifier,
                target(QStringLiteral("current.plus"))->mapToScene(QPointF(16, 16)).toPoint());
        });
    QString failure;
    QVERIFY2(script.play(30000, &failure), qPrintable(failure));
    QVERIFY(!clickTimer->property("running").toBool());
    const int steps = page()->property("timerCounts").toInt();
    QVERIFY(steps >= 5);
    // The row went up by a step at a time from 1.9, never back.
    shown.removeDuplicates();
    QStringList expected;
    for (int i = 1; i <= steps; ++i)
        expected << QString::number(1.9 + 0.1 * i, 'f', 1);
    QCOMPARE(shown, expected);
    // Two polls after the release: the write went out once, and nothing since.
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 2, 20000);
    QCOMPARE(framesWith(18), QStringList{currentWrite(1.9 + 0.1 * steps)});
}

// A press on + of Current (7.8 -> 7.9 at once) ends however it ends: stepping stops
// there, the value shown is written once, polling resumes and the other rows' buttons
// work. "release" is where the real release comes, if it still comes: at the button,
// or where the pointer went.
void tst_SspdInput::pressEndsHoweverItEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("pageStays");

    QTest::newRow("released on the button") << ""
                                            << "button" << true;
    // Two quick motion events of 20 px down: the start of a scroll, which the list
    // takes over; the button hears neither a release nor a cancel.
    QTest::newRow("quick drag the list takes over") << "drag"
                                                    << "moved" << true;
    QTest::newRow("pointer leaves the button") << "leave button"
                                               << "moved" << true;
    QTest::newRow("pointer leaves the window") << "leave window"
                                               << "moved" << true;
    QTest::newRow("window loses focus") << "focus"
                                        << "button" << true;
    // A second hand (a touch) opens the drawer while the button is held.
    QTest::newRow("drawer opens") << "drawer"
                                  << "button" << true;
    // Another entry chosen, as from the drawer: the write reaches this page's module
    // before the next page starts.
    QTest::newRow("another page opens") << "choice"
                                        << "button" << false;
    QTest::newRow("program closes") << "close"
                                    << "none" << false;
}

void tst_SspdInput::pressEndsHoweverItEnds()
{
    QFETCH(QString, ending);
    QFETCH(QString, release);
    QFETCH(bool, pageStays);
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(7.8e-6); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.8"));
    QTRY_VERIFY(workIdle());
    QQuickWindow *window = m_window->window();
    window->requestActivate(); // a window manager would have
    QVERIFY(QTest::qWaitForWindowActive(window));
    m_sim->clearLog();
    QObject *clickTimer = page()->findChild<QObject *>(QStringLiteral("clickTimer"));
    QQuickItem *plus = rowPart(QStringLiteral("current"), QStringLiteral("plusButton"));
    const QPoint button =
        plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
    QSignalSpy dragged(m_window->find(QStringLiteral("settingsList")), SIGNAL(draggingChanged()));
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, button);
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.9"));
    QPoint at = button;
    QWindow other;
    if (ending == QLatin1String("drag")) {
        for (int i = 0; i < 2; ++i)
            QTest::mouseMove(window, at += QPoint(0, 20), 16);
        QVERIFY(dragged.count() > 0);
    } else if (ending == QLatin1String("leave button")) {
        for (int i = 0; i < 4; ++i) // sideways, onto the row's label: the list stays
            QTest::mouseMove(window, at -= QPoint(40, 0), 16);
        QCOMPARE(dragged.count(), 0);
    } else if (ending == QLatin1String("leave window")) {
        for (int i = 0; i < 3; ++i)
            QTest::mouseMove(window, at += QPoint(20, 0), 16);
        QVERIFY(at.x() > window->width());
    } else if (ending == QLatin1String("focus")) {
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!window->isActive());
    } else if (ending == QLatin1String("drawer")) {
        QTouchDevice *touch = QTest::createTouchDevice();
        const QPoint menu =
            m_window->item(QStringLiteral("menuButton"))->mapToScene(QPointF(24, 24)).toPoint();
        QTest::touchEvent(window, touch).press(1, menu, window);
        QTest::touchEvent(window, touch).release(1, menu, window);
        QObject *drawer = m_window->find(QStringLiteral("drawer"));
        QTRY_VERIFY(drawer->property("opened").toBool());
    } else if (ending == QLatin1String("choice")) {
        QMetaObject::invokeMethod(work(), "requestChoice", Q_ARG(QVariant, "Temperature"),
                                  Q_ARG(QVariant, "12"));
        QTRY_VERIFY(m_window->find(QStringLiteral("temperaturePage")) && workIdle());
    } else if (ending == QLatin1String("close")) {
        m_window.reset();
    }
    // Where the press ended before the release, polling resumes with the button still
    // down, and the row stays at what it showed then.
    auto pollsGoOn = [&] {
        const int polls = polled.count();
        QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= polls + 3, 20000);
        QVERIFY(!clickTimer->property("running").toBool());
        QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.9"));
    };
    if (pageStays && !ending.isEmpty())
        FIXTURE(pollsGoOn());
    if (release == QLatin1String("button"))
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, button);
    else if (release == QLatin1String("moved"))
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);

    if (!pageStays) {
        // The write went to module 3, and before anything of the next page.
        const QStringList frames = wire::describe(m_sim->frames());
        QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^3:18:"))),
                 QStringList{currentWrite(7.9)});
        if (ending == QLatin1String("choice"))
            QCOMPARE(frames.first(), currentWrite(7.9));
        return;
    }
    FIXTURE(pollsGoOn());
    QCOMPARE(framesWith(18), QStringList{currentWrite(7.9)});

    // The other rows' buttons work.
    if (ending == QLatin1String("focus")) {
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
    } else if (ending == QLatin1String("drawer")) {
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->find(QStringLiteral("drawer"))->property("visible").toBool());
    }
    m_window->click(rowPart(QStringLiteral("cmp"), QStringLiteral("minusButton")));
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("190"));
    QTRY_COMPARE(framesWith(32), QStringList{cmpWrite(190)});
    QCOMPARE(framesWith(18), QStringList{currentWrite(7.9)});
}

QTEST_MAIN(tst_SspdInput)
#include "tst_sspdinput.moc"
