// cuctl writing onto a disk that fills up under it: a small tmpfs, mounted in a
// mount namespace of cuctl's own (unshare -m), so nothing of it is seen outside.
// Every row in the file is whole, and the message gives the system's reason.
#include "readings/cureadingcsv.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlFullDisk;
constexpr int longWaitMs = 120000;

// Runs cuctl ARGUMENTS with OUT standing for a file on a tmpfs of 64 KiB of which
// room pages (4 KiB each) are free; the file holds old first, if given. Afterwards
// the file is copied to copy (the tmpfs ends with the namespace).
struct FullDiskRun
{
    int exitCode = -1;
    QString err;
};

FullDiskRun runOnFullDisk(const QStringList &arguments, const QByteArray &old, int room,
                          const QString &copy, bool toStdout = false)
{
    QTemporaryDir mountPoint;
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k zentrivo-full \"$1\" || exit 77\n"
        "dir=$1 old=$2 room=$3 copy=$4; shift 4\n"
        "[ -z \"$old\" ] || printf '%s\\n' \"$old\" > \"$dir/out.csv\"\n"
        "used=$(du -s -B4096 \"$dir\" | cut -f1)\n"
        "dd if=/dev/zero of=\"$dir/filler\" bs=4096 count=$((16 - used - room)) 2>/dev/null\n"
        "if [ -n \"$STDOUT_TO_FILE\" ]; then \"$@\" > \"$dir/out.csv\"; else \"$@\"; fi\n"
        "status=$?\n"
        "[ ! -e \"$dir/out.csv\" ] || cp \"$dir/out.csv\" \"$copy\"\n"
        "exit $status\n");
    QStringList command = arguments;
    command.replaceInStrings(QStringLiteral("OUT"),
                             QDir(mountPoint.path()).filePath(QStringLiteral("out.csv")));
    QProcess process;
    if (toStdout) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STDOUT_TO_FILE"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("unshare"),
                  QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"),
                              QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                              script, QStringLiteral("sh"), mountPoint.path(),
                              QString::fromUtf8(old.trimmed()), QString::number(room), copy,
                              cuctlRunner::program()} +
                      command);
    FullDiskRun run;
    if (!process.waitForFinished(longWaitMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class tst_CuctlFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void watchLeavesWholeRows_data();
    void watchLeavesWholeRows();
    void sweepKeepsTheOldFile();

private:
    CliFixture m_unit{loopbackGroup};
};

void tst_CuctlFullDisk::init()
{
    if (::geteuid() != 0)
        QSKIP("a tmpfs in a mount namespace of its own needs root");
    QVERIFY(m_unit.startUnit());
    m_unit.prepareSspd(3e-6, false);
}

void tst_CuctlFullDisk::watchLeavesWholeRows_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("toStdout"); // OUT is stdout's file, "-" the log

    QTest::newRow("sspd watch --csv")
        << QStringList{"sspd",       "3",    "watch", "--count", "1000",
                       "--interval", "10ms", "--csv", "OUT"}
        << cuReadingCsv::sspdHeader() << false;
    QTest::newRow("sspd watch --csv - > OUT")
        << QStringList{"sspd", "3", "watch", "--count", "1000", "--interval", "10ms", "--csv", "-"}
        << cuReadingCsv::sspdHeader() << true;
    QTest::newRow("temp watch --csv")
        << QStringList{"temp",       "12",   "watch", "--count", "1000",
                       "--interval", "10ms", "--csv", "OUT"}
        << cuReadingCsv::temperatureHeader() << false;
}

// The disk fills in the middle of a row: the file ends with the last whole one, and
// cuctl says why, with exit status 1.
void tst_CuctlFullDisk::watchLeavesWholeRows()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, header);
    QFETCH(bool, toStdout);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.csv"));
    const FullDiskRun r = runOnFullDisk(arguments, QByteArray(), 1, copy, toStdout);
    if (r.exitCode == 77)
        QFAIL(qPrintable("root could not mount a tmpfs in a mount namespace: " + r.err));
    QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + ": " + r.err));
    QVERIFY2(r.err.contains(toStdout
                                ? QStringLiteral("cannot write stdout: No space left on device")
                                : QStringLiteral("out.csv: No space left on device")),
             qPrintable(r.err));
    const QByteArray file = testSupport::readFile(copy);
    QVERIFY2(file.size() > 1000, file.constData()); // the page filled before it failed
    QVERIFY2(file.endsWith('\n'), file.right(200).constData());
    const QStringList lines = QString::fromUtf8(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), header);
    for (const QString &line : lines)
        QVERIFY2(line.count(QLatin1Char(',')) == header.count(QLatin1Char(',')), qPrintable(line));
}

// A sweep's rows go to a temporary file: the disk filling up in the middle of one
// leaves the old result in place, and the message gives the reason.
void tst_CuctlFullDisk::sweepKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.csv"));
    const FullDiskRun r =
        runOnFullDisk({"sspd", "3", "sweep", "--from", "0", "--to", "10uA", "--step", "0.1uA",
                       "--dwell", "1ms", "--ramp", "off", "--output", "OUT"},
                      "the old sweep", 1, copy);
    QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + ": " + r.err));
    QVERIFY2(r.err.contains(QStringLiteral("out.csv: No space left on device")), qPrintable(r.err));
    QCOMPARE(testSupport::readFile(copy), QByteArray("the old sweep\n"));
    // The current went back to where it was.
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
}

QTEST_GUILESS_MAIN(tst_CuctlFullDisk)
#include "tst_cuctlfulldisk.moc"
