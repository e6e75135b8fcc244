#include "readings/cureadingcsv.h"
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlFollow;

} // namespace

// cuctl's watch follows what another program changes: the counter's gate set anew is
// read again, and the count rate and the log follow; the log numbers the gates.
class tst_CuctlFollow : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_unit.startUnit()); }
    void cleanup() { m_unit.stopUnit(); }

    void watchFollowsTheGate_data();
    void watchFollowsTheGate();

private:
    simThread &sim() { return m_unit.sim(); }

    CliFixture m_unit{loopbackGroup};
    QTemporaryDir m_dir;
};

void tst_CuctlFollow::watchFollowsTheGate_data()
{
    QTest::addColumn<bool>("withSwitch");
    // Read again now and then: the change shows within seconds.
    QTest::newRow("the gate alone") << false;
    // A switch beside it: the settings are read with the next reading.
    QTest::newRow("the gate and a switch") << true;
}

void tst_CuctlFollow::watchFollowsTheGate()
{
    QFETCH(bool, withSwitch);
    m_unit.prepareSspd(12e-6, false, 1.0f);
    const QString csv = m_dir.filePath(QStringLiteral("watch.csv"));
    std::unique_ptr<QProcess> watch = cuctlRunner::start(
        {"sspd", "3", "watch", "--interval", "200ms", "--count", "45", "--json", "--csv", csv});
    QVERIFY(sim().waitForFrames(5, 30000)); // data, parameters, three readings
    sim().clearLog();
    sim().sspd(CliFixture::sspdAddress, [withSwitch](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.timeConst = 0.1f;
        m->setParams(params);
        if (withSwitch)
            m->setSwitch(simSspdModule::autoResetEnableMask, true);
    });
    const cuctlRunner::Result r = cuctlRunner::finish(watch.get(), 60000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(QStringLiteral("module 3's counter gate is now 100ms (it was 1s): "
                                           "the count rate follows")),
             qPrintable(r.err));
    const QString frames = frameLog(sim().frames());
    QVERIFY2(frames.contains(QLatin1String("29")), qPrintable(frames));
    if (withSwitch)
        QVERIFY2(frames.indexOf(QLatin1String("29")) <= frames.indexOf(QLatin1String("16 16 16")),
                 qPrintable(frames));

    // Each reading's rate over the gate it was read with: 1 s at first, 100 ms at last.
    const QStringList json = r.outLines();
    const QStringList rows = dataRows(QString::fromUtf8(testSupport::readFile(csv))).mid(1);
    QCOMPARE(json.size(), 45);
    QCOMPARE(rows.size(), 45);
    QVector<float> gates;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 14);
        const float counts = fields[4].toFloat();
        const QJsonObject reading = QJsonDocument::fromJson(json[i].toUtf8()).object();
        QCOMPARE(float(reading.value("countRate").toDouble()), fields[5].toFloat());
        if (counts > 0.0f) // the gate a rate was taken over
            gates << counts / fields[5].toFloat();
        QCOMPARE(fields[12], QStringLiteral("0")); // not latched
    }
    QCOMPARE(rows.first().section(QLatin1Char(','), 5, 5),
             rows.first().section(QLatin1Char(','), 4, 4)); // over 1 s
    QVERIFY(!gates.isEmpty());
    QVERIFY2(std::fabs(gates.last() - 0.1f) < 1e-6f, qPrintable(rows.join(QLatin1Char('\n'))));
    // The gate column: the same number for a gate read again, the next for a new one.
    int repeated = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const int before = rows[i - 1].section(QLatin1Char(','), 13, 13).toInt();
        const int now = rows[i].section(QLatin1Char(','), 13, 13).toInt();
        QVERIFY(now == before || now == before + 1);
        repeated += now == before ? 1 : 0;
    }
    // Under a 1 s gate read every 200 ms most readings repeat one.
    QVERIFY2(repeated >= 3, qPrintable(rows.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_CuctlFollow)
#include "tst_cuctlfollow.moc"
