#include "app/appcore.h"
#include "app/panelsignals.h"
#include "app/rampsetting.h"
#include "app/sspdmeasure.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sweeppagetest.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// How a sweep in the real main window ends when nobody stops it at its foot: a
// signal to the panel, and what becomes of its result. Against the simulated unit,
// clicked and typed as a user does.
class tst_SspdSweepEnd : public SweepPageTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signalRampsBackFirst_data();
    void signalRampsBackFirst();
    void failedSaveKeepsTheOldFile();
    void unsavedSweepIsKeptBeforeItIsDropped();
    void endingGoesWhenTheCurrentMoves();
    void unsavedSweepIsKeptAtTheEnd();
    void cleanupTestCase();

private:
    // The sweep view opened, from..to in steps of step (µA), started.
    void startSweep(const QString &from, const QString &to, const QString &step);
};

// Far above what a loaded machine needs: a sweep of a few points with 0.1 s dwells.
constexpr int runTimeoutMs = 60000;

void tst_SspdSweepEnd::initTestCase()
{
    useOwnFolders();
}

void tst_SspdSweepEnd::cleanupTestCase()
{
    leaveOwnFolders();
}

void tst_SspdSweepEnd::init()
{
    WindowTest::init();
    QFile::remove(RampSetting::fileName());
}

void tst_SspdSweepEnd::startSweep(const QString &from, const QString &to, const QString &step)
{
    FIXTURE(planSweep(from, to, step));
    m_window->click(part(QStringLiteral("sweepStart")));
}

void tst_SspdSweepEnd::signalRampsBackFirst_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("sweeping"); // a sweep runs when the signal comes
    QTest::addColumn<bool>("again");    // a second signal on the way back

    QTest::newRow("SIGTERM mid-sweep") << int(SIGTERM) << true << false;
    QTest::newRow("SIGHUP mid-sweep") << int(SIGHUP) << true << false;
    QTest::newRow("SIGINT mid-sweep, again on the way back") << int(SIGINT) << true << true;
    QTest::newRow("SIGTERM, nothing running") << int(SIGTERM) << false << false;
}

// A signal mid-sweep stops the sweep and ramps the current back to where it started
// before the panel may end, with 128 + the signal's number; a second one stops that
// return where it is. Each step is said on stderr.
void tst_SspdSweepEnd::signalRampsBackFirst()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, sweeping);
    QFETCH(bool, again);
    FIXTURE(startModule(testSupport::Group::sspdSweepEnd, 5e-6));
    // Slow on the way back, 1 µA/s, so that a second signal finds it under way.
    QVERIFY(testSupport::writeFile(RampSetting::fileName(), "[module3]\nrate=1e-6\n"));
    FIXTURE(openPage());
    PanelSignals signalsHeard;
    signalsHeard.watch(measure());
    QSignalSpy finished(&signalsHeard, &PanelSignals::finished);
    if (sweeping) {
        FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("14"), QStringLiteral("0.5")));
        QTRY_VERIFY_WITH_TIMEOUT(measure()->points() >= 3, runTimeoutMs);
    }
    m_sim->clearLog();
    QCOMPARE(::kill(::getpid(), signalNumber), 0);
    if (!sweeping) {
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 128 + signalNumber);
        QVERIFY(currentWrites().isEmpty());
        QVERIFY(m_log->contains(QStringLiteral("ending, exit status %1").arg(128 + signalNumber)));
        return;
    }
    QTRY_VERIFY(measure()->stopping() || !measure()->busy());
    QVERIFY(m_log->contains(QStringLiteral("stopping the sweep first")));
    if (again) {
        QTRY_VERIFY_WITH_TIMEOUT(
            measure()->stage() == QLatin1String("restoring") || !measure()->busy(), runTimeoutMs);
        QVERIFY2(measure()->busy(), "the return was over before the second signal");
        QVERIFY(finished.isEmpty());
        QCOMPARE(::kill(::getpid(), signalNumber), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, runTimeoutMs);
    QCOMPARE(finished.at(0).at(0).toInt(), 128 + signalNumber);
    QVERIFY(!measure()->busy());
    const float held = moduleSetpoint();
    if (again) {
        QVERIFY2(held > 5.05e-6f, qPrintable(QString::number(double(held))));
        QVERIFY2(measure()->message().contains(QLatin1String("the current left at")),
                 qPrintable(measure()->message()));
    } else {
        QCOMPARE(held, 5e-6f);
        QCOMPARE(currentWrites().last(), 5e-6f);
    }
    QVERIFY(m_log->contains(QStringLiteral("ending, exit status %1").arg(128 + signalNumber)));
}

// A save that fails halfway (the file may grow no further) leaves the file that was
// there as it was, and says the system's reason; a later save replaces it whole.
void tst_SspdSweepEnd::failedSaveKeepsTheOldFile()
{
    FIXTURE(startModule(testSupport::Group::sspdSweepEnd, 5e-6));
    FIXTURE(openPage());
    FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->canSave(), runTimeoutMs);
    const QString path = m_data.filePath(QStringLiteral("result.csv"));
    QVERIFY(testSupport::writeFile(path, "yesterday's sweep\n"));

    // Past 100 bytes no file of this process grows: the sweep's preamble alone is more.
    struct rlimit before = {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = measure()->save(path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldAction);

    QVERIFY(!saved);
    QVERIFY2(measure()->message().contains(QLatin1String("File too large")),
             qPrintable(measure()->message()));
    QCOMPARE(testSupport::readFile(path), QByteArray("yesterday's sweep\n"));
    QCOMPARE(QDir(m_data.path()).entryList({QStringLiteral("result.csv*")}, QDir::Files).size(),
             1); // no temporary file left behind
    QVERIFY(measure()->canSave());
    QVERIFY(measure()->save(path));
    QVERIFY(testSupport::readFile(path).startsWith("# zentrivo "));
}

// A finished sweep stays savable through a ramped entry after it; when the next sweep
// drops it unsaved, it is kept in the log folder first and the view says where.
void tst_SspdSweepEnd::unsavedSweepIsKeptBeforeItIsDropped()
{
    FIXTURE(startModule(testSupport::Group::sspdSweepEnd, 5e-6));
    QVERIFY(testSupport::writeFile(RampSetting::fileName(), "[module3]\nramp=on\nrate=1e-5\n"));
    FIXTURE(openPage());
    FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->canSave(), runTimeoutMs);
    const QString kept = measure()->defaultSavePath();
    QVERIFY(!QFile::exists(kept));

    // One ramped entry: the curves stay, and so does Save.
    m_window->click(part(QStringLiteral("sweepButton")));
    QTRY_VERIFY(!part(QStringLiteral("sweepView"))->isVisible());
    FIXTURE(typeInto(rowPart(QStringLiteral("current"), QStringLiteral("textInput")),
                     QStringLiteral("6")));
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(measure()->work() == QLatin1String("ramp") && !measure()->busy(),
                             runTimeoutMs);
    QCOMPARE(moduleSetpoint(), 6e-6f);
    QVERIFY(measure()->points() > 0);
    QVERIFY(measure()->canSave());

    // The next sweep drops it: kept first, where the view says.
    FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(kept), runTimeoutMs);
    const QString text = QString::fromUtf8(testSupport::readFile(kept));
    QVERIFY2(text.startsWith(QLatin1String("# zentrivo ")) &&
                 text.contains(QLatin1String("# end: complete, 3 points")),
             qPrintable(text));
    QVERIFY2(
        part(QStringLiteral("sweepSaveText"))
            ->property("text")
            .toString()
            .contains(
                QStringLiteral("was not saved: kept as %1").arg(QDir::toNativeSeparators(kept))),
        qPrintable(part(QStringLiteral("sweepSaveText"))->property("text").toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
}

// The foot's "the current back at 5 µA" holds only while it does: once another client
// sets another current, the next poll takes the claim away.
void tst_SspdSweepEnd::endingGoesWhenTheCurrentMoves()
{
    FIXTURE(startModule(testSupport::Group::sspdSweepEnd, 5e-6));
    FIXTURE(openPage());
    FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy() && measure()->canSave(), runTimeoutMs);
    m_window->click(part(QStringLiteral("sweepButton")));
    QQuickItem *status = part(QStringLiteral("measureStatus"));
    QVERIFY(status);
    QTRY_VERIFY2(status->isVisible() && status->property("text").toString().contains(
                                            QLatin1String("the current back at")),
                 qPrintable(status->property("text").toString()));
    // A poll that finds the current where the ending says keeps it.
    m_sim->clearLog();
    QVERIFY(m_sim->waitForFrames(4, runTimeoutMs));
    QVERIFY(status->property("text").toString().contains(QLatin1String("the current back at")));

    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(8e-6); });
    QTRY_VERIFY_WITH_TIMEOUT(
        !status->property("text").toString().contains(QLatin1String("the current back at")),
        runTimeoutMs);
    QVERIFY(measure()->message().isEmpty());
    QVERIFY(measure()->canSave()); // the result itself stays
}

// The panel ends with a finished sweep nobody saved: it is kept in the log folder.
void tst_SspdSweepEnd::unsavedSweepIsKeptAtTheEnd()
{
    FIXTURE(startModule(testSupport::Group::sspdSweepEnd, 5e-6));
    FIXTURE(openPage());
    FIXTURE(startSweep(QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("0.5")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->canSave(), runTimeoutMs);
    const QString kept = measure()->defaultSavePath();
    QVERIFY(!QFile::exists(kept));
    m_window.reset();
    QVERIFY(testSupport::readFile(kept).contains("# end: complete, 3 points"));
    QVERIFY(m_log->contains(QStringLiteral("was not saved: kept as")));
}

QTEST_MAIN(tst_SspdSweepEnd)
#include "tst_sspdsweepend.moc"
