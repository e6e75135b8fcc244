/*
 * Runs cuctl as a separate process against a simulated unit and checks what it prints, logs and
 * returns when it reads module 3. A test puts the simulated module into a known state through the
 * fixture, starts cuctl, and compares the results with that state. The unit's frame log is a
 * second witness: 16 is the data request and 29 the parameter request, so a log of just these
 * shows that nothing was written. Where the module must change during a run, the test first waits
 * for a number of frames, so it does not depend on how fast the process starts.
 */
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlSspdReads;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;

// An address of this test's own group, stored as the panel's address to show that it is not the
// one used.
QString nobody()
{
    return testSupport::nobodyText(loopbackGroup);
}

} // namespace

// cuctl's reads of an SSPD module as scripts use them: get FIELD as plain numbers,
// watch with its log and its gaps, and wait-until. None of them writes to the module.
class tst_CuctlSspdReads : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so the frame counts below
    // start from a newly started unit.
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void sspdWatchReadsWithoutChanging();
    void sspdWatchLogsAGap();
    void getFieldPrintsOneNumber();
    void waitUntilAFieldComparesAsAsked_data();
    void waitUntilAFieldComparesAsAsked();

private:
    simThread &sim() { return m_unit.sim(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    CliFixture m_unit{loopbackGroup};
    // Shared by all tests of the object, hence a different CSV name in each.
    QTemporaryDir m_dir;
};

void tst_CuctlSspdReads::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlSspdReads::sspdWatchReadsWithoutChanging()
{
    m_unit.prepareSspd(15e-6, false, 0.05f);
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
    // The header and one row per reading, so reading i stands in row i + 1.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first(), QStringLiteral("timestamp,elapsed_s,current_A,voltage_V,counts,"
                                          "count_rate_per_s,status,short,amplifier,comparator,"
                                          "counter,auto_reset,latched,gate"));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject reading = QJsonDocument::fromJson(json[i].toUtf8()).object();
        const QStringList fields = rows[i + 1].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 14);
        QCOMPARE(fields[0], reading.value("timestamp").toString());
        // The expected value is a 32-bit float, so the JSON double is narrowed before the
        // comparison.
        QCOMPARE(float(reading.value("current").toDouble()), 15e-6f);
        const float counts = float(reading.value("counts").toDouble());
        // Counts of a 50 ms gate, per second.
        QCOMPARE(float(reading.value("countRate").toDouble()), counts / 0.05f);
        // The log must give the same rate as the JSON: 5 counts in 0.05 s would be 100 per second
        // in both.
        QCOMPARE(fields[5].toFloat(), counts / 0.05f);
        QCOMPARE(reading.value("short").toBool(), false);
        QCOMPARE(fields[7], QStringLiteral("0"));
        QCOMPARE(fields[10], QStringLiteral("1")); // the counter
    }
}

void tst_CuctlSspdReads::sspdWatchLogsAGap()
{
    m_unit.prepareSspd(1e-6, false);
    const QString csv = path(QStringLiteral("sspd-gap.csv"));
    // The timeout is well below the interval and the permitted gap spans several intervals, so
    // readings are missed and logged before the gap ends the watch.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"sspd", "3", "watch", "--interval", "100ms", "--timeout", "20ms",
                            "--max-gap", "400ms", "--json", "--csv", csv});
    // The fault must come after good readings, or row 1 of the log would hold no current to check
    // below.
    QVERIFY(sim().waitForFrames(4, 30000)); // data, parameters, two more readings
    QVERIFY(sim().setFault(QStringLiteral("3:silent")));
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 4);
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    const int columns = rows.first().count(QLatin1Char(',')) + 1;
    // A missed reading keeps the log's columns, only its time filled in.
    const QStringList last = rows.last().split(QLatin1Char(','));
    QCOMPARE(last.size(), columns);
    QVERIFY(!last.at(0).isEmpty() && !last.at(1).isEmpty());
    QCOMPARE(last.mid(2).join(QString()), QString());
    QCOMPARE(rows.at(1).split(QLatin1Char(',')).value(2), QStringLiteral("1e-06"));
    const QJsonObject missed = QJsonDocument::fromJson(r.outLines().last().toUtf8()).object();
    // isNull() is false for a key that is absent, so a missed reading has to carry both keys with
    // an explicit null.
    QVERIFY(missed.value("current").isNull() && missed.value("countRate").isNull());
    QVERIFY2(r.err.contains(QLatin1String("no reading from module 3 at")) &&
                 r.err.contains(QLatin1String("longer than --max-gap 0.4 s")),
             qPrintable(r.err));
}

void tst_CuctlSspdReads::getFieldPrintsOneNumber()
{
    m_unit.prepareSspd(12.5e-6, false, 0.5f);
    // CUCTL_HOST stands in for --host: the panel's remembered address is elsewhere.
    m_unit.settings().setStoredAddress(nobody());
    cuctlRunner::Setup how;
    how.environment = QStringList{"CUCTL_HOST=" + m_unit.address().toString(), "CUCTL_PORT=9876"};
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
    // Five single gets and the combined one make six data requests; a reading per field would make
    // ten. The log covers the whole test, so this has to come before the JSON run adds its own
    // request.
    QCOMPARE(frameLog(sim().frames()).count(QLatin1String("16")), fields.size() + 1);
    r = cuctlRunner::run({"sspd", "3", "get", "alarms", "short", "--json"}, how);
    QCOMPARE(r.out, QStringLiteral("{\"address\":3,\"alarms\":0,\"short\":false}\n"));
}

void tst_CuctlSspdReads::waitUntilAFieldComparesAsAsked_data()
{
    QTest::addColumn<QStringList>("condition");
    QTest::addColumn<double>("later"); // the current the module gets once the wait runs
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // stdout, or the start of the error
    // As a float 10 uA is about 9.99999975e-06, just below the double 1e-05, so this row passes
    // only if the comparison allows for float rounding.
    QTest::newRow("reached later")
        << QStringList{"current", ">=", "10uA"} << 10e-6 << 0 << "1e-05\n";
    QTest::newRow("reached at once, JSON") << QStringList{"short", "==", "0", "--json"} << 10e-6
                                           << 0 << "{\"address\":3,\"short\":false}\n";
    // The same 10 uA must not count as greater than 10 uA. This row brings its own --timeout, so
    // the test adds none.
    QTest::newRow("never reached")
        << QStringList{"current", ">", "10uA", "--timeout", "1500ms"} << 10e-6 << 4
        << "cuctl: current of module 3 did not become > 1e-05 within 1.5 s: it was 1e-05 at the "
           "last reading";
    // Only the current is changed during the wait, so the short switch stays off and the wait runs
    // out.
    QTest::newRow("a switch") << QStringList{"short", "==", "1"} << 0.0 << 4
                              << "cuctl: short of module 3 did not become == 1 within 1.5 s";
}

void tst_CuctlSspdReads::waitUntilAFieldComparesAsAsked()
{
    QFETCH(QStringList, condition);
    QFETCH(double, later);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    m_unit.prepareSspd(0.0, false);
    // Two rows wait on this switch, so its starting state is set here explicitly.
    sim().sspd(sspdAddress,
               [](simSspdModule *m) { m->setSwitch(simSspdModule::shortEnableMask, false); });
    QStringList arguments = QStringList{"sspd", "3", "wait-until"} + condition;
    if (!arguments.contains(QLatin1String("--timeout")))
        arguments << "--timeout"
                  << "1500ms";
    std::unique_ptr<QProcess> process = cuctlRunner::start(arguments);
    // The data request comes before the parameter request, so once both have arrived the first
    // reading was taken at 0 A. Setting the current earlier could let "reached later" pass on its
    // first reading.
    QVERIFY(sim().waitForFrames(2, 30000)); // the kind check and the parameters
    // Set inside the simulator and not over the wire, so the change adds no write frame to the log
    // checked at the end.
    sim().sspd(sspdAddress, [later](simSspdModule *m) { m->setCurrentSetpoint(later); });
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    // Success is compared to the last character, as scripts parse it; for a failure the row gives
    // only the start of the message.
    if (exitCode == 0)
        QCOMPARE(r.out, output);
    else
        QVERIFY2(r.err.startsWith(output), qPrintable(r.err));
    // It only reads.
    for (const simFrameRecord &frame : sim().frames())
        QVERIFY2(frame.command == 16 || frame.command == 29, qPrintable(frameLog(sim().frames())));
}

QTEST_MAIN(tst_CuctlSspdReads)
#include "tst_cuctlsspdreads.moc"
