#include "app/appcore.h"
#include "app/panelstate.h"
#include "app/plotitem.h"
#include "app/sspdmeasure.h"
#include "app/sweepseries.h"
#include "io/cubiaslock.h"
#include "readings/cusweepcsv.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/sweeppagetest.h"
#include "tests/common/wire.h"

#include <QFile>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>

// The SSPD page's ramps, I–V sweep and unlatch in the real main window, clicked and
// typed by a user, against the simulated unit: what reaches the wire, and where the
// module's current ends.
class tst_SspdSweep : public SweepPageTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void stopHalfwayRestoresStartingCurrent();
    void latchIsMarkedZeroedAndUnlatched();
    void typedCurrent_data();
    void typedCurrent();
    void stopEndsTheRampWhereItIs();
    void lockHeldElsewhereRefusesTheSweep();
    void cuctlSweepKeepsThePanelOff_data();
    void cuctlSweepKeepsThePanelOff();
    void closingTheWindowRestoresFirst();
    void silentModuleEndsTheSweep();
    void rampAndUnlatchKeepToTheLabsLimit();
    void planRefusal_data();
    void planRefusal();
    void cleanupTestCase();

private:
    // The frames that change something on module 3 (writes and switches), by command.
    QVector<quint8> changingFrames();
    // cuctl sweeps module 3 at its present 5 uA: its point written, it dwells for ten
    // minutes, reading nothing, holding the module's bias lock.
    void startCuctlSweep(std::unique_ptr<QProcess> *cuctl);
    QString drivenBy() const { return m_window->appCore()->panelState()->sspdDrivenBy(); }
};

namespace {

// A lab's file at the literal path the README gives.
QString labFile(const char *name)
{
    return testSupport::labFile(QString::fromLatin1(name));
}

QString labFile(const QString &name)
{
    return testSupport::labFile(name);
}

} // namespace

// Far above what a loaded machine needs: a sweep of a few points with 0.1 s dwells.
constexpr int runTimeoutMs = 60000;

void tst_SspdSweep::initTestCase()
{
    useOwnFolders();
}

void tst_SspdSweep::cleanupTestCase()
{
    leaveOwnFolders();
}

void tst_SspdSweep::init()
{
    WindowTest::init();
    for (const char *name : {"zentrivo-ramp.conf", "zentrivo-ramp.ini", "zentrivo-limits.conf"})
        QFile::remove(labFile(name));
}

QVector<quint8> tst_SspdSweep::changingFrames()
{
    QVector<quint8> commands;
    for (const simFrameRecord &frame : m_sim->frames()) {
        const quint8 c = frame.command;
        const bool changes = c == cKx7SdM0Driver::cmdSetCurrent ||
                             (c >= cKx7SdM0Driver::cmdSetDeviceStatus &&
                              c <= cKx7SdM0Driver::cmdSetAutoResetEnable) ||
                             (c >= cKx7SdM0Driver::cmdSetParams && c % 2 == 0);
        if (frame.address == 3 && changes)
            commands << c;
    }
    return commands;
}

void tst_SspdSweep::startCuctlSweep(std::unique_ptr<QProcess> *cuctl)
{
    m_sim->clearLog();
    *cuctl =
        cuctlRunner::start({"--host", m_sim->address().toString(), "--port",
                            QString::number(m_sim->port()), "sspd", "3", "sweep", "--from", "5uA",
                            "--to", "5uA", "--step", "1uA", "--dwell", "600s", "--ramp", "off"});
    QTRY_VERIFY_WITH_TIMEOUT(
        cuBiasLock::heldElsewhere(m_sim->address(), m_sim->port(), 3).startsWith("cuctl"),
        runTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(currentWrites().size(), 1, runTimeoutMs);
}

// Stop halfway through: the engine ramps back, and the module holds the current the
// sweep started from; the window took the click while the sweep ran.
void tst_SspdSweep::stopHalfwayRestoresStartingCurrent()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    FIXTURE(openPage());
    FIXTURE(planSweep(QStringLiteral("6"), QStringLiteral("14"), QStringLiteral("0.5")));
    m_window->click(part(QStringLiteral("sweepStart")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->points() >= 4, runTimeoutMs);
    QVERIFY(measure()->busy());
    // The page says who drives the module while its polls pause.
    QVERIFY(part(QStringLiteral("notice"))->isVisible());
    QVERIFY(work()->property("noticeMessage").toString().contains(QLatin1String("Polling paused")));
    QVERIFY(!measure()->canSave());

    m_window->click(part(QStringLiteral("sweepStop")));
    QTRY_VERIFY(measure()->stopping() || !measure()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    QVERIFY2(measure()->points() < measure()->plannedPoints(), qPrintable(measure()->message()));
    QVERIFY2(measure()->message().contains(QLatin1String("stopped after")) &&
                 measure()->message().contains(QLatin1String("the current back at")),
             qPrintable(measure()->message()));
    // On the wire: the last current written is the starting one, and the module holds it.
    const QVector<float> writes = currentWrites();
    QVERIFY(!writes.isEmpty());
    QCOMPARE(writes.last(), 5e-6f);
    QCOMPARE(moduleSetpoint(), 5e-6f);
    // The way back was ramped: no write more than a ramp step from the one before.
    for (int i = 1; i < writes.size(); ++i)
        QVERIFY2(std::fabs(double(writes[i]) - double(writes[i - 1])) <= msEngine::rampStep * 1.01,
                 qPrintable(QStringLiteral("write %1: %2 after %3")
                                .arg(i)
                                .arg(double(writes[i]))
                                .arg(double(writes[i - 1]))));
    // Polling resumes once the engine is done.
    m_sim->clearLog();
    QVERIFY(m_sim->waitForFrames(2, runTimeoutMs));
    QVERIFY(!part(QStringLiteral("notice"))->isVisible());
}

// The wire latches on the way up: the plot marks where, the current goes to zero,
// Unlatch shows and brings it back through its stages; the result saves as cuctl's
// sweep file does.
void tst_SspdSweep::latchIsMarkedZeroedAndUnlatched()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6, 10e-6));
    FIXTURE(openPage());
    FIXTURE(planSweep(QStringLiteral("6"), QStringLiteral("14"), QStringLiteral("1")));
    m_window->click(part(QStringLiteral("sweepStart")));
    QTRY_VERIFY(measure()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    QVERIFY2(measure()->sweepLatched(), qPrintable(measure()->message()));
    QCOMPARE(moduleSetpoint(), 0.0f);
    QCOMPARE(currentWrites().last(), 0.0f);
    const auto *voltage = qobject_cast<SweepSeries *>(measure()->voltageSeries());
    QVERIFY(voltage->latched());
    QVERIFY2(voltage->latchX() > 10e-6 && voltage->latchX() <= 11e-6,
             qPrintable(QString::number(voltage->latchX())));
    const QVector<PlotSource::Span> marks = voltage->spans(0.0, 1.0);
    QCOMPARE(marks.size(), 1);
    QVERIFY(marks.first().label.startsWith(QLatin1String("latched at")));
    // And drawn: a line of the mark's colour inside the plot, clear of its frame, though
    // the latch is the sweep's last x.
    auto *plot = qobject_cast<PlotItem *>(part(QStringLiteral("sweepVoltagePlot")));
    QVERIFY(plot && plot->width() > 100 && plot->height() > 60);
    QImage image(plot->size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        plot->paint(&painter);
    }
    const QRgb mark = marks.first().color.rgb();
    int markColumn = -1;
    for (int x = image.width() - 1; x >= 0 && markColumn < 0; --x) {
        if (image.pixel(x, image.height() / 2) == mark)
            markColumn = x;
    }
    QVERIFY2(markColumn > 0, "no latch mark drawn");
    int frameColumn = markColumn + 1;
    while (frameColumn < image.width() && image.pixel(frameColumn, image.height() / 2) != mark &&
           qGray(image.pixel(frameColumn, image.height() / 2)) > 160)
        ++frameColumn;
    QVERIFY2(frameColumn - markColumn > 3, "the latch mark lies on the plot's frame");

    // Saved beside the logs, in the sweep format, its first line naming the panel.
    QQuickItem *save = part(QStringLiteral("sweepSave"));
    QVERIFY(save->isEnabled());
    const QString path = measure()->defaultSavePath();
    m_window->click(save);
    QTRY_COMPARE(measure()->savedPath(), QDir::toNativeSeparators(path));
    const QStringList lines =
        QString::fromUtf8(testSupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 6);
    QVERIFY2(lines.first().startsWith(QStringLiteral("# zentrivo %1 sweep of SSPD module 3 at "
                                                     "127.0.%2.1 port 9876")
                                          .arg(QStringLiteral(ZENTRIVO_VERSION))
                                          .arg(int(testSupport::Group::sspdSweep))),
             qPrintable(lines.first()));
    QCOMPARE(lines.at(4), cuSweepCsv::header());
    QCOMPARE(lines.size(), 5 + measure()->points() + 1);
    QVERIFY2(lines.last().startsWith(QLatin1String("# end: latched at")), qPrintable(lines.last()));
    QVERIFY(lines.at(5).startsWith(QLatin1String("0,6.0000,")));

    // Unlatch: zero, the wait at zero, the ramp back to where the sweep started.
    m_window->click(part(QStringLiteral("sweepButton")));
    QQuickItem *unlatch = part(QStringLiteral("unlatchButton"));
    QTRY_VERIFY(unlatch->isVisible());
    QStringList stages;
    connect(measure(), &SspdMeasure::stateChanged, this, [this, &stages] {
        const QString stage = measure()->stage();
        if (!stage.isEmpty() && (stages.isEmpty() || stages.last() != stage))
            stages << stage;
    });
    m_window->click(unlatch);
    QTRY_VERIFY(measure()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    disconnect(measure(), &SspdMeasure::stateChanged, this, nullptr);
    QVERIFY2(measure()->message().startsWith(QLatin1String("Unlatched")),
             qPrintable(measure()->message()));
    QCOMPARE(stages, (QStringList{"zeroing", "waiting", "ramping"}));
    QCOMPARE(moduleSetpoint(), 5e-6f);
    QVERIFY(!m_sim->sspd(3, [](simSspdModule *m) { return m->latched(); }));
    QTRY_VERIFY(!unlatch->isVisible());
}

void tst_SspdSweep::typedCurrent_data()
{
    QTest::addColumn<QString>("name"); // of the ramp file, beside the panel's settings
    QTest::addColumn<QByteArray>("rampFile");
    QTest::addColumn<bool>("ramped");
    QTest::addColumn<QString>("shown");

    const QString conf = QStringLiteral("zentrivo-ramp.conf");
    QTest::newRow("no file: one write")
        << conf << QByteArray() << false << QStringLiteral("one write");
    QTest::newRow("off: one write") << conf << QByteArray("[module3]\nramp=off\nrate=5e-6\n")
                                    << false << QStringLiteral("one write");
    QTest::newRow("on for the module") << conf << QByteArray("[module3]\nramp=on\nrate=20e-6\n")
                                       << true << QStringLiteral("20 µA/s");
    QTest::newRow("on for every module")
        << conf << QByteArray("ramp=on\nrate=20e-6\n[module4]\nramp=off\n") << true
        << QStringLiteral("20 µA/s");
    // A rate that is none: the default, said on the page.
    QTest::newRow("on, rate no number") << conf << QByteArray("[module3]\nramp=on\nrate=fast\n")
                                        << true << QStringLiteral("rate=fast");
    // The older name is read when alone, and the foot names the one to use.
    QTest::newRow("the older name")
        << QStringLiteral("zentrivo-ramp.ini") << QByteArray("[module3]\nramp=on\nrate=20e-6\n")
        << true << QStringLiteral("rename it");
    // A file that means nothing: said, and the current ramped at the default rate.
    QTest::newRow("not the settings format") << conf << QByteArray("[module3\nramp=off\n") << true
                                             << QStringLiteral("not in the settings format");
}

// A typed current: one write as ever, or with ramping on, steps on the wire ending at
// the typed value while the Current row moves.
void tst_SspdSweep::typedCurrent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, rampFile);
    QFETCH(bool, ramped);
    QFETCH(QString, shown);

    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    if (!rampFile.isEmpty())
        QVERIFY(testSupport::writeFile(labFile(name), rampFile));
    FIXTURE(openPage());
    QVERIFY2(part(QStringLiteral("rampText"))->property("text").toString().contains(shown),
             qPrintable(part(QStringLiteral("rampText"))->property("text").toString()));

    QStringList rowShown;
    connect(m_window->appCore(), &AppCore::sspdDataUpdated, this,
            [this, &rowShown] { rowShown << rowText(QStringLiteral("current")); });
    m_sim->clearLog();
    FIXTURE(typeInto(rowPart(QStringLiteral("current"), QStringLiteral("textInput")),
                     QStringLiteral("7.5")));
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(moduleSetpoint(), 7.5e-6f, runTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy() && workIdle(), runTimeoutMs);
    disconnect(m_window->appCore(), &AppCore::sspdDataUpdated, this, nullptr);
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.5"));

    const QVector<float> writes = currentWrites();
    QVERIFY(!writes.isEmpty());
    QCOMPARE(writes.last(), 7.5e-6f);
    if (!ramped) {
        QCOMPARE(writes.size(), 1);
        return;
    }
    // 2.5 µA in steps of at most 0.1 µA, rising, and the row showing the way.
    QVERIFY2(writes.size() >= 25, qPrintable(QString::number(writes.size())));
    for (int i = 1; i < writes.size(); ++i)
        QVERIFY(writes[i] > writes[i - 1] &&
                double(writes[i] - writes[i - 1]) <= msEngine::rampStep * 1.01);
    const bool between = std::any_of(rowShown.cbegin(), rowShown.cend(), [](const QString &text) {
        return text.toDouble() > 5.0 && text.toDouble() < 7.5;
    });
    QVERIFY2(between, qPrintable(rowShown.join(QLatin1Char(' '))));
}

// Stop at the page's foot during a ramped entry: the current stays where the ramp got
// to, the module holding the last step written, and the row shows it.
void tst_SspdSweep::stopEndsTheRampWhereItIs()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    QVERIFY(
        testSupport::writeFile(labFile("zentrivo-ramp.conf"), "[module3]\nramp=on\nrate=1e-6\n"));
    FIXTURE(openPage());
    m_sim->clearLog();
    FIXTURE(typeInto(rowPart(QStringLiteral("current"), QStringLiteral("textInput")),
                     QStringLiteral("9")));
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(moduleSetpoint() >= 5.5e-6f, runTimeoutMs);
    QQuickItem *stop = part(QStringLiteral("measureStop"));
    QVERIFY(stop->isVisible());
    m_window->click(stop);
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    QVERIFY2(measure()->message().startsWith(QLatin1String("Ramp stopped at")),
             qPrintable(measure()->message()));
    const float held = moduleSetpoint();
    QVERIFY2(held > 5.5e-6f && held < 9e-6f, qPrintable(QString::number(double(held))));
    QCOMPARE(currentWrites().last(), held);
    QTRY_COMPARE(rowText(QStringLiteral("current")), QString::number(double(held) * 1e6, 'f', 1));
}

// Another program drives the module's bias: the sweep does not start, nothing is
// written, and the view says who holds it until that program has ended.
void tst_SspdSweep::lockHeldElsewhereRefusesTheSweep()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    FIXTURE(openPage());
    std::unique_ptr<QProcess> cuctl;
    FIXTURE(startCuctlSweep(&cuctl));
    const QString holder = QStringLiteral("cuctl (pid %1, user ").arg(cuctl->processId());
    FIXTURE(planSweep(QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("1")));
    m_sim->clearLog();
    m_window->click(part(QStringLiteral("sweepStart")));
    QTRY_VERIFY(measure()->message().contains(QLatin1String("is driven by ") + holder));
    QVERIFY(!measure()->busy());
    QVERIFY(part(QStringLiteral("sweepStatus"))
                ->property("text")
                .toString()
                .contains(QLatin1String("is driven by")));
    QTRY_VERIFY(workIdle());
    QVERIFY(changingFrames().isEmpty());
    QCOMPARE(moduleSetpoint(), 5e-6f);
    // The holder ends: with the next poll the page no longer says so.
    ::kill(pid_t(cuctl->processId()), SIGINT);
    QCOMPARE(cuctlRunner::finish(cuctl.get(), runTimeoutMs).exitCode, 130);
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->message().contains(QLatin1String("is driven by")),
                             runTimeoutMs);
    QVERIFY(drivenBy().isEmpty());
    QVERIFY(!measure()->failed());
}

void tst_SspdSweep::cuctlSweepKeepsThePanelOff_data()
{
    QTest::addColumn<bool>("ramped");
    QTest::newRow("single writes") << false;
    QTest::newRow("ramped current") << true;
}

// During a cuctl sweep of the module, the panel's +, a typed current and the Shorted
// switch send the module nothing; the row says cuctl drives it, and the foot says so
// until cuctl has ended.
void tst_SspdSweep::cuctlSweepKeepsThePanelOff()
{
    QFETCH(bool, ramped);
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    if (ramped)
        QVERIFY(testSupport::writeFile(RampSetting::fileName(), "[module3]\nramp=on\n"));
    FIXTURE(openPage());
    std::unique_ptr<QProcess> cuctl;
    FIXTURE(startCuctlSweep(&cuctl));
    const QString holder = QStringLiteral("cuctl (pid %1, user ").arg(cuctl->processId());
    QTRY_VERIFY(drivenBy().startsWith(holder));
    QQuickItem *status = part(QStringLiteral("measureStatus"));
    QTRY_VERIFY(status->isVisible() &&
                status->property("text").toString().contains(QLatin1String("driven by ") + holder));
    m_sim->clearLog();

    QObject *reason = m_window->find(QStringLiteral("refusal"));
    QVERIFY(reason);
    const auto saidOn = [&](const QString &row) {
        const auto *parent = qvariant_cast<QQuickItem *>(reason->property("parent"));
        return reason->property("visible").toBool() && parent &&
               parent->objectName() == QLatin1String("row_") + row &&
               reason->property("text").toString().contains(holder);
    };
    QQuickItem *plus = rowPart(QStringLiteral("current"), QStringLiteral("plusButton"));
    m_window->press(plus);
    m_window->release(plus);
    QTRY_VERIFY(workIdle());
    QTRY_VERIFY(saidOn(QStringLiteral("current")));
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("5.0"));

    QMetaObject::invokeMethod(reason, "close");
    FIXTURE(typeInto(rowPart(QStringLiteral("current"), QStringLiteral("textInput")),
                     QStringLiteral("2")));
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QTRY_VERIFY(workIdle());
    QTRY_VERIFY(saidOn(QStringLiteral("current")));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("5.0"));

    QMetaObject::invokeMethod(reason, "close");
    m_window->click(rowPart(QStringLiteral("short"), QStringLiteral("switch_short")));
    QTRY_VERIFY(workIdle());
    QTRY_VERIFY(saidOn(QStringLiteral("short")));
    QTRY_COMPARE(rowText(QStringLiteral("short")), QStringLiteral("off"));

    // Polls went on; nothing else reached the module.
    QVERIFY(m_sim->waitForFrames(1, runTimeoutMs));
    QVERIFY2(changingFrames().isEmpty(), qPrintable(QString::number(changingFrames().first())));
    QCOMPARE(moduleSetpoint(), 5e-6f);
    QVERIFY(!m_sim->sspd(
        3, [](simSspdModule *m) { return bool(m->status() & simSspdModule::shortEnableMask); }));

    ::kill(pid_t(cuctl->processId()), SIGINT);
    QCOMPARE(cuctlRunner::finish(cuctl.get(), runTimeoutMs).exitCode, 130);
    QTRY_VERIFY_WITH_TIMEOUT(drivenBy().isEmpty(), runTimeoutMs);
    QTRY_VERIFY(!status->property("text").toString().contains(QLatin1String("driven by")));
    QVERIFY(!measure()->message().contains(QLatin1String("driven by")));
}

// The operator closes the panel mid-sweep: it stays open until the sweep has ramped
// back, then closes, the module holding the starting current.
void tst_SspdSweep::closingTheWindowRestoresFirst()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    FIXTURE(openPage());
    FIXTURE(planSweep(QStringLiteral("6"), QStringLiteral("14"), QStringLiteral("0.5")));
    m_window->click(part(QStringLiteral("sweepStart")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->points() >= 2, runTimeoutMs);
    QQuickWindow *window = m_window->window();
    window->close();
    QVERIFY(window->isVisible());
    QVERIFY(measure()->stopping());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), runTimeoutMs);
    QVERIFY(!measure()->busy());
    QCOMPARE(currentWrites().last(), 5e-6f);
    QCOMPARE(moduleSetpoint(), 5e-6f);
}

// The module falls silent mid-sweep: the sweep ends, failed, saying which exchange went
// unanswered; the page then polls again and recovers with the module.
void tst_SspdSweep::silentModuleEndsTheSweep()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    FIXTURE(openPage());
    FIXTURE(planSweep(QStringLiteral("6"), QStringLiteral("14"), QStringLiteral("0.5")));
    m_window->click(part(QStringLiteral("sweepStart")));
    QTRY_VERIFY_WITH_TIMEOUT(measure()->points() >= 2, runTimeoutMs);
    m_sim->setFault(3, simFault::silent());
    QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    QVERIFY(measure()->failed());
    QVERIFY2(measure()->message().contains(QLatin1String("did not answer")) &&
                 measure()->message().contains(QLatin1String("the current left at")),
             qPrintable(measure()->message()));
    QTRY_VERIFY(
        work()->property("noticeMessage").toString().contains(QLatin1String("not answering")));
    m_sim->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!part(QStringLiteral("notice"))->isVisible(), runTimeoutMs);
    // The saved result ends with why.
    QVERIFY(measure()->canSave());
    QVERIFY(measure()->save(m_data.filePath(QStringLiteral("silent.csv"))));
    const QString end =
        QString::fromUtf8(testSupport::readFile(m_data.filePath(QStringLiteral("silent.csv"))))
            .trimmed()
            .section(QLatin1Char('\n'), -1);
    QVERIFY2(end.startsWith(QLatin1String("# end: failed after")), qPrintable(end));
}

// A ramp or an unlatch to a current beyond the lab's limit is refused whole, not
// ramped up to the limit: nothing is written.
void tst_SspdSweep::rampAndUnlatchKeepToTheLabsLimit()
{
    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    QVERIFY(testSupport::writeFile(labFile("zentrivo-limits.conf"),
                                   "[module3]\ncurrent.maximum=10e-6\n"));
    FIXTURE(openPage());
    m_sim->clearLog();
    QVERIFY(!measure()->startRamp(3, 11e-6));
    QVERIFY2(measure()->message().contains(QStringLiteral("above the limit 10 µA")),
             qPrintable(measure()->message()));
    QVERIFY(!measure()->startUnlatch(3, 11e-6));
    QVERIFY(!measure()->busy());
    QVERIFY(currentWrites().isEmpty());
    QCOMPARE(moduleSetpoint(), 5e-6f);
}

void tst_SspdSweep::planRefusal_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("step");
    QTest::addColumn<QByteArray>("pointsFile"); // empty: the range
    QTest::addColumn<bool>("thereAndBack");
    QTest::addColumn<QString>("refusal"); // part of it; "" for a plan that starts
    QTest::addColumn<int>("points");

    const double nan = std::nan("");
    QTest::newRow("range") << 6e-6 << 8e-6 << 0.5e-6 << QByteArray() << false << QString() << 5;
    QTest::newRow("range down, there and back")
        << 8e-6 << 6e-6 << 1e-6 << QByteArray() << true << QString() << 5;
    QTest::newRow("no step") << 6e-6 << 8e-6 << 0.0 << QByteArray() << false
                             << QStringLiteral("give a step above zero") << 0;
    QTest::newRow("no from") << nan << 8e-6 << 1e-6 << QByteArray() << false
                             << QStringLiteral("give the currents from and to") << 0;
    QTest::newRow("file with units and comments")
        << nan << nan << nan << QByteArray("# up\n7.5uA\n\n8e-6\n0.0085 mA\n") << false << QString()
        << 3;
    // The currents cuctl's sweep takes from the same file.
    QTest::newRow("file in cuctl's spellings")
        << nan << nan << nan << QStringLiteral("7.5\u03bcA\n8 uA\n").toUtf8() << false << QString()
        << 2;
    QTest::newRow("file with a word")
        << nan << nan << nan << QByteArray("7.5uA\nfast\n") << false
        << QStringLiteral("line 2 of points.txt is not a current") << 0;
    QTest::newRow("file of comments") << nan << nan << nan << QByteArray("# nothing\n") << false
                                      << QStringLiteral("points.txt holds no points") << 0;
    // The lab's limit for module 3 is 10 uA: no point beyond it is written.
    QTest::newRow("beyond the lab's limit")
        << 8e-6 << 12e-6 << 1e-6 << QByteArray() << false
        << QStringLiteral("above the limit 10 µA set for module 3") << 0;
}

// Which plans start, from the view's fields or a points file; a refused one writes
// nothing.
void tst_SspdSweep::planRefusal()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, step);
    QFETCH(QByteArray, pointsFile);
    QFETCH(bool, thereAndBack);
    QFETCH(QString, refusal);
    QFETCH(int, points);

    FIXTURE(startModule(testSupport::Group::sspdSweep, 5e-6));
    // The settings store's folder is there once the unit's address is stored.
    QVERIFY(testSupport::writeFile(labFile("zentrivo-limits.conf"),
                                   "[module3]\ncurrent.maximum=10e-6\n"));
    FIXTURE(openPage());
    QTemporaryDir dir;
    const QString path =
        pointsFile.isEmpty() ? QString() : dir.filePath(QStringLiteral("points.txt"));
    if (!path.isEmpty())
        QVERIFY(testSupport::writeFile(path, pointsFile));
    const QString said = measure()->planRefusal(from, to, step, path, thereAndBack);
    QFile::remove(labFile("zentrivo-limits.conf"));
    QVERIFY2(refusal.isEmpty() ? said.isEmpty() : said.contains(refusal), qPrintable(said));
    if (refusal.isEmpty())
        QCOMPARE(measure()->planPoints(from, to, step, path, thereAndBack).size(), points);
    m_sim->clearLog();
    QVERIFY(measure()->startSweep(3, from, to, step, path, thereAndBack, -1.0) ==
            refusal.isEmpty());
    if (refusal.isEmpty()) {
        measure()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!measure()->busy(), runTimeoutMs);
    } else {
        QVERIFY(currentWrites().isEmpty());
        QVERIFY(measure()->message().contains(refusal));
    }
}

QTEST_MAIN(tst_SspdSweep)
#include "tst_sspdsweep.moc"
