// The panel follows what others do to the unit: a setting changed by another program
// reaches the SSPD page, its count rate and its log; another unit gets a trend and a
// log of its own; the log has a row per poll and says when polling paused.
#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "app/sspdmeasure.h"
#include "app/trendbuffer.h"
#include "readings/cureadingcsv.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::sspdFollow;

QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeLast(); // after the last newline: no whole line
    return lines;
}

bool isRow(const QString &line)
{
    return !line.isEmpty() && !line.startsWith(QLatin1Char('#')) &&
           !line.startsWith(QLatin1String("timestamp"));
}

// The one log file of the directory whose name starts so; empty while there is none.
QString logFile(const QString &directory, const QString &start)
{
    const QStringList found =
        QDir(directory).entryList({start + QStringLiteral("*.csv")}, QDir::Files);
    return found.size() == 1 ? QDir(directory).filePath(found[0]) : QString();
}

} // namespace

class tst_SspdFollow : public SspdPageTest
{
    Q_OBJECT

private slots:
    void settingsChangedElsewhereAreFollowed_data();
    void settingsChangedElsewhereAreFollowed();
    void anotherUnitStartsItsOwnLogAndTrend();
    void aRunsReadingsStayOutOfThePollLog();
    void heldOutputSaysTheSetpointIsNotReported();

private:
    // The simulator at host, module 3 biased and counting; the window logging every
    // page into m_logs, on module 3's page.
    void openLoggedPage(int host, double current);
    QString rowsPath() const;

    QTemporaryDir m_logs;
};

void tst_SspdFollow::openLoggedPage(int host, double current)
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, host);
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [current](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setCurrentSetpoint(current);
    });
    FIXTURE(openWindow());
    m_window->appCore()->panelState()->history()->logEveryPage(m_logs.path());
    QVERIFY(m_window->chooseEntry(0));
    QVERIFY(page());
}

QString tst_SspdFollow::rowsPath() const
{
    return m_window->appCore()
        ->panelState()
        ->history()
        ->module(QStringLiteral("SSPD Driver"), 3)
        ->logPath();
}

void tst_SspdFollow::settingsChangedElsewhereAreFollowed_data()
{
    QTest::addColumn<bool>("withSwitch");
    // The settings are read again now and then: the change shows within a few polls.
    QTest::newRow("the time constant alone") << false;
    // A switch changed beside it: read with the next poll, not seconds later.
    QTest::newRow("the time constant and a switch") << true;
}

// Another program sets the counter's gate from 1 s to 100 ms while the page logs: the
// row, the count rate and the log follow.
void tst_SspdFollow::settingsChangedElsewhereAreFollowed()
{
    QFETCH(bool, withSwitch);
    FIXTURE(openLoggedPage(1, 12e-6));
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("counter_timeOut")), QStringLiteral("1.00"),
                              20000);
    if (withSwitch) {
        // Just after a read of the settings, so that the next one is seconds away.
        m_sim->clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(!framesWith(29).isEmpty(), 30000);
    }
    m_sim->clearLog();
    m_sim->sspd(3, [withSwitch](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.timeConst = 0.1f;
        m->setParams(params);
        if (withSwitch)
            m->setSwitch(simSspdModule::autoResetEnableMask, true);
    });
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("counter_timeOut")), QStringLiteral("0.10"),
                              30000);
    if (withSwitch) {
        const QStringList frames = wire::describe(m_sim->frames());
        const int read = frames.indexOf(wire::frame(3, 29));
        QVERIFY2(read >= 0 && frames.mid(0, read).count(wire::frame(3, 16)) <= 2,
                 qPrintable(frames.join(QLatin1Char(' '))));
    }
    // The count rate over the new gate.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->appCore()->sspdCounts() > 0.0f, 20000);
    const double counts = page()->property("sspdCounts").toDouble();
    QCOMPARE(page()->property("sspdCountRate").toDouble(),
             double(cuReadingCsv::countRate(float(counts), 0.1f)));

    // The log: a new settings line, then rows whose rate is over 100 ms.
    const QString path = rowsPath();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).filter(QStringLiteral("timeConst_s=0.1 ")).size() == 1,
                             20000);
    const auto rowsAfter = [&] {
        const QStringList lines = fileLines(path);
        int from = 0;
        while (from < lines.size() && !lines[from].contains(QLatin1String("timeConst_s=0.1 ")))
            ++from;
        QStringList rows;
        for (const QString &line : lines.mid(from))
            if (isRow(line))
                rows << line;
        return rows;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowsAfter().size() >= 2, 20000);
    QCOMPARE(fileLines(path).filter(QStringLiteral("# settings ")).size(), 2);
    for (const QString &row : rowsAfter()) {
        const QStringList fields = row.split(QLatin1Char(','));
        QCOMPARE(fields[5],
                 cuReadingCsv::shortest(cuReadingCsv::countRate(fields[4].toFloat(), 0.1f)));
    }
}

// Logging against one unit, then Connect to another unit…: the second unit's module 3
// gets a file of its own and an empty trend; the first's file gets none of its rows.
void tst_SspdFollow::anotherUnitStartsItsOwnLogAndTrend()
{
    FIXTURE(openLoggedPage(3, 12.5e-6));
    simConfig otherConfig;
    otherConfig.listenAddress = testSupport::loopback(loopbackGroup, 4);
    simThread other(otherConfig);
    QVERIFY(other.start());
    other.sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setCurrentSetpoint(7.5e-6);
    });
    const QString firstUnit = testSupport::loopbackText(loopbackGroup, 3);
    const QString secondUnit = testSupport::loopbackText(loopbackGroup, 4);
    PanelHistory *histories = m_window->appCore()->panelState()->history();
    ModuleHistory *first = histories->module(QStringLiteral("SSPD Driver"), 3);
    QTRY_VERIFY_WITH_TIMEOUT(first->buffer().size() >= 3, 20000);

    QVERIFY(m_window->openDrawer());
    m_window->click(m_window->item(QStringLiteral("connectEntry")));
    QTRY_COMPARE(m_window->screenState(), QStringLiteral("tcpIpConnectScreen"));
    QQuickItem *field = m_window->item(QStringLiteral("tcpIpAddressText"));
    m_window->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_window->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window->window(), Qt::Key_Delete);
    for (const char c : secondUnit.toLatin1())
        QTest::keyClick(m_window->window(), c);
    m_window->click(m_window->item(QStringLiteral("buttonConnect")));
    QTRY_COMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    const int firstPolls = first->buffer().size();
    QVERIFY(m_window->chooseEntry(0));

    ModuleHistory *second = histories->module(QStringLiteral("SSPD Driver"), 3);
    QVERIFY(second != first);
    QTRY_VERIFY_WITH_TIMEOUT(second->buffer().size() >= 3, 20000);
    QCOMPARE(first->buffer().size(), firstPolls);
    // The trend the window shows is the second unit's: its polls alone.
    m_window->click(m_window->item(QStringLiteral("trendButton")));
    QTRY_VERIFY(m_window->item(QStringLiteral("trendView"))->isVisible());
    QCOMPARE(m_window->item(QStringLiteral("latest2"))->property("text").toString(),
             QStringLiteral("7.5 \u00b5A"));
    for (int i = 0; i < second->buffer().size(); ++i)
        QCOMPARE(second->buffer().value(i, 2), 7.5e-6f);

    // Two files, each with its own unit's rows.
    const QString firstPath = logFile(m_logs.path(), firstUnit + QLatin1Char('_'));
    const QString secondPath = logFile(m_logs.path(), secondUnit + QLatin1Char('_'));
    QVERIFY2(!firstPath.isEmpty() && !secondPath.isEmpty(),
             qPrintable(QDir(m_logs.path()).entryList().join(QLatin1Char(' '))));
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(secondPath).filter(QRegularExpression("^20")).size() >= 2,
                             20000);
    QCOMPARE(fileLines(secondPath).value(0), QStringLiteral("# unit ") + secondUnit);
    const QStringList firstLines = fileLines(firstPath);
    QVERIFY2(firstLines.filter(QStringLiteral("# paused ")).size() == 1,
             qPrintable(firstLines.join(QLatin1Char('\n'))));
    for (const QString &line : firstLines)
        if (isRow(line))
            QCOMPARE(line.section(QLatin1Char(','), 2, 2).toFloat(), 12.5e-6f);
    for (const QString &line : fileLines(secondPath))
        if (isRow(line))
            QCOMPARE(line.section(QLatin1Char(','), 2, 2).toFloat(), 7.5e-6f);
}

// A ramp's readings are the engine's, not polls: the log says that polling paused and
// resumed, and has no row in between.
void tst_SspdFollow::aRunsReadingsStayOutOfThePollLog()
{
    FIXTURE(openLoggedPage(5, 1e-6));
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(rowsPath()).filter(QRegularExpression("^20")).size() >= 2,
                             20000);
    QTRY_VERIFY(workIdle());
    SspdMeasure *measure = m_window->appCore()->sspdMeasure();
    QVERIFY(measure->startRamp(3, 3e-6));
    QTRY_VERIFY_WITH_TIMEOUT(!measure->busy(), 60000);
    QVERIFY2(measure->message().startsWith(QStringLiteral("Ramped")),
             qPrintable(measure->message()));
    const int engineReads = framesWith(16).size();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(rowsPath()).filter(QStringLiteral("# resumed ")).size() == 1,
                             20000);

    const QStringList lines = fileLines(rowsPath());
    const int paused = lines.indexOf(QRegularExpression(QStringLiteral("# paused .*")));
    const int resumed = lines.indexOf(QRegularExpression(QStringLiteral("# resumed .*")));
    QVERIFY2(paused > 0 && resumed == paused + 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines[paused].contains(QStringLiteral("drives the module")));
    // Each row a poll of its own: no two share a timestamp, and the engine read more
    // often than the rows say.
    QStringList stamps;
    for (const QString &line : lines)
        if (isRow(line))
            stamps << line.section(QLatin1Char(','), 0, 0);
    QCOMPARE(QSet<QString>(stamps.begin(), stamps.end()).size(), stamps.size());
    QVERIFY2(stamps.size() < engineReads,
             qPrintable(QStringLiteral("%1 rows, %2 reads").arg(stamps.size()).arg(engineReads)));
}

// While the auto-reset holds the output the module reports only that: the current row
// shows the set point last known, greyed, and the notice says so; once released, the
// module's current again.
void tst_SspdFollow::heldOutputSaysTheSetpointIsNotReported()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 6);
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, true);
        m->setCurrentSetpoint(10e-6);
    });
    FIXTURE(openWindow(0));
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("current")), QStringLiteral("10.0"), 20000);
    QQuickItem *input = rowPart(QStringLiteral("current"), QStringLiteral("textInput"));
    QVERIFY(input);
    QCOMPARE(input->property("color").value<QColor>(), QColor(Qt::black));
    QQuickItem *notice = m_window->item(QStringLiteral("noticeText"));
    QVERIFY(notice);

    // Another program sets 30 uA, above the critical current: the output is held.
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(30e-6); });
    QTRY_VERIFY_WITH_TIMEOUT(m_window->appCore()->panelState()->sspdHeld(), 20000);
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("10.0"));
    QCOMPARE(input->property("color").value<QColor>(), QColor(0x9e, 0x9e, 0x9e));
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->property("text").toString(),
             QStringLiteral("Module 3's auto-reset holds its output at 0, which is all it reports: "
                            "Current shows the set point this panel last knew."));

    // Back below it: the output follows the set point and the row shows the module's.
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(5e-6); });
    QTRY_COMPARE_WITH_TIMEOUT(rowText(QStringLiteral("current")), QStringLiteral("5.0"), 20000);
    QCOMPARE(input->property("color").value<QColor>(), QColor(Qt::black));
    QTRY_VERIFY(!notice->isVisible());
}

QTEST_MAIN(tst_SspdFollow)
#include "tst_sspdfollow.moc"
