#include "drivers/adriver.h"
#include "io/cuunit.h"
#include "sim/simthread.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/scriptedpeer.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlLink;

// The scripted stand-in for a unit, on a host of the group no simulator gets.
QString scripted()
{
    return testSupport::loopbackText(loopbackGroup, 249);
}

} // namespace

Q_DECLARE_METATYPE(PeerReply)

// What cuctl makes of the unit and the link: host names, the device list's line
// end and a slow unit, what a module sends for info, and --verbose's trace of it all.
class tst_CuctlLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void verboseTracesEveryFrame();
    void verboseShowsAGarbledAnswer();
    void hostNamesAreLookedUpOnce();
    void listEndsAtTheLineEnd_data();
    void listEndsAtTheLineEnd();
    void infoShowsWhatTheModuleSent();

private:
    simThread &sim() { return m_unit.sim(); }

    CliFixture m_unit{loopbackGroup};
};

void tst_CuctlLink::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlLink::verboseTracesEveryFrame()
{
    const cuctlRunner::Result r = cuctlRunner::run({"--verbose", "sspd", "3", "get", "status"});
    QCOMPARE(r.exitCode, 0);
    // Each frame in hex, address first, after the milliseconds since the start, its code
    // named; the bytes as they arrived come before the frame cut from them.
    static const QRegularExpression sent(QStringLiteral(
        "cuctl: [0-9]+\\.[0-9]{3} ms sent 03 10 00 \\(module 3 cmdGetData, 0 data bytes\\)\n"));
    static const QRegularExpression bytes(
        QStringLiteral("ms received bytes 03 10 10( [0-9a-f]{2}){16}\n"
                       "cuctl: [0-9]+\\.[0-9]{3} ms received frame 03 10 10( [0-9a-f]{2}){16} "
                       "\\(module 3 cmdGetData, 16 data bytes\\)\n"));
    static const QRegularExpression params(
        QStringLiteral("ms sent 03 1d 00 \\(module 3 cmdGetParams, 0 data bytes\\)\n"));
    QVERIFY2(sent.match(r.err).hasMatch(), qPrintable(r.err));
    QVERIFY2(bytes.match(r.err).hasMatch(), qPrintable(r.err));
    QVERIFY2(params.match(r.err).hasMatch(), qPrintable(r.err));

    // The device-list query is stamped when it goes out, before its reply comes.
    const cuctlRunner::Result list = cuctlRunner::run({"--verbose", "list"});
    QCOMPARE(list.exitCode, 0);
    const int query = list.err.indexOf(QLatin1String(" ms sent query "));
    const int reply = list.err.indexOf(QLatin1String(" ms received bytes "));
    const int answered = list.err.indexOf(QLatin1String(" ms query answered "));
    QVERIFY2(query >= 0 && query < reply && reply < answered, qPrintable(list.err));
}

void tst_CuctlLink::verboseShowsAGarbledAnswer()
{
    // Random bytes ahead of every reply: the stream cannot be cut into frames, and each
    // attempt goes out on a new connection.
    QVERIFY(sim().setFault(QStringLiteral("3:garbage")));
    const cuctlRunner::Result r =
        cuctlRunner::run({"--verbose", "--timeout", "200ms", "sspd", "3", "get", "current"});
    QCOMPARE(r.exitCode, 5);
    QVERIFY2(r.err.contains(QLatin1String("a garbled answer")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("try a longer --timeout")), qPrintable(r.err));
    // What came is traced, and each reconnect before the send it serves.
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    QStringList order;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String(" ms sent 03 10 00")))
            order << QStringLiteral("sent");
        else if (line.contains(QLatin1String(" ms received bytes ")) &&
                 order.value(order.size() - 1) != QLatin1String("bytes"))
            order << QStringLiteral("bytes"); // in one piece or several
        else if (line.contains(QLatin1String(" ms connection: connected")))
            order << QStringLiteral("connected");
    }
    QStringList expected;
    for (int i = 0; i < cuUnit::attempts; ++i)
        expected << QStringLiteral("connected") << QStringLiteral("sent")
                 << QStringLiteral("bytes");
    QCOMPARE(order, expected);
}

void tst_CuctlLink::hostNamesAreLookedUpOnce()
{
    const QHostInfo localhost = QHostInfo::fromName(QStringLiteral("localhost"));
    if (!localhost.addresses().contains(QHostAddress(QHostAddress::LocalHost)))
        QSKIP("localhost does not resolve to 127.0.0.1 on this machine");
    // A unit on 127.0.0.1 only for this test, on a port that is free.
    simConfig config;
    config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    config.port = 0;
    auto unit = std::make_unique<simThread>(config);
    QVERIFY(unit->start());
    const QString port = QString::number(unit->port());

    cuctlRunner::Result r = cuctlRunner::run(
        {"--host", "localhost", "--port", port, "--verbose", "sspd", "3", "get", "current"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(QLatin1String(" ms looked up localhost: 127.0.0.1\n")),
             qPrintable(r.err));
    QVERIFY(unit->frameCount() > 0);
    // Errors name the address the name stood for.
    unit.reset();
    r = cuctlRunner::run({"--host", "localhost", "--port", port, "list"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(
        r.err.contains(QStringLiteral("the control unit at localhost (127.0.0.1) port ") + port),
        qPrintable(r.err));

    // A name that does not resolve: asked of the resolver only where that stays on this
    // machine (a network namespace of loopback alone).
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack))
            QSKIP("a lookup of an unknown name would leave this machine");
    }
    r = cuctlRunner::run({"--host", "no-such-unit.invalid", "list"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.startsWith(QLatin1String(
                 "cuctl: cannot look up the control unit's host name \"no-such-unit.invalid\": ")),
             qPrintable(r.err));
}

void tst_CuctlLink::listEndsAtTheLineEnd_data()
{
    QTest::addColumn<PeerReply>("reply");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    const QByteArray first = "CU;<br>KX7SD address=3:\r\n";
    // What comes after the line end is no part of the list.
    QTest::newRow("ends at CR LF")
        << PeerReply{{first, 0}, {"<br>KX7TD address=12:", 300}} << QStringList{} << 0
        << QStringList{"address  type", "3        SSPD Driver"};
    // A unit slower than the panel's second still answers within a longer --timeout.
    QTest::newRow("a slow unit within --timeout")
        << PeerReply{{first, 1500}} << QStringList{"--timeout", "3s"} << 0
        << QStringList{"address  type", "3        SSPD Driver"};
    QTest::newRow("a slow unit past the wait")
        << PeerReply{{first, 1500}} << QStringList{} << 4 << QStringList{};
}

void tst_CuctlLink::listEndsAtTheLineEnd()
{
    QFETCH(PeerReply, reply);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([reply](const QByteArray &request) -> PeerReply {
        return request.startsWith("SYST:") ? reply : PeerReply{};
    });
    QVERIFY(peer.start());
    const cuctlRunner::Result r =
        cuctlRunner::run(QStringList{"--host", scripted()} + options + QStringList{"list"});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.outLines(), lines);
}

void tst_CuctlLink::infoShowsWhatTheModuleSent()
{
    ScriptedPeer peer{QHostAddress(scripted())};
    peer.setResponder([](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        QByteArray text = "KX7SD";
        if (command == 10)
            text = "bias\x1b[2J\rdriver\\"; // would clear the screen and rewrite the line
        if (command == 5)
            text = QByteArray(12, '\x01');
        return {{ScriptedPeer::frame(3, command, text), 0}};
    });
    QVERIFY(peer.start());
    cuctlRunner::Result r = cuctlRunner::run({"--host", scripted(), "info", "3"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("description      bias\\x1b[2J\\x0ddriver\\\\\n")),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(QLatin1Char('\x1b')));
    // JSON escapes them its own way.
    r = cuctlRunner::run({"--host", scripted(), "info", "3", "--json"});
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("description").toString(),
             QStringLiteral("bias\x1b[2J\rdriver\\"));

    // A field the module does not answer: the others are still shown, that one missing.
    peer.setResponder([](const QByteArray &request) -> PeerReply {
        const quint8 command = quint8(request.at(1));
        if (command == AbstractDriver::cmdGetFirmwareVersion)
            return {};
        return {{ScriptedPeer::frame(3, command,
                                     command == AbstractDriver::cmdGetUdid ? QByteArray(12, '\x02')
                                                                           : "KX7SD"),
                 0}};
    });
    r = cuctlRunner::run({"--host", scripted(), "--timeout", "50ms", "info", "3"});
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.out.contains(QLatin1String("firmware         ? (no answer)\n")) &&
                 r.out.contains(QLatin1String("description      KX7SD\n")) &&
                 r.out.contains(QLatin1String("udid             020202")),
             qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("did not answer the firmware request")),
             qPrintable(r.err));
    r = cuctlRunner::run({"--host", scripted(), "--timeout", "50ms", "info", "3", "--json"});
    QCOMPARE(r.exitCode, 4);
    const QJsonObject partial = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY(partial.value("firmware").isNull());
    QCOMPARE(partial.value("type").toString(), QStringLiteral("KX7SD"));
}

QTEST_MAIN(tst_CuctlLink)
#include "tst_cuctllink.moc"
