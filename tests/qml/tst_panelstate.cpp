#include "app/appcore.h"
#include "app/modulestate.h"
#include "app/panelstate.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/wire.h"

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString grey = QStringLiteral("#9e9e9e");
constexpr testSupport::Group loopbackGroup = testSupport::Group::panelState;

// Which notice a fault brings: none, the module's, or the unit's.
enum class Notice
{
    none,
    module,
    unit
};

// The address of the unit on that host, as the panel shows it.
QString unitAt(int host)
{
    return testSupport::loopbackText(loopbackGroup, host);
}

QString colorOf(QQuickItem *item)
{
    return item ? item->property("color").value<QColor>().name() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Notice)

// What the panel shows is the module's own present state, or it says that it is not:
// the real window against the simulator's faults, with two SSPD modules (3 and 4) and
// a temperature module (12).
class tst_PanelState : public SspdPageTest
{
    Q_OBJECT

private slots:
    void anotherModulesValuesAreNeverShown();
    void noticeFollowsTheModule_data();
    void noticeFollowsTheModule();
    void noticeMovesNothingUnderThePointer_data();
    void noticeMovesNothingUnderThePointer();
    void noticeWhileTyping_data();
    void noticeWhileTyping();
    void unitStoppedAndStartedAgain();
    void rescanPicksUpAnAddedModule();
    void connectToAnotherUnit();
    void unitWithoutModulesSaysSo_data();
    void unitWithoutModulesSaysSo();
    void slowRescanKeepsTheList();
    void rescanUpdatesTheDrawerInPlace_data();
    void rescanUpdatesTheDrawerInPlace();
    void settingsWithoutAnswerStillGiveATime();
    void latchedWireIsMarked();

private:
    simConfig config(int host = 1) const;
    QString notice() const;
    QString unreachable(int host) const;
    QObject *module(const QString &kind) const;
    int deviceCount() const;
};

simConfig tst_PanelState::config(int host) const
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, host);
    config.modules = {
        {QStringLiteral("sspd"), 3}, {QStringLiteral("sspd"), 4}, {QStringLiteral("temp"), 12}};
    return config;
}

// The notice's text, empty while it is hidden.
QString tst_PanelState::notice() const
{
    QQuickItem *bar = m_window->item(QStringLiteral("notice"));
    if (!bar || !bar->isVisible())
        return QString();
    return m_window->item(QStringLiteral("noticeText"))->property("text").toString();
}

// The notice for the unit on that host out of reach, since the time the panel noted.
QString tst_PanelState::unreachable(int host) const
{
    const QDateTime since = m_window->appCore()->panelState()->unreachableSince();
    return QStringLiteral("The unit at %1 cannot be reached since %2; the panel keeps trying.")
        .arg(unitAt(host), since.isValid() ? since.toString(QStringLiteral("hh:mm:ss"))
                                           : QStringLiteral("(no time)"));
}

QObject *tst_PanelState::module(const QString &kind) const
{
    PanelState *state = m_window->appCore()->panelState();
    return kind == QLatin1String("sspd") ? static_cast<QObject *>(state->sspdModule())
                                         : state->temperatureModule();
}

int tst_PanelState::deviceCount() const
{
    QObject *model = m_window->find(QStringLiteral("devModel"));
    return model ? model->property("count").toInt() : -1;
}

// Module 3 answers; module 4 does not: module 4's page shows dashes where module 3's
// numbers were, its switches no state, and a + on it writes nothing.
void tst_PanelState::anotherModulesValuesAreNeverShown()
{
    FIXTURE(startSimulator(config()));
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setCurrentSetpoint(12.3e-6);
        simSspdModule::Params params = m->params();
        params.cmpReferenceLevel = 0.25f;
        m->setParams(params);
    });
    m_sim->setFault(4, simFault::silent());
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("12.3"));
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("250"));

    // While module 4's page starts (seconds, with the module silent) the header shows
    // a busy sign at once, and never module 3's title.
    QQuickItem *title = m_window->item(QStringLiteral("title"));
    QQuickItem *busy = m_window->item(QStringLiteral("busySign"));
    QVERIFY(busy && !busy->isVisible());
    QStringList during;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] {
        if (m_window->appCore()->panelState()->sspdModule()->address() == 4 && workBusy())
            during << title->property("text").toString() +
                          (busy->isVisible() ? QStringLiteral("+busy") : QString());
    });
    sampler.start(20);
    QVERIFY(m_window->chooseEntry(1));
    QTRY_VERIFY_WITH_TIMEOUT(workIdle() && page(), 20000);
    sampler.stop();
    during.removeDuplicates();
    // At once the busy sign, and never module 3's title (module 4's may come as the
    // start-up ends).
    QVERIFY(!during.isEmpty());
    QCOMPARE(during.first(), QStringLiteral("+busy"));
    QVERIFY2(during.filter(QStringLiteral("(3)")).isEmpty(), qPrintable(during.join(" | ")));
    QVERIFY(!busy->isVisible());
    QCOMPARE(title->property("text").toString(), QStringLiteral("SSPD Driver (4)"));
    const QStringList rows{"current",      "voltage",   "short",   "amplifier",
                           "cmp",          "cmp_on",    "counter", "counter_timeOut",
                           "autoreset_on", "threshold", "timeOut"};
    for (const QString &row : rows)
        QCOMPARE(row + QLatin1Char(' ') + rowText(row), row + QStringLiteral(" –"));
    QVERIFY(!rowPart(QStringLiteral("short"), QStringLiteral("switch_short"))->isVisible());
    QCOMPARE(notice(), QStringLiteral("Module 4 not answering; no values yet"));
    QCOMPARE(m_window->appCore()->sspdCurrent(), 0.0f);

    m_sim->clearLog();
    m_window->click(rowPart(QStringLiteral("current"), QStringLiteral("plusButton")));
    m_window->click(rowPart(QStringLiteral("cmp"), QStringLiteral("minusButton")));
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("–"));
    // A whole poll later (five unanswered attempts), nothing but reads went to module 4.
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 1, 20000);
    QCOMPARE(wire::describe(m_sim->frames())
                 .filter(QRegularExpression(QStringLiteral("^4:(18|22|23|32):"))),
             QStringList());
}

// A fault that leaves the module's exchanges unanswered brings the notice with the
// first poll it spoils and greys the measured values, which stay those of the last
// answer (the time the notice names); the first answered poll takes it away. Each row
// says which notice it brings, and how many reads at most the module's recovery spoils.
void tst_PanelState::noticeFollowsTheModule_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("kind"); // of the page's module: "sspd" or "temperature"
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("dropClients"); // the unit drops its connections at the fault
    QTest::addColumn<Notice>("expected");
    QTest::addColumn<QString>("pattern");
    // Reads begun after the faults are cleared that may still be spoiled; -1: any number.
    QTest::addColumn<int>("spoiledAfterClear");
    const QString since =
        QStringLiteral("not answering since \\d\\d:\\d\\d:\\d\\d; values are from then$");
    const QString unit = QStringLiteral("^The unit at 127\\.0\\.9\\.1 cannot be reached since "
                                        "\\d\\d:\\d\\d:\\d\\d; the panel keeps "
                                        "trying\\.$");
    QTest::newRow("silent SSPD module")
        << 0 << "sspd"
        << "3:silent" << false << Notice::module << "^Module 3 " + since << 3;
    // A unit that takes 3 s per reply, one after another, first answers every attempt
    // sent while it was slow, each a reading that the panel has ended: the reads until
    // then are spoiled too.
    QTest::newRow("SSPD replies later than the attempts")
        << 0 << "sspd"
        << "3:delay,ms=3000" << false << Notice::module << "^Module 3 " + since << -1;
    QTest::newRow("SSPD replies of the wrong length")
        << 0 << "sspd"
        << "3:wrong-length" << false << Notice::module << "^Module 3 " + since << 3;
    QTest::newRow("silent temperature module")
        << 2 << "temperature"
        << "12:silent" << false << Notice::module << "^Module 12 " + since << 3;
    QTest::newRow("unit refuses connections")
        << 0 << "sspd"
        << "refuse-connections" << true << Notice::unit << unit << 3;
    // Each reply cut off by the unit closing the connection: the connection is down.
    QTest::newRow("unit closes in the middle of each reply")
        << 0 << "sspd"
        << "3:close-mid-frame" << false << Notice::unit << unit << 3;
    // The panel connects again within the attempts: every exchange is answered.
    QTest::newRow("unit closes the connection after each reply")
        << 0 << "sspd"
        << "close-after,frames=1" << false << Notice::none << QString() << 0;
}

void tst_PanelState::noticeFollowsTheModule()
{
    QFETCH(int, entry);
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(bool, dropClients);
    QFETCH(Notice, expected);
    QFETCH(QString, pattern);
    QFETCH(int, spoiledAfterClear);
    FIXTURE(startSimulator(config()));
    FIXTURE(openWindow(entry));
    const bool sspd = kind == QLatin1String("sspd");
    QObject *state = module(kind);
    auto shown = [&] {
        return sspd
                   ? rowText(QStringLiteral("voltage"))
                   : m_window->item(QStringLiteral("temperatureText"))->property("text").toString();
    };
    auto shownColor = [&] {
        return colorOf(sspd ? rowPart(QStringLiteral("voltage"), QStringLiteral("value_voltage"))
                            : m_window->item(QStringLiteral("temperatureText")));
    };
    // Every read the page shows, and what it showed after the last answered one; and
    // whether a notice showed after any of them.
    int reads = 0;
    int answeredReads = 0;
    bool noticed = false;
    QString lastAnswered;
    auto onRead = [&] {
        ++reads;
        noticed = noticed || !notice().isEmpty();
        if (state->property("answered").toBool()) {
            ++answeredReads;
            lastAnswered = shown();
        }
    };
    connect(m_window->appCore(), &AppCore::sspdDataUpdated, this, onRead);
    connect(m_window->appCore(), &AppCore::temperatureDataDone, this, onRead);
    auto done = qScopeGuard([&] { disconnect(m_window->appCore(), nullptr, this, nullptr); });
    QTRY_VERIFY_WITH_TIMEOUT(answeredReads > 0 && shown() != QLatin1String("–") &&
                                 !shown().contains(QLatin1String("----")),
                             20000);
    QCOMPARE(notice(), QString());
    QCOMPARE(shownColor(), QStringLiteral("#000000"));

    QVERIFY(m_sim->setFault(fault));
    if (dropClients)
        m_sim->dropClients();
    const int readsAtFault = reads;
    const int answeredAtFault = answeredReads;
    noticed = false;
    switch (expected) {
    case Notice::none:
        // Every read answered, in black, and never a notice.
        QTRY_VERIFY_WITH_TIMEOUT(reads >= readsAtFault + 4, 30000);
        QVERIFY(!noticed);
        QCOMPARE(answeredReads - answeredAtFault, reads - readsAtFault);
        QCOMPARE(shownColor(), QStringLiteral("#000000"));
        return;
    case Notice::module:
    case Notice::unit:
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!notice().isEmpty(), 30000);
    // At the latest with the first read begun after the fault.
    QVERIFY2(reads <= readsAtFault + 2, qPrintable(QString::number(reads - readsAtFault)));
    QVERIFY2(QRegularExpression(pattern).match(notice()).hasMatch(), qPrintable(notice()));
    QCOMPARE(shownColor(), grey);
    // What is shown is the module's last answer, of the time the notice names.
    QCOMPARE(shown(), lastAnswered);
    if (expected == Notice::module)
        QVERIFY2(
            notice().contains(
                state->property("lastAnswer").toDateTime().toString(QStringLiteral("hh:mm:ss"))),
            qPrintable(notice()));
    else
        QCOMPARE(notice(), unreachable(1));

    m_sim->clearFaults();
    const int readsAtClear = reads;
    const int answeredAtClear = answeredReads;
    QTRY_VERIFY_WITH_TIMEOUT(answeredReads > answeredAtClear, 60000);
    QCOMPARE(notice(), QString());
    QCOMPARE(shownColor(), QStringLiteral("#000000"));
    if (spoiledAfterClear >= 0)
        QVERIFY2(reads <= readsAtClear + spoiledAfterClear,
                 qPrintable(QString::number(reads - readsAtClear)));
}

// A click aimed at Comparator (mV) - lands there whether the notice goes or comes
// between the aim and the click: never on the Comparator switch a row below.
void tst_PanelState::noticeMovesNothingUnderThePointer_data()
{
    QTest::addColumn<bool>("noticeAtAim");
    QTest::newRow("notice goes") << true;
    QTest::newRow("notice comes") << false;
}

void tst_PanelState::noticeMovesNothingUnderThePointer()
{
    QFETCH(bool, noticeAtAim);
    FIXTURE(startSimulator(config()));
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("200"));
    QTRY_VERIFY(workIdle());
    if (noticeAtAim) {
        m_sim->setFault(3, simFault::silent());
        QTRY_VERIFY_WITH_TIMEOUT(!notice().isEmpty(), 20000);
    }
    QQuickItem *minus = rowPart(QStringLiteral("cmp"), QStringLiteral("minusButton"));
    const QPoint aim =
        minus->mapToScene(QPointF(minus->width() / 2, minus->height() / 2)).toPoint();
    if (noticeAtAim)
        m_sim->clearFaults();
    else
        m_sim->setFault(3, simFault::silent());
    QTRY_VERIFY_WITH_TIMEOUT(notice().isEmpty() == noticeAtAim, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workIdle(), 20000);
    m_sim->clearLog();
    QTest::mouseClick(m_window->window(), Qt::LeftButton, Qt::NoModifier, aim);
    // Answered once; or, with the module silent, its settings locked until they are
    // read again, so the click changes nothing. The switch's code never goes out.
    QCOMPARE(rowText(QStringLiteral("cmp")),
             noticeAtAim ? QStringLiteral("190") : QStringLiteral("200"));
    const QStringList writes =
        noticeAtAim ? QStringList{wire::frame(3, 32, wire::f32(float(190 * 1e-3)))} : QStringList();
    QTRY_COMPARE_WITH_TIMEOUT(
        wire::describe(m_sim->frames()).filter(QRegularExpression(QStringLiteral("^3:(22|32):"))),
        writes, 20000);
}

// While an entry is typed the polls wait: the notice says so, whatever the module
// does meanwhile, and once the entry is finished or abandoned it follows the module
// again: it goes when the module answers, and comes when it does not.
void tst_PanelState::noticeWhileTyping_data()
{
    QTest::addColumn<bool>("silentAtStart");
    QTest::addColumn<QString>("typed"); // then Enter; without a text, Escape
    QTest::addColumn<QString>("after");
    const QString notAnswering =
        QStringLiteral("^Module 3 not answering since \\d\\d:\\d\\d:\\d\\d; values are from then$");
    QTest::newRow("module stops answering, entry abandoned") << false << "" << notAnswering;
    QTest::newRow("module stops answering, entry written") << false << "0.5" << notAnswering;
    QTest::newRow("module answers again, entry abandoned") << true << ""
                                                           << "";
    QTest::newRow("module answers again, entry written") << true << "0.5"
                                                         << "";
}

void tst_PanelState::noticeWhileTyping()
{
    QFETCH(bool, silentAtStart);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    FIXTURE(startSimulator(config()));
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("threshold")), QStringLiteral("0.02"));
    QTRY_VERIFY(workIdle());
    if (silentAtStart) {
        m_sim->setFault(3, simFault::silent());
        QTRY_VERIFY_WITH_TIMEOUT(notice().startsWith(QLatin1String("Module 3 not answering")),
                                 20000);
    }
    // A silent module's settings are locked until they are read again; its current
    // can still be typed.
    const QString row = silentAtStart ? QStringLiteral("current") : QStringLiteral("threshold");
    QQuickItem *input = rowPart(row, QStringLiteral("textInput"));
    m_window->click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    const QRegularExpression paused(
        QStringLiteral("^Polling paused while you type; values are from \\d\\d:\\d\\d:\\d\\d\\.$"));
    QTRY_VERIFY2(paused.match(notice()).hasMatch(), qPrintable(notice()));
    if (silentAtStart)
        m_sim->clearFaults();
    else
        m_sim->setFault(3, simFault::silent());
    // Whatever call was under way at the click has ended: still paused.
    QTRY_VERIFY_WITH_TIMEOUT(workIdle(), 20000);
    QVERIFY2(paused.match(notice()).hasMatch(), qPrintable(notice()));

    QQuickWindow *window = m_window->window();
    if (typed.isEmpty()) {
        QTest::keyClick(window, Qt::Key_Escape);
    } else {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : typed)
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
    }
    QVERIFY(!input->hasActiveFocus());
    if (after.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(notice(), QString(), 20000);
        QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
        QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 2, 20000);
        QCOMPARE(notice(), QString());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(after).match(notice()).hasMatch(), 30000);
    }
}

// The unit goes away and comes back: the notice says the unit cannot be reached, and
// the page recovers by itself.
void tst_PanelState::unitStoppedAndStartedAgain()
{
    FIXTURE(startSimulator(config()));
    FIXTURE(openWindow(0));
    QTRY_COMPARE(notice(), QString());
    QTRY_VERIFY(rowText(QStringLiteral("current")) != QLatin1String("–"));
    m_sim.reset();
    QTRY_COMPARE_WITH_TIMEOUT(notice(), unreachable(1), 30000);
    QCOMPARE(colorOf(rowPart(QStringLiteral("voltage"), QStringLiteral("value_voltage"))), grey);

    m_sim = std::make_unique<simThread>(config());
    QVERIFY(m_sim->start());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(4.2e-6); });
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("current")), QStringLiteral("4.2"), 30000);
    QCOMPARE(notice(), QString());
}

// "Rescan modules" asks for the device list again: a module the unit lists now shows
// in the drawer. A rescan that cannot reach the unit keeps the work screen and says so.
void tst_PanelState::rescanPicksUpAnAddedModule()
{
    FIXTURE(startSimulator(config()));
    QString list = m_sim->deviceList();
    const int from =
        list.indexOf(QLatin1String(";<br>"), list.indexOf(QLatin1String("address=3:")));
    const int to = list.indexOf(QLatin1String(";<br>"), from + 1);
    QVERIFY(from > 0 && to > from &&
            list.mid(from, to - from).contains(QLatin1String("address=4:")));
    m_sim->setDeviceListReply(list.remove(from, to - from).toUtf8());
    FIXTURE(openWindow());
    QCOMPARE(deviceCount(), 2);

    m_sim->clearDeviceListReply();
    QVERIFY(m_window->openDrawer());
    m_window->click(m_window->item(QStringLiteral("rescanEntry")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceCount(), 3, 20000);
    QTRY_VERIFY(m_window->item(QStringLiteral("deviceEntry2")));
    QCOMPARE(m_window->screenState(), QStringLiteral("workScreen"));

    m_sim.reset();
    m_window->click(m_window->item(QStringLiteral("rescanEntry")));
    QTRY_COMPARE_WITH_TIMEOUT(notice(), unreachable(1), 20000);
    QCOMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    QCOMPARE(deviceCount(), 3);
}

// "Connect to another unit…" opens the address entry, which reaches a second unit.
void tst_PanelState::connectToAnotherUnit()
{
    FIXTURE(startSimulator(config()));
    simConfig other;
    other.listenAddress = testSupport::loopback(loopbackGroup, 2);
    other.modules = {{QStringLiteral("sspd"), 5}};
    simThread second(other);
    QVERIFY(second.start());
    FIXTURE(openWindow(0));
    QVERIFY(m_window->openDrawer());
    m_window->click(m_window->item(QStringLiteral("connectEntry")));
    QTRY_COMPARE(m_window->screenState(), QStringLiteral("tcpIpConnectScreen"));
    QQuickItem *field = m_window->item(QStringLiteral("tcpIpAddressText"));
    QCOMPARE(field->property("text").toString(), unitAt(1));
    m_window->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_window->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window->window(), Qt::Key_Delete);
    for (const char c : unitAt(2).toLatin1())
        QTest::keyClick(m_window->window(), c);
    m_window->click(m_window->item(QStringLiteral("buttonConnect")));
    QTRY_COMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    QCOMPARE(deviceCount(), 1);
    QVERIFY(m_window->chooseEntry(0));
    QTRY_COMPARE(m_window->item(QStringLiteral("title"))->property("text").toString(),
                 QStringLiteral("SSPD Driver (5)"));
    QCOMPARE(m_settings.storedAddress(), unitAt(2));
}

// A unit that answers with its leading part alone lists no modules: the home page
// says so. One whose list does not come in time is not said to have none. Either way
// the drawer names the unit and offers the ways on.
void tst_PanelState::unitWithoutModulesSaysSo_data()
{
    QTest::addColumn<bool>("late");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("note");
    QTest::newRow("lists no modules") << false << "lists no modules"
                                      << "";
    QTest::newRow("list not in time") << true << "did not list its modules in time"
                                      << "The unit did not list its modules in time.";
}

void tst_PanelState::unitWithoutModulesSaysSo()
{
    QFETCH(bool, late);
    QFETCH(QString, hint);
    QFETCH(QString, note);
    FIXTURE(startSimulator(config()));
    if (late)
        QVERIFY(m_sim->setFault(QStringLiteral("slow-device-list,ms=1500")));
    else
        m_sim->setDeviceListReply("ControlUnit KX7CU0V1\r\n");
    FIXTURE(openWindow());
    QCOMPARE(deviceCount(), 0);
    QCOMPARE(m_window->item(QStringLiteral("hint"))->property("text").toString(),
             QStringLiteral("The unit at %1 %2. Open the side menu to "
                            "rescan its modules or to connect to another unit.")
                 .arg(unitAt(1), hint));
    QVERIFY(m_window->openDrawer());
    QVERIFY(m_window->item(QStringLiteral("rescanEntry"))->isVisible());
    QVERIFY(m_window->item(QStringLiteral("connectEntry"))->isVisible());
    QQuickItem *unit = m_window->item(QStringLiteral("unitAddress"));
    QVERIFY(unit);
    QCOMPARE(unit->property("text").toString(), QStringLiteral("Unit ") + unitAt(1));
    QQuickItem *shown = m_window->item(QStringLiteral("deviceListNote"));
    QVERIFY(shown);
    QCOMPARE(shown->isVisible() ? shown->property("text").toString() : QString(), note);
}

// A rescan whose list does not come in time keeps the list the drawer had, says so
// below it, and moves nothing: the next click on Rescan, at the same place, rescans.
void tst_PanelState::slowRescanKeepsTheList()
{
    FIXTURE(startSimulator(config()));
    FIXTURE(openWindow());
    QCOMPARE(deviceCount(), 3);
    QVERIFY(m_window->openDrawer());
    QQuickItem *rescan = m_window->item(QStringLiteral("rescanEntry"));
    const QPoint at =
        rescan->mapToScene(QPointF(rescan->width() / 2, rescan->height() / 2)).toPoint();
    QObject *model = m_window->find(QStringLiteral("devModel"));
    QSignalSpy removed(model, SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy reset(model, SIGNAL(modelReset()));
    QSignalSpy applied(m_window->appCore(), &AppCore::connectionApply);
    QQuickItem *note = m_window->item(QStringLiteral("deviceListNote"));
    QVERIFY(note);

    QVERIFY(m_sim->setFault(QStringLiteral("slow-device-list,ms=1500")));
    QTest::mouseClick(m_window->window(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 20000);
    QCOMPARE(deviceCount(), 3);
    QCOMPARE(removed.count() + reset.count(), 0);
    QVERIFY(note->isVisible());
    const QString said = note->property("text").toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^The unit did not list its modules in time; the "
                                               "list above is from \\d\\d:\\d\\d:\\d\\d\\.$"))
                 .match(said)
                 .hasMatch(),
             qPrintable(said));
    QCOMPARE(rescan->mapToScene(QPointF(rescan->width() / 2, rescan->height() / 2)).toPoint(), at);

    m_sim->clearFaults();
    QTest::mouseClick(m_window->window(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 2, 20000);
    QTRY_VERIFY(!note->isVisible());
    QCOMPARE(deviceCount(), 3);
}

// Rescan changes only the rows whose module changed: an unchanged list touches no
// row, and a scrolled drawer stays where it was.
void tst_PanelState::rescanUpdatesTheDrawerInPlace_data()
{
    QTest::addColumn<bool>("added");
    QTest::newRow("unchanged") << false;
    QTest::newRow("one module more") << true;
}

void tst_PanelState::rescanUpdatesTheDrawerInPlace()
{
    QFETCH(bool, added);
    simConfig many = config();
    many.modules.clear();
    for (int i = 1; i <= 8; ++i)
        many.modules << simModuleSpec{QStringLiteral("sspd"), quint8(i)}
                     << simModuleSpec{QStringLiteral("temp"), quint8(20 + i)};
    FIXTURE(startSimulator(many));
    FIXTURE(openWindow());
    QCOMPARE(deviceCount(), 16);
    QVERIFY(m_window->openDrawer());
    QObject *list = m_window->find(QStringLiteral("deviceList"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_VERIFY(m_window->item(QStringLiteral("rescanEntry")));
    const qreal scrolled = list->property("contentY").toReal();
    QVERIFY(scrolled > 0);
    if (added) {
        const QString reply = m_sim->deviceList().trimmed();
        m_sim->setDeviceListReply(
            (reply + QStringLiteral(";<br>dev=KX7SDM0V1,address=40:,x\r\n")).toUtf8());
    }
    QObject *model = m_window->find(QStringLiteral("devModel"));
    QSignalSpy inserted(model, SIGNAL(rowsInserted(QModelIndex, int, int)));
    QSignalSpy removed(model, SIGNAL(rowsRemoved(QModelIndex, int, int)));
    QSignalSpy changed(model, SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)));
    QSignalSpy reset(model, SIGNAL(modelReset()));
    QSignalSpy applied(m_window->appCore(), &AppCore::connectionApply);
    m_window->click(m_window->item(QStringLiteral("rescanEntry")));
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 20000);
    QCOMPARE(removed.count() + changed.count() + reset.count(), 0);
    QCOMPARE(inserted.count(), added ? 1 : 0);
    if (added)
        QCOMPARE(inserted.first().at(1).toInt(), 16);
    QCOMPARE(deviceCount(), added ? 17 : 16);
    QCOMPARE(list->property("contentY").toReal(), scrolled);
}

// A module that gives its data record but not its settings at the start: the notice
// names the time of the answer it gave, never an empty one.
void tst_PanelState::settingsWithoutAnswerStillGiveATime()
{
    startPeer(testSupport::loopback(loopbackGroup, 5), "CU;<br>KX7SD address=3:\r\n",
              [](const QByteArray &request) {
                  const quint8 command = quint8(request.at(1));
                  if (command != 16)
                      return PeerReply{};
                  return PeerReply{
                      {ScriptedPeer::frame(3, command, dataRecord(1e-6f, 0.0f, 0.0f, 0x3c))}};
              });
    FIXTURE(openWindow(0));
    const QString said = notice();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Module 3 not answering since \\d\\d:\\d\\d:\\d\\d; "
                                          "values are from then$"))
            .match(said)
            .hasMatch(),
        qPrintable(said));
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("1.0"));
}

// A latched wire (bias voltage above the auto-reset threshold, output not shorted) is
// marked on the voltage row until a poll finds it below.
void tst_PanelState::latchedWireIsMarked()
{
    FIXTURE(startSimulator(config()));
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, false);
        m->setCurrentSetpoint(5e-6);
    });
    FIXTURE(openWindow(0));
    QQuickItem *mark = rowPart(QStringLiteral("voltage"), QStringLiteral("latchedMark"));
    QVERIFY(mark);
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY(polled.count() > 1);
    QVERIFY(!mark->isVisible());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(30e-6); }); // past Ic
    QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), 20000);
    QVERIFY(rowText(QStringLiteral("voltage")).toDouble() > 20.0);
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(0.0); });
    QTRY_VERIFY_WITH_TIMEOUT(!mark->isVisible(), 20000);
}

QTEST_MAIN(tst_PanelState)
#include "tst_panelstate.moc"
