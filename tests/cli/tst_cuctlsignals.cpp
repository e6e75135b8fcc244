#include "sim/simcontrolunit.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlSignals;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;
constexpr quint8 tempAddress = CliFixture::tempAddress;

QString tableFile()
{
    QString text = QStringLiteral("entry,first,second\n");
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("%1,%2,%3\n").arg(i).arg(1000 + i).arg(1.5 + i);
    return text;
}

} // namespace

// cuctl stopped from outside: a reader that goes away, a hangup under nohup, and
// Ctrl-C during a long wait for a module. It finishes the attempt under way, puts
// the module back and stops.
class tst_CuctlSignals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void closedPipeStopsLikeCtrlC_data();
    void closedPipeStopsLikeCtrlC();
    void ignoredHangupStaysIgnored();
    void signalDuringALongWaitStopsWithinOneAttempt_data();
    void signalDuringALongWaitStopsWithinOneAttempt();

private:
    simThread &sim() { return m_unit.sim(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    CliFixture m_unit{loopbackGroup};
    QTemporaryDir m_dir;
};

void tst_CuctlSignals::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlSignals::closedPipeStopsLikeCtrlC_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("lines"); // that head lets through

    // Neither would end by itself for a long time.
    QTest::newRow("temp watch") << QStringList{"temp", "12", "watch", "--interval", "50ms"} << 2;
    QTest::newRow("sspd watch") << QStringList{"sspd", "3", "watch", "--interval", "50ms"} << 2;
    QTest::newRow("sweep") << QStringList{"sspd", "3",      "sweep",  "--from", "0uA",
                                          "--to", "100uA",  "--step", "0.1uA",  "--dwell",
                                          "50ms", "--ramp", "off"}
                           << 7;
}

void tst_CuctlSignals::closedPipeStopsLikeCtrlC()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lines);
    m_unit.prepareSspd(3e-6, true);
    cuctlRunner::Setup how;
    how.pipeToHead = lines;
    const cuctlRunner::Result r = cuctlRunner::run(arguments, how, 60000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 128 + SIGPIPE);
    QCOMPARE(r.outLines().size(), lines);
    QVERIFY2(r.err.contains(QLatin1String("stdout was closed")), qPrintable(r.err));
    // Put back as on Ctrl-C: the commutator off, the starting current restored, and
    // the sweep stopped long before its thousand points.
    QVERIFY(!m_unit.commutatorOn());
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
    QVERIFY(currentWrites(sim().frames()).size() < 100);
}

void tst_CuctlSignals::ignoredHangupStaysIgnored()
{
    m_unit.prepareSspd(3e-6, false);
    cuctlRunner::Setup how;
    how.ignoreHangup = true; // as under nohup
    const QString csv = path(QStringLiteral("nohup.csv"));
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"sspd", "3", "sweep", "--from", "0uA", "--to", "1uA", "--step",
                            "0.25uA", "--dwell", "300ms", "--ramp", "off", "--output", csv},
                           how);
    QVERIFY(sim().waitForFrames(4, 30000)); // data, parameters, the first point
    ::kill(pid_t(process->processId()), SIGHUP);
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QCOMPARE(dataRows(QString::fromUtf8(testSupport::readFile(csv))).size(), 5);
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
}

void tst_CuctlSignals::signalDuringALongWaitStopsWithinOneAttempt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("framesBeforeSignal");
    QTest::addColumn<int>("maxFrames"); // that reach the unit in all
    QTest::addColumn<QString>("message");

    QTest::newRow("silent module")
        << QStringList{"--timeout", "3s", "sspd", "3", "get"} << "3:silent" << 1 << 1
        << "interrupted while waiting for module 3 to answer the data request (1 of 5 "
           "attempts, 3000 ms each)";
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

void tst_CuctlSignals::signalDuringALongWaitStopsWithinOneAttempt()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QFETCH(int, framesBeforeSignal);
    QFETCH(int, maxFrames);
    QFETCH(QString, message);
    const QString table = path(QStringLiteral("table.csv"));
    const QString out = path(QStringLiteral("out.csv"));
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
                                 if (frame.command == 23)
                                     unit->setFault(QStringLiteral("3:silent"));
                             });
        });
        std::unique_ptr<QProcess> process = cuctlRunner::start(arguments);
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
    QVERIFY(sim().waitForFrames(framesBeforeSignal, 30000));
    ::kill(pid_t(process->processId()), SIGINT);
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 130);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(sim().frames().size() <= maxFrames, qPrintable(frameLog(sim().frames())));
    QVERIFY(!QFile::exists(out)); // a table cut short is never a file
}

QTEST_MAIN(tst_CuctlSignals)
#include "tst_cuctlsignals.moc"
