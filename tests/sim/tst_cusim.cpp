/*
 * Runs the cu-sim program as a child process and judges it from outside: by what it prints, what
 * it answers over loopback TCP and its exit status. Tests that need a running server go through
 * CuSim, which returns from start() only after the listening line, so a client can connect at
 * once. The help and refusal tests use a bare QProcess and wait for it to end by itself. Each test
 * that listens takes its own loopback number, 1 to 3.
 */
#include "sim/simconfig.h"
#include "sim/simfault.h"
#include "tests/common/frameclient.h"
#include "tests/common/testsupport.h"
#include "tests/sim/listedmodules.h"
#include "tests/sim/replylayout.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace replyLayout;

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuSim;
// An upper limit for each wait, not a delay: the waits return as soon as their event comes.
constexpr int longWaitMs = 10000;

// cu-sim as a process of its own, with the lines it prints.
class CuSim
{
public:
    // A failing QVERIFY returns from the test at once, so this is what ends the child then; after
    // an explicit stop() it finds nothing running.
    ~CuSim() { stop(); }

    // waitForStarted() tells only that the program was launched; the printed line tells that the
    // port is open.
    bool start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(CU_SIM_PATH), arguments);
        return m_process.waitForStarted(longWaitMs) && waitForOutput("listening on");
    }
    // Searches everything printed since the start, so a text seen earlier succeeds at once; wait
    // for one that has not appeared yet.
    bool waitForOutput(const QString &text)
    {
        QDeadlineTimer deadline(longWaitMs);
        while (!m_output.contains(text)) {
            // Passing on the remaining time makes many small reads share one limit instead of
            // starting it anew with each.
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return true;
    }
    // write() only queues the bytes; the waitForOutput() after each call gets them to the child.
    void type(const QString &line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }
    // terminate() is a request (SIGTERM on Unix). The tests expect 0 here, so cu-sim has to handle
    // it and leave by its normal exit.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitCode();
        m_process.terminate();
        m_process.waitForFinished(longWaitMs);
        return m_process.exitCode();
    }
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

// The refusal rows expect this file name in the messages. The QFile closes on return, so the text
// is on disk before the program starts.
QString writeFile(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath(QStringLiteral("cu-sim.conf"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

QByteArray byte(int value)
{
    return QByteArray(1, char(value));
}

} // namespace

class tst_CuSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpDocumentsEveryOption();
    void servesWhatItIsConfiguredFor_data();
    void servesWhatItIsConfiguredFor();
    void consoleSwitchesFaultsWhileConnected();
    void badSettingsAreRefused_data();
    void badSettingsAreRefused();
};

void tst_CuSim::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_CuSim::helpDocumentsEveryOption()
{
    QProcess process;
    process.start(QStringLiteral(CU_SIM_PATH), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(longWaitMs));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    QStringList names = simConfig::optionNames();
    names << QStringLiteral("config") << QStringLiteral("verbose");
    for (const QString &name : names)
        QVERIFY2(help.contains(QStringLiteral("--") + name), qPrintable(name));
    // Walks the enum by number, so silent and slowDeviceList must stay its first and last kinds
    // with no gaps between. The two blanks ask for an indented list entry, not a mention in
    // running text.
    for (int kind = int(simFault::Kind::silent); kind <= int(simFault::Kind::slowDeviceList);
         ++kind) {
        const QString name = simFault::name(simFault::Kind(kind));
        QVERIFY2(help.contains(QStringLiteral("  ") + name), qPrintable(name));
    }
}

void tst_CuSim::servesWhatItIsConfiguredFor_data()
{
    QTest::addColumn<QString>("file"); // empty: no configuration file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("modules");    // as the device list names them
    QTest::addColumn<int>("silent");         // an address that does not answer, or -1
    QTest::addColumn<bool>("latchesAt25uA"); // the SSPD module at 5

    // Mixes both forms of a setting, with a blank and with an equals sign, and both places for a
    // comment, a line of its own and the end of a line.
    const QString file = QStringLiteral("# the bench\n"
                                        "module sspd:5\n"
                                        "module = temp:40   # the cryostat\n"
                                        "seed 3\n");
    QTest::newRow("from the file") << file << QStringList{} << "sspd:5 temp:40" << -1 << true;
    // temp:40 must be gone from the list: the modules are replaced, not added to.
    QTest::newRow("modules on the command line replace the file's")
        << file << QStringList{"--module", "sspd:5", "--module", "sspd:6"} << "sspd:5 sspd:6" << -1
        << true;
    // A silent module is still listed; only its own answers stop.
    QTest::newRow("a fault from the command line")
        << file << QStringList{"--fault", "40:silent"} << "sspd:5 temp:40" << 40 << true;
    // The test sets 25 uA, below the 30 uA given here, so no voltage may appear; rows that keep
    // the default expect one.
    QTest::newRow("a higher critical current")
        << QString() << QStringList{"--module", "sspd:5", "--critical-current", "30e-6"} << "sspd:5"
        << -1 << false;
    QTest::newRow("a critical current per module")
        << QString() << QStringList{"--module", "sspd:5,ic=3e-5"} << "sspd:5" << -1 << false;
    // The documented file form of --verbose is a setting like any other.
    QTest::newRow("verbose in the file")
        << QStringLiteral("module sspd:5\nverbose\n") << QStringList{} << "sspd:5" << -1 << true;
}

void tst_CuSim::servesWhatItIsConfiguredFor()
{
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    QFETCH(QString, modules);
    QFETCH(int, silent);
    QFETCH(bool, latchesAt25uA);
    const QHostAddress address = testSupport::loopback(loopbackGroup, 1);
    QTemporaryDir dir;
    if (!file.isEmpty())
        arguments << QStringLiteral("--config") << writeFile(dir, file);
    arguments << QStringLiteral("--listen") << address.toString();
    CuSim sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.output()));

    FrameClient client(address);
    bool ok = false;
    const QString list = client.deviceListQuery(&ok);
    const QStringList found = listedModules(list);
    QCOMPARE(found.join(QLatin1Char(' ')), modules);
    for (const QString &m : found) {
        // "temp:40" gives 40. Only the silent address may fail to answer, which also shows that a
        // fault stays with its module.
        const int at = m.section(QLatin1Char(':'), 1).toInt();
        QCOMPARE(bool(client.exchange(quint8(at), 16)), at != silent);
    }
    // Code 23 with 0 turns the short off, 18 sets the current to 25 uA and 19 reads the voltage;
    // above 0.02 counts as latched.
    QVERIFY(client.exchange(5, 23, byte(0)));
    QVERIFY(client.exchange(5, 18, f32(25e-6f)));
    const auto voltage = client.exchange(5, 19);
    QVERIFY(voltage);
    QCOMPARE(floatAt(voltage->data, 0) > 0.02f, latchesAt25uA);
    QCOMPARE(sim.stop(), 0);
}

void tst_CuSim::consoleSwitchesFaultsWhileConnected()
{
    const QHostAddress address = testSupport::loopback(loopbackGroup, 2);
    // No module is configured, so the default set must have modules at 3 and 12.
    CuSim sim;
    QVERIFY(sim.start({QStringLiteral("--listen"), address.toString()}));
    FrameClient client(address);
    QVERIFY(client.exchange(3, 16));
    sim.type(QStringLiteral("fault 3:silent"));
    // Without this wait the next request could overtake the console line and still be answered.
    QVERIFY(sim.waitForOutput(QStringLiteral("fault on: 3:silent")));
    QVERIFY(!client.exchange(3, 16));
    QVERIFY(client.exchange(12, 16));
    sim.type(QStringLiteral("clear"));
    QVERIFY(sim.waitForOutput(QStringLiteral("all faults off")));
    QVERIFY(client.exchange(3, 16));
    sim.type(QStringLiteral("state"));
    QVERIFY(sim.waitForOutput(QStringLiteral("clients: 1")));
    QCOMPARE(sim.stop(), 0);
}

void tst_CuSim::badSettingsAreRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("address beyond the bus")
        << QString() << QStringList{"--module", "sspd:300"} << "address must be 0 to 255";
    QTest::newRow("two modules at one address")
        << QString() << QStringList{"--module", "sspd:3", "--module", "temp:3"} << "already taken";
    QTest::newRow("unknown kind") << QString() << QStringList{"--module", "pump:3"}
                                  << "kind must be sspd or temp";
    QTest::newRow("port") << QString() << QStringList{"--port", "70000"} << "not a port";
    QTest::newRow("fault") << QString() << QStringList{"--fault", "3:nope"} << "no fault named";
    QTest::newRow("critical current")
        << QString() << QStringList{"--critical-current", "-1"} << "critical-current";
    QTest::newRow("listen address")
        << QString() << QStringList{"--listen", "nowhere"} << "not an IP address";
    QTest::newRow("missing file") << QString() << QStringList{"--config", "/nonexistent/cu.conf"}
                                  << "/nonexistent/cu.conf";
    QTest::newRow("unknown setting in the file")
        << "port 9876\nbogus 1\n"
        << QStringList{} << "cu-sim.conf:2: unknown setting";
    // Every mistake on the command line is exit status 2, the parser's own too.
    QTest::newRow("unknown option")
        << QString() << QStringList{"--bogus"} << "unknown option --bogus";
    QTest::newRow("stray argument")
        << QString() << QStringList{"sspd:3"} << "unexpected argument \"sspd:3\"";
    // Neither file is created, so the repeated option must be reported, not a failure to open one.
    QTest::newRow("two configuration files")
        << QString() << QStringList{"--config", "a.conf", "--config", "b.conf"}
        << "--config is given more than once";
    QTest::newRow("verbose in the file takes on or off")
        << "verbose maybe\n"
        << QStringList{} << "cu-sim.conf:1: verbose: expected on or off";
}

void tst_CuSim::badSettingsAreRefused()
{
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (!file.isEmpty())
        arguments << QStringLiteral("--config") << writeFile(dir, file);
    // Comes after the row's own arguments, so in the "listen address" row the bad value must be
    // refused although a good one follows.
    arguments << QStringLiteral("--listen") << testSupport::loopback(loopbackGroup, 3).toString();
    QProcess process;
    process.start(QStringLiteral(CU_SIM_PATH), arguments);
    // If a bad setting were accepted, the program would go on serving and this wait would run out.
    QVERIFY(process.waitForFinished(longWaitMs));
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_CuSim)
#include "tst_cusim.moc"
