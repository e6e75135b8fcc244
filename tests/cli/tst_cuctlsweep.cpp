#include "drivers/cuexchange.h"
#include "io/cuunit.h"
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/wire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlSweep;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;
// The scripted stand-in for a unit, on a host of the group no simulator gets.
QString scripted()
{
    return testSupport::loopbackText(loopbackGroup, 249);
}

// rowsOf compares the first line that is not a comment with this text exactly and then reads
// fields by position, so a change of cuctl's columns has to be followed here, in rowsOf and in
// SweepRow.
const char headerLine[] = "point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp";

// Filled by position in rowsOf from fields 1 to 4 of a row, so the order of the members has to
// stay the order of those columns.
struct SweepRow
{
    double setpoint = 0; // uA
    double current = 0;  // uA
    double voltage = 0;  // mV
    double counts = 0;
};

// The file without its # lines.
QStringList withoutComments(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1Char('#')))
            kept << line;
    }
    return kept;
}

// The CSV's rows after the header; a malformed row fails the test through ok.
QVector<SweepRow> rowsOf(const QStringList &file, bool *ok)
{
    const QStringList lines = withoutComments(file);
    QVector<SweepRow> rows;
    *ok = !lines.isEmpty() && lines.first() == QLatin1String(headerLine);
    // Ends at the first bad row and returns only those before it, so callers have to look at ok as
    // well. Row i must carry point number i - 1, since numbering starts at 0 below the header; a
    // lost or doubled row is noticed that way.
    for (int i = 1; *ok && i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        *ok = fields.size() == 7 && fields.first().toInt() == i - 1 &&
              QDateTime::fromString(fields.last(), Qt::ISODateWithMs).isValid();
        if (*ok)
            rows.append({fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
                         fields[4].toDouble()});
    }
    return rows;
}

double mean(const QVector<SweepRow> &rows, double fromUa, double toUa)
{
    double sum = 0;
    int n = 0;
    for (const SweepRow &row : rows) {
        if (row.setpoint >= fromUa && row.setpoint <= toUa) {
            sum += row.counts;
            ++n;
        }
    }
    return n ? sum / n : -1;
}

// How a cuctl of the lock's cases runs: as the test does, with a runtime folder of its
// own (as cron's has), or as another user (nobody).
enum class RunAs
{
    test,
    ownRuntimeDir,
    otherUser
};

} // namespace

Q_DECLARE_METATYPE(RunAs)

// cuctl's bias sweep against the simulated nanowire (critical current 20 uA): the
// CSV it writes, the current it leaves behind, and its stop on a latch or a signal.
class tst_CuctlSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void sweepAcrossTheCriticalCurrent();
    void sweepLeavesTheStartingCurrent_data();
    void sweepLeavesTheStartingCurrent();
    void signalRestoresTheStartingCurrent_data();
    void signalRestoresTheStartingCurrent();
    void secondSignalStopsTheRestore();
    void secondDriverIsRefused_data();
    void sweepRampsBetweenDistantPoints();
    void sweepSaysWhyItEnded_data();
    void sweepSaysWhyItEnded();
    void secondDriverIsRefused();
    void disturbedSweepNeverEndsComplete_data();
    void disturbedSweepNeverEndsComplete();
    void dwellRule_data();
    void dwellRule();
    void thresholdZeroIsRefused();
    void sweepThereAndBackAndFromAFile();
    void notANumberStopsTheSweep_data();
    void notANumberStopsTheSweep();

private:
    simThread &sim() { return m_unit.sim(); }
    cuctlRunner::Setup setupFor(RunAs who);

    CliFixture m_unit{loopbackGroup};
    QTemporaryDir m_dir;
    QTemporaryDir m_shared; // for a cuctl another user runs
};

void tst_CuctlSweep::init()
{
    QVERIFY(m_unit.startUnit());
}

// Auto-reset is off, so the first latch ends the sweep with exit code 6, and cuctl itself has to
// free the wire by setting zero current. With --ramp off each move is a single write, which the
// frame count near the end relies on.
void tst_CuctlSweep::sweepAcrossTheCriticalCurrent()
{
    m_unit.prepareSspd(0.0, false);
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "sweep", "--from", "10uA", "--to", "25uA", "--step", "0.5uA",
                          "--dwell", "60ms", "--ramp", "off"});
    QCOMPARE(r.exitCode, 6);
    bool ok = false;
    const QVector<SweepRow> rows = rowsOf(r.outLines(), &ok);
    QVERIFY2(ok, qPrintable(r.out));

    // Superconducting up to 20 uA (50 ohm in series), then the latch and its jump to
    // tens of millivolts, where the sweep stops.
    QVERIFY(rows.size() >= 2);
    // The latched point still gets its row, so the last one is judged apart. In steps of 0.5 uA
    // the first setpoint above 20 uA is 20.5; the range leaves room for one more step.
    const SweepRow last = rows.last();
    QVERIFY2(last.setpoint > 20.0 && last.setpoint <= 21.0, qPrintable(r.out));
    QVERIFY2(last.voltage > 20.0, qPrintable(r.out));
    // Leaves out the last row. 50 ohm at 20 uA give 1.0 mV, so a voltage under 1.1 mV means the
    // wire had not latched yet.
    for (int i = 0; i + 1 < rows.size(); ++i) {
        QCOMPARE(rows[i].setpoint, 10.0 + 0.5 * i);
        QCOMPARE(rows[i].current, rows[i].setpoint);
        QVERIFY2(rows[i].voltage > 0.0 && rows[i].voltage < 1.1, qPrintable(r.out));
    }
    // Detection efficiency rises towards the critical current: the counts with it.
    const double low = mean(rows, 10.0, 12.0);
    const double high = mean(rows, 17.0, 20.0);
    QVERIFY2(low >= 0 && low < 5 && high > 50, qPrintable(r.out));

    QVERIFY2(r.err.contains(QLatin1String("the wire latched at")) &&
                 r.err.contains(QLatin1String("the current is set to zero")),
             qPrintable(r.err));
    QCOMPARE(m_unit.sspdSetpoint(), 0.0);
    QCOMPARE(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->latched(); }), false);

    // Data and parameters first, the move to the first point with its latch check, a
    // write and a read per further point, zero at the end.
    const QStringList frames = frameLog(sim().frames()).split(QLatin1Char(' '));
    QCOMPARE(frames.mid(0, 5),
             (QStringList{"16", "29", "18[" + floatHex(10e-6f) + "]", "16", "16"}));
    // Two opening reads, write and latch check of the first point, its measurement, two frames per
    // further row, and the closing zero. For 22 rows, 10 to 20.5 uA, that is 2 + 2 + 1 + 42 + 1 =
    // 48; a repeated request would break the sum.
    QCOMPARE(frames.size(), 2 + 2 + 1 + 2 * (rows.size() - 1) + 1);
    QCOMPARE(frames.last(), "18[" + floatHex(0.0f) + "]");

    // The file says when, with what, and from which settings it was made.
    const QStringList comments = r.outLines().mid(0, 4);
    QVERIFY2(comments.at(0).startsWith(QLatin1String("# cuctl ")) &&
                 comments.at(0).contains(QLatin1String("sweep of SSPD module 3")),
             qPrintable(comments.at(0)));
    // The time follows a prefix of ten characters, which has to keep that length.
    QVERIFY(QDateTime::fromString(comments.at(1).mid(10), Qt::ISODateWithMs).isValid());
    QVERIFY2(comments.at(2).startsWith(QLatin1String("# before: current=0 ")) &&
                 comments.at(2).contains(QLatin1String(" time-const=0.02 ")) &&
                 comments.at(2).contains(QLatin1String(" short=0 ")),
             qPrintable(comments.at(2)));
}

void tst_CuctlSweep::sweepLeavesTheStartingCurrent_data()
{
    QTest::addColumn<bool>("autoReset");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("points");

    QTest::newRow("below the critical current, into a file")
        << false << QStringList{"--from", "0uA", "--to", "2uA", "--step", "1uA"} << true << 3;
    QTest::newRow("downwards") << false
                               << QStringList{"--from", "2uA", "--to", "0", "--step", "0.5uA"}
                               << false << 5;
    // The module's auto-reset recovers the latched wire, so the sweep goes on.
    QTest::newRow("across it with auto-reset")
        << true << QStringList{"--from", "19uA", "--to", "22uA", "--step", "1uA"} << false << 4;
}

void tst_CuctlSweep::sweepLeavesTheStartingCurrent()
{
    QFETCH(bool, autoReset);
    QFETCH(QStringList, range);
    QFETCH(bool, toFile);
    QFETCH(int, points);
    // 3 uA is a point of none of the ranges, so finding it afterwards shows a restore and not the
    // last point of the sweep.
    m_unit.prepareSspd(3e-6, autoReset);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("sweep.csv"));
    QStringList arguments = QStringList{"sspd", "3", "sweep", "--dwell", "40ms"} + range;
    if (toFile)
        arguments << "--output" << csv;

    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QStringList lines = r.outLines();
    if (toFile) {
        QCOMPARE(r.out, QString());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool ok = false;
    QCOMPARE(rowsOf(lines, &ok).size(), points);
    QVERIFY(ok);
    // The setpoint is a float widened to double. double(3e-6f) is further from 3e-6 than QCOMPARE
    // tolerates, so the expected value has to pass through float too.
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
    // Ramped back: the last write is the starting current, read once more after it.
    QCOMPARE(frameLog(sim().frames()).section(QLatin1Char(' '), -2),
             "18[" + floatHex(3e-6f) + "] 16");
    // Shows that the wire did latch on the way to 22 uA; four rows alone could also come from one
    // that never did.
    if (autoReset)
        QVERIFY(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->alarmCount(); }) >= 1);
}

// The exit code is 128 plus the signal number: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
void tst_CuctlSweep::signalRestoresTheStartingCurrent_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

void tst_CuctlSweep::signalRestoresTheStartingCurrent()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    m_unit.prepareSspd(4e-6, false);
    // The default ramp: 40 steps of 0.1 uA down to the first point, whose dwell would
    // last half a minute, so only the signal ends it in time.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"sspd", "3", "sweep", "--from", "0uA", "--to", "10uA", "--step", "1uA", "--dwell", "30s"});
    // Data, parameters, then a write and a read per step.
    QVERIFY(sim().waitForFrames(2 + 2 * 40, 20000));
    // Frame 82 is the read after the fortieth write, so the ramp has arrived at 0 and the signal
    // falls into the long dwell.
    QCOMPARE(m_unit.sspdSetpoint(), 0.0);
    ::kill(pid_t(process->processId()), signal);

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    // The dwell of the first point was cut short, so the header is there but no row.
    QCOMPARE(withoutComments(r.outLines()), QStringList{headerLine});
    QVERIFY2(r.err.contains(QLatin1String("interrupted; the current is back at its starting "
                                          "value 4uA")) &&
                 !r.err.contains(QLatin1String("stays at")),
             qPrintable(r.err));
    QCOMPARE(m_unit.sspdSetpoint(), double(4e-6f));
    // Ramped all the way back on the wire, step by step, ending at the starting current.
    const QVector<float> writes = currentWrites(sim().frames());
    // 40 writes down and 40 back. writes[39] is the 0 at the bottom and writes[40] the first step
    // up, so comparing from 41 on stays within the restore. The limit of 0.11 uA leaves room for
    // float rounding of the 0.1 uA steps.
    QCOMPARE(writes.size(), 80);
    QCOMPARE(writes.last(), 4e-6f);
    for (int i = 41; i < writes.size(); ++i)
        QVERIFY2(writes[i] > writes[i - 1] && writes[i] - writes[i - 1] < 0.11e-6f,
                 qPrintable(QString::number(i)));
}

// The first signal starts the ramp back to 1 uA; the second has to end that ramp and leave the
// current where it is, with a message that says so. Frame 22 is the end of the ramp down, frame 27
// the second step of the way up.
void tst_CuctlSweep::secondSignalStopsTheRestore()
{
    m_unit.prepareSspd(1e-6, false);
    // 1 uA/s: ten steps of 0.1 uA each way, a second apiece.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"sspd", "3", "sweep", "--from", "0uA", "--to", "1uA", "--step", "1uA",
                            "--dwell", "30s", "--ramp", "1uA/s"});
    QVERIFY(sim().waitForFrames(2 + 2 * 10, 20000));
    ::kill(pid_t(process->processId()), SIGINT);
    // The restore's read and its first two steps, then Ctrl-C once more.
    QVERIFY(sim().waitForFrames(2 + 2 * 10 + 1 + 2 * 2, 20000));
    ::kill(pid_t(process->processId()), SIGINT);

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 130);
    QVERIFY2(r.err.contains(QLatin1String("interrupted again during the restore of the starting "
                                          "current: the current stays at")) &&
                 r.err.contains(QLatin1String("the starting current 1uA could not be restored")),
             qPrintable(r.err));
    // A complete way down and back takes 10 + 10 writes. Fewer than 20, with the last one between
    // 0 and 1 uA, means the restore was cut short.
    const QVector<float> writes = currentWrites(sim().frames());
    QVERIFY2(writes.size() < 20 && writes.last() > 0.0f && writes.last() < 1e-6f,
             qPrintable(QString::number(writes.size())));
    QCOMPARE(m_unit.sspdSetpoint(), double(writes.last()));
}

void tst_CuctlSweep::secondDriverIsRefused_data()
{
    QTest::addColumn<RunAs>("first");
    QTest::addColumn<RunAs>("second");
    QTest::newRow("same user, same runtime folder") << RunAs::test << RunAs::test;
    QTest::newRow("cron's runtime folder beside the desktop's")
        << RunAs::test << RunAs::ownRuntimeDir;
    QTest::newRow("another user beside this one") << RunAs::test << RunAs::otherUser;
    QTest::newRow("this user beside another") << RunAs::otherUser << RunAs::test;
}

cuctlRunner::Setup tst_CuctlSweep::setupFor(RunAs who)
{
    cuctlRunner::Setup how;
    switch (who) {
    case RunAs::test:
        break;
    case RunAs::ownRuntimeDir:
        how.environment << QStringLiteral("XDG_RUNTIME_DIR=") + m_dir.path();
        break;
    case RunAs::otherUser: {
        // A copy any user may run: the build tree's folders need not be open to them.
        const QString copy = m_shared.filePath(QStringLiteral("cuctl"));
        if (!QFile::exists(copy)) {
            QFile::copy(cuctlRunner::program(), copy);
            const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther;
            QFile::setPermissions(m_shared.path(), open);
            QFile::setPermissions(copy, open);
        }
        how.command =
            QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
        how.environment << QStringLiteral("HOME=/");
        break;
    }
    }
    return how;
}

// Whoever and wherever the second cuctl is, a module driven by the first is refused
// before a frame is sent; reads go on; a holder that ends, however, frees it at once.
void tst_CuctlSweep::secondDriverIsRefused()
{
    QFETCH(RunAs, first);
    QFETCH(RunAs, second);
    if ((first == RunAs::otherUser || second == RunAs::otherUser) && ::geteuid() != 0)
        QSKIP("running cuctl as another user needs root");
    const auto userOf = [](RunAs who) {
        const passwd *entry = ::getpwuid(who == RunAs::otherUser ? 65534 : ::getuid());
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    };
    // The other user cannot read this one's settings store: the unit is named.
    const QStringList host = {"--host", m_unit.address().toString()};
    m_unit.prepareSspd(0.0, false);
    const QStringList sweep =
        host + QStringList{"sspd",   "3",   "sweep",   "--from", "0uA",    "--to", "1uA",
                           "--step", "1uA", "--dwell", "30s",    "--ramp", "off"};
    std::unique_ptr<QProcess> holder = cuctlRunner::start(sweep, setupFor(first));
    QVERIFY(sim().waitForFrames(4, 30000));
    const QString held =
        QStringLiteral("cuctl (pid %1, user %2)").arg(holder->processId()).arg(userOf(first));

    // Every user sees who holds what.
    for (RunAs who : {first, second}) {
        const cuctlRunner::Result r = cuctlRunner::run(host + QStringList{"locks"}, setupFor(who));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(m_unit.address().toString()) && r.out.contains(held),
                 qPrintable(r.out + r.err));
    }
    const int framesBefore = sim().frames().size();
    for (const QStringList &arguments :
         {QStringList{"sspd", "3", "set", "current", "1uA"},
          QStringList{"sspd", "3", "set", "cmp-level", "0.3"},
          QStringList{"sspd", "3", "switch", "short", "on"}, QStringList(sweep.mid(2))}) {
        const cuctlRunner::Result r = cuctlRunner::run(host + arguments, setupFor(second));
        QCOMPARE(r.exitCode, 7);
        QVERIFY2(r.err.contains(QLatin1String("module 3 at ")) &&
                     r.err.contains(QStringLiteral("is driven by %1 already").arg(held)) &&
                     r.err.contains(QLatin1String("nothing was sent")),
                 qPrintable(r.err));
    }
    QCOMPARE(sim().frames().size(), framesBefore);
    QCOMPARE(cuctlRunner::run(host + QStringList{"sspd", "3", "get", "current"}, setupFor(second))
                 .exitCode,
             0);
    QCOMPARE(
        cuctlRunner::run(host + QStringList{"sspd", "3", "watch", "--count", "1"}, setupFor(second))
            .exitCode,
        0);
    QCOMPARE(cuctlRunner::run(host + QStringList{"--json", "sspd", "3", "set", "current", "1uA"},
                              setupFor(second))
                 .exitCode,
             7);

    ::kill(pid_t(holder->processId()), SIGINT);
    QCOMPARE(cuctlRunner::finish(holder.get(), 20000).exitCode, 130);
    QCOMPARE(
        cuctlRunner::run(host + QStringList{"sspd", "3", "set", "current", "1uA", "--ramp", "off"},
                         setupFor(second))
            .exitCode,
        0);

    // A holder killed outright leaves nothing behind: the lock is free at once.
    std::unique_ptr<QProcess> killed = cuctlRunner::start(sweep, setupFor(first));
    QTRY_VERIFY_WITH_TIMEOUT(m_unit.sspdSetpoint() == 0.0, 10000);
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(killed->waitForFinished(10000));
    const cuctlRunner::Result locks = cuctlRunner::run(host + QStringList{"locks"});
    QVERIFY2(locks.exitCode == 0 && !locks.out.contains(m_unit.address().toString()),
             qPrintable(locks.out));
    QCOMPARE(
        cuctlRunner::run(host + QStringList{"sspd", "3", "set", "current", "2uA", "--ramp", "off"},
                         setupFor(second))
            .exitCode,
        0);
}

void tst_CuctlSweep::disturbedSweepNeverEndsComplete_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("end"); // the start of the file's # end: line
    QTest::newRow("another client switches Shorted on")
        << "short"
        << "# end: disturbed: the short switch turned on by another client after ";
    QTest::newRow("another client writes the current")
        << "current"
        << "# end: disturbed: the current at 2.5uA, not the run's ";
}

// A client that takes no lock (a panel on another machine) changes the module during
// a dwell: the sweep ends at its next reading as disturbed, writes nothing over the
// change, and neither its file nor its exit status says complete.
void tst_CuctlSweep::disturbedSweepNeverEndsComplete()
{
    QFETCH(QString, change);
    QFETCH(QString, end);
    m_unit.prepareSspd(0.0, false);
    const QString file = m_dir.filePath(QStringLiteral("disturbed.csv"));
    std::unique_ptr<QProcess> sweep =
        cuctlRunner::start({"sspd", "3", "sweep", "--from", "1uA", "--to", "3uA", "--step", "0.5uA",
                            "--dwell", "2s", "--ramp", "off", "--output", file});
    // Its third point written, it dwells.
    QTRY_VERIFY_WITH_TIMEOUT(currentWrites(sim().frames()).size() >= 3, 60000);
    const std::unique_ptr<CliFixture::OtherClient> other = m_unit.otherClient();
    if (change == QLatin1String("short")) {
        other->driver.setShortEnable(true);
        QTRY_VERIFY(sim().sspd(3, [](simSspdModule *m) {
            return bool(m->status() & simSspdModule::shortEnableMask);
        }));
    } else {
        QVERIFY(cuExchange::write(other->driver.current(), 2.5e-6f, cuUnit::attempts).ok(false));
    }
    const int writesAtChange = currentWrites(sim().frames()).size();
    const cuctlRunner::Result r = cuctlRunner::finish(sweep.get(), 60000);
    QCOMPARE(r.exitCode, 8);
    QVERIFY2(r.err.contains(QLatin1String("another client changed module 3 meanwhile")),
             qPrintable(r.err));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).trimmed().split(QLatin1Char('\n'));
    QVERIFY2(lines.last().startsWith(end) &&
                 lines.last().contains(QLatin1String("; the current left at")),
             qPrintable(lines.last()));
    QCOMPARE(currentWrites(sim().frames()).size(), writesAtChange);
    if (change == QLatin1String("current"))
        QCOMPARE(m_unit.sspdSetpoint(), double(2.5e-6f));
}

void tst_CuctlSweep::sweepRampsBetweenDistantPoints()
{
    m_unit.prepareSspd(0.0, false);
    QTemporaryDir dir;
    const QString points = dir.filePath(QStringLiteral("points.txt"));
    QVERIFY(testSupport::writeFile(points, "0\n3uA\n3.1uA\n0.5uA\n"));
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "sweep", "--points", points, "--dwell", "10ms"});
    QCOMPARE(r.exitCode, 0);
    bool ok = false;
    const QVector<SweepRow> rows = rowsOf(r.outLines(), &ok);
    QVERIFY(ok);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[1].current, 3.0);
    QCOMPARE(rows[3].current, 0.5);
    // Every move on the wire, between the points too, in steps of at most 0.1 uA.
    const QVector<float> writes = currentWrites(sim().frames());
    // 0 to 3 uA takes 30 steps and 3.1 down to 0.5 uA another 26. The single step to 3.1 uA and
    // the five back to 0 come on top, so more than 55 writes is a lower bound that jumps between
    // points would miss.
    QVERIFY2(writes.size() > 30 + 25, qPrintable(QString::number(writes.size())));
    for (int i = 1; i < writes.size(); ++i)
        QVERIFY2(std::fabs(writes[i] - writes[i - 1]) <= 0.1e-6f * 1.0001f,
                 qPrintable(QStringLiteral("%1 to %2").arg(writes[i - 1]).arg(writes[i])));
    QCOMPARE(writes.last(), 0.0f);
}

// A sweep that has measured points replaces the old file even if it fails later, and its last line
// tells how it ended. One stopped before its first point leaves the old file as it was.
void tst_CuctlSweep::sweepSaysWhyItEnded_data()
{
    QTest::addColumn<QString>("fault"); // switched on after three points; empty: none
    QTest::addColumn<int>("signal");    // sent during the move to the first point; 0: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("end");     // in the file's # end: line; empty: the old file kept
    QTest::addColumn<QString>("message"); // on stderr, once

    QTest::newRow("complete") << QString() << 0 << 0
                              << "complete, 11 points; the current back at 3uA"
                              << "";
    // The fault stays on during the restore, so the way back to 3 uA fails as well and stderr has
    // to say so.
    QTest::newRow("a garbled answer mid-sweep")
        << "3:wrong-length" << 0 << 5 << "points: module 3 answered the data request with 15 bytes"
        << "the starting current 3uA could not be restored";
    QTest::newRow("Ctrl-C before the first point")
        << QString() << int(SIGINT) << 130 << QString()
        << "interrupted during the move to the first point";
}

void tst_CuctlSweep::sweepSaysWhyItEnded()
{
    QFETCH(QString, fault);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QFETCH(QString, end);
    QFETCH(QString, message);
    m_unit.prepareSspd(3e-6, false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sweep.csv"));
    QVERIFY(testSupport::writeFile(file, "yesterday's result\n"));
    // From 3 uA down to the first point at 1 uA/s: three seconds of ramp.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"--timeout", "50ms", "sspd", "3", "sweep", "--from", "0", "--to", "1uA", "--step", "0.1uA",
         "--dwell", "20ms", "--ramp", "1uA/s", "--output", file});
    if (signal) {
        // Eight frames: the opening reads and three of the ramp's 30 steps, well before the first
        // point.
        QVERIFY(sim().waitForFrames(2 + 2 * 3, 30000));
        ::kill(pid_t(process->processId()), signal);
    }
    if (!fault.isEmpty()) {
        // 2 reads, 30 ramp steps of two frames, the first point's reading and two frames for each
        // of two further points: 67 in all.
        QVERIFY(sim().waitForFrames(2 + 2 * 30 + 1 + 2 * 2, 20000)); // three points measured
        QVERIFY(sim().setFault(fault));
    }
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 60000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    const QStringList lines =
        QString::fromUtf8(testSupport::readFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (end.isEmpty())
        QCOMPARE(lines, QStringList{"yesterday's result"});
    else
        QVERIFY2(lines.last().startsWith(QLatin1String("# end: ")) && lines.last().contains(end),
                 qPrintable(lines.last()));
    // Hidden files are listed too, so a partial file left beside the result would fail here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"sweep.csv"});
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Each failure said once, however often the restore meets it again.
    const QStringList errors = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A set drops duplicates: three lines with two alike would compare 3 with 2.
    QCOMPARE(errors.size(), QSet<QString>(errors.begin(), errors.end()).size());
}

// A dwell has to last at least twice the time constant: 0.05 s asks for 100 ms, so 99 ms warns.
// auto takes exactly twice, 0.03 s giving 0.06 s. In the last row 20 ms is half of the 40 ms that
// 0.02 s asks for.
void tst_CuctlSweep::dwellRule_data()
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

void tst_CuctlSweep::dwellRule()
{
    QFETCH(float, timeConst);
    QFETCH(QString, dwell);
    QFETCH(bool, warns);
    QFETCH(QString, dwellLine);
    m_unit.prepareSspd(1e-6, false, timeConst);
    // From 1 to 1 uA is a single point, and the module is already there, so the run takes one
    // dwell and no ramp.
    QStringList arguments = {"sspd", "3", "sweep", "--from", "1uA", "--to", "1uA", "--step", "1uA"};
    if (!dwell.isEmpty())
        arguments << "--dwell" << dwell;
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err.contains(QLatin1String("is shorter than twice the counter's time constant")),
             warns);
    // The commas on both sides make the dwell match as a whole item of the list.
    QVERIFY2(r.out.contains(QStringLiteral(", %1, ").arg(dwellLine)), qPrintable(r.out));
}

void tst_CuctlSweep::thresholdZeroIsRefused()
{
    m_unit.prepareSspd(1e-6, false);
    // Reads the whole parameter set, changes one value and writes it back, so the others stay. The
    // threshold comes with the parameters, which is why the refusal follows the second read and
    // not the first.
    sim().sspd(sspdAddress, [](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.autoResetThreshold = 0.0f;
        m->setParams(params);
    });
    const QString csv = m_dir.filePath(QStringLiteral("never.csv"));
    const cuctlRunner::Result r = cuctlRunner::run(
        {"sspd", "3", "sweep", "--from", "0", "--to", "5uA", "--step", "1uA", "--output", csv});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("auto-reset threshold is 0V: a latch cannot be told")),
             qPrintable(r.err));
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 29")); // no current written
    QVERIFY(!QFile::exists(csv));
}

void tst_CuctlSweep::sweepThereAndBackAndFromAFile()
{
    m_unit.prepareSspd(0.0, false);
    cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "sweep", "--from", "0", "--to", "1uA", "--step", "0.5uA",
                          "--dwell", "10ms", "--there-and-back"});
    QCOMPARE(r.exitCode, 0);
    QStringList setpoints;
    for (const QString &row : dataRows(r.out))
        setpoints << row.section(QLatin1Char(','), 1, 1);
    // The turning point of 1 uA is measured once, so three points there and back make five rows,
    // not six.
    QCOMPARE(setpoints, (QStringList{"0.0000", "0.5000", "1.0000", "0.5000", "0.0000"}));

    const QString points = m_dir.filePath(QStringLiteral("points.txt"));
    // Covers a comment, indentation and an empty line, an order that is not sorted, and a number
    // without a unit, taken as amperes: 2e-6 comes out as 2.0000 uA.
    QVERIFY(testSupport::writeFile(points, "# a few points\n1uA\n  0.5uA\n\n2e-6\n"));
    r = cuctlRunner::run({"sspd", "3", "sweep", "--points", points, "--dwell", "10ms"});
    QCOMPARE(r.exitCode, 0);
    setpoints.clear();
    for (const QString &row : dataRows(r.out))
        setpoints << row.section(QLatin1Char(','), 1, 1);
    QCOMPARE(setpoints, (QStringList{"1.0000", "0.5000", "2.0000"}));

    // A file that is not a list of currents is refused before the unit is asked.
    QVERIFY(testSupport::writeFile(points, "1uA\n5mV\n"));
    // Counting connections instead of frames also catches a cuctl that connects and then sends
    // nothing.
    const int connections = sim().connectionCount();
    r = cuctlRunner::run({"sspd", "3", "sweep", "--points", points});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("line 2: \"5mV\": a current takes")), qPrintable(r.err));
    QCOMPARE(sim().connectionCount(), connections);
}

// In the first row the sweep gets as far as the read after its first current write. In the second
// the parameters already hold the NaN, so it stops before any write.
void tst_CuctlSweep::notANumberStopsTheSweep_data()
{
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<QString>("frames"); // codes the scripted module received
    // The voltage turns NaN once the sweep has set its first point.
    QTest::newRow("voltage") << float(qQNaN()) << 0.02f << "16 29 18 16";
    QTest::newRow("threshold") << 0.001f << float(qQNaN()) << "16 29";
}

void tst_CuctlSweep::notANumberStopsTheSweep()
{
    QFETCH(float, voltage);
    QFETCH(float, threshold);
    QFETCH(QString, frames);
    // A module that reports what the simulator never does.
    ScriptedPeer peer{QHostAddress(scripted())};
    // Captured by value as a shared pointer, so copies of the responder use the same flag and keep
    // it alive.
    auto written = std::make_shared<std::atomic<bool>>(false); // set on the peer's thread
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        if (command == 18)
            *written = true;
        if (command == 16) {
            // True from the start in the threshold row, and after the first current write in the
            // voltage row. The threshold row's voltage is 0.001 as well, so its data stays
            // ordinary and only the parameters carry a NaN.
            const bool nan = std::isnan(threshold) || *written;
            // A data reply has 16 bytes: current, voltage and counts as 32-bit floats, then the
            // switches' byte and three zero bytes.
            QByteArray data =
                wire::f32(1e-6f) + wire::f32(nan ? voltage : 0.001f) + wire::f32(5.0f);
            data.append(char(0x3c)); // short off, auto-reset off
            data.append(QByteArray(3, '\0'));
            return {{ScriptedPeer::frame(3, 16, data), 0}};
        }
        if (command == 29) {
            // The third float is the threshold that the latch check compares with.
            const QByteArray data = wire::f32(0.2f) + wire::f32(0.01f) + wire::f32(threshold) +
                                    wire::f32(0.5f) + QByteArray(4, '\0');
            return {{ScriptedPeer::frame(3, 29, data), 0}};
        }
        // Other commands, the current write among them, are answered by an empty frame with the
        // same code.
        return {{ScriptedPeer::frame(3, command, QByteArray()), 0}};
    });
    QVERIFY(peer.start());
    const cuctlRunner::Result r = cuctlRunner::run(
        {"--host", scripted(), "--timeout", "100ms", "sspd", "3", "sweep", "--from", "1uA", "--to",
         "2uA", "--step", "1uA", "--ramp", "off", "--dwell", "10ms"});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("no latch check can trust that")), qPrintable(r.err));
    QCOMPARE(dataRows(r.out), QStringList()); // no row of it
    QStringList codes;
    // Requests that begin with SYST are left out; in the others byte 1 is the command code.
    for (const QByteArray &request : peer.requests()) {
        if (request.size() >= 3 && !request.startsWith("SYST"))
            codes << QString::number(quint8(request.at(1)));
    }
    // Only the beginning is compared: what cuctl sends after the stop is not laid down here.
    QVERIFY2(codes.join(' ').startsWith(frames), qPrintable(codes.join(' ')));
}

QTEST_MAIN(tst_CuctlSweep)
#include "tst_cuctlsweep.moc"
