/*
 * Fixes the exact text of a sweep file: its preamble, the settings recorded before the sweep, the
 * data rows and the closing line. The data functions give input values with the part of the text
 * that depends on them, and the matching test adds the constant part and compares the complete
 * string. A change in precision, field order or separators therefore fails here.
 */
#include "readings/cusweepcsv.h"

#include <QtTest>

#include <limits>

// The sweep file's lines as cuctl and the panel both write them: every field in one
// form, whatever the module reports.
class tst_SweepCsv : public QObject
{
    Q_OBJECT

private slots:
    void row_data();
    void row();
    void before_data();
    void before();
    void preambleNamesTheProgram();
};

void tst_SweepCsv::row_data()
{
    QTest::addColumn<double>("setpoint");
    QTest::addColumn<float>("current");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("counts");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("fields"); // all but the point and the timestamp

    // Currents are scaled by a million and the voltage by a thousand, with four decimals: 12.5e-6
    // gives 12.5000 and 0.000625 gives 0.6250. Counts have no decimals and elapsed time has three,
    // so 1.2344 becomes 1.234.
    QTest::newRow("a point") << 12.5e-6 << 12.5e-6f << 0.000625f << 1234.0f << 1.2344
                             << "12.5000,12.5000,0.6250,1234,1.234";
    // A float's read-out noise around zero is no "-0.0000".
    QTest::newRow("noise below zero")
        << 0.0 << -1e-12f << -1e-9f << 0.0f << 0.0 << "0.0000,0.0000,0.0000,0,0.000";
    // A NaN is written as plain "nan" in its own column, and the fields around it keep their usual
    // form.
    QTest::newRow("not a number") << 1e-6 << 1e-6f << std::numeric_limits<float>::quiet_NaN()
                                  << 5.0f << 0.5 << "1.0000,1.0000,nan,5,0.500";
    // 16777217 is 2^24 + 1, which a float cannot hold, so the value is already 16777216 when row
    // gets it. The digits must still be written out, without an exponent.
    QTest::newRow("counts past a float's integers")
        << 1e-6 << 1e-6f << 0.0f << 16777217.0f << 0.5 << "1.0000,1.0000,0.0000,16777216,0.500";
}

void tst_SweepCsv::row()
{
    QFETCH(double, setpoint);
    QFETCH(float, current);
    QFETCH(float, voltage);
    QFETCH(float, counts);
    QFETCH(double, elapsed);
    QFETCH(QString, fields);
    // A local time is written as UTC.
    const QDateTime at(QDate(2026, 12, 19), QTime(7, 0, 0, 5), Qt::OffsetFromUTC, 3600);
    // 07:00:00.005 at an offset of 3600 seconds is 06:00:00.005 in UTC, and the milliseconds are
    // kept.
    QCOMPARE(cuSweepCsv::row(4, setpoint, current, voltage, counts, elapsed, at),
             QStringLiteral("4,%1,2026-12-19T06:00:00.005Z").arg(fields));
    // The header must have as many columns as a row. The expected fields hold four commas, and the
    // point number and timestamp add one each, making six.
    QCOMPARE(cuSweepCsv::header().count(QLatin1Char(',')), fields.count(QLatin1Char(',')) + 2);
}

void tst_SweepCsv::before_data()
{
    QTest::addColumn<qint32>("alarms");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<QString>("tail");
    QTest::newRow("as a module starts")
        << 0 << 0.02f << "reset-threshold=0.02 reset-timeout=0.5 alarms=0";
    // A count a float cannot hold is written whole, not rounded.
    QTest::newRow("alarms past a float's integers")
        << 16777217 << 0.02f << "reset-threshold=0.02 reset-timeout=0.5 alarms=16777217";
    QTest::newRow("a threshold that is not a number")
        << 3 << std::numeric_limits<float>::quiet_NaN()
        << "reset-threshold=nan reset-timeout=0.5 alarms=3";
}

void tst_SweepCsv::before()
{
    QFETCH(qint32, alarms);
    QFETCH(float, threshold);
    QFETCH(QString, tail);
    KX7SDM0V1_Data_t data;
    data.current = 1e-6f;
    data.voltage = 5e-5f;
    data.counts = 10.0f;
    // The status is printed in decimal, so 0x3c appears as 60, followed by the switches decoded
    // from it.
    data.status = 0x3c; // short off, amplifier, RF key, comparator, counter on
    KX7SDM0V1_Param_t params;
    params.cmpReferenceLevel = 0.2f;
    // The count rate is the counts divided by this time: 10 / 0.1 gives the expected 100.
    params.timeConst = 0.1f;
    params.autoResetThreshold = threshold;
    params.autoResetTimeOut = 0.5f;
    params.autoResetAlarmsCounts = alarms;
    QCOMPARE(cuSweepCsv::before(data, params),
             QStringLiteral("current=1e-06 voltage=5e-05 counts=10 count-rate=100 status=60 "
                            "short=0 amplifier=1 comparator=1 counter=1 auto-reset=0 "
                            "cmp-level=0.2 time-const=0.1 ") +
                 tail);
}

void tst_SweepCsv::preambleNamesTheProgram()
{
    const QDateTime started(QDate(2026, 12, 19), QTime(6, 0), Qt::UTC);
    const QStringList lines = cuSweepCsv::preamble(QStringLiteral("zentrivo 0.1"), 3,
                                                   QStringLiteral("127.0.0.1 port 9876"), started,
                                                   QStringLiteral("current=0"), 11, 0.06, 1e-5);
    // The column header is the last preamble line, so data rows can follow directly.
    QCOMPARE(lines,
             (QStringList{"# zentrivo 0.1 sweep of SSPD module 3 at 127.0.0.1 port 9876",
                          "# started 2026-12-19T06:00:00.000Z", "# before: current=0",
                          "# points 11, dwell 0.06 s, ramp 1e-05 A/s", cuSweepCsv::header()}));
    // The restore clause brings its own "; " and is appended to the outcome before endLine adds
    // the "# end: " prefix.
    QCOMPARE(cuSweepCsv::endLine(QStringLiteral("complete, 11 points") +
                                 cuSweepCsv::restoreClause(true, QStringLiteral("3uA"))),
             QStringLiteral("# end: complete, 11 points; the current back at 3uA"));
}

QTEST_MAIN(tst_SweepCsv)
#include "tst_sweepcsv.moc"
