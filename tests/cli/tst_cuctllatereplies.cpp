#include "drivers/ckx7sdm0driver.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/holdinglink.h"
#include "tests/common/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlLateReplies;
constexpr quint8 sspdAddress = CliFixture::sspdAddress;
constexpr quint8 tempAddress = CliFixture::tempAddress;
const QByteArray oldFile = "an older table, to be kept unless a whole one arrives\n";

// A text of the module's self-description as the module holds it.
QString moduleText(simThread &sim, quint8 address, quint8 code)
{
    const QByteArray data = sim.request(address, code);
    const int zero = data.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? data : data.left(zero));
}

} // namespace

// cuctl against late, doubled, stray and garbled replies: a command either ends with
// exactly what the module holds or fails and says why (which request, how long it
// waited, what --timeout would do), never with another request's answer, and never
// takes a slow module for one of another kind.
class tst_CuctlLateReplies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void tableReadIsTheModulesOrFails_data();
    void tableReadIsTheModulesOrFails();
    void setTakesEffectAndSaysSo_data();
    void setTakesEffectAndSaysSo();
    void infoShowsTheModulesOwnTexts_data();
    void infoShowsTheModulesOwnTexts();
    void sweepGoesOnThroughGarbledReplies();
    void lostWriteResentLateEndsAtTheValueSet();
    void unitGoingAwayMidCommand_data();
    void unitGoingAwayMidCommand();

private:
    simThread &sim() { return m_unit.sim(); }
    void setFaults(const QString &faults);

    CliFixture m_unit{loopbackGroup};
    QTemporaryDir m_dir;
};

void tst_CuctlLateReplies::init()
{
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlLateReplies::setFaults(const QString &faults)
{
    for (const QString &spec : faults.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(sim().setFault(spec), qPrintable(spec));
}

// The faults at both modules; "either" where timing decides between a whole table and
// a failure. Under a fault that lasts, a failure names the reason.
void tst_CuctlLateReplies::tableReadIsTheModulesOrFails_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("result"); // "table", "fails" or "either"
    QTest::addColumn<QString>("message");
    QTest::newRow("three replies 600 ms late")
        << "12:delay,ms=600,count=3" << QStringList() << "table"
        << "";
    QTest::newRow("two replies 700 ms late")
        << "12:delay,ms=700,count=2" << QStringList() << "table"
        << "";
    // Each reply comes during the next attempt's wait and answers it, while the unit falls
    // further behind with every attempt it answers in turn.
    QTest::newRow("every reply 700 ms late") << "12:delay,ms=700" << QStringList() << "either"
                                             << "";
    QTest::newRow("every reply after all five attempts")
        << "12:delay,ms=2700" << QStringList() << "fails"
        << "module 12 answered the data request late: after ";
    QTest::newRow("every reply 700 ms late, --timeout 1500ms")
        << "12:delay,ms=700" << QStringList{"--timeout", "1500ms"} << "table"
        << "";
    QTest::newRow("replies 420 to 620 ms late")
        << "12:delay,ms=420,max-ms=620" << QStringList() << "either"
        << "";
    QTest::newRow("replies 520 ms late") << "12:delay,ms=520" << QStringList() << "either"
                                         << "";
    QTest::newRow("every reply twice") << "12:duplicate" << QStringList() << "table"
                                       << "";
    QTest::newRow("every reply twice, 100 ms apart")
        << "12:duplicate,pause=100" << QStringList() << "either"
        << "";
    QTest::newRow("a stray frame after every reply")
        << "12:unsolicited" << QStringList() << "either"
        << "";
    QTest::newRow("two replies a byte short")
        << "12:wrong-length,count=2" << QStringList() << "table"
        << "";
    QTest::newRow("every reply a byte short")
        << "12:wrong-length" << QStringList() << "fails"
        << "module 12 answered the data request with 27 bytes of data, not 28 (5 attempts)";
    QTest::newRow("a fifth of the replies a byte short")
        << "12:wrong-length,p=0.2" << QStringList() << "either"
        << "";
}

void tst_CuctlLateReplies::tableReadIsTheModulesOrFails()
{
    QFETCH(QString, faults);
    QFETCH(QStringList, options);
    QFETCH(QString, result);
    QFETCH(QString, message);
    const QString file = m_dir.filePath(QStringLiteral("table.csv"));
    QVERIFY(testSupport::writeFile(file, oldFile));
    setFaults(faults);

    const cuctlRunner::Result r =
        cuctlRunner::run(options + QStringList{"temp", "12", "table", "read", file});
    QVERIFY(r.finished);
    if (result == "table")
        QCOMPARE(r.exitCode, 0);
    else if (result == "fails")
        QVERIFY2(r.exitCode != 0, qPrintable(r.err));
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("is not")), qPrintable(r.err));

    if (r.exitCode != 0) {
        QVERIFY2(r.exitCode == 4 || r.exitCode == 5, qPrintable(r.err));
        QCOMPARE(testSupport::readFile(file), oldFile);
        return;
    }
    // Exit 0: exactly the module's table.
    const QStringList lines =
        QString::fromUtf8(testSupport::readFile(file)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 101);
    for (int i = 0; i < 100; ++i) {
        const QStringList fields = lines[i + 1].split(QLatin1Char(','));
        const auto entry = sim().temperature(
            tempAddress, [i](simTemperatureModule *m) { return m->tableEntry(i); });
        QCOMPARE(fields.value(0).toInt(), i);
        QCOMPARE(float(fields.value(1).toDouble()), entry[0]);
        QCOMPARE(float(fields.value(2).toDouble()), entry[1]);
    }
}

void tst_CuctlLateReplies::setTakesEffectAndSaysSo_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<quint8>("status"); // the module's status byte afterwards (from 0x3C)
    QTest::addColumn<float>("current"); // its current setpoint afterwards
    const QStringList setCurrent{"sspd", "3", "set", "current", "4uA"};
    QTest::newRow("set, three replies late")
        << "3:delay,ms=600,count=3" << setCurrent << 0 << "" << quint8(0x3C) << 4e-6f;
    QTest::newRow("set, every reply after all five attempts")
        << "3:delay,ms=2700" << setCurrent << 4 << "module 3 answered the data request late: after "
        << quint8(0x3C) << 12.5e-6f;
    QTest::newRow("set, every reply late, --timeout 1500ms")
        << "3:delay,ms=700" << (QStringList{"--timeout", "1500ms", "--ramp", "off"} + setCurrent)
        << 0 << "" << quint8(0x3C) << 4e-6f;
    QTest::newRow("set, replies twice")
        << "3:duplicate" << setCurrent << 0 << "" << quint8(0x3C) << 4e-6f;
    QTest::newRow("set, a stray frame after every reply")
        << "3:unsolicited" << setCurrent << 0 << "" << quint8(0x3C) << 4e-6f;
    QTest::newRow("set, a garbled reply")
        << "3:wrong-length,count=1" << setCurrent << 0 << "" << quint8(0x3C) << 4e-6f;
    QTest::newRow("switch, three replies late")
        << "3:delay,ms=600,count=3" << QStringList{"sspd", "3", "switch", "short", "on"} << 0 << ""
        << quint8(0x3E) << 12.5e-6f;
    QTest::newRow("comparator, three replies late")
        << "3:delay,ms=600,count=3" << QStringList{"sspd", "3", "switch", "comparator", "off"} << 0
        << "" << quint8(0x04) << 12.5e-6f;
}

void tst_CuctlLateReplies::setTakesEffectAndSaysSo()
{
    QFETCH(QString, faults);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(quint8, status);
    QFETCH(float, current);
    sim().sspd(sspdAddress, [](simSspdModule *m) {
        m->setStatus(0x3C);
        m->setCurrentSetpoint(12.5e-6);
    });
    setFaults(faults);
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0)
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(message) && r.err.contains(QLatin1String("try --timeout")),
                 qPrintable(r.err));
    sim().clearFaults();
    QCOMPARE(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->status(); }), status);
    QCOMPARE(sim().request(sspdAddress, 17).toHex(), wire::f32(current).toHex());
}

// The first current write of a ramp is held on the link for 900 ms, as a lost segment
// and its resends would hold it: the attempts after it must not overtake it on another
// connection, so the module ends where cuctl says it set it.
void tst_CuctlLateReplies::lostWriteResentLateEndsAtTheValueSet()
{
    sim().sspd(sspdAddress, [](simSspdModule *m) { m->setCurrentSetpoint(1e-6); });
    HoldingLink link(testSupport::loopback(loopbackGroup, 250), m_unit.address(),
                     cKx7SdM0Driver::cmdSetCurrent, 900);
    QVERIFY(link.start());
    const cuctlRunner::Result r =
        cuctlRunner::run({"--host", testSupport::loopback(loopbackGroup, 250).toString(), "sspd",
                          "3", "set", "current", "2uA"});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("current\\s+2.000 uA"))),
             qPrintable(r.out + r.err));
    QVERIFY(link.released());
    // Whatever cuctl sent has reached the unit once the link let go of what it held, and
    // cuctl had its answers to it; nothing is still on the way.
    QCOMPARE(link.connections(), 1);
    QCOMPARE(sim().request(sspdAddress, 17).toHex(), wire::f32(2e-6f).toHex());
}

void tst_CuctlLateReplies::infoShowsTheModulesOwnTexts_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("three replies late") << "3:delay,ms=600,count=3" << 0;
    QTest::newRow("replies twice") << "3:duplicate" << 0;
    QTest::newRow("a stray frame after every reply") << "3:unsolicited" << 0;
    QTest::newRow("every reply after all five attempts") << "3:delay,ms=2700" << 4;
}

void tst_CuctlLateReplies::infoShowsTheModulesOwnTexts()
{
    QFETCH(QString, faults);
    QFETCH(int, exitCode);
    setFaults(faults);
    const cuctlRunner::Result r = cuctlRunner::run({"info", "3", "--json"});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(r.err.contains(QLatin1String("module 3 answered the type request late")),
                 qPrintable(r.err));
        QCOMPARE(r.out, QString());
        return;
    }
    sim().clearFaults();
    const QJsonObject info = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QList<QPair<const char *, quint8>> texts{
        {"type", 6}, {"modification", 7}, {"hardware", 8}, {"firmware", 9}, {"description", 10}};
    for (const auto &text : texts) {
        const QString expected = moduleText(sim(), sspdAddress, text.second);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(info.value(QLatin1String(text.first)).toString(), expected);
    }
    QCOMPARE(info.value("udid").toString(),
             QString::fromLatin1(sim().request(sspdAddress, 5).toHex()));
}

void tst_CuctlLateReplies::sweepGoesOnThroughGarbledReplies()
{
    // A garbled answer is asked again, not taken for a module of another kind.
    sim().sspd(sspdAddress,
               [](simSspdModule *m) { m->setSwitch(simSspdModule::shortEnableMask, false); });
    setFaults(QStringLiteral("3:wrong-length,p=0.2"));
    const cuctlRunner::Result r =
        cuctlRunner::run({"sspd", "3", "sweep", "--from", "1uA", "--to", "3uA", "--step", "0.5uA",
                          "--dwell", "20ms", "--ramp", "off"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.err.contains(QLatin1String("is not")), qPrintable(r.err));
    QCOMPARE(r.outLines().filter(QRegularExpression(QStringLiteral("^\\d,"))).size(), 5);
    QVERIFY(sim().frameCount() > 2 * 5);
}

void tst_CuctlLateReplies::unitGoingAwayMidCommand_data()
{
    QTest::addColumn<QString>("faults"); // switched on once the command has begun
    QTest::addColumn<bool>("refuse");    // and the unit then stops taking connections
    QTest::newRow("closes mid-frame, every time") << "12:close-mid-frame" << false;
    QTest::newRow("drops its clients and refuses new ones") << "" << true;
}

void tst_CuctlLateReplies::unitGoingAwayMidCommand()
{
    QFETCH(QString, faults);
    QFETCH(bool, refuse);
    const QString file = m_dir.filePath(QStringLiteral("table.csv"));
    QVERIFY(testSupport::writeFile(file, oldFile));
    // Slow replies leave time to act after the kind check and a few chunks.
    sim().setFault(tempAddress, simFault::delay(100));
    std::unique_ptr<QProcess> process = cuctlRunner::start({"temp", "12", "table", "read", file});
    QVERIFY(sim().waitForFrames(4, 30000));
    setFaults(faults);
    if (refuse) {
        sim().setFault(simFault::allModules, simFault::refuseConnections());
        sim().dropClients();
    }
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(QLatin1String("lost the control unit at")), qPrintable(r.err));
    QCOMPARE(testSupport::readFile(file), oldFile);
}

QTEST_MAIN(tst_CuctlLateReplies)
#include "tst_cuctllatereplies.moc"
