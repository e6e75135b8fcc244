// Two ./dev.sh demos at once: each finds a loopback address of its own for its
// simulator, and its panel a settings store of its own, reaching its own unit; ending
// one leaves the other running. The panels run on the offscreen platform, as a
// display would show them.
#include "tests/common/testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::demo;
constexpr int longWaitMs = 120000;

// tools/demo.sh as a child process, with what it writes.
class Demo
{
public:
    Demo() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~Demo()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(longWaitMs);
        }
    }

    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENTRIVO_DEMO_NET"),
                           QStringLiteral("127.0.%1").arg(testSupport::groupNumber(loopbackGroup)));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("demo-test"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(QStringLiteral(ZENTRIVO_SOURCE_DIR));
        m_process.start(QStringLiteral("bash"),
                        {QStringLiteral("tools/demo.sh"), QStringLiteral(ZENTRIVO_BUILD_DIR)});
    }
    // Until the output holds text; false when the demo ended first.
    bool waitFor(const QString &text)
    {
        QDeadlineTimer deadline(longWaitMs);
        while (!m_output.contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_output += QString::fromLocal8Bit(m_process.readAll());
        }
        return true;
    }
    // What the demo says it took: "demo: simulator on ADDRESS:9876, settings store DIR".
    QString address() const { return announced().captured(1); }
    QString settingsStore() const { return announced().captured(2); }
    QString output() const { return m_output; }
    int terminate()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(longWaitMs))
            return -1;
        return m_process.exitCode();
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    QRegularExpressionMatch announced() const
    {
        static const QRegularExpression line(
            QStringLiteral("demo: simulator on ([0-9.]+):9876, settings store (\\S+)"));
        return line.match(m_output);
    }

    QProcess m_process;
    QString m_output;
};

bool unitListens(const QString &address)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), 9876);
    return socket.waitForConnected(longWaitMs);
}

QString storedAddress(const QString &store)
{
    return QSettings(QDir(store).filePath(QStringLiteral("Mirtavo/zentrivo.conf")),
                     QSettings::IniFormat)
        .value(QStringLiteral("TcpIpAddress"))
        .toString();
}

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void twoDemosSideBySide();
};

void tst_Demo::twoDemosSideBySide()
{
    const QString announced = QStringLiteral("demo: simulator on");
    const QString workScreen = QStringLiteral("WorkForm Completed");
    Demo first;
    first.start();
    QVERIFY2(first.waitFor(announced) && first.waitFor(workScreen), qPrintable(first.output()));
    Demo second;
    second.start();
    QVERIFY2(second.waitFor(announced) && second.waitFor(workScreen), qPrintable(second.output()));

    QCOMPARE(first.address(), testSupport::loopbackText(loopbackGroup, 1));
    QCOMPARE(second.address(), testSupport::loopbackText(loopbackGroup, 2));
    QVERIFY(first.settingsStore() != second.settingsStore());
    // Each panel was sent to its own demo's unit, and only its store says so.
    QCOMPARE(storedAddress(first.settingsStore()), first.address());
    QCOMPARE(storedAddress(second.settingsStore()), second.address());
    QVERIFY(unitListens(first.address()));
    QVERIFY(unitListens(second.address()));

    // Ending one demo ends its simulator and removes its store; the other goes on.
    QCOMPARE(first.terminate(), 143);
    QVERIFY(!QDir(first.settingsStore()).exists());
    QVERIFY(!unitListens(first.address()));
    QVERIFY(second.isRunning());
    QVERIFY(unitListens(second.address()));
    QCOMPARE(second.terminate(), 143);
    QVERIFY(!QDir(second.settingsStore()).exists());
}

QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
