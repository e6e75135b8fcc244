// The panel as a process, started as a user starts it: with the unit's address on its
// command line, on the offscreen platform with no OpenGL and no scene graph chosen,
// with a log nobody reads; and refusing a command line it cannot use.
#include "sim/simthread.h"
#include "tests/common/testsupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::panelProcess;
constexpr int longWaitMs = 60000;
// The work screen logs this once the unit's device list has arrived.
const QString workScreen = QStringLiteral("WorkForm Completed");

// The environment of a user's shell: no platform or scene graph chosen for the panel
// (the test's own environment chooses both), the test's settings store.
QProcessEnvironment userEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    return environment;
}

// zentrivo as a child process, with what it writes.
class Panel
{
public:
    // The log is what a wait waits for.
    Panel() { m_process.setReadChannel(QProcess::StandardError); }
    ~Panel() { stop(); }

    void start(const QStringList &arguments,
               const QProcessEnvironment &environment = userEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(ZENTRIVO_PATH), arguments);
    }
    // zentrivo ARGUMENTS with its stderr a pipe whose reader has gone before the panel
    // starts, as in zentrivo 2>&1 | head once head has ended: the shell opens a fifo's
    // both ends, closes the reading one, and runs the panel writing into the other.
    void startWithClosedLog(const QString &fifo, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(userEnvironment());
        m_process.start(QStringLiteral("bash"),
                        QStringList{QStringLiteral("-c"),
                                    QStringLiteral("exec 4<>\"$1\" 5>\"$1\" 4<&-; shift; "
                                                   "exec \"$@\" 2>&5 5>&-"),
                                    QStringLiteral("bash"), fifo, QStringLiteral(ZENTRIVO_PATH)} +
                            arguments);
    }

    // Until the log on stderr holds text; false when the panel ended first.
    bool waitForLog(const QString &text)
    {
        QDeadlineTimer deadline(longWaitMs);
        while (!m_log.contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        }
        return true;
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }
    // The exit status once it has ended by itself; -1 for a crash or no end.
    int finish()
    {
        if (!m_process.waitForFinished(longWaitMs) ||
            m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_process.exitCode();
    }
    QString log() const { return m_log; }
    QString out() { return QString::fromLocal8Bit(m_process.readAllStandardOutput()); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(longWaitMs);
    }

private:
    QProcess m_process;
    QString m_log;
};

} // namespace

class tst_PanelProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offscreenWithoutOpenGl_data();
    void offscreenWithoutOpenGl();
    void addressArgument_data();
    void addressArgument();
    void refusedCommandLine_data();
    void refusedCommandLine();
    void closedLog();
    void signalEndsThePanel_data();
    void signalEndsThePanel();
    void missingLogDirectory();

private:
    // One store for the process: QSettings finds the folder once.
    testSupport::IsolatedSettings m_settings;
    std::unique_ptr<simThread> m_sim;
};

void tst_PanelProcess::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZENTRIVO_PATH)));
}

// A unit at the group's first address, and a stored address where nobody listens: a
// panel that reaches this unit went where its command line sent it.
void tst_PanelProcess::init()
{
    m_settings.clear();
    m_settings.setStoredAddress(testSupport::nobodyText(loopbackGroup));
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 1);
    m_sim = std::make_unique<simThread>(config);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
}

void tst_PanelProcess::cleanup()
{
    m_sim.reset();
}

void tst_PanelProcess::offscreenWithoutOpenGl_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, or none

    const QString unit = testSupport::loopbackText(loopbackGroup, 1);
    QTest::newRow("-platform offscreen")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), unit} << QString();
    QTest::newRow("QT_QPA_PLATFORM=offscreen") << QStringList{unit} << QStringLiteral("offscreen");
}

// Without a display the offscreen platform offers no OpenGL: the panel draws its
// window in software by itself, through to the work screen.
void tst_PanelProcess::offscreenWithoutOpenGl()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QProcessEnvironment environment = userEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    Panel panel;
    panel.start(arguments, environment);
    QVERIFY2(panel.waitForLog(workScreen), qPrintable(panel.log()));
    QVERIFY(panel.isRunning());
    QVERIFY2(!panel.log().contains(QStringLiteral("OpenGL")), qPrintable(panel.log()));
}

void tst_PanelProcess::addressArgument_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("reachable");

    QTest::newRow("plain") << testSupport::loopbackText(loopbackGroup, 1) << true;
    QTest::newRow("leading zeros, as the address entry takes them")
        << testSupport::storedLoopbackText(loopbackGroup, 1) << true;
    QTest::newRow("nobody there: the address entry offers it")
        << testSupport::loopbackText(loopbackGroup, 2) << false;
}

// The address on the command line is the one connected to, in place of the stored
// one, and is stored as typed, whether the unit answers or not.
void tst_PanelProcess::addressArgument()
{
    QFETCH(QString, address);
    QFETCH(bool, reachable);

    Panel panel;
    panel.start({QStringLiteral("-platform"), QStringLiteral("offscreen"), address});
    if (reachable) {
        QVERIFY(m_sim->waitForQueries(1, longWaitMs));
        QVERIFY2(panel.waitForLog(workScreen), qPrintable(panel.log()));
    } else {
        QVERIFY2(panel.waitForLog(QStringLiteral("lastTcpIpAddress: ") + address),
                 qPrintable(panel.log()));
        QCOMPARE(m_sim->queryCount(), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_settings.storedAddress(), address, longWaitMs);
    QVERIFY(panel.isRunning());
}

void tst_PanelProcess::refusedCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QString unit = testSupport::loopbackText(loopbackGroup, 1);
    const QString notAnAddress = QStringLiteral("is not an IPv4 address");
    QTest::newRow("three parts") << QStringList{QStringLiteral("127.0.71")} << notAnAddress;
    QTest::newRow("a part above 255")
        << QStringList{QStringLiteral("127.0.71.256")} << notAnAddress;
    QTest::newRow("an empty part") << QStringList{QStringLiteral("127..71.1")} << notAnAddress;
    QTest::newRow("one number") << QStringList{QStringLiteral("2130706433")} << notAnAddress;
    QTest::newRow("hexadecimal") << QStringList{QStringLiteral("0x7f.0.71.1")} << notAnAddress;
    QTest::newRow("a host name") << QStringList{QStringLiteral("localhost")} << notAnAddress;
    QTest::newRow("two addresses") << QStringList{unit, testSupport::loopbackText(loopbackGroup, 2)}
                                   << QStringLiteral("one unit address at most");
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("--adress"), unit}
                                       << QStringLiteral("unknown option --adress");
    QTest::newRow("a Qt option without its value") << QStringList{unit, QStringLiteral("-platform")}
                                                   << QStringLiteral("-platform needs a value");
}

// Refused before any window: with no display and the X11 plugin asked for, a panel
// that got as far as its window would abort instead.
void tst_PanelProcess::refusedCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcessEnvironment environment = userEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    Panel panel;
    panel.start(arguments, environment);
    QCOMPARE(panel.finish(), 2);
    const QStringList lines = panel.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("zentrivo: ")) && lines.at(0).contains(message),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("usage: zentrivo ")));
    QCOMPARE(panel.out(), QString());
    QCOMPARE(m_settings.storedAddress(), testSupport::nobodyText(loopbackGroup));
    QCOMPARE(m_sim->queryCount(), 0);
}

// Every line of the log meets a pipe nobody reads, from the first on: the panel drops
// them and goes on. The transport logs the query before it connects, so the unit
// hearing the query means the panel outlived those lines.
void tst_PanelProcess::closedLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("log"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    Panel panel;
    panel.startWithClosedLog(fifo, {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                    testSupport::loopbackText(loopbackGroup, 1)});
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->queryCount() > 0 || !panel.isRunning(), longWaitMs);
    QVERIFY2(panel.isRunning(), "the panel ended at a line of its log");
}

void tst_PanelProcess::signalEndsThePanel_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");

    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("Terminated");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringLiteral("Hangup");
    QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("Interrupt");
}

// A signal ends the panel as a window close does, said on stderr, with 128 + the
// signal's number as a shell reports it (a sweep under way ramps back first: see
// tst_sspdsweepend).
void tst_PanelProcess::signalEndsThePanel()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    Panel panel;
    panel.start({QStringLiteral("-platform"), QStringLiteral("offscreen"),
                 testSupport::loopbackText(loopbackGroup, 1)});
    QVERIFY2(panel.waitForLog(workScreen), qPrintable(panel.log()));
    panel.signal(signalNumber);
    QCOMPARE(panel.finish(), 128 + signalNumber);
    QVERIFY2(panel.log().contains(QStringLiteral("zentrivo: %1 (signal %2): ending, exit status %3")
                                      .arg(name)
                                      .arg(signalNumber)
                                      .arg(128 + signalNumber)),
             qPrintable(panel.log()));
}

// A --log-dir that does not exist is said on the terminal at the start, and the panel
// goes on without logging.
void tst_PanelProcess::missingLogDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no-such-folder"));
    Panel panel;
    panel.start({QStringLiteral("-platform"), QStringLiteral("offscreen"),
                 QStringLiteral("--log-dir"), missing,
                 testSupport::loopbackText(loopbackGroup, 1)});
    QVERIFY2(
        panel.waitForLog(
            QStringLiteral("zentrivo: --log-dir: the directory %1 does not exist").arg(missing)),
        qPrintable(panel.log()));
    QVERIFY2(panel.waitForLog(workScreen), qPrintable(panel.log()));
    QVERIFY(panel.isRunning());
}

QTEST_GUILESS_MAIN(tst_PanelProcess)
#include "tst_panelprocess.moc"
