/*
 * Runs the cuctl program against a simulated unit and checks that one session process serves many
 * commands over a single connection. Each test gets a freshly started unit, sets the SSPD module
 * to a known state, runs a client to completion, then checks both what the client printed and what
 * the simulator holds. The second test drives the session through the Python script in docs/ and
 * is skipped where python3 is absent.
 */
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlSession;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;

} // namespace

// cuctl session: commands from stdin over one connection, one JSON answer a line,
// and the Python example in docs/ that drives it.
class tst_CuctlSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void sessionAnswersEachLineOverOneConnection();
    void sessionPythonExample();

private:
    simThread &sim() { return m_unit.sim(); }

    CliFixture m_unit{loopbackGroup};
};

void tst_CuctlSession::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlSession::sessionAnswersEachLineOverOneConnection()
{
    m_unit.prepareSspd(0.0, false);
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
    const cuctlRunner::Result r = cuctlRunner::run({"--timeout", "100ms", "session"}, input, 60000);
    QCOMPARE(r.exitCode, 0);
    const QStringList answers = r.outLines();
    int next = 0;
    for (const auto &line : lines) {
        if (line.second < 0)
            continue;
        // Guards the at() below, which must not be called past the end when the session stopped
        // early.
        QVERIFY2(next < answers.size(), qPrintable(r.out));
        const QJsonObject answer = QJsonDocument::fromJson(answers.at(next++).toUtf8()).object();
        QCOMPARE(answer.value("command").toString(), line.first);
        // The -1 default keeps a missing "exit" from passing as status 0.
        QCOMPARE(answer.value("exit").toInt(-1), line.second);
        QCOMPARE(answer.contains("error"), line.second != 0);
        QCOMPARE(answer.contains("result"), line.second == 0);
    }
    // Catches surplus output, such as an answer to the blank line or the comment.
    QCOMPARE(next, answers.size());
    // Indexes count answers, not input lines: 1 is the first "get current", 5 is "sspd 9 get".
    const QJsonObject current = QJsonDocument::fromJson(answers.at(1).toUtf8()).object();
    QCOMPARE(current.value("result").toObject().value("current").toDouble(), 2e-6);
    QVERIFY(QJsonDocument::fromJson(answers.at(5).toUtf8())
                .object()
                .value("error")
                .toString()
                .contains(QLatin1String("module 9 did not answer")));
    // One connection for all of it; nothing but the answers on stdout.
    QCOMPARE(sim().connectionCount(), 1);
    // The expected value goes through float because 2e-6f widened to double differs from 2e-6 by
    // more than QCOMPARE tolerates.
    QCOMPARE(m_unit.sspdSetpoint(), double(2e-6f));
}

void tst_CuctlSession::sessionPythonExample()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    // Starts at 3 uA, unlike the 1.000 uA the script reports, so the final setpoint check can
    // detect a current left changed.
    m_unit.prepareSspd(3e-6, false);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUCTL"), cuctlRunner::program());
    process.setProcessEnvironment(environment);
    process.start(python, {QStringLiteral(ZENTRIVO_SOURCE_DIR "/docs/cuctl-session.py")});
    // Also false when the interpreter could not be started.
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(process.exitCode() == 0,
             qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
    QVERIFY2(out.startsWith(QLatin1String("module 3: 1.000 uA, ")), qPrintable(out));
    // The current is back where it was, and one connection carried the session.
    QCOMPARE(m_unit.sspdSetpoint(), double(3e-6f));
    QCOMPARE(sim().connectionCount(), 1);
}

QTEST_MAIN(tst_CuctlSession)
#include "tst_cuctlsession.moc"
