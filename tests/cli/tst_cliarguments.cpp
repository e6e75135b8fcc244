/*
 * Tests, row by row, how words typed for cuctl become values and how values become text again. For
 * a command line, the parser fills a cliCommand, summary() flattens it into one string, and that
 * string is compared with the row's; a refused line is judged by part of its message. Other rows
 * go straight to the quantity, help and completion functions. Two tests have no rows: one sends a
 * temperature table through text and back, the other holds the README against the program's list
 * of exit statuses. The tests share no state, so they can run alone or in another order.
 */
#include "cli/clicommandline.h"
#include "cli/cliexitcode.h"
#include "cli/cliquantity.h"
#include "cli/clisspdcommands.h"
#include "cli/clitemptablefile.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

// Qt Test keeps column values in QMetaType storage, so the type has to be declared to it before
// the first addColumn or QFETCH that uses it, and outside the unnamed namespace below.
Q_DECLARE_METATYPE(cliDimension)

namespace {

// Each kind beside its name: a kind added to the enum gets no name here, and no row
// shifts onto another kind's name.
QString kindName(cliCommand::Kind kind)
{
    using Kind = cliCommand::Kind;
    static const QVector<QPair<Kind, const char *>> names = {
        {Kind::help, "help"},
        {Kind::version, "version"},
        {Kind::list, "list"},
        {Kind::info, "info"},
        {Kind::sspdGet, "sspd-get"},
        {Kind::sspdSet, "sspd-set"},
        {Kind::sspdSwitch, "switch"},
        {Kind::sspdSweep, "sweep"},
        {Kind::sspdWatch, "sspd-watch"},
        {Kind::sspdWaitUntil, "sspd-wait-until"},
        {Kind::tempGet, "t-get"},
        {Kind::tempWatch, "watch"},
        {Kind::tempCommutator, "commutator"},
        {Kind::tableRead, "table-read"},
        {Kind::tableWrite, "table-write"},
    };
    // A linear search by value, so the order of the rows above does not matter.
    for (const auto &row : names) {
        if (row.first == kind)
            return QString::fromLatin1(row.second);
    }
    // No row expects this text, so a kind without a name fails its comparison, and the number in
    // it tells which kind came out.
    return QStringLiteral("unnamed kind %1").arg(int(kind));
}

// What a parsed command line says, in the words of the test rows.
QString summary(const cliCommand &c)
{
    QStringList items{kindName(c.kind)};
    if (!c.host.isEmpty())
        items << QStringLiteral("host=") + c.host;
    // Port, time-out and ramp appear only when they differ from their defaults. A value that
    // strays from its default thus adds a word and fails the row, but a default typed out looks
    // the same as one left out.
    if (c.port != cliCommand::defaultPort)
        items << QStringLiteral("port=%1").arg(c.port);
    // In milliseconds, and written out here instead of taken from cliCommand: if the default there
    // changed, rows that give no --timeout would gain a timeout= word and fail.
    if (c.timeoutMs != 500)
        items << QStringLiteral("timeout=%1").arg(c.timeoutMs);
    if (c.json)
        items << QStringLiteral("json");
    // Every kind but list prints its address, even one where it was not given: help shows
    // address=0.
    if (c.kind != cliCommand::Kind::list)
        items << QStringLiteral("address=%1").arg(c.address);
    // wait-until keeps its field in the same list; it is printed further down as part of the
    // comparison, so only get prints it here.
    if (c.kind == cliCommand::Kind::sspdGet && !c.fields.isEmpty())
        items << QStringLiteral("field=") + c.fields.join(QLatin1Char(','));
    // "--ramp off" stores 0, which is not the default, so it shows as ramp=0 and can be told from
    // a ramp that was not mentioned.
    if (c.ramp != cliCommand::defaultRamp)
        items << QStringLiteral("ramp=") + cliQuantity::shortest(c.ramp);
    // The dwell is printed in both forms, so a sweep row has to say whether it was chosen
    // automatically or given.
    if (c.kind == cliCommand::Kind::sspdSweep) {
        items << (c.dwellAuto ? QStringLiteral("dwell=auto")
                              : QStringLiteral("dwell=") + cliQuantity::shortest(c.dwell));
        // With a points file the name stands in place of the number, so such a row does not check
        // c.points.
        if (c.pointsFile.isEmpty())
            items << QStringLiteral("points=%1").arg(c.points);
        else
            items << QStringLiteral("points=") + c.pointsFile;
        if (c.thereAndBack)
            items << QStringLiteral("there-and-back");
        if (!c.output.isEmpty())
            items << QStringLiteral("output=") + c.output;
    }
    if (!c.csv.isEmpty())
        items << QStringLiteral("csv=") + c.csv;
    // The value is in SI units with a two-digit exponent: "current -5uA" prints as current=-5e-06.
    if (c.kind == cliCommand::Kind::sspdSet)
        items << c.name + QLatin1Char('=') + cliQuantity::shortest(c.value);
    if (c.kind == cliCommand::Kind::sspdSwitch)
        items << c.name + (c.on ? QStringLiteral("=on") : QStringLiteral("=off"));
    if (!c.file.isEmpty())
        items << QStringLiteral("file=") + c.file;
    // Printed even when left at the defaults, interval=1 and count=0. As the parser refuses
    // "--count 0", a count of 0 here means that none was given.
    if (c.kind == cliCommand::Kind::tempWatch || c.kind == cliCommand::Kind::sspdWatch)
        items << QStringLiteral("interval=%1 count=%2").arg(c.interval).arg(c.count);
    // The first arg() fills three markers in one pass and the second then fills the one left, %4.
    // value(0) gives an empty string for an empty list, where at(0) would stop the test program.
    if (c.kind == cliCommand::Kind::sspdWaitUntil)
        items << QStringLiteral("%1%2%3 wait=%4")
                     .arg(c.fields.value(0), c.op, cliQuantity::shortest(c.threshold))
                     .arg(c.waitMs);
    // The deadband means something only with --on-change, so it is printed only then; 0 stands for
    // the option without a number.
    if (c.onChange)
        items << QStringLiteral("on-change=%1").arg(c.deadband);
    return items.join(QLatin1Char(' '));
}

} // namespace

// cuctl's command line and values, in-process: the child-process tests show the
// messages and exit codes, these the values that come out.
class tst_CliArguments : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: quantities_data() supplies the rows and quantities() runs
    // once for each. Renaming only one of a pair leaves the test without rows, and its QFETCH then
    // fails.
    void quantities_data();
    void quantities();
    void commandLines_data();
    void commandLines();
    void sweepPoints_data();
    void sweepPoints();
    void floatsPrintShortAndExact_data();
    void floatsPrintShortAndExact();
    void valuesPrintReadable_data();
    void valuesPrintReadable();
    void valuesDisplayed_data();
    void valuesDisplayed();
    void tableFileTakesWhatItWrites();
    void readmeGivesEveryExitStatus();
    void helpPerCommand_data();
    void helpPerCommand();
    void completion_data();
    void completion();
};

// Accepted texts come first, each with its value in SI units, then refused ones with part of the
// message. The accepted rows are compared as numbers, so 0.05mA and 50e-6 are the same current.
void tst_CliArguments::quantities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<cliDimension>("dimension");
    QTest::addColumn<double>("value");  // SI; ignored when an error is expected
    QTest::addColumn<QString>("error"); // empty: accepted

    const auto A = cliDimension::current;
    const auto V = cliDimension::voltage;
    const auto s = cliDimension::time;
    const auto n = cliDimension::count;
    const auto R = cliDimension::currentRate;
    // The prefix scales the number: 12.5 times 1e-6 is 1.25e-5 A.
    QTest::newRow("microamperes") << "12.5uA" << A << 12.5e-6 << "";
    QTest::newRow("milliamperes") << "0.05mA" << A << 50e-6 << "";
    QTest::newRow("nanoamperes") << "250nA" << A << 250e-9 << "";
    QTest::newRow("microvolts") << "20uV" << V << 20e-6 << "";
    QTest::newRow("microseconds") << "1500us" << s << 1.5e-3 << "";
    QTest::newRow("ramp rate") << "2uA/s" << R << 2e-6 << "";
    QTest::newRow("ramp rate in nA/s") << "500nA/s" << R << 500e-9 << "";
    // The micro sign U+00B5 and the Greek letter U+03BC look alike but are different characters,
    // and keyboards and documents produce either. Both have to count as the prefix u.
    QTest::newRow("micro sign") << QString::fromUtf8("12.5\u00b5A") << A << 12.5e-6 << "";
    QTest::newRow("greek mu") << QString::fromUtf8("12.5\u03bcA") << A << 12.5e-6 << "";
    QTest::newRow("space before the unit") << "12.5 uA" << A << 12.5e-6 << "";
    QTest::newRow("negative") << "-5nA" << A << -5e-9 << "";
    // The e belongs to the number, not to the unit: the number ends after "-5" and the unit is A.
    QTest::newRow("exponent") << "1.5e-5A" << A << 1.5e-5 << "";
    QTest::newRow("millivolts") << "250mV" << V << 0.25 << "";
    QTest::newRow("plain number is SI") << "0.5" << V << 0.5 << "";
    QTest::newRow("leading point") << ".5s" << s << 0.5 << "";
    QTest::newRow("milliseconds") << "200ms" << s << 0.2 << "";
    QTest::newRow("minutes") << "2min" << s << 120.0 << "";
    QTest::newRow("count") << "7" << n << 7.0 << "";

    // A unit that exists but measures something else is told apart from one that no dimension has:
    // mV gets "takes A, mA, uA or nA, not mV", while nV and xA are called unknown.
    QTest::newRow("unit of another dimension")
        << "12.5mV" << A << 0.0 << "a current takes A, mA, uA or nA, not mV";
    QTest::newRow("no nanovolts") << "5nV" << V << 0.0
                                  << "unknown unit \"nV\" (a voltage takes "
                                     "V, mV or uV)";
    QTest::newRow("no nanoseconds")
        << "5ns" << s << 0.0 << "unknown unit \"ns\" (a time takes min, s, ms or us)";
    // The /s is part of the unit, so a bare uA is an amount of current and is refused as a rate.
    QTest::newRow("a current is no rate")
        << "2uA" << R << 0.0 << "a ramp rate takes A/s, mA/s, uA/s or nA/s, not uA";
    QTest::newRow("unknown unit") << "5xA" << A << 0.0 << "unknown unit \"xA\"";
    // m and M are easy to mix up: only the small prefixes exist.
    QTest::newRow("capital prefix") << "5MV" << V << 0.0 << "unknown unit \"MV\"";
    QTest::newRow("not a number") << "abc" << V << 0.0 << "\"abc\" is not a number";
    QTest::newRow("empty") << "" << V << 0.0 << "\"\" is not a number";
    // Common number readers take "nan" and "-inf" as valid numbers, so these rows hold the parser
    // to refusing them, with a message other than the one for "abc".
    QTest::newRow("nan") << "nan" << V << 0.0 << "\"nan\" is not a finite number";
    QTest::newRow("infinity") << "-inf" << A << 0.0 << "\"-inf\" is not a finite number";
    QTest::newRow("beyond double") << "1e999" << s << 0.0 << "\"1e999\" is too large";
    // The number alone still fits a double, whose largest value is about 1.8e308, and the prefix
    // brings it down to 1e305. In the row before, 1e999 does not fit at all.
    QTest::newRow("beyond double after the prefix") << "1e308mV" << V << 1e305 << "";
    // A count is a bare whole number, so a unit known elsewhere is refused as well, and so is a
    // fraction.
    QTest::newRow("count with a unit") << "5s" << n << 0.0 << "a count takes no unit";
    QTest::newRow("count with a fraction") << "1.5" << n << 0.0 << "is not a whole number";
}

// For an accepted text the value is checked, for a refused one the message and that the caller's
// variable was left alone.
void tst_CliArguments::quantities()
{
    QFETCH(QString, text);
    QFETCH(cliDimension, dimension);
    QFETCH(double, value);
    QFETCH(QString, error);
    // No row expects -1, so finding it again after a refusal shows that parse() did not write to
    // its output.
    double parsed = -1.0;
    QString message;
    const bool ok = cliQuantity::parse(text, dimension, &parsed, &message);
    if (error.isEmpty()) {
        QVERIFY2(ok, qPrintable(message));
        // The tolerance is relative, since the values run from 5e-9 to 1e305 and scaling by a
        // decimal prefix can round the last digit. For 12.5e-6 it allows about 1.25e-17. An
        // expected 0 would have to be met exactly.
        QVERIFY2(std::fabs(parsed - value) <= 1e-12 * std::fabs(value),
                 qPrintable(QString::number(parsed, 'g', 17)));
    } else {
        QVERIFY(!ok);
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(parsed, -1.0); // nothing stored
    }
}

// The arguments leave out the program's name, and the environment holds only what the row lists. A
// row of a working command needs the complete summary; an error row needs just enough of the
// message to recognise it.
void tst_CliArguments::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QString>("parsed");          // summary, or "error: " and part of the message

    const QStringList none;
    // The shared base of the sweep rows, which append their options to it. From 0 to 1uA in steps
    // of 0.5uA makes the three points 0, 0.5 and 1uA, hence points=3 in those rows.
    const QStringList sweep = {"sspd", "3",   "sweep",  "--from", "0",
                               "--to", "1uA", "--step", "0.5uA"};
    QTest::newRow("list") << QStringList{"list"} << none << "list";
    // Options may stand before or after the command's words, and their value may follow a space or
    // an equals sign.
    QTest::newRow("options before and after")
        << QStringList{"--host", "10.0.0.5", "sspd", "3", "get", "--json", "--timeout=200ms"}
        << none << "sspd-get host=10.0.0.5 timeout=200 json address=3";
    // A leading hyphen alone does not make a word an option, or no negative current could be set.
    QTest::newRow("negative value is no option")
        << QStringList{"sspd", "7", "set", "current", "-5uA"} << none
        << "sspd-set address=7 current=-5e-06";
    // The refusal comes with the setting's name and the complaint about a finite number, which
    // shows that the word reached the value parser and was not taken for an unknown option.
    QTest::newRow("minus infinity is a value, not an option")
        << QStringList{"sspd", "7", "set", "current", "-inf"} << none
        << "error: current: \"-inf\" is not a finite number";
    // The message is about the range, so -5ms was taken as the value of --timeout and understood
    // as a time.
    QTest::newRow("negative time-out value") << QStringList{"--timeout", "-5ms", "list"} << none
                                             << "error: --timeout -5ms is out of range";
    // After "--" even a word that starts with two hyphens is an argument, which is how a file of
    // such a name can be given.
    QTest::newRow("double dash ends options")
        << QStringList{"temp", "12", "table", "write", "--", "--odd-name.csv"} << none
        << "table-write address=12 file=--odd-name.csv";
    QTest::newRow("stdin as the table") << QStringList{"temp", "12", "table", "write", "-"} << none
                                        << "table-write address=12 file=-";
    QTest::newRow("watch defaults")
        << QStringList{"temp", "12", "watch"} << none << "watch address=12 interval=1 count=0";
    QTest::newRow("wait until") << QStringList{"sspd", "3", "wait-until", "current", ">=", "12.5uA"}
                                << none << "sspd-wait-until address=3 current>=1.25e-05 wait=0";
    // For wait-until, --timeout sets waitMs and leaves timeoutMs alone, so no timeout= appears.
    // 120min is 120 * 60 * 1000 = 7200000 ms; without the option, wait is 0, as in the row above.
    QTest::newRow("wait until, its timeout the whole wait")
        << QStringList{"sspd", "3", "wait-until", "time-const", "==", "1s", "--timeout", "120min"}
        << none << "sspd-wait-until address=3 time-const==1 wait=7200000";
    QTest::newRow("wait until, a comparison it does not know")
        << QStringList{"sspd", "3", "wait-until", "current", "=>", "1uA"} << none
        << "error: wait-until \"=>\": expected one of <, <=, >, >=, ==";
    // The value is read in the dimension of the field named before it: voltage takes volts, so an
    // ampere value is refused although its unit is known.
    QTest::newRow("wait until, a value of the wrong unit")
        << QStringList{"sspd", "3", "wait-until", "voltage", "<", "1uA"} << none
        << "error: \"1uA\": a voltage takes V, mV or uV, not uA";
    // A comparison with NaN is false for <, <=, >, >= and == alike, so such a condition could not
    // be met by any reading.
    QTest::newRow("wait until, not a number")
        << QStringList{"sspd", "3", "wait-until", "counts", ">", "nan"} << none
        << "error: \"nan\" is not a finite number";
    QTest::newRow("wait until, an unknown field")
        << QStringList{"sspd", "3", "wait-until", "gain", ">", "1"} << none
        << "error: unknown field \"gain\"";
    // The number after --on-change is optional. Without one the deadband is 0; the next rows give
    // it as a separate word and after an equals sign.
    QTest::newRow("watch on change") << QStringList{"sspd", "3", "watch", "--on-change"} << none
                                     << "sspd-watch address=3 interval=1 count=0 on-change=0";
    QTest::newRow("watch on change with a deadband")
        << QStringList{"temp", "12", "watch", "--on-change", "0.5", "--count", "3"} << none
        << "watch address=12 interval=1 count=3 on-change=0.5";
    QTest::newRow("watch on change, the deadband inline")
        << QStringList{"temp", "12", "watch", "--on-change=2"} << none
        << "watch address=12 interval=1 count=0 on-change=2";
    // The -1 is taken as the deadband and refused for its sign. It is not read as an option of its
    // own, nor left over as an extra argument.
    QTest::newRow("watch on change, a negative deadband")
        << QStringList{"temp", "12", "watch", "--on-change", "-1"} << none
        << "error: --on-change \"-1\": the deadband is a number of 0 or more";
    QTest::newRow("watch on change, a deadband that is no number")
        << QStringList{"temp", "12", "watch", "--on-change=nan"} << none
        << "error: --on-change \"nan\"";
    QTest::newRow("on change belongs to watch") << QStringList{"sspd", "3", "get", "--on-change"}
                                                << none << "error: --on-change belongs to watch";
    QTest::newRow("sspd watch") << QStringList{"sspd", "3", "watch", "--count", "2", "--csv", "-"}
                                << none << "sspd-watch address=3 csv=- interval=1 count=2";
    // A lone hyphen as the csv file means stdout, where the JSON would go too, so the two are
    // refused together.
    QTest::newRow("the csv on stdout and json")
        << QStringList{"temp", "12", "watch", "--json", "--csv", "-"} << none
        << "error: --csv - and --json both want stdout";
    QTest::newRow("switch") << QStringList{"sspd", "3", "switch", "auto-reset", "on"} << none
                            << "switch address=3 auto-reset=on";
    QTest::newRow("one field") << QStringList{"sspd", "3", "get", "count-rate"} << none
                               << "sspd-get address=3 field=count-rate";
    QTest::newRow("unknown field")
        << QStringList{"sspd", "3", "get", "gain"} << none << "error: unknown field \"gain\"";
    // A time without a unit is in seconds: 0.0125 s is 12.5 ms, and the half rounds up to 13.
    QTest::newRow("timeout rounds to milliseconds")
        << QStringList{"--timeout", "0.0125", "info", "3"} << none << "info timeout=13 address=3";
    // The word "frob" is no command, yet the line is accepted: --help takes precedence over errors
    // in the rest. The address was not given and stays 0.
    QTest::newRow("help wins") << QStringList{"frob", "--help"} << none << "help address=0";
    QTest::newRow("unknown option")
        << QStringList{"--hots", "x", "list"} << none << "error: unknown option --hots";
    QTest::newRow("flag with a value")
        << QStringList{"--json=yes", "list"} << none << "error: --json takes no value";
    QTest::newRow("option without its value")
        << QStringList{"list", "--host"} << none << "error: --host needs a value";
    // A repeated option is refused even though both values are valid; neither the first nor the
    // last silently wins.
    QTest::newRow("option twice") << QStringList{"--timeout", "1s", "list", "--timeout", "2s"}
                                  << none << "error: --timeout is given twice";
    QTest::newRow("highest bus address")
        << QStringList{"info", "255"} << none << "info address=255";
    QTest::newRow("address beyond the bus")
        << QStringList{"info", "256"} << none << "error: expected a number from 0 to 255";
    QTest::newRow("commutator") << QStringList{"temp", "12", "commutator", "on"} << none
                                << "commutator address=12";
    QTest::newRow("commutator, no state") << QStringList{"temp", "12", "commutator", "up"} << none
                                          << "error: commutator \"up\": expected on or off";
    QTest::newRow("several fields")
        << QStringList{"sspd", "3", "get", "current", "voltage", "counts"} << none
        << "sspd-get address=3 field=current,voltage,counts";
    // get takes a list of fields, so a stray word is read as one more field. The next row's switch
    // takes a fixed number of words and calls the same word an unexpected argument.
    QTest::newRow("a word that is no field") << QStringList{"sspd", "3", "get", "current", "now"}
                                             << none << "error: unknown field \"now\"";
    QTest::newRow("extra argument") << QStringList{"sspd", "3", "switch", "short", "on", "now"}
                                    << none << "error: unexpected argument \"now\"";
    QTest::newRow("sweep option elsewhere") << QStringList{"sspd", "3", "get", "--step", "1uA"}
                                            << none << "error: --step belongs to sspd";
    // From -100uA to 100uA is 200uA, or 200000 steps of 1nA, and both ends count: 200001 points.
    QTest::newRow("too many sweep points")
        << QStringList{"sspd", "3", "sweep", "--from", "-100uA", "--to", "100uA", "--step", "1nA"}
        << none << "error: makes 200001 points; at most 100000";
    // One way this is 60001 points and would be allowed. The way back adds 60000, as the turning
    // point is not repeated, so the limit applies to the 120001 of the whole run.
    QTest::newRow("there and back counts both ways")
        << QStringList{"sspd", "3",    "sweep",  "--from", "0",
                       "--to", "60uA", "--step", "1nA",    "--there-and-back"}
        << none << "error: makes 120001 points; at most 100000";

    // The unit's address: four decimal numbers or a host name, and nothing a resolver
    // reads as a number of another form.
    QTest::newRow("host with leading zeros, as the panel stores it")
        << QStringList{"--host", "127.000.000.010", "list"} << none << "list host=127.000.000.010";
    // The classic inet_aton() rules let the last of three parts fill two bytes, so a resolver
    // would take 127.0.84 as 127.0.0.84.
    QTest::newRow("host of three parts")
        << QStringList{"--host", "127.0.84", "list"} << none
        << "error: --host \"127.0.84\" is neither an IPv4 address of four decimal numbers nor "
           "a host name";
    // The same rules take a single number as all four bytes: 2130706433 is 127 * 16777216 + 1,
    // that is 127.0.0.1.
    QTest::newRow("host as one number")
        << QStringList{"--host", "2130706433", "list"} << none << "error: --host \"2130706433\"";
    QTest::newRow("host in hex") << QStringList{"--host", "0x7f.0.0.1", "list"} << none
                                 << "error: --host \"0x7f.0.0.1\"";
    // With 256 in it this is no address, and it must not pass as a host name instead.
    QTest::newRow("host part above 255")
        << QStringList{"--host", "127.0.0.256", "list"} << none << "error: --host";
    QTest::newRow("host in IPv6") << QStringList{"--host", "::1", "list"} << none
                                  << "error: --host \"::1\"";
    QTest::newRow("host name") << QStringList{"--host", "unit-2.lab", "list"} << none
                               << "list host=unit-2.lab";
    QTest::newRow("host name, one label")
        << QStringList{"--host", "localhost", "list"} << none << "list host=localhost";
    // A name's last label may not be a number, which keeps names and numeric addresses apart.
    QTest::newRow("host name ending in a number")
        << QStringList{"--host", "unit.5", "list"} << none << "error: --host \"unit.5\"";
    QTest::newRow("host name with an underscore")
        << QStringList{"--host", "unit_2.lab", "list"} << none << "error: --host \"unit_2.lab\"";
    // The message is about --host, so the word was taken as its value and refused as a name, not
    // reported as an unknown option.
    QTest::newRow("host name with a leading hyphen")
        << QStringList{"--host", "-unit.lab", "list"} << none << "error: --host \"-unit.lab\"";
    QTest::newRow("host name from the environment")
        << QStringList{"list"} << QStringList{"CUCTL_HOST=unit.lab"} << "list host=unit.lab";
    QTest::newRow("host from the environment")
        << QStringList{"list"} << QStringList{"CUCTL_HOST=10.0.0.7", "CUCTL_PORT=9000"}
        << "list host=10.0.0.7 port=9000";
    // A value from the command line wins over one from the environment, for host and port alike.
    QTest::newRow("options before the environment")
        << QStringList{"--host", "10.0.0.5", "--port", "9001", "list"}
        << QStringList{"CUCTL_HOST=10.0.0.7", "CUCTL_PORT=9000"} << "list host=10.0.0.5 port=9001";
    // The variable goes through the same check as the option, but the message names CUCTL_HOST, so
    // the user knows where the bad value came from.
    QTest::newRow("host of three parts in the environment")
        << QStringList{"list"} << QStringList{"CUCTL_HOST=127.0.010"}
        << "error: CUCTL_HOST \"127.0.010\"";
    QTest::newRow("port in the environment out of range")
        << QStringList{"list"} << QStringList{"CUCTL_PORT=70000"}
        << "error: CUCTL_PORT 70000 is out of range: 1 to 65535";

    // Sweeps and ramps.
    QTest::newRow("sweep defaults") << sweep << none << "sweep address=3 dwell=auto points=3";
    QTest::newRow("dwell given") << sweep + QStringList{"--dwell", "150ms"} << none
                                 << "sweep address=3 dwell=0.15 points=3";
    QTest::newRow("dwell auto") << sweep + QStringList{"--dwell", "auto"} << none
                                << "sweep address=3 dwell=auto points=3";
    QTest::newRow("points from a file")
        << QStringList{"sspd",     "3", "sweep", "--points", "p.txt", "--there-and-back",
                       "--output", "-"}
        << none << "sweep address=3 dwell=auto points=p.txt there-and-back output=-";
    // The points come either from a file or from a range. Giving both is an error, as neither
    // could be dropped without ignoring something the user typed.
    QTest::newRow("points and a range")
        << sweep + QStringList{"--points", "p.txt"} << none
        << "error: --points takes the place of --from, --to and --step";
    QTest::newRow("ramp rate") << QStringList{"sspd", "3",      "set",  "current",
                                              "5uA",  "--ramp", "2uA/s"}
                               << none << "sspd-set address=3 ramp=2e-06 current=5e-06";
    QTest::newRow("ramp off") << sweep + QStringList{"--ramp", "off"} << none
                              << "sweep address=3 ramp=0 dwell=auto points=3";
    // Only set current and sweep take a ramp. The rate itself is valid here, so the refusal is
    // about the setting.
    QTest::newRow("ramp of another setting")
        << QStringList{"sspd", "3", "set", "cmp-level", "5mV", "--ramp", "2uA/s"} << none
        << "error: --ramp belongs to sspd ADDR set current and sweep";
    QTest::newRow("ramp rate as a current") << sweep + QStringList{"--ramp", "2uA"} << none
                                            << "error: --ramp: \"2uA\": a ramp rate takes A/s";
    // A limit this large would read 1e+09 in Qt's default number format, so the row expects all
    // its digits. It also shows that 0, which stands for "no count" in cliCommand, cannot be
    // typed.
    QTest::newRow("count range printed whole")
        << QStringList{"temp", "12", "watch", "--count", "0"} << none
        << "error: --count 0 is out of range: 1 to 1000000000";
}

// Parses the row's words in the row's environment, then compares either the complete summary or
// part of the message.
void tst_CliArguments::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, parsed);
    // Starts empty instead of as a copy of the system's, so a CUCTL_HOST or CUCTL_PORT set on the
    // machine that runs the tests cannot change a result.
    QProcessEnvironment env;
    // The value is everything after the first equals sign, so one that contains another would stay
    // whole.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    cliCommand command;
    QString error;
    const bool ok = cliCommandLine::parse(arguments, &command, &error, env);
    if (parsed.startsWith(QLatin1String("error: "))) {
        QVERIFY(!ok);
        // Seven is the length of "error: ", which only marks the row and is not looked for in the
        // message.
        QVERIFY2(error.contains(parsed.mid(7)), qPrintable(error));
    } else {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(summary(command), parsed);
    }
}

// A range holds as many whole steps as fit, plus its first point. The column "last" is where the
// sweep really ends, which need not be the end that was asked for.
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
    // The step is given without a sign when sweeping down, too; the direction follows from the two
    // ends.
    QTest::newRow("down by tenths") << "25uA"
                                    << "0uA"
                                    << "0.1uA" << 251 << 0.0;
    // Three steps of 0.3uA fit into 1uA, so the points are 0, 0.3, 0.6 and 0.9uA. No shorter step
    // is added to reach 1uA.
    QTest::newRow("not a whole number of steps") << "0uA"
                                                 << "1uA"
                                                 << "0.3uA" << 4 << 0.9e-6;
    // Not one step fits into 0.5uA, which leaves the start as the only point.
    QTest::newRow("step beyond the range") << "2uA"
                                           << "2.5uA"
                                           << "1uA" << 1 << 2e-6;
    // Equal ends are a valid sweep of one point.
    QTest::newRow("one point") << "-3uA"
                               << "-3uA"
                               << "0.1uA" << 1 << -3e-6;
    QTest::newRow("through zero") << "-1uA"
                                  << "1uA"
                                  << "0.5uA" << 5 << 1e-6;
    // Ten tenths add up to a hair above 1 uA and a hundred 0.3 uA steps to a hair
    // below 30 uA: only the snap makes the last point the end itself.
    QTest::newRow("up to a microampere by tenths") << "0uA"
                                                   << "1uA"
                                                   << "0.1uA" << 11 << 1e-6;
    QTest::newRow("up by 0.3 uA") << "0uA"
                                  << "30uA"
                                  << "0.3uA" << 101 << 30e-6;
    QTest::newRow("up by thousandths") << "0uA"
                                       << "20uA"
                                       << "0.001uA" << 20001 << 20e-6;
}

// Walks all points of the parsed sweep: they must stay in the range, lie one step apart, and begin
// and end where the row says.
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
    // min and max make the bounds hold for a sweep in either direction. The margin of 1e-15 A
    // absorbs rounding and is a millionth of the smallest step in the rows, 1nA.
    const double lo = std::min(c.from, c.to) - 1e-15;
    const double hi = std::max(c.from, c.to) + 1e-15;
    for (int i = 0; i < c.points; ++i) {
        const double point = c.sweepPoint(i);
        QVERIFY2(point >= lo && point <= hi, qPrintable(QString::number(point)));
        // The inner fabs() drops the direction, so c.step has to be a positive size even for a
        // downward sweep. The tolerance, 1e-12 A, is a thousandth of the smallest step.
        if (i > 0)
            QVERIFY(std::fabs(std::fabs(point - c.sweepPoint(i - 1)) - c.step) < 1e-12);
    }
    // A range of whole steps ends exactly on its end, not a rounding away from it.
    if (last == c.to)
        QVERIFY2(c.sweepPoint(c.points - 1) == c.to,
                 qPrintable(QString::number(c.sweepPoint(c.points - 1), 'g', 17)));
    else
        QVERIFY(std::fabs(c.sweepPoint(c.points - 1) - last) < 1e-15);
    // QCOMPARE lets two doubles differ by about one part in 1e12, whereas the == used above for
    // the end of the range allows no difference at all.
    QCOMPARE(c.sweepPoint(0), c.from);
}

// The text must be the shortest that still reads back as the same float, so the plain 0.1 is
// expected and not the longer digits of the float nearest to it.
void tst_CliArguments::floatsPrintShortAndExact_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("microamperes") << 1.25e-5f << "1.25e-05";
    QTest::newRow("tenth") << 0.1f << "0.1";
    QTest::newRow("whole") << 250.0f << "250";
    // Nine significant digits are the most a float can need to be told from its neighbours.
    QTest::newRow("nine digits") << 103.157425f << "103.157425";
    QTest::newRow("largest") << 3.4028235e38f << "3.4028235e+38";
    QTest::newRow("nan") << float(qQNaN()) << "nan";
}

void tst_CliArguments::floatsPrintShortAndExact()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(cliQuantity::shortest(value), text);
    // NaN is not equal to itself, so it is checked by its text alone.
    if (!std::isnan(value))
        QCOMPARE(float(text.toDouble()), value);
}

// The prefix follows from the size of the value, and the unit is joined to the number without a
// space.
void tst_CliArguments::valuesPrintReadable_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<cliDimension>("dimension");
    QTest::addColumn<QString>("text");
    const auto A = cliDimension::current;
    // The float nearest to 1e-6 is about 9.99999997e-7, a hair below a microampere. Choosing the
    // prefix without allowing for that would print it in nanoamperes.
    QTest::newRow("a float's microampere") << double(1e-6f) << A << "1uA";
    QTest::newRow("a double's microampere") << 1e-6 << A << "1uA";
    // The allowance must stay small: 0.9995uA really is below a microampere and keeps its
    // nanoamperes.
    QTest::newRow("just below a microampere") << 0.9995e-6 << A << "999.5nA";
    QTest::newRow("negative") << -2.5e-6 << A << "-2.5uA";
    // Zero has no size to choose a prefix by and is shown in the bare unit.
    QTest::newRow("zero") << 0.0 << A << "0A";
    QTest::newRow("a microvolt") << 1e-6 << cliDimension::voltage << "1uV";
    // Minutes are accepted as input but not used here: an hour stays 3600s.
    QTest::newRow("an hour in seconds") << 3600.0 << cliDimension::time << "3600s";
    QTest::newRow("a whole count") << 1e9 << cliDimension::count << "1000000000";
    QTest::newRow("a ramp rate") << 10e-6 << cliDimension::currentRate << "10uA/s";
}

void tst_CliArguments::valuesPrintReadable()
{
    QFETCH(double, value);
    QFETCH(cliDimension, dimension);
    QFETCH(QString, text);
    QCOMPARE(cliQuantity::readable(value, dimension), text);
}

// Text output of the SSPD settings (with a dimension) and the temperature readings
// (without one) goes through one function.
void tst_CliArguments::valuesDisplayed_data()
{
    QTest::addColumn<double>("value");
    // The factor from the SI value to the unit shown: 1.25e-5 A times 1e6 is 12.5, which three
    // decimals turn into "12.500 uA".
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("dimension"); // a cliDimension, or -1 for none
    QTest::addColumn<QString>("text");
    const int none = -1;
    const int V = int(cliDimension::voltage);
    QTest::newRow("in its unit") << 1.25e-5 << 1e6 << 3 << "uA" << int(cliDimension::current)
                                 << "12.500 uA";
    // 4e-7 V is 0.0004 mV, which three decimals would show as 0.000, as if it were zero. With the
    // dimension known, the text changes to a unit that fits, in the form without a space.
    QTest::newRow("hidden by the decimals") << 4e-7 << 1e3 << 3 << "mV" << V << "0.4uV";
    // The same value with no dimension given: there is no other unit to change to, so it shows as
    // zero.
    QTest::newRow("hidden, without a dimension") << 4e-7 << 1e3 << 3 << "mV" << none << "0.000 mV";
    // A true zero hides nothing, so it keeps its unit and decimals even though the dimension is
    // known.
    QTest::newRow("zero") << 0.0 << 1e3 << 3 << "mV" << V << "0.000 mV";
    // Plain formatting of -0.0004 with three decimals gives "-0.000"; the sign has to go once no
    // digit other than zero is left.
    QTest::newRow("no minus on a zero shown") << -4e-7 << 1e3 << 3 << "mV" << none << "0.000 mV";
    // An empty unit must not leave a space behind the number.
    QTest::newRow("a count") << 12.0 << 1.0 << 0 << "" << int(cliDimension::count) << "12";
    QTest::newRow("not a number") << qQNaN() << 1.0 << 4 << "K" << none << "nan K";
}

void tst_CliArguments::valuesDisplayed()
{
    QFETCH(double, value);
    QFETCH(double, scale);
    QFETCH(int, decimals);
    QFETCH(QString, unit);
    QFETCH(int, dimension);
    QFETCH(QString, text);
    // displayed() takes a char pointer, so the bytes are held in a variable that outlives the
    // call.
    const QByteArray unitBytes = unit.toLatin1();
    // The rows carry the dimension as a plain int, in which -1 becomes an empty optional and any
    // other number is cast back to the enum.
    const std::optional<cliDimension> given =
        dimension < 0 ? std::nullopt : std::optional<cliDimension>(cliDimension(dimension));
    QCOMPARE(cliQuantity::displayed(value, scale, decimals, unitBytes.constData(), given), text);
}

// Formats a table and parses it again, then tries a value just too large for a float and a NaN.
// All entries not set below are zero.
void tst_CliArguments::tableFileTakesWhatItWrites()
{
    // The extremes a module's table may hold: the largest float in its shortest form
    // (3.4028235e+38, a little above FLT_MAX as a decimal), the smallest subnormal.
    cliTempTableFile::Table entries{};
    const float largest = std::numeric_limits<float>::max();
    entries[0] = {largest, -largest};
    entries[1] = {std::numeric_limits<float>::denorm_min(), -0.0f};
    // An entry at index 99, so the end of the table is covered as well. A third has no finite
    // binary or decimal form and comes back intact only if enough digits are written.
    entries[99] = {1.0f / 3.0f, 300.0f};
    const QByteArray text = cliTempTableFile::format(entries);
    // An entry is one line of index and two numbers. The leading line break also shows that
    // something is written before entry 0.
    QVERIFY(text.contains("\n0,3.4028235e+38,-3.4028235e+38\n"));
    // Starts as zeros, so it can match the entries set above only if parse() really filled it.
    cliTempTableFile::Table back{};
    QString error;
    QVERIFY2(cliTempTableFile::parse(text, &back, &error), qPrintable(error));
    // Bit for bit: a negative zero stays one.
    QCOMPARE(std::memcmp(back.data(), entries.data(), sizeof entries), 0);
    // Negative zero, subnormals and the largest float are all finite and must pass.
    QVERIFY(cliTempTableFile::allFinite(entries, &error));

    // Past the rounding to the largest float, a value is no float.
    QByteArray tooLarge = text;
    // The largest float is about 3.40282347e+38, and decimals up to about 3.40282357e+38 still
    // round to it. 3.4028235e+38 lies below that border and 3.4028236e+38 above it, so one more in
    // the last digit must be refused.
    tooLarge.replace("0,3.4028235e+38,", "0,3.4028236e+38,");
    QVERIFY(!cliTempTableFile::parse(tooLarge, &back, &error));
    QVERIFY2(error.contains(QLatin1String("3.4028236e+38 does not fit a float")),
             qPrintable(error));

    // A module's NaN is named, never formatted into a file that would then be refused.
    entries[42] = {float(qQNaN()), 1.0f};
    // The message counts entries from 0, as the file does, and shows both numbers of the pair
    // although only one is bad.
    QVERIFY(!cliTempTableFile::allFinite(entries, &error));
    QCOMPARE(error, QStringLiteral("entry 42 is (nan, 1), not two finite numbers"));
}

// The README's table of exit statuses says more than the help, but must name the
// same codes, in the same order.
void tst_CliArguments::readmeGivesEveryExitStatus()
{
    // ZENTRIVO_SOURCE_DIR has to be a string literal set by the build, as it is joined with the
    // file name at compile time. The README is read from the source tree, not from beside the test
    // program.
    QFile file(QStringLiteral(ZENTRIVO_SOURCE_DIR "/README.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The whole line must match, so changing the heading's words or spacing fails the test. The
    // file is opened without text translation, so a carriage return at the end of the line would
    // do so too.
    int row = lines.indexOf(QStringLiteral("| Exit status | Meaning |"));
    QVERIFY(row >= 0);
    row += 2; // past the rule under the heading
    QStringList documented;
    // The table ends at the first line without a leading bar. The text before that bar is section
    // 0 and empty, so the codes are in section 1.
    for (; row < lines.size() && lines.at(row).startsWith(QLatin1Char('|')); ++row)
        documented << lines.at(row).section(QLatin1Char('|'), 1, 1).trimmed();
    QStringList listed;
    // One status may cover several codes. They are joined with a comma and a space, so the README
    // has to write 4 and 5 as "4, 5" in a single cell.
    for (const cliExitStatus &status : cliExitStatuses()) {
        QStringList codes;
        for (int code : status.codes)
            codes << QString::number(code);
        listed << codes.join(QStringLiteral(", "));
    }
    QCOMPARE(documented, listed);
}

// Parts starting with a line break or two spaces must begin a line: a section's heading or a
// command's usage line. This keeps a mere mention of the word elsewhere from counting.
void tst_CliArguments::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("leftOut");

    QTest::newRow("sweep") << QStringList{"sspd", "3", "sweep", "--help"}
                           << QStringList{"  sspd ADDR sweep", "--there-and-back",
                                          "--timeout",         "\nSweep: writes CSV",
                                          "\nRamp:",           "\nExit status:"}
                           << QStringList{"temp ADDR table", "--interval", "Switches (switch",
                                          "Examples:"};
    // The setting and its value are missing, which would be an error without -h. The words that
    // are there still select the help to show.
    QTest::newRow("set, incomplete")
        << QStringList{"sspd", "3", "set", "-h"}
        << QStringList{"  sspd ADDR set", "--ramp R|off", "Settings (set", "exit status 7"}
        << QStringList{"--points", "Watch:", "sspd ADDR sweep"};
    // Here --help comes first, and the words after it choose the help just the same.
    QTest::newRow("temp watch") << QStringList{"--help", "temp", "12", "watch"}
                                << QStringList{"  temp ADDR watch", "--max-gap", "\nWatch:"}
                                << QStringList{"sspd ADDR watch", "--from", "\nSweep:"};
    QTest::newRow("no command: the whole help")
        << QStringList{"--help"}
        << QStringList{"  sspd ADDR sweep", "  temp ADDR watch", "Examples:"} << QStringList{};
}

// Parsing finds which command the help is for, and help() then returns the text for it.
void tst_CliArguments::helpPerCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, leftOut);
    cliCommand command;
    QString error;
    QVERIFY2(cliCommandLine::parse(arguments, &command, &error), qPrintable(error));
    QCOMPARE(command.kind, cliCommand::Kind::help);
    // helpFor is filled by the parse above and links the two calls; with no command on the line it
    // leads to the whole help.
    const QString text = cliCommandLine::help(command.helpFor);
    for (const QString &part : shown)
        QVERIFY2(text.contains(part), qPrintable(part));
    for (const QString &part : leftOut)
        QVERIFY2(!text.contains(part), qPrintable(part));
    // Keeps the help readable on a terminal 80 columns wide. The row without a command applies
    // this to the whole help.
    for (const QString &line : text.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void tst_CliArguments::completion_data()
{
    QTest::addColumn<QStringList>("words"); // the last is the one being typed
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("leftOut"); // empty with offered exactly

    // As the last column this empty list asks for an exact match; as the middle one it means that
    // nothing may be offered.
    const QStringList exactly;
    QTest::newRow("commands") << QStringList{""} << QStringList{"help", "list", "locks",  "info",
                                                                "sspd", "temp", "session"}
                              << exactly;
    QTest::newRow("settings, not the units table")
        << QStringList{"sspd", "3", "set", ""}
        << QStringList{"current",         "cmp-level",     "time-const",
                       "reset-threshold", "reset-timeout", "alarms"}
        << exactly;
    // Taken from the program's own list, so a new field needs no change here, but get has to offer
    // the fields in that list's order.
    QTest::newRow("fields of get")
        << QStringList{"sspd", "3", "get", ""} << cliSspdCommands::fieldNames() << exactly;
    QTest::newRow("a switch's state")
        << QStringList{"sspd", "3", "switch", "short", ""} << QStringList{"on", "off"} << exactly;
    QTest::newRow("sweep's options, not watch's")
        << QStringList{"sspd", "3", "sweep", "--"} << QStringList{"--dwell", "--ramp", "--host"}
        << QStringList{"--interval", "--csv", "--max-gap"};
    QTest::newRow("watch's options, not sweep's")
        << QStringList{"temp", "12", "watch", "--"}
        << QStringList{"--max-gap", "--append", "--timeout", "--on-change"}
        << QStringList{"--from", "--ramp", "--output"};
    QTest::newRow("set current takes --ramp")
        << QStringList{"sspd", "3", "set", "current", "1uA", "--"} << QStringList{"--ramp"}
        << QStringList{"--dwell"};
    // 2s and off are the values of the options before them and must not be counted as words of the
    // command. A sweep takes no further words, so nothing is offered.
    QTest::newRow("a value is no command word")
        << QStringList{"sspd", "3", "sweep", "--dwell", "2s", "--ramp", "off", ""} << exactly
        << exactly;
    // bash breaks words at an equals sign, so "--timeout=5" arrives in three pieces. Together they
    // have to count as one option with its value, or the 5 would be taken for a command.
    QTest::newRow("--timeout=, split at the = as bash does")
        << QStringList{"--timeout", "=", "5", "sspd", "3", ""}
        << QStringList{"get", "set", "switch", "sweep", "watch", "wait-until", "limits"} << exactly;
    QTest::newRow("wait-until's fields")
        << QStringList{"sspd", "3", "wait-until", ""} << cliSspdCommands::fieldNames() << exactly;
    QTest::newRow("wait-until's comparisons")
        << QStringList{"sspd", "3", "wait-until", "current", ""}
        << QStringList{"<", "<=", ">", ">=", "=="} << exactly;
    // A time cannot be completed, but "auto" is a fixed word that --dwell accepts as well, so it
    // alone is offered.
    QTest::newRow("--dwell's value")
        << QStringList{"sspd", "3", "sweep", "--dwell", ""} << QStringList{"auto"} << exactly;
    // complete() answers with the marker "@files" where a file name belongs, and returns no names
    // itself.
    QTest::newRow("--output's file")
        << QStringList{"sspd", "3", "sweep", "--output", ""} << QStringList{"@files"} << exactly;
    QTest::newRow("--timeout's number") << QStringList{"--timeout", ""} << exactly << exactly;
    QTest::newRow("a table's file")
        << QStringList{"temp", "12", "table", "write", ""} << QStringList{"@files"} << exactly;
}

// Rows that list words to leave out check only for presence and absence, so a new option does not
// break them.
void tst_CliArguments::completion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, leftOut);
    const QStringList got = cliCommandLine::complete(words);
    // Without such words the answer must be equal to the list, order included. A row therefore
    // cannot ask for a partial match unless it names at least one word that must be missing.
    if (leftOut.isEmpty()) {
        QCOMPARE(got, offered);
        return;
    }
    for (const QString &word : offered)
        QVERIFY2(got.contains(word), qPrintable(word));
    for (const QString &word : leftOut)
        QVERIFY2(!got.contains(word), qPrintable(word));
}

// Runs the tests without creating a QCoreApplication, so a test added here cannot rely on an event
// loop. The moc output is included after it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_APPLESS_MAIN(tst_CliArguments)
#include "tst_cliarguments.moc"
