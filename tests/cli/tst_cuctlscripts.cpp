/*
 * Runs the cuctl program as a separate process against a simulated control unit or a scripted peer
 * on loopback addresses, and judges it from outside. Most tests first bring the simulated SSPD
 * module into a known state, then run cuctl, or start it, wait for a number of frames, disturb it
 * and collect the result. They check the exit code, the text on stdout and stderr, the files left
 * behind, the frames that reached the unit and the state the module ends in. Tests with a _data
 * twin take their arguments and expected values from its rows. Replies the simulator does not give
 * come from a responder function that builds frames by hand. The unit is started before and
 * stopped after every test, while the directory for output files is shared by the whole run.
 */
#include "drivers/ckx7sdm0driver.h"
#include "io/cuunit.h"
#include "sim/simcontrolunit.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/wire.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

// The fixture's unit, the unreachable host and the scripted peer all take their addresses from
// this one group.
constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlScripts;
// The command lines, fault strings and hand-built frames below spell 3 and 12 out as literals, so
// a change of either constant has to be made there too.
constexpr quint8 sspdAddress = 3;
constexpr quint8 tempAddress = 12;
// Tests pass this as --host where cuctl must fail to connect and end with exit code 3.
QString nobody()
{
    return testSupport::nobodyText(loopbackGroup);
}
// The scripted stand-in for a unit, on a host of the group no simulator gets.
QString scripted()
{
    return testSupport::loopbackText(loopbackGroup, 249);
}

// Gives the measured rows of a sweep's output: blank lines, lines starting with # and the column
// heading, which starts with "point,", are dropped. The watch logs have a heading that starts with
// "timestamp", which this would count as a row, so their tests split the file themselves and allow
// for one extra line.
QStringList rowsOf(const QString &csv)
{
    QStringList rows;
    for (const QString &line : csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1String("point,")))
            rows << line;
    }
    return rows;
}

// Builds a complete table of 100 entries below its heading. Entry 0 reads 0,1000,1.5 and entry 99
// reads 99,1099,100.5.
QString tableFile()
{
    QString text = QStringLiteral("entry,first,second\n");
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("%1,%2,%3\n").arg(i).arg(1000 + i).arg(1.5 + i);
    return text;
}

} // namespace

// QTest::addColumn and QFETCH need the type registered as a metatype. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PeerReply)

// cuctl as a lab script meets it: output that cannot be written, readers that go
// away, nohup, full disks, units that are not there, signals during long waits, and
// the features scripts use (watch, get FIELD, the ramp, the dwell rule, --points).
class tst_CuctlScripts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for every data row, so frame and
    // connection counts begin with a new unit each time. If the unit does not start, the test
    // function itself is not run.
    void init();
    // Qt Test calls this after a failed or skipped test as well, so the next init() does not meet
    // a unit that is still running.
    void cleanup() { m_unit.stopUnit(); }

    void failedOutputIsNeverExitZero_data();
    void failedOutputIsNeverExitZero();
    void closedPipeStopsLikeCtrlC_data();
    void closedPipeStopsLikeCtrlC();
    void ignoredHangupStaysIgnored();
    void fullFilesystemKeepsTheOldFile();
    void rowsSurviveALaterFailure();
    void failureBeforeMeasuringKeepsTheOldFile_data();
    void failureBeforeMeasuringKeepsTheOldFile();
    void signalDuringALongWaitStopsWithinOneAttempt_data();
    void signalDuringALongWaitStopsWithinOneAttempt();

    void sspdWatchReadsWithoutChanging();
    void sspdWatchLogsAGap();
    void getFieldPrintsOneNumber();
    void verboseTracesEveryFrame();
    void verboseShowsAGarbledAnswer();
    void hostNamesAreLookedUpOnce();
    void waitUntilAFieldComparesAsAsked_data();
    void waitUntilAFieldComparesAsAsked();
    void sessionAnswersEachLineOverOneConnection();
    void sessionPythonExample();
    void rampStepsAtItsRate();
    void rampOnASlowLink_data();
    void rampOnASlowLink();
    void rampStopsAtALatch();
    void autoResetActingIsNoRefusal();
    void dwellRule_data();
    void dwellRule();
    void thresholdZeroIsRefused();
    void sweepThereAndBackAndFromAFile();
    void tempWatchLeavesTheCommutatorAsFound();
    void notANumberStopsTheSweep_data();
    void notANumberStopsTheSweep();
    void writeNotTakenIsWrittenAgain_data();
    void writeNotTakenIsWrittenAgain();
    void readBackThroughTheRecords();
    void listEndsAtTheLineEnd_data();
    void listEndsAtTheLineEnd();
    void infoShowsWhatTheModuleSent();
    void progressBarOnlyWhereItGarblesNothing();

private:
    simThread &sim() { return m_unit.sim(); }
    // Sets the module behind cuctl's back, so these changes do not appear among the recorded
    // frames. The default time constant of 20 ms keeps an automatic dwell, which is twice that
    // value, at 40 ms.
    void prepareSspd(double current, bool autoReset, float timeConst = 0.02f)
    {
        sim().sspd(sspdAddress, [=](simSspdModule *m) {
            m->setSwitch(simSspdModule::shortEnableMask, false);
            m->setSwitch(simSspdModule::autoResetEnableMask, autoReset);
            // The parameters are copied, changed in one field and stored whole, so the others, the
            // auto-reset threshold among them, keep the values they had.
            simSspdModule::Params params = m->params();
            params.timeConst = timeConst;
            m->setParams(params);
            m->setCurrentSetpoint(current);
        });
    }
    // Reads the setpoint from the simulated module itself and not from cuctl's output. The
    // module's value has float precision, so tests compare with double(3e-6f): the plain double
    // 3e-6 differs by more than QCOMPARE tolerates for doubles.
    double setpoint()
    {
        return sim().sspd(sspdAddress, [](simSspdModule *m) { return m->currentSetpoint(); });
    }
    bool commutator()
    {
        return sim().temperature(tempAddress,
                                 [](simTemperatureModule *m) { return m->commutatorOn(); });
    }
    // Names must differ between tests, because files stay in the shared directory until the test
    // object is destroyed. The checks that never.csv and out.csv do not exist rely on no other
    // test creating them.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    cliFixture m_unit{loopbackGroup};
    QTemporaryDir m_dir;
};

void tst_CuctlScripts::init()
{
    QVERIFY(m_unit.startUnit());
}

// A row names what cannot be written: a file given as an option, where the error has to name that
// file, or stdout itself redirected to /dev/full. On Linux, opening /dev/full succeeds and writing
// to it fails with "No space left on device", so the failure comes only once there is output.
void tst_CuctlScripts::failedOutputIsNeverExitZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("stdoutFull"); // stdout is /dev/full
    QTest::addColumn<QString>("message");

    // Three points, 1, 1.5 and 2 uA. The module starts at 3 uA, outside this range, so a sweep
    // that ended without restoring the current would be noticed.
    const QStringList sweep = {"sspd", "3",      "sweep", "--from",  "1uA", "--to",
                               "2uA",  "--step", "0.5uA", "--dwell", "10ms"};
    QTest::newRow("sweep --output /dev/full")
        << sweep + QStringList{"--output", "/dev/full"} << false
        << "cannot write /dev/full: No space left on device";
    QTest::newRow("sweep > /dev/full") << sweep << true << "cannot write stdout";
    QTest::newRow("temp watch --csv /dev/full")
        << QStringList{"temp",       "12",   "watch", "--count",  "2",
                       "--interval", "10ms", "--csv", "/dev/full"}
        << false << "cannot write /dev/full";
    QTest::newRow("sspd watch > /dev/full")
        << QStringList{"sspd", "3", "watch", "--count", "2", "--interval", "10ms"} << true
        << "cannot write stdout";
    QTest::newRow("table read - > /dev/full")
        << QStringList{"temp", "12", "table", "read", "-"} << true << "cannot write stdout";
    QTest::newRow("list --json > /dev/full")
        << QStringList{"list", "--json"} << true << "cannot write stdout";
    QTest::newRow("get > /dev/full")
        << QStringList{"sspd", "3", "get"} << true << "cannot write stdout";
}

// Runs one command whose output must fail and expects exit code 1, a message naming the target,
// and a module in its starting state. The setpoint check matters for the sweep rows and the
// commutator check for the temperature watch; for the other rows they show that a reading command
// changed nothing.
void tst_CuctlScripts::failedOutputIsNeverExitZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, stdoutFull);
    QFETCH(QString, message);
    prepareSspd(3e-6, false);
    cuctlRunner::Setup how;
    if (stdoutFull)
        how.stdoutFile = QStringLiteral("/dev/full");
    // The shorter --timeout goes at the end for all rows alike, since cuctl takes it after the
    // command as well as before it.
    const cuctlRunner::Result r = cuctlRunner::run(arguments + QStringList{"--timeout", "2s"}, how);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The module is left as the command found it.
    QCOMPARE(setpoint(), double(3e-6f));
    QVERIFY(!commutator());
}

void tst_CuctlScripts::closedPipeStopsLikeCtrlC_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("lines"); // that head lets through

    // Neither would end by itself for a long time.
    QTest::newRow("temp watch") << QStringList{"temp", "12", "watch", "--interval", "50ms"} << 2;
    QTest::newRow("sspd watch") << QStringList{"sspd", "3", "watch", "--interval", "50ms"} << 2;
    // 1001 points of 50 ms each would take about 50 seconds, so an early end can only come from
    // the closed pipe.
    QTest::newRow("sweep") << QStringList{"sspd", "3",      "sweep",  "--from", "0uA",
                                          "--to", "100uA",  "--step", "0.1uA",  "--dwell",
                                          "50ms", "--ramp", "off"}
                           << 7;
}

// Pipes cuctl into a reader that leaves after a given number of lines, then checks that the next
// write ends the command in an orderly way. The exit code follows the shell's rule of 128 plus the
// signal number, which makes 141 for SIGPIPE.
void tst_CuctlScripts::closedPipeStopsLikeCtrlC()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lines);
    prepareSspd(3e-6, true);
    cuctlRunner::Setup how;
    how.pipeToHead = lines;
    const cuctlRunner::Result r = cuctlRunner::run(arguments, how, 60000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 128 + SIGPIPE);
    // This counts what the reader let through, comment and heading lines included, not what cuctl
    // tried to write.
    QCOMPARE(r.outLines().size(), lines);
    QVERIFY2(r.err.contains(QLatin1String("stdout was closed")), qPrintable(r.err));
    // Put back as on Ctrl-C: the commutator off, the starting current restored, and
    // the sweep stopped long before its thousand points.
    QVERIFY(!commutator());
    QCOMPARE(setpoint(), double(3e-6f));
    // The sweep has 1001 setpoints to write, so fewer than 100 writes show that it did not run on
    // without a reader. The restoring writes count towards the limit too; the two watches write no
    // current.
    QVERIFY(currentWrites(sim().frames()).size() < 100);
}

// Starts cuctl with SIGHUP already ignored, sends that signal in the middle of a sweep and expects
// a complete result. A program that installed its own SIGHUP handler regardless would stop here.
void tst_CuctlScripts::ignoredHangupStaysIgnored()
{
    prepareSspd(3e-6, false);
    cuctlRunner::Setup how;
    how.ignoreHangup = true; // as under nohup
    const QString csv = path(QStringLiteral("nohup.csv"));
    // Five points of 300 ms each last about 1.5 seconds, which leaves time for the signal to
    // arrive while the sweep is still measuring.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"sspd", "3", "sweep", "--from", "0uA", "--to", "1uA", "--step",
                            "0.25uA", "--dwell", "300ms", "--ramp", "off", "--output", csv},
                           how);
    QVERIFY(sim().waitForFrames(4, 30000)); // data, parameters, the first point
    ::kill(pid_t(process->processId()), SIGHUP);
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    // An empty stderr shows that the signal was not even reported, and the five rows after it that
    // no point was lost.
    QCOMPARE(r.err, QString());
    QCOMPARE(rowsOf(QString::fromUtf8(testSupport::readFile(csv))).size(), 5);
    QCOMPARE(setpoint(), double(3e-6f));
}

// Fills a 64 KB tmpfs to the last byte and then lets a sweep and a table read try to replace files
// on it. Both must fail with exit code 1 and leave the old contents as they were, without a
// temporary or empty file beside them.
void tst_CuctlScripts::fullFilesystemKeepsTheOldFile()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QString dir = mountPoint.path();
    if (QProcess::execute(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", "size=64k", "zentrivo-full", dir}) != 0)
        QSKIP("this machine does not allow mounting a tmpfs");
    // A failed QVERIFY or QCOMPARE returns from the function, so the unmounting hangs on a scope
    // guard and not on the last line. The guard is declared after mountPoint and therefore runs
    // before it, so the directory is no longer a mount point when QTemporaryDir removes it.
    const auto unmount =
        qScopeGuard([&dir] { QProcess::execute(QStringLiteral("umount"), {dir}); });

    const QString sweepFile = QDir(dir).filePath(QStringLiteral("sweep.csv"));
    const QString tableCsv = QDir(dir).filePath(QStringLiteral("table.csv"));
    const QString fresh = QDir(dir).filePath(QStringLiteral("fresh.csv"));
    // The old files have to be written before the filler, as there is no room for them afterwards.
    QVERIFY(testSupport::writeFile(sweepFile, "the old sweep\n"));
    QVERIFY(testSupport::writeFile(tableCsv, "the old table\n"));
    // Fill it up to the last byte.
    {
        // The inner scope closes the filler before cuctl runs and before the unmount, which would
        // fail on a file system with an open file. Unbuffered mode makes write() itself report the
        // full disk, where a buffer could accept bytes that never reach it.
        QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Whole blocks are written until one does not fit, then single bytes take up whatever room
        // is left.
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }
    prepareSspd(3e-6, false);

    // The list ends with --output, so each run below only appends a file name.
    const QStringList sweep = {"sspd", "3",      "sweep", "--from",  "1uA",  "--to",
                               "2uA",  "--step", "0.5uA", "--dwell", "10ms", "--output"};
    cuctlRunner::Result r = cuctlRunner::run(sweep + QStringList{sweepFile});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(
        r.err.contains(QStringLiteral("cannot write %1: No space left on device").arg(sweepFile)),
        qPrintable(r.err));
    QCOMPARE(testSupport::readFile(sweepFile), QByteArray("the old sweep\n"));
    QCOMPARE(setpoint(), double(3e-6f));

    // The same failure with no older file at the target: nothing may appear under that name.
    r = cuctlRunner::run(sweep + QStringList{fresh});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFile::exists(fresh)); // no empty file left behind

    r = cuctlRunner::run({"temp", "12", "table", "read", tableCsv});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("cannot write %1").arg(tableCsv)), qPrintable(r.err));
    // The three files counted after this are sweep.csv, table.csv and filler. Hidden files are
    // included in the listing, so a leftover temporary file with a leading dot would be found as
    // well.
    QCOMPARE(testSupport::readFile(tableCsv), QByteArray("the old table\n"));
    // No temporary file stays behind either.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Lets a sweep of 11 points measure a few of them, silences the module and expects exit code 4
// together with a file that holds the rows measured so far. It is the counterpart of
// failureBeforeMeasuringKeepsTheOldFile, where there is no row yet and the old file has to stay.
void tst_CuctlScripts::rowsSurviveALaterFailure()
{
    // The module goes silent mid-sweep: the rows measured replace the old file.
    prepareSspd(0.0, false);
    const QString file = path(QStringLiteral("partial.csv"));
    QVERIFY(testSupport::writeFile(file, "yesterday's result\n"));
    // The 50 ms timeout keeps the end short: five unanswered attempts take about a quarter of a
    // second.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"--timeout", "50ms", "sspd", "3", "sweep", "--from", "0", "--to", "10uA", "--step", "1uA",
         "--dwell", "20ms", "--ramp", "off", "--output", file});
    QVERIFY(sim().waitForFrames(2 + 2 + 1 + 2 * 2, 30000)); // three points measured
    // The fault is set while the sweep goes on, so one or more further points may still be
    // measured before it takes hold. That is why the row count below is checked as a range and not
    // as an exact number.
    QVERIFY(sim().setFault(QStringLiteral("3:silent")));
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QCOMPARE(r.exitCode, 4);
    const QStringList rows = rowsOf(QString::fromUtf8(testSupport::readFile(file)));
    // At least the three points waited for, and fewer than the 11 that a full sweep from 0 to 10
    // uA would give.
    QVERIFY2(rows.size() >= 3 && rows.size() < 11, qPrintable(rows.join('\n')));
    QVERIFY(testSupport::readFile(file).startsWith("# cuctl "));
}

// The rows cover three reasons to stop before the first measurement, told apart by exit code: 3
// for a unit that cannot be reached, 5 for a module of the wrong kind and 4 for a module that does
// not answer.
void tst_CuctlScripts::failureBeforeMeasuringKeepsTheOldFile_data()
{
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the output file
    QTest::addColumn<int>("exitCode");

    const QString host = nobody();
    const QStringList sweep = {"sweep",  "--from", "0",        "--to", "1uA",
                               "--step", "1uA",    "--output", "FILE"};
    QTest::newRow("sweep, unit unreachable")
        << QStringList{"--host", host, "sspd", "3"} + sweep << 3;
    QTest::newRow("sweep, a temperature module") << QStringList{"sspd", "12"} + sweep << 5;
    QTest::newRow("temp watch, unit unreachable")
        << QStringList{"--host", host, "temp", "12", "watch", "--count", "1", "--csv", "FILE"} << 3;
    QTest::newRow("temp watch, an SSPD module")
        << QStringList{"temp", "3", "watch", "--count", "1", "--csv", "FILE"} << 5;
    // Nothing answers at address 5. The 20 ms timeout keeps the repeated attempts short.
    QTest::newRow("sspd watch, silent module")
        << QStringList{"--timeout", "20ms", "sspd", "5", "watch", "--count", "1", "--csv", "FILE"}
        << 4;
    QTest::newRow("table read, unit unreachable")
        << QStringList{"--host", host, "temp", "12", "table", "read", "FILE"} << 3;
}

// Puts an old result in place, runs a command that fails before it has anything to write, and
// expects the old result byte for byte.
void tst_CuctlScripts::failureBeforeMeasuringKeepsTheOldFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // A directory of its own, because the last check compares the whole listing with the single
    // name result.csv; the shared directory may hold files of other tests.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("result.csv"));
    QVERIFY(testSupport::writeFile(file, "yesterday's result\n"));
    // This replaces the text FILE inside every argument, so no other argument in the rows may
    // contain it.
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(testSupport::readFile(file), QByteArray("yesterday's result\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"result.csv"});
}

// A row gives the number of frames to wait for before the signal and the number that may reach the
// unit in all. Where the two are equal, cuctl is waiting for a reply that does not come, and one
// more frame would mean that it began another attempt after the signal. The slow rows allow one
// more, for the chunk that may already be on its way.
void tst_CuctlScripts::signalDuringALongWaitStopsWithinOneAttempt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("framesBeforeSignal");
    QTest::addColumn<int>("maxFrames"); // that reach the unit in all
    QTest::addColumn<QString>("message");

    // With 3 seconds for each attempt the signal falls well inside the first one, which the
    // message has to confirm with "1 of 5".
    QTest::newRow("silent module")
        << QStringList{"--timeout", "3s", "sspd", "3", "get"} << "3:silent" << 1 << 1
        << "interrupted while waiting for module 3 to answer the data request (1 of 5 "
           "attempts, 3000 ms each)";
    // The test body compares the fault text of this row literally and sets the fault up in its own
    // way, so the text must stay the same in both places. The two frames are the kind check, which
    // is answered, and the switch, which is not.
    QTest::newRow("silent switch")
        << QStringList{"--timeout", "3s", "sspd", "3", "switch", "short", "off"}
        << "3:silent,count=0" << 2 << 2 << "interrupted while waiting for module 3 to answer";
    // Slow replies: the kind check and three chunks, then the signal; the chunk under
    // way is the last one sent.
    QTest::newRow("slow table write")
        << QStringList{"temp", "12", "table", "write", "TABLE"} << "12:delay,ms=300" << 4 << 5
        << "interrupted: the table write to module 12 stopped; entries 0 to ";
    QTest::newRow("slow table read")
        << QStringList{"temp", "12", "table", "read", "OUT"} << "12:delay,ms=300" << 4 << 5
        << "interrupted: the table read from module 12 stopped at chunk";
}

// Waits until the unit has received the expected frames before sending SIGINT, which proves that
// cuctl is past its start-up and inside the wait in question. Exit code 130 is 128 plus 2, the
// number of SIGINT.
void tst_CuctlScripts::signalDuringALongWaitStopsWithinOneAttempt()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QFETCH(int, framesBeforeSignal);
    QFETCH(int, maxFrames);
    QFETCH(QString, message);
    const QString table = path(QStringLiteral("table.csv"));
    const QString out = path(QStringLiteral("out.csv"));
    // The table is written for every row, though only the table write reads it. Its 100 entries
    // are enough for several chunks, so the signal meets the write half done.
    QVERIFY(testSupport::writeFile(table, tableFile().toUtf8()));
    arguments.replaceInStrings(QStringLiteral("TABLE"), table);
    arguments.replaceInStrings(QStringLiteral("OUT"), out);
    if (fault == QLatin1String("3:silent,count=0")) {
        // Answers the kind check, then goes silent for the switch: the fault goes on in
        // the unit as the switch's frame arrives, before the module sees it, so no
        // answer can outrun it.
        sim().call([](simControlUnit *unit) {
            QObject::connect(unit, &simControlUnit::frameReceived, unit,
                             [unit](const simFrameRecord &frame) {
                                 // Command 23 is the frame that carries the switch. The unit is
                                 // sender and context at once, so a signal emitted in its own
                                 // thread calls this directly and the fault is set before the
                                 // emission returns. A queued call would run only after the module
                                 // had answered.
                                 if (frame.command == 23)
                                     unit->setFault(QStringLiteral("3:silent"));
                             });
        });
        std::unique_ptr<QProcess> process = cuctlRunner::start(arguments);
        // The second frame is the switch itself, so the signal is sent only when the fault is
        // already on.
        QVERIFY(sim().waitForFrames(framesBeforeSignal, 30000));
        ::kill(pid_t(process->processId()), SIGINT);
        const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
        QCOMPARE(r.exitCode, 130);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(sim().frames().size() <= maxFrames);
        return;
    }
    QVERIFY(sim().setFault(fault));
    std::unique_ptr<QProcess> process = cuctlRunner::start(arguments);
    // A fixed sleep in place of this wait could send the signal before cuctl had connected, or
    // after it had finished.
    QVERIFY(sim().waitForFrames(framesBeforeSignal, 30000));
    ::kill(pid_t(process->processId()), SIGINT);
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 130);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(sim().frames().size() <= maxFrames, qPrintable(frameLog(sim().frames())));
    QVERIFY(!QFile::exists(out)); // a table cut short is never a file
}

// Takes three readings of an SSPD module and compares JSON lines, CSV rows and the recorded frames
// with each other. Code 16 reads the data and code 29 the parameters, which supply the gate time
// needed for the count rate.
void tst_CuctlScripts::sspdWatchReadsWithoutChanging()
{
    prepareSspd(15e-6, false, 0.05f);
    const QString csv = path(QStringLiteral("sspd.csv"));
    const cuctlRunner::Result r = cuctlRunner::run(
        {"sspd", "3", "watch", "--interval", "60ms", "--count", "3", "--json", "--csv", csv});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // The kind check is the first reading; nothing is written to the module.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 29 16 16"));
    const QStringList json = r.outLines();
    QCOMPARE(json.size(), 3);
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    // The heading and three rows, which is why reading i is compared with rows[i + 1] in the loop.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first(), QStringLiteral("timestamp,elapsed_s,current_A,voltage_V,counts,"
                                          "count_rate_per_s,status,short,amplifier,comparator,"
                                          "counter,auto_reset"));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject reading = QJsonDocument::fromJson(json[i].toUtf8()).object();
        const QStringList fields = rows[i + 1].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 12);
        QCOMPARE(fields[0], reading.value("timestamp").toString());
        // The JSON number is narrowed to float before the comparison, since the module's value is
        // a float and its decimal text need not match the double 15e-6.
        QCOMPARE(float(reading.value("current").toDouble()), 15e-6f);
        const float counts = float(reading.value("counts").toDouble());
        // Counts of a 50 ms gate, per second.
        QCOMPARE(float(reading.value("countRate").toDouble()), counts / 0.05f);
        // In the heading checked above, column 5 is count_rate_per_s, column 7 is short and column
        // 10 is counter. With a gate of 0.05 s, 5 counts would give a rate of 100 per second.
        QCOMPARE(fields[5].toFloat(), counts / 0.05f);
        QCOMPARE(reading.value("short").toBool(), false);
        QCOMPARE(fields[7], QStringLiteral("0"));
        QCOMPARE(fields[10], QStringLiteral("1")); // the counter
    }
}

// Silences the module during an endless watch and checks how the gap is logged and when the watch
// gives up. There is no --count, so only --max-gap can end it, with exit code 4.
void tst_CuctlScripts::sspdWatchLogsAGap()
{
    prepareSspd(1e-6, false);
    const QString csv = path(QStringLiteral("sspd-gap.csv"));
    // The three times are chosen to fit together: five attempts of 20 ms fit into one interval of
    // 100 ms, and the limit of 400 ms leaves room for several missed readings to be logged before
    // the watch ends.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"sspd", "3", "watch", "--interval", "100ms", "--timeout", "20ms",
                            "--max-gap", "400ms", "--json", "--csv", csv});
    QVERIFY(sim().waitForFrames(4, 30000)); // data, parameters, two more readings
    QVERIFY(sim().setFault(QStringLiteral("3:silent")));
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 4);
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    // The expected width comes from the heading, so this test holds when a column is added to the
    // log.
    const int columns = rows.first().count(QLatin1Char(',')) + 1;
    // A missed reading keeps the log's columns, only its time filled in.
    const QStringList last = rows.last().split(QLatin1Char(','));
    QCOMPARE(last.size(), columns);
    QVERIFY(!last.at(0).isEmpty() && !last.at(1).isEmpty());
    // Joining every column after the two times gives an empty string only if each of them is
    // empty.
    QCOMPARE(last.mid(2).join(QString()), QString());
    QCOMPARE(rows.at(1).split(QLatin1Char(',')).value(2), QStringLiteral("1e-06"));
    // isNull() is false for a key that is absent, so both keys have to be present with the value
    // null. A script then finds the same keys in every line.
    const QJsonObject missed = QJsonDocument::fromJson(r.outLines().last().toUtf8()).object();
    QVERIFY(missed.value("current").isNull() && missed.value("countRate").isNull());
    QVERIFY2(r.err.contains(QLatin1String("no reading from module 3 at")) &&
                 r.err.contains(QLatin1String("longer than --max-gap 0.4 s")),
             qPrintable(r.err));
}

// Asks for fields one at a time, then all together, and expects bare values that a script can read
// without parsing. The address comes from the environment, and the remembered address points at a
// host that does not answer, so using the wrong source would fail.
void tst_CuctlScripts::getFieldPrintsOneNumber()
{
    prepareSspd(12.5e-6, false, 0.5f);
    // CUCTL_HOST stands in for --host: the panel's remembered address is elsewhere.
    m_unit.settings().setStoredAddress(nobody());
    cuctlRunner::Setup how;
    how.environment = QStringList{"CUCTL_HOST=" + m_unit.address().toString(), "CUCTL_PORT=9876"};
    // Both lists run in parallel, field by field. Switches print as 0 or 1, and the float 12.5e-6
    // prints as its short form 1.25e-05 without the digits of a widened double.
    const QStringList fields = {"current", "time-const", "short", "counter", "alarms"};
    const QStringList values = {"1.25e-05", "0.5", "0", "1", "0"};
    for (int i = 0; i < fields.size(); ++i) {
        const cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "get", fields[i]}, how);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, values[i] + QLatin1Char('\n'));
    }
    // Several at once, from one reading: one line, in the order asked, for read(1).
    cuctlRunner::Result r = cuctlRunner::run(QStringList{"sspd", "3", "get"} + fields, how);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, values.join(' ') + QLatin1Char('\n'));
    // Counts the data requests over all runs so far: five single-field runs and the combined one
    // make six. Reading the module once for each field in the combined run would give ten.
    QCOMPARE(frameLog(sim().frames()).count(QLatin1String("16")), fields.size() + 1);
    r = cuctlRunner::run({"sspd", "3", "get", "alarms", "short", "--json"}, how);
    // The same switch that prints as 0 in plain output is the boolean false in JSON.
    QCOMPARE(r.out, QStringLiteral("{\"address\":3,\"alarms\":0,\"short\":false}\n"));
}

// Matches the trace against the frame layout of address, code, length and data. In 03 10 00 the
// code is hexadecimal 10, which is command 16, and in 03 1d 00 it is command 29.
void tst_CuctlScripts::verboseTracesEveryFrame()
{
    const cuctlRunner::Result r = cuctlRunner::run({"--verbose", "sspd", "3", "get", "status"});
    QCOMPARE(r.exitCode, 0);
    // Each frame in hex, address first, after the milliseconds since the start, its code
    // named; the bytes as they arrived come before the frame cut from them.
    static const QRegularExpression sent(QStringLiteral(
        "cuctl: [0-9]+\\.[0-9]{3} ms sent 03 10 00 \\(module 3 cmdGetData, 0 data bytes\\)\n"));
    // One pattern spans both lines, so the raw bytes must come directly before the frame made from
    // them. The third 10 is the length, 16, which is why 16 hex pairs follow.
    static const QRegularExpression bytes(
        QStringLiteral("ms received bytes 03 10 10( [0-9a-f]{2}){16}\n"
                       "cuctl: [0-9]+\\.[0-9]{3} ms received frame 03 10 10( [0-9a-f]{2}){16} "
                       "\\(module 3 cmdGetData, 16 data bytes\\)\n"));
    static const QRegularExpression params(
        QStringLiteral("ms sent 03 1d 00 \\(module 3 cmdGetParams, 0 data bytes\\)\n"));
    QVERIFY2(sent.match(r.err).hasMatch(), qPrintable(r.err));
    QVERIFY2(bytes.match(r.err).hasMatch(), qPrintable(r.err));
    QVERIFY2(params.match(r.err).hasMatch(), qPrintable(r.err));

    // The device-list query is stamped when it goes out, before its reply comes.
    const cuctlRunner::Result list = cuctlRunner::run({"--verbose", "list"});
    QCOMPARE(list.exitCode, 0);
    // indexOf() gives -1 for text that is missing. The check that the query position is at least 0
    // and the two comparisons after it therefore prove that all three lines exist, as well as
    // their order.
    const int query = list.err.indexOf(QLatin1String(" ms sent query "));
    const int reply = list.err.indexOf(QLatin1String(" ms received bytes "));
    const int answered = list.err.indexOf(QLatin1String(" ms query answered "));
    QVERIFY2(query >= 0 && query < reply && reply < answered, qPrintable(list.err));
}

// Makes every reply undecodable and expects exit code 5, garbled data, and not the 4 of a module
// that stays silent. The trace is reduced to a list of events, which must repeat in the same order
// for every attempt.
void tst_CuctlScripts::verboseShowsAGarbledAnswer()
{
    // Random bytes ahead of every reply: the stream cannot be cut into frames, and each
    // attempt goes out on a new connection.
    QVERIFY(sim().setFault(QStringLiteral("3:garbage")));
    const cuctlRunner::Result r =
        cuctlRunner::run({"--verbose", "--timeout", "200ms", "sspd", "3", "get", "current"});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("a garbled answer")), qPrintable(r.err));
    // Bytes did arrive in time, so advice to wait longer would mislead the user.
    QVERIFY2(!r.err.contains(QLatin1String("try a longer --timeout")), qPrintable(r.err));
    // What came is traced, and each reconnect before the send it serves.
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    QStringList order;
    for (const QString &line : lines) {
        // Lines that match none of the branches are left out of the order. TCP may deliver one
        // answer in several pieces, so received lines in a row count as one event. value() gives
        // an empty string for index -1, which covers a list that is still empty.
        if (line.contains(QLatin1String(" ms sent 03 10 00")))
            order << QStringLiteral("sent");
        else if (line.contains(QLatin1String(" ms received bytes ")) &&
                 order.value(order.size() - 1) != QLatin1String("bytes"))
            order << QStringLiteral("bytes"); // in one piece or several
        else if (line.contains(QLatin1String(" ms connection: connected")))
            order << QStringLiteral("connected");
    }
    // The number of rounds is taken from cuUnit::attempts, so the expectation follows the program
    // when that constant changes.
    QStringList expected;
    for (int i = 0; i < cuUnit::attempts; ++i)
        expected << QStringLiteral("connected") << QStringLiteral("sent")
                 << QStringLiteral("bytes");
    QCOMPARE(order, expected);
}

// Connects by name to a unit of its own and checks that the trace and the errors give the address
// that the name stood for. The last part needs a machine without any interface beyond loopback;
// elsewhere the test is reported as skipped although the checks before it have run.
void tst_CuctlScripts::hostNamesAreLookedUpOnce()
{
    const QHostInfo localhost = QHostInfo::fromName(QStringLiteral("localhost"));
    if (!localhost.addresses().contains(QHostAddress(QHostAddress::LocalHost)))
        QSKIP("localhost does not resolve to 127.0.0.1 on this machine");
    // A unit on 127.0.0.1 only for this test, on a port that is free.
    simConfig config;
    config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port, which is read back once the unit has started.
    config.port = 0;
    // Held by pointer so that the test can end this unit halfway through, while the fixture's own
    // unit is left alone.
    auto unit = std::make_unique<simThread>(config);
    QVERIFY(unit->start());
    const QString port = QString::number(unit->port());

    cuctlRunner::Result r = cuctlRunner::run(
        {"--host", "localhost", "--port", port, "--verbose", "sspd", "3", "get", "current"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(QLatin1String(" ms looked up localhost: 127.0.0.1\n")),
             qPrintable(r.err));
    QVERIFY(unit->frameCount() > 0);
    // Errors name the address the name stood for.
    unit.reset();
    // Nothing listens on that port any more, so the connection fails after the name was resolved,
    // and the error has to show both the name and the address.
    r = cuctlRunner::run({"--host", "localhost", "--port", port, "list"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(
        r.err.contains(QStringLiteral("the control unit at localhost (127.0.0.1) port ") + port),
        qPrintable(r.err));

    // A name that does not resolve: asked of the resolver only where that stays on this
    // machine (a network namespace of loopback alone).
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack))
            QSKIP("a lookup of an unknown name would leave this machine");
    }
    // The top-level domain .invalid is reserved and never resolves, so the outcome does not depend
    // on the resolver's data.
    r = cuctlRunner::run({"--host", "no-such-unit.invalid", "list"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.startsWith(QLatin1String(
                 "cuctl: cannot look up the control unit's host name \"no-such-unit.invalid\": ")),
             qPrintable(r.err));
}

// A row holds the condition, the current that the module takes while the wait is running, and the
// expected end. For exit code 0 the output is compared in full, otherwise only the start of the
// error.
void tst_CuctlScripts::waitUntilAFieldComparesAsAsked_data()
{
    QTest::addColumn<QStringList>("condition");
    QTest::addColumn<double>("later"); // the current the module gets once the wait runs
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // stdout, or the start of the error
    // The float nearest to 1e-5 is about 9.9999997e-6, slightly below the double 1e-5. This row
    // can only pass if the comparison is made in float precision, not with the widened value.
    QTest::newRow("reached later")
        << QStringList{"current", ">=", "10uA"} << 10e-6 << 0 << "1e-05\n";
    QTest::newRow("reached at once, JSON") << QStringList{"short", "==", "0", "--json"} << 10e-6
                                           << 0 << "{\"address\":3,\"short\":false}\n";
    // The current reaches exactly 10 uA and stays there, which must not count as greater than 10
    // uA.
    QTest::newRow("never reached")
        << QStringList{"current", ">", "10uA", "--timeout", "1500ms"} << 10e-6 << 4
        << "cuctl: current of module 3 did not become > 1e-05 within 1.5 s: it was 1e-05 at the "
           "last reading";
    QTest::newRow("a switch") << QStringList{"short", "==", "1"} << 0.0 << 4
                              << "cuctl: short of module 3 did not become == 1 within 1.5 s";
}

// Starts the wait with the module at zero and raises the current only after cuctl has asked for
// data and parameters. A condition that depends on the current is therefore met by a later reading
// and not by the first one.
void tst_CuctlScripts::waitUntilAFieldComparesAsAsked()
{
    QFETCH(QStringList, condition);
    QFETCH(double, later);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    prepareSspd(0.0, false);
    sim().sspd(sspdAddress,
               [](simSspdModule *m) { m->setSwitch(simSspdModule::shortEnableMask, false); });
    QStringList arguments = QStringList{"sspd", "3", "wait-until"} + condition;
    // Rows without a --timeout of their own get 1.5 seconds, which is the time quoted in the
    // expected errors.
    if (!arguments.contains(QLatin1String("--timeout")))
        arguments << "--timeout"
                  << "1500ms";
    std::unique_ptr<QProcess> process = cuctlRunner::start(arguments);
    QVERIFY(sim().waitForFrames(2, 30000)); // the kind check and the parameters
    sim().sspd(sspdAddress, [later](simSspdModule *m) { m->setCurrentSetpoint(later); });
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0)
        QCOMPARE(r.out, output);
    else
        QVERIFY2(r.err.startsWith(output), qPrintable(r.err));
    // It only reads.
    for (const simFrameRecord &frame : sim().frames())
        QVERIFY2(frame.command == 16 || frame.command == 29, qPrintable(frameLog(sim().frames())));
}

// Sends eleven lines to one session and matches each answer with its line by order and by the
// echoed command. Lines that fail, whether from a wrong word or a silent module, must not end the
// session or the connection.
void tst_CuctlScripts::sessionAnswersEachLineOverOneConnection()
{
    prepareSspd(0.0, false);
    // Each line and the exit status its answer must carry.
    const QVector<QPair<QString, int>> lines = {
        {"sspd 3 set current 2uA --ramp off", 0},
        {"", -1}, // no answer
        {"# a comment", -1},
        {"sspd 3 get current", 0},
        {"sspd 3 bogus", 2},
        {"--timeout 1s sspd 3 get", 2},
        {"sspd 3 sweep --from 0 --to 1uA --step 1uA", 2},
        {"sspd 9 get", 4},
        {"temp 12 get", 0},
        {"sspd 12 get current", 5},
        {"sspd 3 get current voltage", 0},
    };
    QByteArray input;
    for (const auto &line : lines)
        input += line.first.toUtf8() + '\n';
    // The timeout is given once for the whole session, since a line with its own --timeout is
    // answered with exit 2. It limits the wait for module 9, which does not answer, to five
    // attempts of 100 ms.
    const cuctlRunner::Result r = cuctlRunner::run({"--timeout", "100ms", "session"}, input, 60000);
    QCOMPARE(r.exitCode, 0);
    const QStringList answers = r.outLines();
    // Index of the next answer. It moves on only for lines that expect one, so a reply to the
    // blank line or to the comment would shift the rest and fail the comparison of commands.
    int next = 0;
    for (const auto &line : lines) {
        if (line.second < 0)
            continue;
        QVERIFY2(next < answers.size(), qPrintable(r.out));
        const QJsonObject answer = QJsonDocument::fromJson(answers.at(next++).toUtf8()).object();
        QCOMPARE(answer.value("command").toString(), line.first);
        // The default of -1 keeps an answer without an exit field from passing as a success, since
        // a plain toInt() would give 0.
        QCOMPARE(answer.value("exit").toInt(-1), line.second);
        QCOMPARE(answer.contains("error"), line.second != 0);
        QCOMPARE(answer.contains("result"), line.second == 0);
    }
    QCOMPARE(next, answers.size());
    // Answer 1 belongs to the first "get current", since the blank line and the comment before it
    // have none. By the same count answer 5 belongs to "sspd 9 get".
    const QJsonObject current = QJsonDocument::fromJson(answers.at(1).toUtf8()).object();
    QCOMPARE(current.value("result").toObject().value("current").toDouble(), 2e-6);
    QVERIFY(QJsonDocument::fromJson(answers.at(5).toUtf8())
                .object()
                .value("error")
                .toString()
                .contains(QLatin1String("module 9 did not answer")));
    // One connection for all of it; nothing but the answers on stdout.
    QCOMPARE(sim().connectionCount(), 1);
    QCOMPARE(setpoint(), double(2e-6f));
}

// Runs the Python example from the docs directory as it stands, so a change in the session's
// answers that breaks the example is noticed here.
void tst_CuctlScripts::sessionPythonExample()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    prepareSspd(3e-6, false);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The example finds the program to run through this variable, so it uses the cuctl under test
    // and not one that happens to be installed.
    environment.insert(QStringLiteral("CUCTL"), cuctlRunner::program());
    process.setProcessEnvironment(environment);
    process.start(python, {QStringLiteral(ZENTRIVO_SOURCE_DIR "/docs/cuctl-session.py")});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 0,
             qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
    QVERIFY2(out.startsWith(QLatin1String("module 3: 1.000 uA, ")), qPrintable(out));
    // The current is back where it was, and one connection carried the session.
    QCOMPARE(setpoint(), double(3e-6f));
    QCOMPARE(sim().connectionCount(), 1);
}

// Ramps from 0 to 2 uA at 10 uA/s, in steps of 0.1 uA that are 10 ms apart, which makes 20 writes.
// The frame log shows data in brackets after the code, so counting "] 16" counts the writes
// followed directly by a reading.
void tst_CuctlScripts::rampStepsAtItsRate()
{
    prepareSspd(0.0, false);
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "set", "current", "2uA", "--ramp", "10uA/s"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines(), QStringList{QStringLiteral("current          2.000 uA")});
    const QVector<simFrameRecord> frames = sim().frames();
    const QVector<float> steps = currentWrites(frames);
    QCOMPARE(steps.size(), 20);
    QCOMPARE(steps.last(), 2e-6f);
    // The ramp starts from the module's 0, so the first write is held to the step limit as well.
    float previous = 0.0f;
    qint64 firstWrite = -1;
    int k = 0;
    for (const simFrameRecord &frame : frames) {
        if (frame.command != 18)
            continue;
        float value = 0;
        // The setpoint travels as the four raw bytes of a float. memcpy reads them without any
        // demand on their alignment.
        std::memcpy(&value, frame.data.constData(), 4);
        // The current must rise with every write and by at most one step. The factor 1.0001 leaves
        // room for rounding in float.
        QVERIFY2(value > previous && value - previous <= 0.1e-6f * 1.0001f,
                 qPrintable(QString::number(double(value))));
        previous = value;
        // 0.1 uA at 10 uA/s: step k no earlier than k x 10 ms after the first.
        if (firstWrite < 0)
            firstWrite = frame.msecs;
        // The margin of 2 ms covers time stamps in whole milliseconds: step 5, for example, may
        // come at 48 ms but not earlier. There is no upper limit, since a busy machine may delay
        // any step.
        QVERIFY2(frame.msecs - firstWrite >= 10 * k - 2, qPrintable(QString::number(k)));
        ++k;
    }
    // After each step the module is read, for the latch check.
    QCOMPARE(frameLog(frames).count(QStringLiteral("] 16")), 20);
}

void tst_CuctlScripts::rampOnASlowLink_data()
{
    QTest::addColumn<bool>("autoReset");
    QTest::addColumn<float>("largestStep");
    // The latch check needs every 0.1 uA step, however slow the link.
    QTest::newRow("auto-reset off: every small step") << false << 0.1e-6f;
    // The module watches the wire itself: a step covers what the rate allows.
    QTest::newRow("auto-reset on: steps sized from the round trip") << true << 1e-6f;
}

// Compares the size and number of the ramp's steps when each reply is 100 ms late. With auto-reset
// off, 3 uA in steps of 0.1 uA takes 30 writes and some 6 seconds; with auto-reset on, larger
// steps make up for the slow link.
void tst_CuctlScripts::rampOnASlowLink()
{
    QFETCH(bool, autoReset);
    QFETCH(float, largestStep);
    prepareSspd(0.0, autoReset);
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
    // Steps of at most 1 uA need at least three writes for 3 uA, and up to six are accepted. In
    // the other case 30 is the least that steps of 0.1 uA can manage.
    if (autoReset)
        QVERIFY2(steps.size() <= 6, qPrintable(QString::number(steps.size())));
    else
        QVERIFY2(steps.size() >= 30, qPrintable(QString::number(steps.size())));
}

void tst_CuctlScripts::rampStopsAtALatch()
{
    // Critical current 20 uA: a ramp from 19.5 uA to 21 uA latches the wire on the way.
    prepareSspd(19.5e-6, false);
    const cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "set", "current", "21uA"});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains(QLatin1String("the wire latched at")) &&
                 r.err.contains(QLatin1String("the current is set to zero")),
             qPrintable(r.err));
    // The last write is the zero that follows the latch, so the one before it is the step at which
    // the latch was seen.
    const QVector<float> steps = currentWrites(sim().frames());
    QCOMPARE(steps.last(), 0.0f);
    // Caught one step past the critical current, not at the target.
    QVERIFY(steps.at(steps.size() - 2) > 20e-6f && steps.at(steps.size() - 2) < 20.11e-6f);
    QCOMPARE(setpoint(), 0.0);
    // The error alone would not prove that the module recovered, so its own latch flag is read as
    // well.
    QCOMPARE(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->latched(); }), false);
}

// Sets a current above the critical 20 uA on a module that resets itself. The exit code is 6 as
// for a latch, but the setpoint is held as asked and only the output is zero, so the error must
// not say that the module refused the value.
void tst_CuctlScripts::autoResetActingIsNoRefusal()
{
    prepareSspd(0.0, true);
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "set", "current", "25uA", "--ramp", "off"});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains(QLatin1String("module 3 took the current 25uA, but the wire latched "
                                          "and its auto-reset holds the output at 0")),
             qPrintable(r.err));
    QVERIFY(!r.err.contains(QLatin1String("not the")));
    QCOMPARE(setpoint(), double(25e-6f));
}

// The rule asks for a dwell of at least twice the counter's time constant. The rows lie on both
// sides of that limit and include the two ways to have it chosen automatically.
void tst_CuctlScripts::dwellRule_data()
{
    QTest::addColumn<float>("timeConst");
    QTest::addColumn<QString>("dwell"); // empty: the default
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("dwellLine"); // in the file's # lines

    // A float's 50 ms is 0.0500000007: twice it must still count as 100 ms.
    QTest::newRow("exactly the rule") << 0.05f << "100ms" << false << "dwell 0.1 s";
    QTest::newRow("just below it") << 0.05f << "99ms" << true << "dwell 0.099 s";
    QTest::newRow("auto is the rule") << 0.05f << "auto" << false << "dwell 0.1 s";
    QTest::newRow("auto is the default") << 0.03f << "" << false << "dwell 0.06 s";
    QTest::newRow("once the time constant is too short")
        << 0.02f << "20ms" << true << "dwell 0.02 s";
}

// Sweeps a single point, from 1 uA to 1 uA, since only the warning on stderr and the dwell noted
// in the # lines matter here. A missing warning fails the test just as a needless one does, and
// the command must succeed either way.
void tst_CuctlScripts::dwellRule()
{
    QFETCH(float, timeConst);
    QFETCH(QString, dwell);
    QFETCH(bool, warns);
    QFETCH(QString, dwellLine);
    prepareSspd(1e-6, false, timeConst);
    QStringList arguments = {"sspd", "3", "sweep", "--from", "1uA", "--to", "1uA", "--step", "1uA"};
    if (!dwell.isEmpty())
        arguments << "--dwell" << dwell;
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err.contains(QLatin1String("is shorter than twice the counter's time constant")),
             warns);
    // The commas around the text make sure that the whole entry matches and not the tail or the
    // start of a longer one.
    QVERIFY2(r.out.contains(QStringLiteral(", %1, ").arg(dwellLine)), qPrintable(r.out));
}

// Without a usable threshold a latch could not be recognised, so the sweep has to stop after
// reading the parameters, before it writes a current or creates a file.
void tst_CuctlScripts::thresholdZeroIsRefused()
{
    prepareSspd(1e-6, false);
    sim().sspd(sspdAddress, [](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.autoResetThreshold = 0.0f;
        m->setParams(params);
    });
    const QString csv = path(QStringLiteral("never.csv"));
    const cuctlRunner::Result r = cuctlRunner::run(
        {"sspd", "3", "sweep", "--from", "0", "--to", "5uA", "--step", "1uA", "--output", csv});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("auto-reset threshold is 0V: a latch cannot be told")),
             qPrintable(r.err));
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 29")); // no current written
    QVERIFY(!QFile::exists(csv));
}

// Checks the order of the setpoints, first for a sweep with --there-and-back and then for a list
// read from a file. The top point is measured once, not twice, and the points of a file keep their
// order without being sorted.
void tst_CuctlScripts::sweepThereAndBackAndFromAFile()
{
    prepareSspd(0.0, false);
    cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "sweep", "--from", "0", "--to", "1uA", "--step", "0.5uA",
                          "--dwell", "10ms", "--there-and-back"});
    QCOMPARE(r.exitCode, 0);
    QStringList setpoints;
    // The second column is the setpoint in uA with four decimals.
    for (const QString &row : rowsOf(r.out))
        setpoints << row.section(QLatin1Char(','), 1, 1);
    QCOMPARE(setpoints, (QStringList{"0.0000", "0.5000", "1.0000", "0.5000", "0.0000"}));

    const QString points = path(QStringLiteral("points.txt"));
    // Covers what the format allows: a comment, leading spaces, a blank line and a number without
    // a unit, which is taken in amperes, so 2e-6 becomes 2.0000 uA.
    QVERIFY(testSupport::writeFile(points, "# a few points\n1uA\n  0.5uA\n\n2e-6\n"));
    r = cuctlRunner::run({"sspd", "3", "sweep", "--points", points, "--dwell", "10ms"});
    QCOMPARE(r.exitCode, 0);
    setpoints.clear();
    for (const QString &row : rowsOf(r.out))
        setpoints << row.section(QLatin1Char(','), 1, 1);
    QCOMPARE(setpoints, (QStringList{"1.0000", "0.5000", "2.0000"}));

    // A file that is not a list of currents is refused before the unit is asked.
    QVERIFY(testSupport::writeFile(points, "1uA\n5mV\n"));
    // Remembered so that the check after the failed run can show that cuctl opened no further
    // connection.
    const int connections = sim().connectionCount();
    r = cuctlRunner::run({"sspd", "3", "sweep", "--points", points});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("line 2: \"5mV\": a current takes")), qPrintable(r.err));
    QCOMPARE(sim().connectionCount(), connections);
}

// Switches the commutator off while cuctl is watching a module that had it on. The reading that
// finds it off has to appear in the log without values, and the watch has to turn the commutator
// on again and leave it on.
void tst_CuctlScripts::tempWatchLeavesTheCommutatorAsFound()
{
    sim().temperature(tempAddress, [](simTemperatureModule *m) { m->setCommutatorOn(true); });
    const QString csv = path(QStringLiteral("temp.csv"));
    // The interval of one second leaves time to switch the commutator off between the first and
    // the second reading.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"temp", "12", "watch", "--interval", "1s", "--count", "3", "--csv", csv});
    QVERIFY(sim().waitForFrames(2, 30000)); // kind check and the first reading
    // Someone switches it off: the next reading is no reading, and it is switched on again.
    sim().temperature(tempAddress, [](simTemperatureModule *m) { m->setCommutatorOn(false); });
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    // The codes checked next are the kind check, the first reading, the second reading that finds
    // the commutator off, the write that turns it on and the third reading. A switch-off at the
    // end would add a 25[00].
    QCOMPARE(r.exitCode, 0);
    // On at the start, so not switched off at the end.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 16 16 25[01] 16"));
    QVERIFY(commutator());
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4);
    // rows[2] is the second reading, after the heading and the first. Past the two time columns
    // its six values are empty, and the last column holds 0 for the commutator that was found off.
    const QStringList off = rows[2].split(QLatin1Char(','));
    QCOMPARE(off.mid(2), (QStringList{"", "", "", "", "", "", "0"}));
    QVERIFY(!rows[1].split(QLatin1Char(','))[2].isEmpty());
    QVERIFY(!rows[3].split(QLatin1Char(','))[2].isEmpty());
}

void tst_CuctlScripts::notANumberStopsTheSweep_data()
{
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<QString>("frames"); // codes the scripted module received
    // The voltage turns NaN once the sweep has set its first point.
    QTest::newRow("voltage") << float(qQNaN()) << 0.02f << "16 29 18 16";
    // A threshold that is not a number shows up with the parameters, so no current may be written
    // at all.
    QTest::newRow("threshold") << 0.001f << float(qQNaN()) << "16 29";
}

// Feeds cuctl a NaN and expects exit code 5 without a row of output. Every comparison with NaN is
// false, so a plain test of voltage against threshold would never report a latch and the sweep
// would carry on.
void tst_CuctlScripts::notANumberStopsTheSweep()
{
    QFETCH(float, voltage);
    QFETCH(float, threshold);
    QFETCH(QString, frames);
    // A module that reports what the simulator never does.
    ScriptedPeer peer{QHostAddress(scripted())};
    auto written = std::make_shared<std::atomic<bool>>(false); // set on the peer's thread
    // The lambda captures by copy, so its own shared pointer keeps the flag alive for as long as
    // the peer may call it.
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        if (command == 18)
            *written = true;
        if (command == 16) {
            // In the voltage row the reading stays at 0.001 V until the first current is written
            // and is NaN from then on, so the sweep gets past its opening checks. In the threshold
            // row the voltage is 0.001 V in either case.
            const bool nan = std::isnan(threshold) || *written;
            QByteArray data =
                wire::f32(1e-6f) + wire::f32(nan ? voltage : 0.001f) + wire::f32(5.0f);
            data.append(char(0x3c)); // short off, auto-reset off
            data.append(QByteArray(3, '\0'));
            return {{ScriptedPeer::frame(3, 16, data), 0}};
        }
        if (command == 29) {
            // Parameters are four floats and four more bytes; the third float is the threshold
            // under test.
            const QByteArray data = wire::f32(0.2f) + wire::f32(0.01f) + wire::f32(threshold) +
                                    wire::f32(0.5f) + QByteArray(4, '\0');
            return {{ScriptedPeer::frame(3, 29, data), 0}};
        }
        // Other commands, the current write among them, are acknowledged by a frame with the same
        // code and no data.
        return {{ScriptedPeer::frame(3, command, QByteArray()), 0}};
    });
    QVERIFY(peer.start());
    const cuctlRunner::Result r = cuctlRunner::run(
        {"--host", scripted(), "--timeout", "100ms", "sspd", "3", "sweep", "--from", "1uA", "--to",
         "2uA", "--step", "1uA", "--ramp", "off", "--dwell", "10ms"});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("no latch check can trust that")), qPrintable(r.err));
    QCOMPARE(rowsOf(r.out), QStringList()); // no row of it
    QStringList codes;
    for (const QByteArray &request : peer.requests()) {
        // Device-list queries are text that starts with SYST and not frames, so they are left out,
        // as is anything too short to hold address, code and length.
        if (request.size() >= 3 && !request.startsWith("SYST"))
            codes << QString::number(quint8(request.at(1)));
    }
    // Only the beginning is compared, because further frames may follow when the sweep ends and
    // the current is put back.
    QVERIFY2(codes.join(' ').startsWith(frames), qPrintable(codes.join(' ')));
}

// Either one write is dropped, which writing again must cure, or the module holds no more than a
// limit, which no repetition can cure. The module starts at 1 uA in all rows.
void tst_CuctlScripts::writeNotTakenIsWrittenAgain_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<float>("limit");   // the module holds no more than this
    QTest::addColumn<int>("lostWrite"); // this current write (from 1) is dropped; 0: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList set = {"sspd", "3", "set", "current", "2uA"};
    const QStringList sweep = {"sspd",   "3",     "sweep",  "--from", "1uA",     "--to", "2uA",
                               "--step", "0.5uA", "--ramp", "off",    "--dwell", "10ms"};
    // Infinity leaves every value as it is when std::min applies the limit.
    const float none = std::numeric_limits<float>::infinity();
    // The ramp writes 1.1, 1.2 and then 1.3 uA, so the third write is a step on the way and not
    // the target.
    QTest::newRow("ramp, a step lost once")
        << set << none << 3 << 0 << "(write 1 of 5): writing it again";
    // Steps up to 1.5 uA are held. The next asks for 1.6 uA and reads back 1.5 uA, so the error
    // names the step and not the 2 uA asked for.
    QTest::newRow("ramp, a limit")
        << set << 1.5e-6f << 0 << 5
        << "module 3 did not take the current 1.6uA: it still holds 1.5uA after 5 writes";
    QTest::newRow("sweep, a point lost once")
        << sweep << none << 2 << 0 << "(write 1 of 5): writing it again";
    QTest::newRow("sweep, a limit")
        << sweep << 1.5e-6f << 0 << 5
        << "module 3 did not take the current 2uA: it still holds 1.5uA after 5 writes";
}

// Lets the peer acknowledge every write whether or not it takes effect, so cuctl can find out only
// by reading the current back. A lost write must end in success, a limit in exit code 5 after five
// writes.
void tst_CuctlScripts::writeNotTakenIsWrittenAgain()
{
    QFETCH(QStringList, arguments);
    QFETCH(float, limit);
    QFETCH(int, lostWrite);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // A module that acknowledges every write but holds only what it can, or drops one.
    struct Module
    {
        std::atomic<float> current{1e-6f};
        std::atomic<int> writes{0};
    };
    auto module = std::make_shared<Module>(); // used on the peer's thread
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        // A current write has three bytes of header and four of data. The size is checked first so
        // that a shorter request is never read past its end.
        if (command == 18 && request.size() >= 7) {
            float value = 0;
            std::memcpy(&value, request.constData() + 3, 4);
            // Repeated writes are counted too, so after write 3 was dropped its repetition is
            // number 4 and is taken. The count starts at 1, which is why a lostWrite of 0 drops
            // nothing.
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
    // This phrase belongs to the final error, so it must be absent when writing again has helped
    // and must appear exactly once otherwise.
    QCOMPARE(r.err.count(QLatin1String("did not take")), exitCode == 0 ? 0 : 1);
    if (exitCode == 0) {
        // Every row holds its setpoint; the module ends where cuctl says.
        for (const QString &row : rowsOf(r.out))
            QCOMPARE(row.section(',', 1, 1), row.section(',', 2, 2));
        // A sweep puts back the 1 uA it found, while set leaves the module at the 2 uA it was
        // asked for.
        QCOMPARE(module->current.load(), arguments.contains("sweep") ? 1e-6f : 2e-6f);
    } else if (arguments.contains("sweep")) {
        // Two points measured, the third not taken; then back to the start.
        QCOMPARE(rowsOf(r.out).size(), 2);
        QVERIFY2(!r.err.contains(QLatin1String("could not be restored")), qPrintable(r.err));
        QCOMPARE(module->current.load(), 1e-6f);
    }
}

// A reply is a list of pieces, each with its delay in milliseconds. The exit code is 0 with a
// list, or 4 with empty output when nothing came in time.
void tst_CuctlScripts::listEndsAtTheLineEnd_data()
{
    QTest::addColumn<PeerReply>("reply");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    const QByteArray first = "CU;<br>KX7SD address=3:\r\n";
    // What comes after the line end is no part of the list.
    QTest::newRow("ends at CR LF")
        << PeerReply{{first, 0}, {"<br>KX7TD address=12:", 300}} << QStringList{} << 0
        << QStringList{"address  type", "3        SSPD Driver"};
    // A unit slower than the panel's second still answers within a longer --timeout.
    QTest::newRow("a slow unit within --timeout")
        << PeerReply{{first, 1500}} << QStringList{"--timeout", "3s"} << 0
        << QStringList{"address  type", "3        SSPD Driver"};
    // The same answer after 1.5 seconds as in the row before, but without --timeout, so the
    // default wait is over before it arrives.
    QTest::newRow("a slow unit past the wait")
        << PeerReply{{first, 1500}} << QStringList{} << 4 << QStringList{};
}

// Runs cuctl list against a peer that replies to the device-list query in the pieces given by the
// row.
void tst_CuctlScripts::listEndsAtTheLineEnd()
{
    QFETCH(PeerReply, reply);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([reply](const QByteArray &request) -> PeerReply {
        // An empty reply sends nothing, so any other request stays unanswered.
        return request.startsWith("SYST:") ? reply : PeerReply{};
    });
    QVERIFY(peer.start());
    const cuctlRunner::Result r =
        cuctlRunner::run(QStringList{"--host", scripted()} + options + QStringList{"list"});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.outLines(), lines);
}

// Every write must be confirmed from the data and parameter records, since reading a single value
// gives an empty answer here. A cuctl that relied on such an answer would find no value to
// compare.
void tst_CuctlScripts::readBackThroughTheRecords()
{
    // A unit that answers only what the panel sends: the records and the writes; a
    // single-value read gets an answer without data.
    struct Module
    {
        QMutex mutex;
        QByteArray params =
            wire::f32(0.2f) + wire::f32(0.02f) + wire::f32(0.02f) + wire::f32(0.5f) + wire::i32(0);
        quint8 status = 0x3c;
    };
    auto module = std::make_shared<Module>(); // used on the peer's thread
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        QMutexLocker lock(&module->mutex);
        const quint8 command = quint8(request.at(1));
        const QByteArray data = request.mid(3);
        using D = cKx7SdM0Driver;
        if (command == D::cmdGetData) {
            // The data record is three floats, the status byte and three more bytes, 16 in all.
            const QByteArray record = wire::f32(0.0f) + wire::f32(0.0f) + wire::f32(0.0f) +
                                      char(module->status) + QByteArray(3, '\0');
            return {{ScriptedPeer::frame(3, command, record), 0}};
        }
        if (command == D::cmdGetParams)
            return {{ScriptedPeer::frame(3, command, module->params), 0}};
        // Writes go straight into the stored parameter record: the comparator level is the first
        // float, at offset 0, and the alarm count follows the four floats at offset 16. The next
        // parameter request then shows the new value.
        if (command == D::cmdSetCmpReferenceLevel && data.size() == 4)
            module->params.replace(0, 4, data);
        if (command == D::cmdSetAutoResetAlarmsCounts && data.size() == 4)
            module->params.replace(16, 4, data);
        if (command == D::cmdSetDeviceStatus && data.size() == 1)
            module->status = quint8(data.at(0));
        return {{ScriptedPeer::frame(3, command, QByteArray()), 0}};
    });
    QVERIFY(peer.start());
    // One command for each way the peer stores a write: a float, an integer and a bit of the
    // status byte.
    for (const QStringList &arguments : {QStringList{"sspd", "3", "set", "cmp-level", "0.3"},
                                         QStringList{"sspd", "3", "set", "alarms", "0"},
                                         QStringList{"sspd", "3", "switch", "comparator", "off"}}) {
        const cuctlRunner::Result r =
            cuctlRunner::run(QStringList{"--host", scripted(), "--timeout", "100ms"} + arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }
    // The comparison is made on the raw bytes, so the value sent has to be exactly the float
    // nearest to 0.3.
    QCOMPARE(module->params.left(4), wire::f32(0.3f));
    // The status starts as 0x3c, which includes the comparator's bit 0x10, so the bit can only be
    // clear if the switch command took it out.
    QCOMPARE(module->status & 0x10, 0);
}

// Has a module send control characters in its description and checks that the text output escapes
// them. The peer then leaves one request unanswered, and the remaining fields must still be shown,
// with exit code 4.
void tst_CuctlScripts::infoShowsWhatTheModuleSent()
{
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        QByteArray text = "KX7SD";
        if (command == 10)
            text = "bias\x1b[2J\rdriver\\"; // would clear the screen and rewrite the line
        if (command == 5)
            text = QByteArray(12, '\x01');
        return {{ScriptedPeer::frame(3, command, text), 0}};
    });
    QVERIFY(peer.start());
    cuctlRunner::Result r = cuctlRunner::run({"--host", scripted(), "info", "3"});
    QCOMPARE(r.exitCode, 0);
    // ESC and CR appear as \x1b and \x0d, and a backslash is doubled, so that an escape can be
    // told from the same characters sent by the module.
    QVERIFY2(r.out.contains(QLatin1String("description      bias\\x1b[2J\\x0ddriver\\\\\n")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QLatin1Char('\x1b')));
    // JSON escapes them its own way.
    r = cuctlRunner::run({"--host", scripted(), "info", "3", "--json"});
    // Parsing the JSON has to give back the exact text, control characters included.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("description").toString(),
             QStringLiteral("bias\x1b[2J\rdriver\\"));

    // A field the module does not answer: the others are still shown, that one missing.
    peer.setResponder([](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        // An empty reply means no answer at all, so cuctl goes through all its attempts of 50 ms
        // for this one field.
        if (command == AbstractDriver::cmdGetFirmwareVersion)
            return {};
        return {{ScriptedPeer::frame(3, command,
                                     command == AbstractDriver::cmdGetUdid ? QByteArray(12, '\x02')
                                                                           : "KX7SD"),
                 0}};
    });
    r = cuctlRunner::run({"--host", scripted(), "--timeout", "50ms", "info", "3"});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.out.contains(QLatin1String("firmware         ? (no answer)\n")) &&
                 r.out.contains(QLatin1String("description      KX7SD\n")) &&
                 r.out.contains(QLatin1String("udid             020202")),
             qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("did not answer the firmware request")),
             qPrintable(r.err));
    r = cuctlRunner::run({"--host", scripted(), "--timeout", "50ms", "info", "3", "--json"});
    QCOMPARE(r.exitCode, 4);
    const QJsonObject partial = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // The key must be present with the value null; for an absent key isNull() would be false.
    QVERIFY(partial.value("firmware").isNull());
    QCOMPARE(partial.value("type").toString(), QStringLiteral("KX7SD"));
}

// Runs the same sweep on a terminal twice, once with its rows going to a file and once with them
// on the terminal. The bar may be drawn only in the first case, since its carriage returns would
// overwrite rows on the same screen.
void tst_CuctlScripts::progressBarOnlyWhereItGarblesNothing()
{
    // script(1) gives cuctl a terminal of 40 columns for stdout and stderr.
    const QString script = QStringLiteral("/usr/bin/script");
    if (!QFile::exists(script))
        QSKIP("no script(1) to give cuctl a terminal");
    prepareSspd(0.0, false);
    const QString csv = path(QStringLiteral("bar.csv"));
    // Runs the sweep under script(1), which copies what appears on its terminal to its own stdout,
    // where it is read back. The width is set with stty inside that terminal before cuctl starts.
    // The argument extra has to begin with a space, as it is joined directly to the command line.
    const auto onTerminal = [&](const QString &extra) {
        const QString command =
            QStringLiteral("stty cols 40; '%1' --host %2 sspd 3 sweep --from 0 --to 1uA --step "
                           "0.5uA --dwell 40ms --ramp off%3")
                .arg(cuctlRunner::program(), m_unit.address().toString(), extra);
        QProcess process;
        process.start(script, {"-qec", command, "/dev/null"});
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };

    // The rows in a file: the bar is drawn, within the terminal's width.
    const QString withFile = onTerminal(QStringLiteral(" --output '%1'").arg(csv));
    QVERIFY2(withFile.contains(QLatin1String("\r[")), qPrintable(withFile));
    // With the time still to go while points remain.
    QVERIFY2(withFile.contains(QRegularExpression(QStringLiteral(" 1/3  ETA [0-9]+s "))),
             qPrintable(withFile));
    // The bar redraws itself after a carriage return, so splitting there gives one piece for each
    // drawing. The sequence that clears the line takes up no column and is removed before
    // measuring; a drawing of 40 columns or more could wrap and leave remains behind.
    for (QString line : withFile.split(QLatin1Char('\r'))) {
        line.remove(QStringLiteral("\x1b[K"));
        if (line.startsWith(QLatin1Char('[')))
            QVERIFY2(line.trimmed().size() < 40, qPrintable(line));
    }
    QCOMPARE(rowsOf(QString::fromUtf8(testSupport::readFile(csv))).size(), 3);

    // The rows on the same terminal: no bar between them.
    const QString rowsThere = onTerminal(QString());
    // The terminal ends its lines with CR LF, so the rows carry a trailing CR and are only counted
    // here. Such a line end does not match the text looked for next, which needs a bracket
    // directly after the CR.
    QCOMPARE(rowsOf(rowsThere).size(), 3);
    QVERIFY2(!rowsThere.contains(QLatin1String("\r[")), qPrintable(rowsThere));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(tst_CuctlScripts)
#include "tst_cuctlscripts.moc"
