/*
 * Starts the cuctl executable as a child process for nearly all its checks and compares exit code,
 * output and logged traffic with expected text. A simulated unit is started before a test body and
 * stopped after it, so the exact frame counts start from a fresh unit. Tests first set up module
 * state, stored settings or a fault, then run cuctl, then read the unit's frame, query and
 * connection records. Data slots supply the rows for the slot of the same name. The version and
 * completion tests start other processes too, and one test replaces the simulator with a scripted
 * peer that answers record reads and writes.
 */
#include "drivers/ckx7sdm0driver.h"
#include "sim/simmodule.h"
#include "sim/simsspdmodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The fixture, nobody() and scripted() draw their addresses from this one group, so changing it
// moves all three together.
constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctl;
// The command lines below write this address as the literal "3", so the constant and those strings
// have to change together.
constexpr quint8 sspdAddress = CliFixture::sspdAddress;
constexpr quint8 tempAddress = CliFixture::tempAddress;
// Gives the address the unreachable rows expect exit code 3 for. It also serves as a decoy in the
// settings: a run that wrongly used the stored address would fail instead of quietly reaching the
// unit.
QString nobody()
{
    return testSupport::nobodyText(loopbackGroup);
}
// The scripted stand-in for a unit, on a host of the group no simulator gets.
QString scripted()
{
    return testSupport::loopbackText(loopbackGroup, 249);
}

} // namespace

// cuctl's unit and SSPD commands and its error paths, run as a child process against
// a simulated unit at the panel's remembered address. Each test checks what cuctl
// printed, how it exited and which frames reached the unit.
class tst_Cuctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Qt Test calls this even when a failed QCOMPARE has returned early from the test, so one
    // failure leaves no unit running for the next row.
    void cleanup() { m_unit.stopUnit(); }

    void rememberedAddressIsReadNeverWritten();
    void hostOptionLeavesTheStoreAlone();
    void rememberedAddressThatIsNoAddress();
    // Qt Test does not run a slot ending in _data as a test. It calls it first to fill the table,
    // then runs the slot without the suffix once per row, with init() and cleanup() around each
    // row.
    void listsModulesAsThePanelDoes_data();
    void listsModulesAsThePanelDoes();
    void infoShowsTheSelfDescription();
    void sspdGetShowsDataAndParameters();
    void sspdSetWritesThenReadsBack_data();
    void sspdSetWritesThenReadsBack();
    void readBackThroughTheRecords();
    void sspdSwitchSendsThePanelsFrames_data();
    void sspdSwitchSendsThePanelsFrames();
    void errorsHaveTheirExitCodes_data();
    void errorsHaveTheirExitCodes();
    void labLimitsAreHonoured_data();
    void labLimitsAreHonoured();
    void versionAsCuSimGivesIt_data();
    void versionAsCuSimGivesIt();
    void bashCompletesFromTheParser_data();
    void bashCompletesFromTheParser();

private:
    // Module state is changed through this object's call() and sspd(), which take a lambda, so the
    // tests never keep a module pointer of their own.
    simThread &sim() { return m_unit.sim(); }
    // One fixture serves the whole run; init() and cleanup() start and stop its unit around each
    // row.
    CliFixture m_unit{loopbackGroup};
};

// When this check fails, Qt Test skips the test body, so no row runs against a unit that did not
// start.
void tst_Cuctl::init()
{
    QVERIFY(m_unit.startUnit());
}

// No --host is given, so the address can come only from the settings file. Comparing the file byte
// for byte also catches a rewrite that keeps the same values.
void tst_Cuctl::rememberedAddressIsReadNeverWritten()
{
    // The panel stores "127.000.040.00N"; cuctl reads it through the same conversion.
    const QByteArray before = testSupport::readFile(m_unit.settingsFile());
    // A precondition: the file must hold the padded form, or the run would not exercise the
    // conversion at all.
    QVERIFY(before.contains(m_unit.storedForm().toLatin1()));
    const cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "get"});
    QCOMPARE(r.exitCode, 0);
    // The two frames are the data read and the parameter read of "get". They prove that the stored
    // address led to the simulated unit.
    QCOMPARE(sim().frameCount(), 2);
    QCOMPARE(testSupport::readFile(m_unit.settingsFile()), before);
    // Catches a second file that cuctl might leave beside the panel's settings.
    QCOMPARE(m_unit.configFiles(), QStringList{m_unit.settingsFile()});
}

void tst_Cuctl::hostOptionLeavesTheStoreAlone()
{
    // A stored address elsewhere is overridden; without one, nothing is created.
    m_unit.settings().setStoredAddress(nobody());
    // The decoy address is still stored, so exit code 0 is possible only if --host wins.
    cuctlRunner::Result r = cuctlRunner::run({"--host", m_unit.address().toString(), "info", "3"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_unit.settings().storedAddress(), nobody());

    // Values and file both go, so any configuration file found after the run would be one that
    // cuctl made.
    m_unit.settings().clear();
    QFile::remove(m_unit.settingsFile());
    r = cuctlRunner::run({"--host", m_unit.address().toString(), "info", "3"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_unit.configFiles(), QStringList());
}

// Text that does not parse as an address is refused with exit code 2, like a usage error, and the
// message points to --host. The stored text has to survive unchanged: cuctl reports it and does
// not correct it.
void tst_Cuctl::rememberedAddressThatIsNoAddress()
{
    m_unit.settings().setStoredAddress(QStringLiteral("unit.lab"));
    const cuctlRunner::Result r = cuctlRunner::run({"list"});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err,
             QStringLiteral("cuctl: the panel's remembered address \"unit.lab\" is not an IP "
                            "address; give one with --host\n"));
    QCOMPARE(m_unit.settings().storedAddress(), QStringLiteral("unit.lab"));
}

void tst_Cuctl::listsModulesAsThePanelDoes_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the simulator's own
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    // The address column is padded to nine characters: "3" is followed by eight spaces and "12" by
    // seven, which lines both up under "address" and its two spaces.
    QTest::newRow("text") << QByteArray() << QStringList{"list"}
                          << QStringList{"address  type", "3        SSPD Driver",
                                         "12       Temperature"};
    QTest::newRow("json") << QByteArray() << QStringList{"list", "--json"}
                          << QStringList{"[{\"address\":3,\"type\":\"SSPD Driver\"},"
                                         "{\"address\":12,\"type\":\"Temperature\"}]"};
    // The panel's reading: line breaks go first, another model has no type, a piece
    // without a one- or two-digit address is skipped.
    QTest::newRow("odd reply")
        << QByteArray("CU;<br>KX7T\r\nD address=04:;<br>KX9ZZ address=7:;<br>KX7SD address=123:")
        << QStringList{"--json", "list"}
        << QStringList{"[{\"address\":4,\"type\":\"Temperature\"},{\"address\":7,\"type\":null}]"};
}

// In the "odd reply" row, dropping the line break turns "KX7T\r\nD address=04" into "KX7TD
// address=04", listed as address 4, Temperature. KX9ZZ keeps its address 7 but gets a null type,
// and "address=123" is skipped for its three digits. That row also puts --json before the command,
// where the "json" row puts it after.
void tst_Cuctl::listsModulesAsThePanelDoes()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    // An empty column leaves the simulator's own reply in place, with modules 3 and 12.
    if (!reply.isEmpty())
        sim().setDeviceListReply(reply);
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines(), lines);
    QCOMPARE(r.err, QString());
    // The list costs one device-list query and no module frame, so a "list" that started asking
    // the modules themselves would fail here.
    QCOMPARE(sim().queryCount(), 1);
    QCOMPARE(sim().frameCount(), 0);
}

void tst_Cuctl::infoShowsTheSelfDescription()
{
    // The chosen UDID starts with a zero byte and ends with ff, so lost leading zeros or a change
    // of case would show in the printed text.
    sim().call([](simControlUnit *unit) {
        unit->module(sspdAddress)->setUdid(QByteArray::fromHex("000102030405060708090aff"));
    });
    const cuctlRunner::Result r = cuctlRunner::run({"info", "3"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.outLines();
    // One line for the address, five for the texts 6 to 10 and one for the UDID make seven.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.first().simplified(), QStringLiteral("address 3"));
    QCOMPARE(lines.at(1).simplified(), QStringLiteral("type KX7SD"));
    QCOMPARE(lines.at(5).simplified(), QStringLiteral("description SSPD bias driver"));
    QCOMPARE(lines.last().simplified(), QStringLiteral("udid 000102030405060708090aff"));
    // The panel's order of the self-description: texts 6 to 10, then the UDID.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("6 7 8 9 10 5"));
    // Checked before the next run, which talks to module 12 and adds its own frames to the log.
    QVERIFY(allTo(sim().frames(), sspdAddress));

    const cuctlRunner::Result json = cuctlRunner::run({"info", "12", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value("address").toInt(), 12);
    QCOMPARE(object.value("type").toString(), QStringLiteral("KX7TD"));
    // Twelve UDID bytes give 24 hex digits. The value is not compared, as the test sets no UDID
    // for module 12.
    QCOMPARE(object.value("udid").toString().size(), 24);
}

void tst_Cuctl::sspdGetShowsDataAndParameters()
{
    // These values fix the expected output below. From the power-on status 0x3e, switching the
    // short off clears 0x02 and gives 0x3c, and switching auto-reset on adds 0x40, which gives the
    // 0x7c expected in text and JSON.
    sim().sspd(sspdAddress, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, true);
        m->setCurrentSetpoint(12.5e-6);
        simSspdModule::Params params;
        params.cmpReferenceLevel = 0.25f;
        params.timeConst = 0.5f;
        params.autoResetThreshold = 0.03f;
        params.autoResetTimeOut = 0.2f;
        params.autoResetAlarmsCounts = 7;
        m->setParams(params);
    });
    cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "get"});
    QCOMPARE(r.exitCode, 0);
    QStringList lines;
    for (const QString &line : r.outLines())
        lines << line.simplified();
    // Three lines come before the eleven in the expected list. The one at index 2 is not compared;
    // it only counts towards the 14.
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines.first(), QStringLiteral("current 12.500 uA"));
    // 12.5e-6 A times 50 ohm is 0.625 mV. Just the first decimal is compared, which leaves room
    // for the measured value to vary.
    QVERIFY(lines.at(1).startsWith(QLatin1String("voltage 0.6"))); // 12.5 uA through 50 ohm
    const QStringList expected = {"short off",
                                  "amplifier on",
                                  "comparator on",
                                  "counter on",
                                  "auto-reset on",
                                  "status 0x7c",
                                  "cmp-level 250.0 mV",
                                  "time-const 0.500 s",
                                  "reset-threshold 30.0 mV",
                                  "reset-timeout 0.200 s",
                                  "alarms 7"};
    QCOMPARE(lines.mid(3), expected);
    // One data record and one parameter record supply all 14 lines; a separate read per field
    // would lengthen this log.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 29"));

    r = cuctlRunner::run({"sspd", "3", "get", "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines().size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(object.value("current").toDouble(), 1.25e-5); // the float, written exactly
    QCOMPARE(object.value("status").toInt(), 0x7c);
    QCOMPARE(object.value("short").toBool(), false);
    QCOMPARE(object.value("autoReset").toBool(), true);
    QCOMPARE(object.value("cmpLevel").toDouble(), 0.25);
    // 0.03f widened to double is about 0.0299999993, which is further from 0.03 than QCOMPARE
    // tolerates for doubles. The check therefore passes only if the number was written at float
    // precision; 0.25 could not show this, being exact in both types.
    QCOMPARE(object.value("resetThreshold").toDouble(), 0.03);
    QCOMPARE(object.value("alarms").toInt(), 7);
    // The rate is the count divided by the time constant of 0.5 s. Both numbers come from the same
    // output, so a varying count does not upset the comparison.
    QCOMPARE(object.value("countRate").toDouble(), object.value("counts").toDouble() / 0.5);

    // One field alone has its key and value as among the others: camel case, a
    // switch as true or false, a float at its own precision (0.25f, not 0.2500000...).
    for (const QString &key : object.keys()) {
        // The address says which module answered and is no field that "get" could be asked for.
        if (key == QLatin1String("address"))
            continue;
        // Turns the JSON key back into the command-line name by putting a dash before each capital
        // and lowering it: "autoReset" becomes "auto-reset" and "cmpLevel" becomes "cmp-level". A
        // new field has to follow this mapping in both places or the loop fails.
        QString field;
        for (const QChar c : key)
            field += c.isUpper() ? QStringLiteral("-") + c.toLower() : QString(c);
        r = cuctlRunner::run({"sspd", "3", "get", field, "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject alone = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // QJsonObject returns its keys sorted, so the fixed order works as long as the field's key
        // sorts after "address", as "alarms" does.
        QCOMPARE(alone.keys(), (QStringList{"address", key}));
        if (key != QLatin1String("voltage") && key != QLatin1String("counts") &&
            key != QLatin1String("countRate")) // measured anew
            QCOMPARE(alone.value(key), object.value(key));
        // The type is compared for the measured fields too, whose values are left out above.
        QCOMPARE(alone.value(key).type(), object.value(key).type());
    }
    // Searches the raw text, because a parsed number no longer shows how many digits were written.
    // The closing brace in the pattern rules out further digits after 0.25.
    QVERIFY2(cuctlRunner::run({"sspd", "3", "get", "cmp-level", "--json"})
                 .out.contains(QLatin1String("\"cmpLevel\":0.25}")),
             "");
}

void tst_Cuctl::sspdSetWritesThenReadsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Commands in order of arrival, a write followed by its payload in hex. "16 40[00000000] 29"
    // is a data read, write 40 with four zero bytes, then the parameter read that checks it.
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("shown");

    // Without the ramp: the threshold for the latch check, one step, the data read
    // that checks it and shows the current taken.
    QTest::newRow("current in uA") << "current"
                                   << "12.5uA"
                                   << "16 29 18[" + floatHex(12.5e-6f) + "] 16"
                                   << "current 12.500 uA";
    // A number without a unit is taken in amperes, so -0.0000025 is -2.5 uA. The row also makes
    // sure that a value with a leading minus is not mistaken for an option.
    QTest::newRow("negative current") << "current"
                                      << "-0.0000025"
                                      << "16 29 18[" + floatHex(-2.5e-6f) + "] 16"
                                      << "current -2.500 uA";
    // With one decimal in mV this level would read 0.0 mV, so the output is expected to fall back
    // to "1uV".
    QTest::newRow("a level below the display's decimals") << "cmp-level"
                                                          << "1uV"
                                                          << "16 32[" + floatHex(1e-6f) + "] 29"
                                                          << "cmp-level 1uV";
    // Settings travel as floats in base units: 250mV is sent as 0.25f. They are checked with the
    // parameter read 29, whereas a current is checked with the data read 16.
    QTest::newRow("comparator level in mV") << "cmp-level"
                                            << "250mV"
                                            << "16 32[" + floatHex(0.25f) + "] 29"
                                            << "cmp-level 250.0 mV";
    QTest::newRow("time constant, plain seconds") << "time-const"
                                                  << "0.5"
                                                  << "16 34[" + floatHex(0.5f) + "] 29"
                                                  << "time-const 0.500 s";
    QTest::newRow("threshold") << "reset-threshold"
                               << "30mV"
                               << "16 36[" + floatHex(0.03f) + "] 29"
                               << "reset-threshold 30.0 mV";
    QTest::newRow("reset time-out in ms") << "reset-timeout"
                                          << "200ms"
                                          << "16 38[" + floatHex(0.2f) + "] 29"
                                          << "reset-timeout 0.200 s";
    // The payload is a four-byte integer here, not a float. The test body sets the count to 4
    // beforehand, so writing 0 is a real change.
    QTest::newRow("alarm count, an integer") << "alarms"
                                             << "0"
                                             << "16 40[00000000] 29"
                                             << "alarms 0";
}

void tst_Cuctl::sspdSetWritesThenReadsBack()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, frames);
    QFETCH(QString, shown);
    // Gives the alarm count a known value other than 0. The other parameters keep what the
    // simulator started with.
    sim().sspd(sspdAddress, [](simSspdModule *m) {
        simSspdModule::Params params = m->params();
        params.autoResetAlarmsCounts = 4;
        m->setParams(params);
    });
    QStringList arguments{"sspd", "3", "set", name, value};
    // With the ramp off the current goes out in a single frame 18, which is what the expected
    // frames of the current rows hold.
    if (name == QLatin1String("current"))
        arguments << "--ramp"
                  << "off";
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.outLines().size(), 1);
    // simplified() folds the padding between name and value into one space, so the rows need not
    // know the column width.
    QCOMPARE(r.outLines().first().simplified(), shown);
    QCOMPARE(frameLog(sim().frames()), frames);
}

void tst_Cuctl::sspdSwitchSendsThePanelsFrames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    // The first 16 reads the status to start from and the last one checks the result. A single
    // switch has its own write code with a one-byte payload of 00 or 01.
    QTest::addColumn<QString>("frames");
    QTest::addColumn<int>("status"); // the module's afterwards

    // From the power-on status 0x3e: short, RF key, amplifier, comparator, counter on.
    QTest::newRow("short off") << "short"
                               << "off"
                               << "16 23[00] 16" << 0x3c;
    // The amplifier's bit is 0x04: 0x3e without it is 0x3a.
    QTest::newRow("amplifier off") << "amplifier"
                                   << "off"
                                   << "16 24[00] 16" << 0x3a;
    // Auto-reset is bit 0x40, which the power-on status lacks: 0x3e with it is 0x7e.
    QTest::newRow("auto-reset on") << "auto-reset"
                                   << "on"
                                   << "16 28[01] 16" << 0x7e;
    // The comparator takes the RF key and the counter along, in one status byte that
    // carries the other switches as read.
    QTest::newRow("comparator off") << "comparator"
                                    << "off"
                                    << "16 22[06] 16" << 0x06;
    // Starts from 0x06, set in the test body. Adding the comparator's three bits, 0x38 together,
    // gives 0x3e, while the short (0x02) and the amplifier (0x04) stay as read. The row above is
    // the reverse: 0x3e without 0x38 is 0x06.
    QTest::newRow("comparator on again") << "comparator"
                                         << "on"
                                         << "16 22[3e] 16" << 0x3e;
}

void tst_Cuctl::sspdSwitchSendsThePanelsFrames()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, frames);
    QFETCH(int, status);
    // The row is picked by its tag, so renaming the tag in the data slot means renaming it here as
    // well.
    if (QByteArray(QTest::currentDataTag()) == "comparator on again")
        sim().sspd(sspdAddress, [](simSspdModule *m) { m->setStatus(0x06); });
    const cuctlRunner::Result r = cuctlRunner::run({"sspd", "3", "switch", name, state});
    QCOMPARE(r.exitCode, 0);
    // The name is padded to 17 characters before the state, so "short" is followed by 12 spaces.
    // Unlike the other tests, this one compares the line without simplifying it.
    QCOMPARE(r.outLines(), QStringList{(name + QLatin1Char(' ')).leftJustified(17) + state});
    QCOMPARE(frameLog(sim().frames()), frames);
    // Asks the module itself, so a printed state that never took effect would not pass.
    QCOMPARE(int(sim().sspd(sspdAddress, [](simSspdModule *m) { return m->status(); })), status);
}

// The codes follow how far a command got: 2 when it was refused before connecting, 3 when the unit
// could not be reached, 4 when an answer did not come, 5 when the module is of the wrong kind.
void tst_Cuctl::errorsHaveTheirExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault"); // for the simulator, "" for none
    QTest::addColumn<int>("exitCode");
    // A part of the message is enough, since the test looks for it inside the error text. Rows can
    // therefore leave out the rest of a long message.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("frames"); // what reached the unit

    const QString host = nobody();
    QTest::newRow("unit unreachable") << QStringList{"--host", host, "sspd", "3", "get"} << "" << 3
                                      << "cannot reach the control unit at " + host + " port 9876"
                                      << "";
    QTest::newRow("unit unreachable for the list")
        << QStringList{"--host", host, "list"} << "" << 3 << "cannot reach the control unit"
        << "";
    // The five 16s are the five attempts: 5 times 40 ms plus the 80 ms of waiting for a late
    // answer makes 280 ms. The short --timeout keeps the silent rows quick.
    QTest::newRow("silent module")
        << QStringList{"--timeout", "40ms", "sspd", "3", "get"} << "3:silent" << 4
        << "module 3 did not answer the data request (5 attempts, 40 ms each, and no late "
           "answer in 80 ms more)"
        << "16 16 16 16 16";
    // "info" starts with the type request, so the repeated frame is 6 and not 16.
    QTest::newRow("silent module, self-description")
        << QStringList{"--timeout", "40ms", "info", "3"} << "3:silent" << 4
        << "module 3 did not answer the type request"
        << "6 6 6 6 6";
    // The fixture has no module 5, so the data read that precedes the write fails and no frame 18
    // goes out. The row also covers the joined spelling "--timeout=40ms".
    QTest::newRow("no module at the address")
        << QStringList{"--timeout=40ms", "sspd", "5", "set", "current", "1uA"} << "" << 4
        << "module 5 did not answer the data request"
        << "16 16 16 16 16";
    // The data record's size gives the kind away before anything is written.
    QTest::newRow("silent module, under --json")
        << QStringList{"--timeout", "40ms", "--json", "sspd", "3", "get", "current"} << "3:silent"
        << 4 << "module 3 did not answer the data request"
        << "16 16 16 16 16";
    // The reply is held back for 3000 ms, well past the 1000 ms limit. The frame log stays empty
    // because the list is asked for by a query.
    QTest::newRow("a unit that sends no device list")
        << QStringList{"list"} << "slow-device-list,ms=3000" << 4
        << "did not answer the device-list query within 1000 ms"
        << "";
    // One data read is enough to tell the kind of module. The write must not follow, or a
    // temperature module would receive an SSPD command.
    QTest::newRow("sspd command to a temperature module")
        << QStringList{"sspd", "12", "set", "current", "1uA"} << "" << 5
        << "module 12 is not an SSPD bias module"
        << "16";
    QTest::newRow("temperature command to an SSPD module")
        << QStringList{"temp", "3", "watch", "--count", "1"} << "" << 5
        << "module 3 is not a temperature/pressure module"
        << "16";

    QTest::newRow("no command") << QStringList{"--json"} << "" << 2 << "no command given"
                                << "";
    // mV is a known unit that does not fit a current, while kV in the next row is not known at
    // all; the two get different messages.
    QTest::newRow("bad unit") << QStringList{"sspd", "3", "set", "current", "12.5mV"} << "" << 2
                              << "current: \"12.5mV\": a current takes A, mA, uA or nA, not mV"
                              << "";
    QTest::newRow("unknown unit") << QStringList{"sspd", "3", "set", "cmp-level", "3kV"} << "" << 2
                                  << "unknown unit \"kV\""
                                  << "";
    QTest::newRow("bad number") << QStringList{"sspd", "3", "set", "current", "twelve"} << "" << 2
                                << "current: \"twelve\" is not a number"
                                << "";
    // Comparisons with NaN are false, so a check for "below the minimum or above the maximum"
    // would let it through. It needs a refusal of its own.
    QTest::newRow("not a finite number") << QStringList{"sspd", "3", "set", "time-const", "nan"}
                                         << "" << 2 << "time-const: \"nan\" is not a finite number"
                                         << "";
    QTest::newRow("infinite sweep end")
        << QStringList{"sspd", "3", "sweep", "--from", "0", "--to", "inf", "--step", "1uA"} << ""
        << 2 << "--to: \"inf\" is not a finite number"
        << "";
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, and the setting is sent as a
    // float.
    QTest::newRow("beyond a float") << QStringList{"sspd", "3", "set", "reset-threshold", "1e39"}
                                    << "" << 2 << "reset-threshold 1e+39V is out of range"
                                    << "";
    // This is the module's own time-out setting, whose range starts at 0s. The --timeout of the
    // next row is cuctl's wait for an answer and has to be at least 1ms.
    QTest::newRow("negative time-out") << QStringList{"sspd", "3", "set", "reset-timeout", "-1s"}
                                       << "" << 2 << "reset-timeout -1s is out of range: 0s to"
                                       << "";
    QTest::newRow("negative timeout") << QStringList{"--timeout", "-5ms", "sspd", "3", "get"} << ""
                                      << 2 << "--timeout -5ms is out of range: 1ms to 60s"
                                      << "";
    QTest::newRow("timeout that is no number") << QStringList{"--timeout", "soon", "list"} << ""
                                               << 2 << "--timeout: \"soon\" is not a number"
                                               << "";
    // A sweep with step 0 would never get from 0uA to 5uA. The message shows the value in the base
    // unit, so "0uA" comes back as "0A".
    QTest::newRow("zero step") << QStringList{"sspd", "3",   "sweep",  "--from", "0uA",
                                              "--to", "5uA", "--step", "0uA"}
                               << "" << 2 << "--step 0A is out of range"
                               << "";
    QTest::newRow("negative dwell")
        << QStringList{"sspd", "3",      "sweep", "--from",  "0",  "--to",
                       "1uA",  "--step", "1uA",   "--dwell", "-1s"}
        << "" << 2 << "--dwell -1s is out of range"
        << "";
    QTest::newRow("zero interval") << QStringList{"temp", "12", "watch", "--interval", "0"} << ""
                                   << 2 << "--interval 0s is out of range: 10ms to 3600s"
                                   << "";
    QTest::newRow("fractional alarm count")
        << QStringList{"sspd", "3", "set", "alarms", "2.5"} << "" << 2 << "is not a whole number"
        << "";
    QTest::newRow("unknown command")
        << QStringList{"reboot"} << "" << 2 << "unknown command \"reboot\""
        << "";
    QTest::newRow("incomplete command")
        << QStringList{"sspd", "3"} << "" << 2 << "sspd 3 is incomplete"
        << "";
    // A bus address is one byte. Cut down to eight bits, 300 would become 44 and address some
    // other module, so it has to be refused as typed.
    QTest::newRow("address beyond the bus")
        << QStringList{"sspd", "300", "get"} << "" << 2
        << "bus address \"300\": expected a number from 0 to 255"
        << "";
    QTest::newRow("unknown setting")
        << QStringList{"sspd", "3", "set", "gain", "5"} << "" << 2 << "unknown setting \"gain\""
        << "";
    QTest::newRow("switch state") << QStringList{"sspd", "3", "switch", "short", "maybe"} << "" << 2
                                  << "expected on or off"
                                  << "";
    // Their output is CSV; their errors are JSON under --json as every other command's.
    QTest::newRow("sweep, under --json")
        << QStringList{"--timeout", "40ms", "--json", "sspd", "3",      "sweep",
                       "--from",    "0",    "--to",   "1uA",  "--step", "1uA"}
        << "3:silent" << 4 << "module 3 did not answer the data request"
        << "16 16 16 16 16";
    QTest::newRow("table read, under --json")
        << QStringList{"--json", "temp", "3", "table", "read", "-"} << "" << 5
        << "module 3 is not a temperature/pressure module"
        << "16";
}

void tst_Cuctl::errorsHaveTheirExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, frames);
    // A fault text the simulator does not accept fails here; otherwise the row would run against a
    // healthy unit and report a misleading exit code.
    if (!fault.isEmpty())
        QVERIFY(sim().setFault(fault));
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    // Comes before the exit code, which means nothing for a process that did not end by itself.
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    if (arguments.contains(QLatin1String("--json"))) {
        // Under --json the error is one JSON object with the exit status.
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(r.err.toUtf8(), &error).object();
        // fromJson() rejects text after the object, so a stray plain message or usage line on
        // stderr fails here.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.err));
        QVERIFY2(object.value("error").toString().contains(message), qPrintable(r.err));
        QCOMPARE(object.value("exit").toInt(), exitCode);
        QCOMPARE(frameLog(sim().frames()), frames);
        // Code 2 means the command line was refused, so not even a connection may have been
        // opened.
        if (exitCode == 2)
            QCOMPARE(sim().connectionCount(), 0);
        // The checks below are for plain text: the "cuctl: " prefix and the usage line do not
        // belong in JSON.
        return;
    }
    QVERIFY2(r.err.startsWith(QLatin1String("cuctl: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Nothing may reach stdout on an error, so a script reading it does not take part of an answer
    // for a result.
    QCOMPARE(r.out, QString());
    QCOMPARE(frameLog(sim().frames()), frames);
    if (exitCode == 2) {
        // Refused before anything was sent, with the usage line.
        QVERIFY2(r.err.contains(QLatin1String("\nusage: cuctl [OPTIONS] COMMAND")),
                 qPrintable(r.err));
        QCOMPARE(sim().connectionCount(), 0);
        QCOMPARE(sim().queryCount(), 0);
    }
}

void tst_Cuctl::versionAsCuSimGivesIt_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // Two programs with two spellings give four rows, tagged like "cu-sim -v". newRow() copies the
    // tag, so the temporary string behind qPrintable() may go at the end of the statement.
    for (const char *program : {"cuctl", "cu-sim"}) {
        for (const char *option : {"-v", "--version"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(program, option)))
                << program << option;
    }
}

void tst_Cuctl::versionAsCuSimGivesIt()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // Both tools spell it alike: "-v" and "--version", "NAME VERSION" on stdout, the
    // one version of the build.
    const auto run = [](const QString &name, const QString &argument) {
        QProcess process;
        // The program is looked up beside cuctl, so both tools have to be built into the same
        // directory.
        process.start(QFileInfo(cuctlRunner::program()).dir().filePath(name), {argument});
        process.waitForFinished(20000);
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardOutput()));
    };
    // Everything after the first space is the version. It is taken from cuctl once and expected of
    // both programs, so a cu-sim with a different version fails.
    const QString version = run(QStringLiteral("cuctl"), QStringLiteral("--version"))
                                .second.section(QLatin1Char(' '), 1)
                                .trimmed();
    // Without this check an empty version would go unnoticed, since the comparison below would
    // then expect just the name and a space.
    QVERIFY2(version.contains(QLatin1Char('.')), qPrintable(version));
    const auto result = run(program, option);
    QCOMPARE(result.first, 0);
    QCOMPARE(result.second, program + QLatin1Char(' ') + version + QLatin1Char('\n'));
}

void tst_Cuctl::bashCompletesFromTheParser_data()
{
    QTest::addColumn<QStringList>("words"); // after cuctl; the last is completed
    // Listed in sorted order, because the test sorts what bash offers before comparing.
    QTest::addColumn<QStringList>("offered");

    // An empty last word asks for everything possible at that place, so a new setting has to be
    // added to this list.
    QTest::newRow("settings") << QStringList{"sspd", "3", "set", ""}
                              << QStringList{"alarms",          "cmp-level",     "current",
                                             "reset-threshold", "reset-timeout", "time-const"};
    QTest::newRow("fields") << QStringList{"sspd", "3", "get", "co"}
                            << QStringList{"comparator", "count-rate", "counter", "counts"};
    QTest::newRow("watch's options only")
        << QStringList{"temp", "12", "watch", "--a"} << QStringList{"--append"};
    // Bash splits words at "=" by default, so "--timeout=2s" reaches the completion function as
    // three words. The function has to skip them together to find the command.
    QTest::newRow("after --timeout=")
        << QStringList{"--timeout", "=", "2s", "sspd", "3", "sw"} << QStringList{"sweep", "switch"};
    // The candidate is a file name, found in the working directory, where the test body creates
    // points.txt.
    QTest::newRow("a file for --points")
        << QStringList{"sspd", "3", "sweep", "--points", "p"} << QStringList{"points.txt"};
}

void tst_Cuctl::bashCompletesFromTheParser()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    const QDir bin = QFileInfo(cuctlRunner::program()).dir();
    const QString completion = bin.filePath(QStringLiteral("../packaging/completion/cuctl"));
    // The script lies outside the program's directory and not every build has it; a missing one
    // skips the row and does not fail it.
    if (!QFile::exists(completion))
        QSKIP("this build writes no completion");
    QTemporaryDir folder;
    QVERIFY(testSupport::writeFile(folder.filePath(QStringLiteral("points.txt")), "0\n"));
    // The function the script registers, called as bash calls it, with cuctl on the PATH.
    const QString script = QStringLiteral(
        "source \"$1\" || exit 1\n"
        "registered=$(complete -p cuctl) || exit 1\n"
        "function=${registered##*-F }; function=${function%% *}\n"
        "shift\n"
        "COMP_WORDS=(cuctl \"$@\"); COMP_CWORD=$#\n"
        "\"$function\" cuctl \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // The script takes the function's name from what follows "-F " in the output of "complete -p",
    // up to the next space. COMP_WORDS starts with cuctl itself, so the number of remaining words
    // is also the index of the last one: for "sspd 3 set" and an empty word it is 4.
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This build's directory goes first, so that its cuctl is found ahead of one installed on the
    // system.
    environment.insert(QStringLiteral("PATH"),
                       bin.absolutePath() + QLatin1Char(':') + environment.value("PATH"));
    bash.setProcessEnvironment(environment);
    bash.setWorkingDirectory(folder.path());
    // The "bash" after the script becomes $0, which makes the completion file $1 and leaves the
    // words after the shift. The file's path has to be absolute because the process runs in the
    // temporary folder.
    bash.start(QStringLiteral("bash"),
               QStringList{"-c", script, "bash", QFileInfo(completion).absoluteFilePath()} + words);
    QVERIFY(bash.waitForFinished(20000));
    // A complaint from bash or the completion script fails the row even if the right words were
    // offered.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardError()), QString());
    // With no candidates printf still prints one empty line, which is dropped here so that the
    // result is an empty list.
    QStringList got =
        QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    got.sort();
    QCOMPARE(got, offered);
}

void tst_Cuctl::readBackThroughTheRecords()
{
    // A unit that answers only what the panel sends: the records and the writes; a
    // single-value read gets an answer without data.
    struct Module
    {
        // The responder changes the state on the peer's thread, so it holds this lock for the
        // whole of a request.
        QMutex mutex;
        // Four floats and an integer, 20 bytes in all. The responder relies on the offsets: the
        // comparator level at 0 and the alarm count at 16.
        QByteArray params =
            wire::f32(0.2f) + wire::f32(0.02f) + wire::f32(0.02f) + wire::f32(0.5f) + wire::i32(0);
        // The power-on status 0x3e with the short off. Comparator bit 0x10 is set, so switching it
        // off leaves a visible change.
        quint8 status = 0x3c;
    };
    auto module = std::make_shared<Module>(); // used on the peer's thread
    ScriptedPeer peer{QHostAddress(scripted())};
    // The shared pointer is captured by value, so the responder itself keeps the state alive. Each
    // cuctl run is a new process, but the writes stay in this state and the next record read shows
    // them.
    peer.setResponder([=](const QByteArray &request) -> PeerReply {
        QMutexLocker lock(&module->mutex);
        // The command is byte 1 of a request and the payload starts at byte 3.
        const quint8 command = quint8(request.at(1));
        const QByteArray data = request.mid(3);
        using D = cKx7SdM0Driver;
        if (command == D::cmdGetData) {
            // The data record is 16 bytes: three floats take 12, the status is byte 12 and three
            // zero bytes follow.
            const QByteArray record = wire::f32(0.0f) + wire::f32(0.0f) + wire::f32(0.0f) +
                                      char(module->status) + QByteArray(3, '\0');
            return {{ScriptedPeer::frame(3, command, record), 0}};
        }
        if (command == D::cmdGetParams)
            return {{ScriptedPeer::frame(3, command, module->params), 0}};
        // The size check keeps a request without a full value from changing the record's length:
        // replacing four bytes by fewer would shift the fields behind them.
        if (command == D::cmdSetCmpReferenceLevel && data.size() == 4)
            module->params.replace(0, 4, data);
        if (command == D::cmdSetAutoResetAlarmsCounts && data.size() == 4)
            module->params.replace(16, 4, data);
        // The comparator is switched through the whole status byte, so the byte replaces the old
        // one as it is.
        if (command == D::cmdSetDeviceStatus && data.size() == 1)
            module->status = quint8(data.at(0));
        // Writes get this empty answer as their acknowledgement, and so does a single-value read.
        // A cuctl that checked its write by such a read would find no value in it.
        return {{ScriptedPeer::frame(3, command, QByteArray()), 0}};
    });
    QVERIFY(peer.start());
    for (const QStringList &arguments : {QStringList{"sspd", "3", "set", "cmp-level", "0.3"},
                                         QStringList{"sspd", "3", "set", "alarms", "0"},
                                         QStringList{"sspd", "3", "switch", "comparator", "off"}}) {
        // The default address is overridden because the scripted peer listens on a host of its
        // own, apart from the simulator started by init().
        const cuctlRunner::Result r =
            cuctlRunner::run(QStringList{"--host", scripted(), "--timeout", "100ms"} + arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }
    // "0.3" without a unit is in volts and has to arrive with exactly the bytes of 0.3f.
    QCOMPARE(module->params.left(4), wire::f32(0.3f));
    QCOMPARE(module->status & 0x10, 0);
}

QTEST_MAIN(tst_Cuctl)
// The limits a lab set for module 3 in the panel's limits file: a value outside them
// is refused with the limit before anything is sent; inside them, or for another
// module, it is written.
void tst_Cuctl::labLimitsAreHonoured_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on stderr
    // Reads are not counted, so a refused row expects 0 and an accepted one exactly 1, with no
    // ramp steps in between.
    QTest::addColumn<int>("writes");      // frames with the setting's write code
    QTest::newRow("current above the limit")
        << QStringList{"sspd", "3", "set", "current", "30uA", "--ramp", "off"} << 2
        << "current 30uA is outside the limit 0–25 uA set for module 3" << 0;
    QTest::newRow("current inside it")
        << QStringList{"sspd", "3", "set", "current", "20uA", "--ramp", "off"} << 0 << "" << 1;
    // Only a maximum is set for this value, so the message says "above the limit", where the
    // current with both ends says "outside the limit". The 0.2V given and the 0.1 in the file are
    // both shown in mV.
    QTest::newRow("threshold above its maximum")
        << QStringList{"sspd", "3", "set", "reset-threshold", "0.2V"} << 2
        << "reset-threshold 200mV is above the limit 100 mV set for module 3" << 0;
    // 2s exceeds the limit of 1, but that limit stands under module 4, so the write to module 3
    // goes through.
    QTest::newRow("another module's limit")
        << QStringList{"sspd", "3", "set", "reset-timeout", "2s"} << 0 << "" << 1;
}

void tst_Cuctl::labLimitsAreHonoured()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, writes);
    // At the path the README gives.
    const QString limits = testSupport::labFile(QStringLiteral("zentrivo-limits.conf"));
    // The limits are in base units: 25e-6 is the 25 uA of the message and 0.1 its 100 mV.
    QVERIFY(testSupport::writeFile(limits, "[module3]\n"
                                           "current.minimum=0\n"
                                           "current.maximum=25e-6\n"
                                           "autoResetThreshold.maximum=0.1\n"
                                           "[module4]\n"
                                           "autoResetTimeOut.maximum=1\n"));
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    // Removed before the checks, because a failing QCOMPARE returns at once and would leave the
    // limits in place for later tests.
    QFile::remove(limits);
    QCOMPARE(r.exitCode, exitCode);
    // An empty message is contained in any text, so the accepted rows do not check stderr here.
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Maps a setting to its write code. The name is read from the fourth argument, so a new row
    // has to keep the form "sspd 3 set NAME" and have its setting in this map.
    const QMap<QString, int> codes{{"current", 18}, {"reset-threshold", 36}, {"reset-timeout", 38}};
    const int code = codes.value(arguments.at(3));
    int written = 0;
    for (const simFrameRecord &frame : sim().frames())
        written += frame.command == code ? 1 : 0;
    QCOMPARE(written, writes);
    // The limit is checked before connecting, so a refused value leaves no trace at the unit.
    if (exitCode == 2)
        QCOMPARE(sim().connectionCount(), 0);
}

#include "tst_cuctl.moc"
