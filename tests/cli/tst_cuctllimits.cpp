/*
 * Runs cuctl against a simulated unit and checks that a value outside the module's range or the
 * lab's limits is refused with nothing sent. A refusal is checked from three sides: the exit code
 * and the text on stderr, the unit's connection count and logged frames, and the module's current,
 * which must not have moved. Qt Test runs init and cleanup around each data row, so a row starts
 * with module 3 at 5 uA and with whatever limits files the test itself writes. The limits command
 * is checked the same way, as text and then as JSON.
 */
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlLimits;

// The two names a lab's limits file may have, at the paths the README gives.
QString limitsConf()
{
    return testSupport::labFile(QStringLiteral("zentrivo-limits.conf"));
}

QString limitsIni()
{
    return testSupport::labFile(QStringLiteral("zentrivo-limits.ini"));
}

// The frames that write a setting: the current, the float parameters one by one, the
// alarm count, the whole parameter record.
int settingWrites(const QVector<simFrameRecord> &frames)
{
    // Reads are left out of the set: a log of commands 29, 16 and 18 counts as 1, for the 18
    // alone.
    int writes = 0;
    for (const simFrameRecord &frame : frames)
        writes += QVector<int>{18, 30, 32, 34, 36, 38, 40}.contains(frame.command) ? 1 : 0;
    return writes;
}

} // namespace

// What cuctl may write to an SSPD module: the module's own ranges and the lab's limits,
// read from the limits file at the path the README names (and its older name), and
// refused before anything reaches the unit; what "sspd ADDR limits" says of them.
class tst_CuctlLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void limitsFileAtTheDocumentedPath_data();
    void limitsFileAtTheDocumentedPath();
    void valuesOutsideTheModulesRange_data();
    void valuesOutsideTheModulesRange();
    void limitsCommandSaysWhatHolds_data();
    void limitsCommandSaysWhatHolds();

private:
    simThread &sim() { return m_unit.sim(); }
    // One fixture serves all rows; init starts its unit and cleanup stops it, so no simulator
    // state should be expected to last from one row to the next.
    CliFixture m_unit{loopbackGroup};
};

void tst_CuctlLimits::init()
{
    QVERIFY(m_unit.startUnit());
    // 5 uA with auto-reset off. The refused rows compare against this current, so changing it here
    // means changing the expected values below.
    m_unit.prepareSspd(5e-6, false);
    // Cleared last, so that settingWrites sees only frames logged after the preparation.
    sim().clearLog();
}

void tst_CuctlLimits::cleanup()
{
    m_unit.stopUnit();
    // Qt Test calls cleanup after a failed row too, so a file left by one row cannot set limits
    // for the next.
    QFile::remove(limitsConf());
    QFile::remove(limitsIni());
    // For the row that puts a folder at this path: QFile::remove does not delete a folder. In
    // other rows there is nothing left here to remove.
    QDir(limitsConf()).removeRecursively();
}

// The file as the README gives it, under either name; one that cannot be read or means
// nothing refuses every write (exit 1), never taken for no limits.
void tst_CuctlLimits::limitsFileAtTheDocumentedPath_data()
{
    QTest::addColumn<QByteArray>("conf"); // empty: none; "dir": a folder in its place
    QTest::addColumn<QByteArray>("ini");  // empty: none
    QTest::addColumn<QStringList>("arguments");
    // 0 when the write goes through, 2 when a limit refuses the value, 1 when the limits file
    // itself is in doubt.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said"); // on stderr
    QTest::addColumn<double>("left");      // A, the module's current after

    // Limits are plain numbers in A, so 15e-6 is 15 uA.
    const QByteArray fifteen = "[module3]\ncurrent.maximum=15e-6\n";
    const QStringList set16 = {"sspd", "3", "set", "current", "16uA", "--ramp", "off"};
    const QStringList set20 = {"sspd", "3", "set", "current", "20uA", "--ramp", "off"};
    QTest::newRow("16 uA over the 15 uA maximum")
        << fifteen << QByteArray() << set16 << 2
        << QStringList{"current 16uA is above the limit 15 uA set for module 3",
                       "zentrivo-limits.conf", "nothing was sent"}
        << double(5e-6f);
    // The target is checked before the first step. A ramp from 5 uA that was checked step by step
    // would climb to 15 uA before it stopped, and the current would no longer be 5 uA.
    QTest::newRow("ramped, over the maximum")
        << fifteen << QByteArray() << QStringList{"sspd", "3", "set", "current", "16uA"} << 2
        << QStringList{"above the limit 15 uA set for module 3"} << double(5e-6f);
    QTest::newRow("a group with a leading zero")
        << QByteArray("[module03]\ncurrent.maximum=15e-6\n") << QByteArray() << set16 << 2
        << QStringList{"above the limit 15 uA set for module 3"} << double(5e-6f);
    QTest::newRow("14 uA under it")
        << fifteen << QByteArray()
        << QStringList{"sspd", "3", "set", "current", "14uA", "--ramp", "off"} << 0 << QStringList()
        << double(14e-6f);
    // The points are 10, 15 and 20 uA. The second equals the maximum and is allowed, the third is
    // over it, and the whole sweep is refused before point 1 is set.
    QTest::newRow("a sweep with a point over it")
        << fifteen << QByteArray()
        << QStringList{"sspd", "3", "sweep", "--from", "10uA", "--to", "20uA", "--step", "5uA"} << 2
        << QStringList{"point 3 at 20uA is above the limit 15 uA set for module 3"}
        << double(5e-6f);
    QTest::newRow("the older name alone is read, and named")
        << QByteArray() << fifteen << set16 << 2
        << QStringList{"above the limit 15 uA set for module 3",
                       "rename it " + QDir::toNativeSeparators(limitsConf())}
        << double(5e-6f);
    // 20 uA lies between the two maxima, 15 and 30 uA, so the refusal shows which file was used.
    QTest::newRow("both names: the documented one wins")
        << QByteArray("[module3]\ncurrent.maximum=15e-6\n")
        << QByteArray("[module3]\ncurrent.maximum=30e-6\n") << set20 << 2
        << QStringList{"above the limit 15 uA", "remove " + QDir::toNativeSeparators(limitsIni())}
        << double(5e-6f);
    // The group's closing bracket is missing. 16 uA would also be over the limit, so exit 1
    // instead of 2 shows that the file is judged before the value.
    QTest::newRow("not the settings format")
        << QByteArray("[module3\ncurrent.maximum=15e-6\n") << QByteArray() << set16 << 1
        << QStringList{"not in the settings format", "nothing was sent"} << double(5e-6f);
    // 1 uA is below any maximum this text could mean, so only the doubt about the file can refuse
    // it. The next three rows use 1 uA for the same reason.
    QTest::newRow("a value with a unit is no number")
        << QByteArray("[module3]\ncurrent.maximum=15uA\n") << QByteArray()
        << QStringList{"sspd", "3", "set", "current", "1uA", "--ramp", "off"} << 1
        << QStringList{"current.maximum=15uA is not a number in A"} << double(5e-6f);
    // A misspelt key must not be skipped: the lab would believe in a limit that does not hold.
    QTest::newRow("a key that is no limit")
        << QByteArray("[module3]\ncurrent.max=15e-6\n") << QByteArray()
        << QStringList{"sspd", "3", "set", "current", "1uA", "--ramp", "off"} << 1
        << QStringList{"current.max is no limit"} << double(5e-6f);
    QTest::newRow("a limit outside a module's group")
        << QByteArray("current.maximum=15e-6\n") << QByteArray()
        << QStringList{"sspd", "3", "set", "current", "1uA", "--ramp", "off"} << 1
        << QStringList{"outside a [moduleN] group"} << double(5e-6f);
    QTest::newRow("a file that cannot be read")
        << QByteArray("dir") << QByteArray()
        << QStringList{"sspd", "3", "set", "current", "1uA", "--ramp", "off"} << 1
        << QStringList{"cannot read"} << double(5e-6f);
    // Only the group of the module being written has to make sense; 14 uA passes under module 3's
    // own 15 uA.
    QTest::newRow("another module's group in doubt leaves module 3 alone")
        << QByteArray("[module3]\ncurrent.maximum=15e-6\n[module4]\ncurrent.maximum=lots\n")
        << QByteArray() << QStringList{"sspd", "3", "set", "current", "14uA", "--ramp", "off"} << 0
        << QStringList() << double(14e-6f);
}

void tst_CuctlLimits::limitsFileAtTheDocumentedPath()
{
    QFETCH(QByteArray, conf);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    QFETCH(double, left);
    if (conf == "dir")
        QVERIFY(QDir().mkpath(limitsConf())); // a folder where the file should be
    else if (!conf.isEmpty())
        QVERIFY(testSupport::writeFile(limitsConf(), conf));
    if (!ini.isEmpty())
        QVERIFY(testSupport::writeFile(limitsIni(), ini));
    // Taken just before the run, so that only connections made by cuctl count.
    const int connectionsBefore = sim().connectionCount();
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    for (const QString &text : said)
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
    if (exitCode != 0) {
        // Refused before anything reached the unit: not even a connection.
        QCOMPARE(sim().connectionCount(), connectionsBefore);
        QCOMPARE(settingWrites(sim().frames()), 0);
    }
    // The module holds a float, so the rows expect double(5e-6f). QCOMPARE allows doubles to
    // differ by about 1 part in 10^12, far less than the rounding to float, and a plain 5e-6 would
    // not match.
    QCOMPARE(m_unit.sspdSetpoint(), left);
}

// The module's ranges hold with no limits file at all: a plain 15 is 15 A, never sent.
void tst_CuctlLimits::valuesOutsideTheModulesRange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    QTest::newRow("15, meant as uA, one write")
        << QStringList{"sspd", "3", "set", "current", "15", "--ramp", "off"}
        << "current 15A is outside module 3's range of ±100 uA";
    QTest::newRow("15, ramped") << QStringList{"sspd", "3", "set", "current", "15"}
                                << "current 15A is outside module 3's range of ±100 uA";
    // Past the end by 0.1 uA, on the negative side: the range is checked at both ends.
    QTest::newRow("just over the source's reach, negative")
        << QStringList{"sspd", "3", "set", "current", "-100.1uA"}
        << "outside module 3's range of ±100 uA";
    QTest::newRow("comparator beyond 2.5 V") << QStringList{"sspd", "3", "set", "cmp-level", "3V"}
                                             << "outside module 3's range of ±2500 mV";
    QTest::newRow("threshold below 0")
        << QStringList{"sspd", "3", "set", "reset-threshold", "-10mV"}
        << "outside module 3's range of 0–2500 mV";
    QTest::newRow("time constant over 100 s")
        << QStringList{"sspd", "3", "set", "time-const", "200s"}
        << "outside module 3's range of 0.001–100 s";
    // 0.5 ms is 0.0005 s, half the smallest time-out allowed.
    QTest::newRow("time-out under 1 ms")
        << QStringList{"sspd", "3", "set", "reset-timeout", "0.5ms"}
        << "outside module 3's range of 0.001–60 s";
    // The points come from standard input: 1uA is in range, the 15 after it is read as 15 A.
    QTest::newRow("a sweep's points file beyond the source")
        << QStringList{"sspd", "3", "sweep", "--points", "-"} << "is out of range: -100uA to 100uA";
}

void tst_CuctlLimits::valuesOutsideTheModulesRange()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    // Each row gets this input, but it is meant for the sweep that reads its points from "-".
    const cuctlRunner::Result r = cuctlRunner::run(arguments, QByteArray("1uA\n15\n"));
    // A bad point in the sweep's input may end in exit 1 as well as 2; the other rows must give 2.
    QVERIFY2(r.exitCode == 2 || (arguments.contains("sweep") && r.exitCode == 1),
             qPrintable(QString::number(r.exitCode)));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(sim().connectionCount(), 0);
    QCOMPARE(settingWrites(sim().frames()), 0);
    QCOMPARE(m_unit.sspdSetpoint(), double(5e-6f));
}

// "sspd ADDR limits" prints what set may write and whence, with no unit to talk to.
void tst_CuctlLimits::limitsCommandSaysWhatHolds_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Matched as whole lines, so the column spacing counts, and a file line expected without
    // "(none)" does not match one that has it.
    QTest::addColumn<QStringList>("lines"); // among stdout's
    QTest::addColumn<QString>("said");      // on stderr

    const QStringList text = {"sspd", "3", "limits"};
    QTest::newRow("no file")
        << QByteArray() << text << 0
        << QStringList{"file             " + QDir::toNativeSeparators(limitsConf()) + " (none)",
                       "lab limits       none set for module 3: the module's ranges hold",
                       "current          -100 to 100 uA  (the module's range)",
                       "time-const       0.001 to 100 s  (the module's range)"}
        << QString();
    QTest::newRow("the lab's maximum")
        << QByteArray("[module3]\ncurrent.maximum=15e-6\n") << text << 0
        << QStringList{"file             " + QDir::toNativeSeparators(limitsConf()),
                       "current          -100 to 15 uA  (the lab's limit)",
                       "cmp-level        -2500 to 2500 mV  (the module's range)"}
        << QString();
    QTest::newRow("another module's limits are not module 3's")
        << QByteArray("[module4]\ncurrent.maximum=15e-6\n") << text << 0
        << QStringList{"lab limits       none set for module 3: the module's ranges hold"}
        << QString();
    QTest::newRow("a file in doubt")
        << QByteArray("[module3]\ncurrent.maximum=fifteen\n") << text << 1 << QStringList()
        << "current.maximum=fifteen is not a number in A";
}

void tst_CuctlLimits::limitsCommandSaysWhatHolds()
{
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, said);
    // An empty conf writes no file at all, which is not the same case as a file with nothing in
    // it.
    if (!conf.isEmpty())
        QVERIFY(testSupport::writeFile(limitsConf(), conf));
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    for (const QString &line : lines)
        QVERIFY2(r.outLines().contains(line), qPrintable(r.out));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(sim().connectionCount(), 0);

    // The row with a file in doubt ends here, as there are no limits in force to compare.
    if (exitCode != 0)
        return;
    // The same in JSON, the limits in force as numbers.
    const cuctlRunner::Result json = cuctlRunner::run(arguments + QStringList{"--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value("address").toInt(), 3);
    QCOMPARE(object.value("file").toString(), QDir::toNativeSeparators(limitsConf()));
    const QJsonObject current = object.value("current").toObject();
    // JSON gives the limits in A, where the text output shows uA.
    QCOMPARE(current.value("minimum").toDouble(), -100e-6);
    // A file that limits only module 4 must leave module 3 at its own 100 uA, with "lab" false.
    QCOMPARE(current.value("maximum").toDouble(), conf.startsWith("[module3]") ? 15e-6 : 100e-6);
    QCOMPARE(current.value("lab").toBool(), conf.startsWith("[module3]"));
}

QTEST_MAIN(tst_CuctlLimits)
#include "tst_cuctllimits.moc"
