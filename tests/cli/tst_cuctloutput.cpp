/*
 * Runs cuctl as a separate process and spoils the place its output goes to: a device that refuses
 * writes, a full filesystem, a module gone silent mid-sweep. The tests then compare exit status,
 * error text and the bytes left in the file. A simulated unit answers on a loopback address, and
 * its setpoint shows whether a failed command put the module back. The table-driven tests take
 * their command lines from the matching _data method, and a last test uses a pseudo-terminal to
 * look at the progress bar.
 */
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlOutput;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;
constexpr quint8 tempAddress = CliFixture::tempAddress;

// Host for the rows that need an unreachable unit; cuctl must end with exit status 3 there.
QString nobody()
{
    return testSupport::nobodyText(loopbackGroup);
}

} // namespace

// cuctl's output where it cannot be written: a full stdout or disk, a failure
// before or after the first row, and the progress bar on a terminal. A file is
// replaced only by rows measured, and a failed write is never exit status 0.
class tst_CuctlOutput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row, not just each test function,
    // so a fault or setpoint left by one row does not reach the next.
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void failedOutputIsNeverExitZero_data();
    void failedOutputIsNeverExitZero();
    void fullFilesystemKeepsTheOldFile();
    void rowsSurviveALaterFailure();
    void failureBeforeMeasuringKeepsTheOldFile_data();
    void failureBeforeMeasuringKeepsTheOldFile();
    void progressBarOnlyWhereItGarblesNothing();

private:
    simThread &sim() { return m_unit.sim(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    CliFixture m_unit{loopbackGroup};
    // Shared by the tests of this object and not emptied between them, so each test picks a file
    // name of its own.
    QTemporaryDir m_dir;
};

void tst_CuctlOutput::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlOutput::failedOutputIsNeverExitZero_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("stdoutFull"); // stdout is /dev/full
    QTest::addColumn<QString>("message");

    // Three points, 1, 1.5 and 2 uA, with a short dwell to keep the row quick.
    const QStringList sweep = {"sspd", "3",      "sweep", "--from",  "1uA", "--to",
                               "2uA",  "--step", "0.5uA", "--dwell", "10ms"};
    // /dev/full opens normally and fails each write with ENOSPC, so the error comes up while
    // writing, not while opening.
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

void tst_CuctlOutput::failedOutputIsNeverExitZero()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, stdoutFull);
    QFETCH(QString, message);
    // 3 uA lies outside the 1 to 2 uA sweep, so a command that stopped without restoring the
    // current cannot pass the setpoint check by chance.
    m_unit.prepareSspd(3e-6, false);
    cuctlRunner::Setup how;
    if (stdoutFull)
        how.stdoutFile = QStringLiteral("/dev/full");
    const cuctlRunner::Result r = cuctlRunner::run(arguments + QStringList{"--timeout", "2s"}, how);
    // Checked ahead of the exit code, which says nothing about a process that did not end by
    // itself.
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    // The expected value is widened from float because the nearest float to 3e-6 is not the double
    // 3e-6, and QCOMPARE would see the difference.
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The module is left as the command found it.
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
    QVERIFY(!m_unit.commutatorOn());
}

void tst_CuctlOutput::fullFilesystemKeepsTheOldFile()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QString dir = mountPoint.path();
    // A mount program that cannot be started gives a negative result, so that case is skipped too.
    if (QProcess::execute(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", "size=64k", "zentrivo-full", dir}) != 0)
        QSKIP("this machine does not allow mounting a tmpfs");
    // Declared after mountPoint, so it runs first on the way out, also when a failed check returns
    // early: the tmpfs has to be unmounted before QTemporaryDir can remove the directory.
    const auto unmount =
        qScopeGuard([&dir] { QProcess::execute(QStringLiteral("umount"), {dir}); });

    const QString sweepFile = QDir(dir).filePath(QStringLiteral("sweep.csv"));
    const QString tableCsv = QDir(dir).filePath(QStringLiteral("table.csv"));
    // Only named here, not created: this is the case with no old file to keep.
    const QString fresh = QDir(dir).filePath(QStringLiteral("fresh.csv"));
    // The old files must be written while there is still room.
    QVERIFY(testSupport::writeFile(sweepFile, "the old sweep\n"));
    QVERIFY(testSupport::writeFile(tableCsv, "the old table\n"));
    // Fill it up to the last byte.
    {
        QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
        // Unbuffered, so that write() itself reports the full disk; with a buffer the loops below
        // would count bytes that never reached it.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Whole blocks until one fails or is cut short, then single bytes for what remains. The
        // enclosing braces close the file, which would otherwise keep the tmpfs busy at unmount.
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }
    m_unit.prepareSspd(3e-6, false);

    const QStringList sweep = {"sspd", "3",      "sweep", "--from",  "1uA",  "--to",
                               "2uA",  "--step", "0.5uA", "--dwell", "10ms", "--output"};
    cuctlRunner::Result r = cuctlRunner::run(sweep + QStringList{sweepFile});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(
        r.err.contains(QStringLiteral("cannot write %1: No space left on device").arg(sweepFile)),
        qPrintable(r.err));
    QCOMPARE(testSupport::readFile(sweepFile), QByteArray("the old sweep\n"));
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));

    // Were this file left behind, the count at the end would be four, not the three of sweep.csv,
    // table.csv and filler.
    r = cuctlRunner::run(sweep + QStringList{fresh});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(!QFile::exists(fresh)); // no empty file left behind

    r = cuctlRunner::run({"temp", "12", "table", "read", tableCsv});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("cannot write %1").arg(tableCsv)), qPrintable(r.err));
    QCOMPARE(testSupport::readFile(tableCsv), QByteArray("the old table\n"));
    // No temporary file stays behind either.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void tst_CuctlOutput::rowsSurviveALaterFailure()
{
    // The module goes silent mid-sweep: the rows measured replace the old file.
    m_unit.prepareSspd(0.0, false);
    const QString file = path(QStringLiteral("partial.csv"));
    QVERIFY(testSupport::writeFile(file, "yesterday's result\n"));
    // Started without waiting, since the fault has to be set while cuctl is still sweeping. The 20
    // ms dwell over 11 points leaves time for that, and the 50 ms timeout keeps the wait for the
    // silent module short.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"--timeout", "50ms", "sspd", "3", "sweep", "--from", "0", "--to", "10uA", "--step", "1uA",
         "--dwell", "20ms", "--ramp", "off", "--output", file});
    QVERIFY(sim().waitForFrames(2 + 2 + 1 + 2 * 2, 30000)); // three points measured
    QVERIFY(sim().setFault(QStringLiteral("3:silent")));
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QCOMPARE(r.exitCode, 4);
    const QStringList rows = dataRows(QString::fromUtf8(testSupport::readFile(file)));
    // 0 to 10 uA in steps of 1 uA is 11 points, so fewer than 11 rows shows that the sweep was cut
    // off.
    QVERIFY2(rows.size() >= 3 && rows.size() < 11, qPrintable(rows.join('\n')));
    QVERIFY(testSupport::readFile(file).startsWith("# cuctl "));
}

void tst_CuctlOutput::failureBeforeMeasuringKeepsTheOldFile_data()
{
    QTest::addColumn<QStringList>("arguments"); // FILE stands for the output file
    QTest::addColumn<int>("exitCode");

    const QString host = nobody();
    const QStringList sweep = {"sweep",  "--from", "0",        "--to", "1uA",
                               "--step", "1uA",    "--output", "FILE"};
    QTest::newRow("sweep, unit unreachable")
        << QStringList{"--host", host, "sspd", "3"} + sweep << 3;
    // Module 12 is a temperature module and module 3 an SSPD one; this row and the one with "temp
    // 3" address the wrong kind and expect 5.
    QTest::newRow("sweep, a temperature module") << QStringList{"sspd", "12"} + sweep << 5;
    QTest::newRow("temp watch, unit unreachable")
        << QStringList{"--host", host, "temp", "12", "watch", "--count", "1", "--csv", "FILE"} << 3;
    QTest::newRow("temp watch, an SSPD module")
        << QStringList{"temp", "3", "watch", "--count", "1", "--csv", "FILE"} << 5;
    QTest::newRow("sspd watch, silent module")
        << QStringList{"--timeout", "20ms", "sspd", "5", "watch", "--count", "1", "--csv", "FILE"}
        << 4;
    QTest::newRow("table read, unit unreachable")
        << QStringList{"--host", host, "temp", "12", "table", "read", "FILE"} << 3;
}

void tst_CuctlOutput::failureBeforeMeasuringKeepsTheOldFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // A fresh directory for each row lets the listing below demand exactly one file; hidden files
    // are listed too, so a leftover temporary file shows up.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("result.csv"));
    QVERIFY(testSupport::writeFile(file, "yesterday's result\n"));
    // Replaces the text wherever it occurs within an argument, so no other argument may contain
    // FILE.
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(testSupport::readFile(file), QByteArray("yesterday's result\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"result.csv"});
}

void tst_CuctlOutput::progressBarOnlyWhereItGarblesNothing()
{
    // script(1) gives cuctl a terminal of 40 columns for stdout and stderr.
    const QString script = QStringLiteral("/usr/bin/script");
    if (!QFile::exists(script))
        QSKIP("no script(1) to give cuctl a terminal");
    m_unit.prepareSspd(0.0, false);
    const QString csv = path(QStringLiteral("bar.csv"));
    // script runs the command on a pseudo-terminal and copies what appears there to its own
    // stdout, which QProcess reads; the typescript goes to /dev/null. The width is set by stty in
    // the same shell, before cuctl starts. The extra text follows "off" directly and so must bring
    // its own leading space.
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
    // A carriage return followed by a bracket marks a redraw of the bar.
    QVERIFY2(withFile.contains(QLatin1String("\r[")), qPrintable(withFile));
    // With the time still to go while points remain.
    QVERIFY2(withFile.contains(QRegularExpression(QStringLiteral(" 1/3  ETA [0-9]+s "))),
             qPrintable(withFile));
    // Each piece between carriage returns is one state of the line. The erase sequence takes no
    // columns, so it is removed before measuring; a bar of 39 characters passes and one of 40
    // fails.
    for (QString line : withFile.split(QLatin1Char('\r'))) {
        line.remove(QStringLiteral("\x1b[K"));
        if (line.startsWith(QLatin1Char('[')))
            QVERIFY2(line.trimmed().size() < 40, qPrintable(line));
    }
    QCOMPARE(dataRows(QString::fromUtf8(testSupport::readFile(csv))).size(), 3);

    // The rows on the same terminal: no bar between them.
    const QString rowsThere = onTerminal(QString());
    QCOMPARE(dataRows(rowsThere).size(), 3);
    QVERIFY2(!rowsThere.contains(QLatin1String("\r[")), qPrintable(rowsThere));
}

// Runs the private slots as tests, apart from init, cleanup and the _data ones. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_CuctlOutput)
#include "tst_cuctloutput.moc"
