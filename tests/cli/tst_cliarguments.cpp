#include "cli/clicommandline.h"
#include "cli/cliquantity.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(cliDimension)

namespace {

QString kindName(cliCommand::Kind kind)
{
    static const char *names[] = {"help",     "version",  "list",       "info",
                                  "sspd-get", "sspd-set", "switch",     "sweep",
                                  "t-get",    "watch",    "table-read", "table-write"};
    return QString::fromLatin1(names[int(kind)]);
}

// What a parsed command line says, in the words of the test rows.
QString summary(const cliCommand &c)
{
    QStringList items{kindName(c.kind)};
    if (!c.host.isEmpty())
        items << QStringLiteral("host=") + c.host;
    if (c.port != cliCommand::defaultPort)
        items << QStringLiteral("port=%1").arg(c.port);
    if (c.timeoutMs != 500)
        items << QStringLiteral("timeout=%1").arg(c.timeoutMs);
    if (c.json)
        items << QStringLiteral("json");
    if (c.kind != cliCommand::Kind::List)
        items << QStringLiteral("address=%1").arg(c.address);
    if (c.kind == cliCommand::Kind::SspdSet)
        items << c.name + QLatin1Char('=') + cliQuantity::shortest(c.value);
    if (c.kind == cliCommand::Kind::SspdSwitch)
        items << c.name + (c.on ? QStringLiteral("=on") : QStringLiteral("=off"));
    if (!c.file.isEmpty())
        items << QStringLiteral("file=") + c.file;
    if (c.kind == cliCommand::Kind::TempWatch)
        items << QStringLiteral("interval=%1 count=%2").arg(c.interval).arg(c.count);
    return items.join(QLatin1Char(' '));
}

} // namespace

// cuctl's command line and values, in-process: the child-process tests show the
// messages and exit codes, these the values that come out.
class tst_CliArguments : public QObject
{
    Q_OBJECT

private slots:
    void quantities_data();
    void quantities();
    void commandLines_data();
    void commandLines();
    void sweepPoints_data();
    void sweepPoints();
    void floatsPrintShortAndExact_data();
    void floatsPrintShortAndExact();
};

void tst_CliArguments::quantities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<cliDimension>("dimension");
    QTest::addColumn<double>("value");  // SI; ignored when an error is expected
    QTest::addColumn<QString>("error"); // empty: accepted

    const auto A = cliDimension::Current;
    const auto V = cliDimension::Voltage;
    const auto s = cliDimension::Time;
    const auto n = cliDimension::Count;
    QTest::newRow("microamperes") << "12.5uA" << A << 12.5e-6 << "";
    QTest::newRow("micro sign") << QString::fromUtf8("12.5\u00b5A") << A << 12.5e-6 << "";
    QTest::newRow("greek mu") << QString::fromUtf8("12.5\u03bcA") << A << 12.5e-6 << "";
    QTest::newRow("space before the unit") << "12.5 uA" << A << 12.5e-6 << "";
    QTest::newRow("negative") << "-5nA" << A << -5e-9 << "";
    QTest::newRow("exponent") << "1.5e-5A" << A << 1.5e-5 << "";
    QTest::newRow("millivolts") << "250mV" << V << 0.25 << "";
    QTest::newRow("plain number is SI") << "0.5" << V << 0.5 << "";
    QTest::newRow("leading point") << ".5s" << s << 0.5 << "";
    QTest::newRow("milliseconds") << "200ms" << s << 0.2 << "";
    QTest::newRow("minutes") << "2min" << s << 120.0 << "";
    QTest::newRow("count") << "7" << n << 7.0 << "";

    QTest::newRow("unit of another dimension")
        << "12.5mV" << A << 0.0 << "a current takes A, mA, uA or nA, not mV";
    QTest::newRow("unknown unit") << "5xA" << A << 0.0 << "unknown unit \"xA\"";
    // m and M are easy to mix up: only the small prefixes exist.
    QTest::newRow("capital prefix") << "5MV" << V << 0.0 << "unknown unit \"MV\"";
    QTest::newRow("not a number") << "abc" << V << 0.0 << "\"abc\" is not a number";
    QTest::newRow("empty") << "" << V << 0.0 << "\"\" is not a number";
    QTest::newRow("nan") << "nan" << V << 0.0 << "\"nan\" is not a finite number";
    QTest::newRow("infinity") << "-inf" << A << 0.0 << "\"-inf\" is not a finite number";
    QTest::newRow("beyond double") << "1e999" << s << 0.0 << "\"1e999\" is too large";
    QTest::newRow("beyond double after the prefix") << "1e308mV" << V << 1e305 << "";
    QTest::newRow("count with a unit") << "5s" << n << 0.0 << "a count takes no unit";
    QTest::newRow("count with a fraction") << "1.5" << n << 0.0 << "is not a whole number";
}

void tst_CliArguments::quantities()
{
    QFETCH(QString, text);
    QFETCH(cliDimension, dimension);
    QFETCH(double, value);
    QFETCH(QString, error);
    double parsed = -1.0;
    QString message;
    const bool ok = cliQuantity::parse(text, dimension, &parsed, &message);
    if (error.isEmpty()) {
        QVERIFY2(ok, qPrintable(message));
        QVERIFY2(std::fabs(parsed - value) <= 1e-12 * std::fabs(value),
                 qPrintable(QString::number(parsed, 'g', 17)));
    } else {
        QVERIFY(!ok);
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(parsed, -1.0); // nothing stored
    }
}

void tst_CliArguments::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("parsed"); // summary, or "error: " and part of the message

    QTest::newRow("list") << QStringList{"list"} << "list";
    QTest::newRow("options before and after")
        << QStringList{"--host", "10.0.0.5", "sspd", "3", "get", "--json", "--timeout=200ms"}
        << "sspd-get host=10.0.0.5 timeout=200 json address=3";
    QTest::newRow("negative value is no option")
        << QStringList{"sspd", "7", "set", "current", "-5uA"}
        << "sspd-set address=7 current=-5e-06";
    QTest::newRow("negative time-out value")
        << QStringList{"--timeout", "-5ms", "list"} << "error: --timeout -5ms is out of range";
    QTest::newRow("double dash ends options")
        << QStringList{"temp", "12", "table", "write", "--", "--odd-name.csv"}
        << "table-write address=12 file=--odd-name.csv";
    QTest::newRow("stdin as the table")
        << QStringList{"temp", "12", "table", "write", "-"} << "table-write address=12 file=-";
    QTest::newRow("watch defaults")
        << QStringList{"temp", "12", "watch"} << "watch address=12 interval=1 count=0";
    QTest::newRow("switch") << QStringList{"sspd", "3", "switch", "auto-reset", "on"}
                            << "switch address=3 auto-reset=on";
    QTest::newRow("timeout rounds to milliseconds")
        << QStringList{"--timeout", "0.0125", "info", "3"} << "info timeout=13 address=3";
    QTest::newRow("help wins") << QStringList{"frob", "--help"} << "help address=0";
    QTest::newRow("unknown option")
        << QStringList{"--hots", "x", "list"} << "error: unknown option --hots";
    QTest::newRow("flag with a value")
        << QStringList{"--json=yes", "list"} << "error: --json takes no value";
    QTest::newRow("option without its value")
        << QStringList{"list", "--host"} << "error: --host needs a value";
    QTest::newRow("host name") << QStringList{"--host", "unit.lab", "list"}
                               << "error: host names are not looked up";
    QTest::newRow("address beyond the bus")
        << QStringList{"info", "256"} << "error: expected a number from 0 to 255";
    QTest::newRow("extra argument")
        << QStringList{"sspd", "3", "get", "now"} << "error: unexpected argument \"now\"";
    QTest::newRow("sweep option elsewhere")
        << QStringList{"sspd", "3", "get", "--step", "1uA"} << "error: --step belongs to sspd";
    QTest::newRow("too many sweep points")
        << QStringList{"sspd", "3", "sweep", "--from", "-100uA", "--to", "100uA", "--step", "1nA"}
        << "error: makes 200001 points; at most 100000";
}

void tst_CliArguments::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, parsed);
    cliCommand command;
    QString error;
    const bool ok = cliCommandLine::parse(arguments, &command, &error);
    if (parsed.startsWith(QLatin1String("error: "))) {
        QVERIFY(!ok);
        QVERIFY2(error.contains(parsed.mid(7)), qPrintable(error));
    } else {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(summary(command), parsed);
    }
}

void tst_CliArguments::sweepPoints_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("last");

    // A tenth has no exact binary form: 250 steps of it must still end on 25 uA.
    QTest::newRow("up by tenths") << "0uA"
                                  << "25uA"
                                  << "0.1uA" << 251 << 25e-6;
    QTest::newRow("down by tenths") << "25uA"
                                    << "0uA"
                                    << "0.1uA" << 251 << 0.0;
    QTest::newRow("not a whole number of steps") << "0uA"
                                                 << "1uA"
                                                 << "0.3uA" << 4 << 0.9e-6;
    QTest::newRow("step beyond the range") << "2uA"
                                           << "2.5uA"
                                           << "1uA" << 1 << 2e-6;
    QTest::newRow("one point") << "-3uA"
                               << "-3uA"
                               << "0.1uA" << 1 << -3e-6;
    QTest::newRow("through zero") << "-1uA"
                                  << "1uA"
                                  << "0.5uA" << 5 << 1e-6;
}

void tst_CliArguments::sweepPoints()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, step);
    QFETCH(int, points);
    QFETCH(double, last);
    cliCommand c;
    QString error;
    QVERIFY2(cliCommandLine::parse(
                 {"sspd", "3", "sweep", "--from", from, "--to", to, "--step", step}, &c, &error),
             qPrintable(error));
    QCOMPARE(c.points, points);
    const double lo = std::min(c.from, c.to) - 1e-15;
    const double hi = std::max(c.from, c.to) + 1e-15;
    for (int i = 0; i < c.points; ++i) {
        const double point = c.sweepPoint(i);
        QVERIFY2(point >= lo && point <= hi, qPrintable(QString::number(point)));
        if (i > 0)
            QVERIFY(std::fabs(std::fabs(point - c.sweepPoint(i - 1)) - c.step) < 1e-12);
    }
    QVERIFY(std::fabs(c.sweepPoint(c.points - 1) - last) < 1e-15);
    QCOMPARE(c.sweepPoint(0), c.from);
}

void tst_CliArguments::floatsPrintShortAndExact_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("microamperes") << 1.25e-5f << "1.25e-05";
    QTest::newRow("tenth") << 0.1f << "0.1";
    QTest::newRow("whole") << 250.0f << "250";
    QTest::newRow("nine digits") << 103.157425f << "103.157425";
    QTest::newRow("largest") << 3.4028235e38f << "3.4028235e+38";
    QTest::newRow("nan") << float(qQNaN()) << "nan";
}

void tst_CliArguments::floatsPrintShortAndExact()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(cliQuantity::shortest(value), text);
    if (!std::isnan(value))
        QCOMPARE(float(text.toDouble()), value);
}

QTEST_APPLESS_MAIN(tst_CliArguments)
#include "tst_cliarguments.moc"
