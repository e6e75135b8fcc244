/*
 * Each test runs cuctl as a process of its own against the simulated unit and judges it from
 * outside: exit code, stdout, stderr, the files it leaves and the frames the simulator logged. The
 * unit is started before each test and stopped after it, while the temporary directory is shared
 * by them all. Short commands are run to their end. A watch or a slow transfer is started in the
 * background, and the test follows it by counting frames or rereading the CSV, changes the
 * simulated module under it, and then collects the result. Many tests compare the whole frame log,
 * so one extra or reordered request fails them.
 */
#include "sim/simtemperaturemodule.h"
#include "tests/common/clifixture.h"
#include "tests/common/cuctlrunner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr testSupport::Group loopbackGroup = testSupport::Group::cuctlTemperature;
// The command lines and fault strings below spell this address out as 12, so a change here has to
// be made there too.
constexpr quint8 tempAddress = CliFixture::tempAddress;

// A table file as a person might write it: CR LF, a comment, entries out of order.
QByteArray handWrittenTable()
{
    QByteArray content = "# calibration run 7\r\nentry, first, second\r\n";
    // Counting down puts entry 99 first, so a reader that took the row's position for the entry
    // number would store the table reversed.
    for (int i = 99; i >= 0; --i) {
        // Nine significant digits are enough to tell any two floats apart. Entry 99 becomes "99,
        // 1036.63, 3", entry 0 becomes "0, 1000, 300".
        content += QByteArray::number(i) + ", " + QByteArray::number(1000.0 + 0.37 * i, 'g', 9) +
                   ", " + QByteArray::number(300.0 / (i + 1), 'g', 9) + "\r\n";
    }
    return content;
}

// The same values read back as floats.
QVector<simTemperatureModule::TableEntry> handWrittenValues()
{
    // The formulas must stay the same as in handWrittenTable(). Here the order is ascending, so
    // the index is the entry number, whatever the order of the rows in the file.
    QVector<simTemperatureModule::TableEntry> values;
    for (int i = 0; i < 100; ++i)
        values.append({float(1000.0 + 0.37 * i), float(300.0 / (i + 1))});
    return values;
}

// A chunk request's first two data bytes: first entry, entry count.
QByteArray ChunkHeader(int first, int count)
{
    // Each number takes one byte, which is enough for the 100 entries: the fourth chunk, entries
    // 30 to 39, gives the bytes 1e 0a.
    QByteArray header;
    header.append(char(first));
    header.append(char(count));
    return header;
}

QString chunkRequests(int command, int chunks)
{
    // Builds the text that frameLog() is expected to give for a whole transfer, without the kind
    // check before it. Command 40 with 10 chunks gives "40[000a] 40[0a0a]" and so on up to
    // "40[5a0a]".
    QStringList frames;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        frames << QStringLiteral("%1[%2]").arg(command).arg(
            QString::fromLatin1(ChunkHeader(chunk * 10, 10).toHex()));
    }
    return frames.join(QLatin1Char(' '));
}

// The nine columns here are the nine fields isGapRow() asks for, and the tests index the fields by
// this order: 2 is the temperature, 8 the commutator.
const char csvHeaderLine[] = "timestamp,elapsed_s,temperature_K,pressure_mbar,sensor_current_A,"
                             "sensor_voltage_V,pressure_p_V,pressure_n_V,commutator";

// A log row of a reading the module did not answer: only the time in it.
bool isGapRow(const QString &row)
{
    // split() keeps empty fields, so "2026-01-01T00:00:00.000Z,0.000,,,,,,," still has nine. The
    // size is tested first because the indexing after it needs the fields to be there.
    const QStringList fields = row.split(QLatin1Char(','));
    // A reading taken with the commutator off ends in "0" and is therefore no gap row, though its
    // measured values are empty as well.
    return fields.size() == 9 && !fields[0].isEmpty() && !fields[1].isEmpty() &&
           fields.mid(2).join(QString()).isEmpty();
}

} // namespace

// cuctl's temperature commands against a simulated temperature/pressure module:
// readings, the commutator around a watch, and the table transfers.
class tst_CuctlTemperature : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // those that have a _data slot. cleanup() also runs after a failed check, so the unit is
    // stopped then too.
    void init();
    void cleanup() { m_unit.stopUnit(); }

    void getShowsOneReading();
    void watchSwitchesTheCommutatorAround();
    void watchSwitchesOnAgainAndOffAtCtrlC();
    void tempWatchLeavesTheCommutatorAsFound();
    void commutatorSwitchesAndReadsBack();
    void watchLogIsWrittenRowByRow();
    void watchLogAppends_data();
    void watchLogAppends();
    void watchGoesOnThroughAGap();
    void watchOnChangeWritesOnlyChanges();
    void watchStopsAtMaxGap();
    void tableRoundTrip();
    void tableWriteRefusesBadFiles_data();
    void tableWriteRefusesBadFiles();
    void tableTransferNamesTheFailedChunk_data();
    void tableTransferNamesTheFailedChunk();

private:
    simThread &sim() { return m_unit.sim(); }
    void setCommutator(bool on)
    {
        // This switches inside the simulator and not by a request, so it leaves no 25 in the frame
        // log. That is how a test plays the part of something else changing the module under a
        // running watch.
        sim().temperature(tempAddress, [on](simTemperatureModule *m) { m->setCommutatorOn(on); });
    }

    QStringList csvLines(const QString &path) const
    {
        // Skipping empty parts drops the empty string after the last newline, so the size is the
        // header plus the rows. The file is read anew on each call, which lets the polling macros
        // see it grow.
        return QString::fromUtf8(testSupport::readFile(path)).split('\n', Qt::SkipEmptyParts);
    }

    CliFixture m_unit{loopbackGroup};
    // The directory outlives the single test. Tests with data rows therefore remove their file
    // first, or a row would find what the one before it left.
    QTemporaryDir m_dir;
};

void tst_CuctlTemperature::init()
{
    // When this fails, Qt Test does not run the test function, so no test talks to a unit that did
    // not start.
    QVERIFY(m_unit.startUnit());
}

void tst_CuctlTemperature::getShowsOneReading()
{
    // Off, as after power-on: the readings are zero, and cuctl says why.
    cuctlRunner::Result r = cuctlRunner::run({"temp", "12", "get"});
    QCOMPARE(r.exitCode, 0);
    // simplified() folds the padding between the columns into single spaces, so the check does not
    // depend on their width.
    QCOMPARE(r.outLines().first().simplified(), QStringLiteral("temperature 0.0000 K"));
    QCOMPARE(r.outLines().last().simplified(), QStringLiteral("commutator off"));
    QVERIFY2(r.err.contains(QLatin1String("the commutator is off")), qPrintable(r.err));
    // In JSON those zeros are no reading: null, as watch gives them.
    r = cuctlRunner::run({"temp", "12", "get", "--json"});
    const QJsonObject off = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // A missing key would give an undefined value, for which isNull() is false, so the keys have
    // to be present and null. The commutator is compared with a JSON false because toBool() would
    // give false for a missing key too.
    QVERIFY2(off.value("temperature").isNull() && off.value("pressureN").isNull() &&
                 off.value("commutator") == QJsonValue(false),
             qPrintable(r.out));

    setCommutator(true);
    r = cuctlRunner::run({"temp", "12", "get", "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    const QJsonObject reading = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(reading.value("address").toInt(), 12);
    QVERIFY(qAbs(reading.value("temperature").toDouble() - 2.5) < 0.05);
    // SI in JSON: about 100 mbar is about 10 pa.
    QVERIFY(qAbs(reading.value("pressure").toDouble() - 10000.0) < 2000.0);
    // Compared as floats, since the number has gone through decimal text and only float precision
    // is expected of it.
    QCOMPARE(float(reading.value("sensorCurrent").toDouble()), 10e-6f);
    QCOMPARE(reading.value("commutator").toBool(), true);
    // Reading changes nothing: one data request each time, the commutator left as it was.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 16 16"));
    QVERIFY(m_unit.commutatorOn());
}

void tst_CuctlTemperature::watchSwitchesTheCommutatorAround()
{
    const QString csv = m_dir.filePath(QStringLiteral("watch.csv"));
    const cuctlRunner::Result r = cuctlRunner::run(
        {"temp", "12", "watch", "--interval", "50ms", "--count", "3", "--json", "--csv", csv});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // The first 16 finds out what module it is and that the commutator is off. Then come the
    // switch-on, one request for each of the three readings, and the switch-off, because the watch
    // found it off.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 25[01] 16 16 16 25[00]"));
    QVERIFY(!m_unit.commutatorOn());

    // One JSON object per reading and line, the same reading as the CSV row.
    const QStringList json = r.outLines();
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(json.size(), 3);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first(), QStringLiteral("timestamp,elapsed_s,temperature_K,pressure_mbar,"
                                          "sensor_current_A,sensor_voltage_V,pressure_p_V,"
                                          "pressure_n_V,commutator"));
    // Starts below zero so that a first elapsed time of exactly 0 still counts as an increase.
    double previous = -1;
    for (int i = 0; i < 3; ++i) {
        QJsonParseError error;
        const QJsonObject reading = QJsonDocument::fromJson(json[i].toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Row 0 is the header, so reading i stands in row i + 1.
        const QStringList fields = rows[i + 1].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 9);
        QCOMPARE(fields[0], reading.value("timestamp").toString());
        QCOMPARE(fields[2].toDouble(), reading.value("temperature").toDouble());
        // The CSV's column names its mbar, JSON gives Pa.
        QCOMPARE(float(fields[3].toDouble() * 100.0), float(reading.value("pressure").toDouble()));
        QCOMPARE(fields[8], QStringLiteral("1"));
        QVERIFY(qAbs(reading.value("temperature").toDouble() - 2.5) < 0.05);
        QVERIFY(reading.value("elapsed").toDouble() > previous);
        previous = reading.value("elapsed").toDouble();
    }
}

void tst_CuctlTemperature::watchSwitchesOnAgainAndOffAtCtrlC()
{
    // The interval of a second leaves the test time to act between two readings. With a short one,
    // further requests could slip in and the exact frame log at the end would not match.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"temp", "12", "watch", "--interval", "1s"});
    QVERIFY(sim().waitForFrames(3, 30000)); // kind check, switch-on, first reading
    QVERIFY(m_unit.commutatorOn());
    // Something else switched it off: the next reading shows it, and the watch switches
    // it on again, as the panel's page does.
    setCommutator(false);
    // The two new frames are the reading that finds the commutator off and the 25[01] that answers
    // it.
    QVERIFY(sim().waitForFrames(5, 30000));
    QVERIFY(m_unit.commutatorOn());
    ::kill(pid_t(process->processId()), SIGINT);

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0); // Ctrl-C is how a watch ends
    // Two readings were taken, so two lines: the switching on again prints none of its own, and
    // neither does the end.
    QCOMPARE(r.outLines().size(), 2);
    QVERIFY(r.outLines().at(0).endsWith(QLatin1String("commutator on")));
    QVERIFY(r.outLines().at(1).endsWith(QLatin1String("commutator off")));
    // The last 25[00] is the tidying up after the signal: the commutator was off when the watch
    // began, so it is left off.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 25[01] 16 16 25[01] 25[00]"));
    QVERIFY(!m_unit.commutatorOn());
}

void tst_CuctlTemperature::commutatorSwitchesAndReadsBack()
{
    cuctlRunner::Result r = cuctlRunner::run({"temp", "12", "commutator", "on"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.outLines(), QStringList{"commutator       on"});
    QVERIFY(m_unit.commutatorOn());
    r = cuctlRunner::run({"--json", "temp", "12", "commutator", "off"});
    QCOMPARE(r.exitCode, 0);
    // The whole output is compared, so the compact form, the key order and the single newline at
    // the end are all fixed by this test.
    QCOMPARE(r.out, QStringLiteral("{\"address\":12,\"commutator\":false}\n"));
    QVERIFY(!m_unit.commutatorOn());
    // Each command sends three frames: the kind check, the switch, and a reading that confirms the
    // new state.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 25[01] 16 16 25[00] 16"));
    // Nothing meant for a temperature module reaches an SSPD module.
    r = cuctlRunner::run({"temp", "3", "commutator", "on"});
    QCOMPARE(r.exitCode, 5);
    // section() counts from 0, so 6 skips the six frames of the two commands before. What is left
    // is the kind check alone, with no 25 after it.
    QCOMPARE(frameLog(sim().frames()).section(QLatin1Char(' '), 6), QStringLiteral("16"));
}

void tst_CuctlTemperature::watchLogIsWrittenRowByRow()
{
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"temp", "12", "watch", "--interval", "50ms", "--json", "--csv", csv});
    QStringList printed;
    // One wake-up may bring several lines or only part of one, so the inner loop takes whole lines
    // only and the outer one waits for more.
    while (printed.size() < 5 && process->waitForReadyRead(20000)) {
        while (process->canReadLine())
            printed << QString::fromUtf8(process->readLine()).trimmed();
    }
    QVERIFY(printed.size() >= 5);
    // While it runs the named file holds the rows so far, as tail -f shows them.
    QCOMPARE(csvLines(csv).value(0), QLatin1String(csvHeaderLine));
    ::kill(pid_t(process->processId()), SIGKILL);
    // SIGKILL cannot be caught, so cuctl gets no chance to flush or close anything. Whatever is in
    // the file now was written while the watch ran.
    QVERIFY(process->waitForFinished(20000));
    // Lines that came in after the fifth are still in the process's buffer. They belong to the
    // check as well, being the ones printed closest to the kill.
    for (const QString &line : QString::fromUtf8(process->readAllStandardOutput()).split('\n'))
        if (!line.isEmpty())
            printed << line;

    const QStringList rows = csvLines(csv);
    QCOMPARE(rows.value(0), QLatin1String(csvHeaderLine));
    // Checked in one direction only: what was printed must be in the log. The log may hold a row
    // more, if the kill fell between writing the row and printing it.
    for (const QString &line : printed) {
        const QString timestamp =
            QJsonDocument::fromJson(line.toUtf8()).object().value("timestamp").toString();
        // A line that is not a whole JSON object gives an empty timestamp and fails here.
        QVERIFY2(!timestamp.isEmpty(), qPrintable(line));
        bool found = false;
        for (const QString &row : rows)
            found = found || row.startsWith(timestamp + QLatin1Char(','));
        QVERIFY2(found, qPrintable(timestamp));
    }
}

void tst_CuctlTemperature::watchLogAppends_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("rows"); // after the header; -1: the file unchanged

    const QByteArray oldLog =
        QByteArray(csvHeaderLine) + "\n2026-01-01T00:00:00.000Z,0.000,,,,,,,\n";
    // The watch takes two readings, so overwriting leaves 2 rows, while appending to the one old
    // row leaves 3.
    QTest::newRow("overwritten by default") << oldLog << false << 0 << 2;
    QTest::newRow("appended, header once") << oldLog << true << 0 << 3;
    QTest::newRow("appended to a new file") << QByteArray() << true << 0 << 2;
    // The file does not begin with the log's header, so --append must refuse it and leave its
    // bytes alone.
    QTest::newRow("not appended onto another file")
        << QByteArray("yesterday's notes\n") << true << 1 << -1;
}

void tst_CuctlTemperature::watchLogAppends()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, append);
    QFETCH(int, exitCode);
    QFETCH(int, rows);
    const QString csv = m_dir.filePath(QStringLiteral("append.csv"));
    // All data rows use the same path. Without this, the row that wants a new file would find the
    // log of the row before.
    QFile::remove(csv);
    if (!before.isEmpty())
        QVERIFY(testSupport::writeFile(csv, before));
    QStringList arguments = {"temp",    "12", "watch", "--interval", "10ms",
                             "--count", "2",  "--csv", csv};
    if (append)
        arguments << "--append";
    const cuctlRunner::Result r = cuctlRunner::run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    if (rows < 0) {
        QCOMPARE(testSupport::readFile(csv), before);
        QVERIFY2(r.err.contains(QLatin1String("cannot append")), qPrintable(r.err));
        return;
    }
    const QStringList lines = csvLines(csv);
    QCOMPARE(lines.size(), 1 + rows);
    QCOMPARE(lines.first(), QLatin1String(csvHeaderLine));
    // Appending must not repeat the header in the middle of the file.
    QCOMPARE(lines.count(QLatin1String(csvHeaderLine)), 1);
}

void tst_CuctlTemperature::watchGoesOnThroughAGap()
{
    const QString csv = m_dir.filePath(QStringLiteral("gap.csv"));
    // The timeout is shorter than the interval, so a missed reading is soon known as such.
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"temp", "12", "watch", "--interval", "100ms", "--timeout", "50ms", "--csv", csv});
    QVERIFY(sim().waitForFrames(4, 30000)); // kind check, switch-on, two readings
    QVERIFY(sim().setFault(QStringLiteral("12:silent")));
    // The size is tested before last(), which must not be called on an empty list. The first wait
    // is for one gap row, the second for two in a row, so the gap is sure to span several
    // readings.
    QTRY_VERIFY_WITH_TIMEOUT(csvLines(csv).size() >= 2 && isGapRow(csvLines(csv).last()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(csvLines(csv).size() >= 2 && isGapRow(csvLines(csv).last()) &&
                                 isGapRow(csvLines(csv).at(csvLines(csv).size() - 2)),
                             20000);
    sim().clearFaults();
    // A good row has to be in the file before the signal, or the watch could end inside the gap
    // and never report its end.
    QTRY_VERIFY_WITH_TIMEOUT(!isGapRow(csvLines(csv).last()), 20000);
    ::kill(pid_t(process->processId()), SIGINT);

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    // The gap said once as it starts and once as it ends, the rows on either side.
    QCOMPARE(r.err.count(QLatin1String("no reading from module 12 at")), 1);
    QCOMPARE(r.err.count(QLatin1String("did not answer")), 1);
    QCOMPARE(r.err.count(QLatin1String("module 12 answers again at")), 1);
    const QStringList rows = csvLines(csv).mid(1);
    int gaps = 0;
    for (const QString &row : rows)
        gaps += isGapRow(row) ? 1 : 0;
    // The gap lies inside the log: real readings come before it and after it.
    QVERIFY2(gaps >= 2 && !isGapRow(rows.first()) && !isGapRow(rows.last()),
             qPrintable(rows.join('\n')));
    QVERIFY(!r.outLines().filter(QRegularExpression(QStringLiteral("s  no reading$"))).isEmpty());
    QVERIFY(!m_unit.commutatorOn());
}

void tst_CuctlTemperature::watchOnChangeWritesOnlyChanges()
{
    const QString csv = m_dir.filePath(QStringLiteral("changes.csv"));
    // A deadband of 5 (K and mbar) that the readings' noise and drift never cross.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"temp", "12", "watch", "--interval", "50ms", "--timeout", "50ms",
                            "--on-change", "5", "--csv", csv});
    // Six readings but one row: the five after the first stayed within the deadband.
    QVERIFY(sim().waitForFrames(8, 30000)); // kind check, switch-on, six readings
    QCOMPARE(csvLines(csv).size(), 2);      // the header and the first reading
    // From about 2.5 K to about 10 K is a step of 7.5, more than the deadband of 5, so it brings
    // exactly one row.
    sim().temperature(tempAddress, [](simTemperatureModule *m) { m->setBaseTemperature(10.0); });
    QTRY_COMPARE_WITH_TIMEOUT(csvLines(csv).size(), 3, 20000);
    // A gap: its first missed reading is written, the rest are not.
    QVERIFY(sim().setFault(QStringLiteral("12:silent")));
    QTRY_COMPARE_WITH_TIMEOUT(csvLines(csv).size(), 4, 20000);
    // Starts the count of frames again, so that the next wait measures attempts made after the gap
    // row was written.
    sim().clearLog();
    QVERIFY(sim().waitForFrames(15, 20000)); // three readings more, five attempts each
    sim().clearFaults();
    // The first reading after the gap is written whatever it is.
    QTRY_COMPARE_WITH_TIMEOUT(csvLines(csv).size(), 5, 20000);
    // Four more frames give the watch time to write a row too many, which the row count below
    // would then show.
    QVERIFY(sim().waitForFrames(sim().frameCount() + 4, 30000));
    ::kill(pid_t(process->processId()), SIGINT);

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 20000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    const QStringList rows = csvLines(csv).mid(1);
    // The four rows are the first reading, the step to 10 K, the start of the gap and the first
    // reading after it.
    QCOMPARE(rows.size(), 4);
    QVERIFY2(!isGapRow(rows.at(0)) && !isGapRow(rows.at(1)) && isGapRow(rows.at(2)) &&
                 !isGapRow(rows.at(3)),
             qPrintable(rows.join('\n')));
    QCOMPARE(r.outLines().size(), 4); // stdout shows what the log holds
}

void tst_CuctlTemperature::watchStopsAtMaxGap()
{
    const QString csv = m_dir.filePath(QStringLiteral("maxgap.csv"));
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"temp", "12", "watch", "--interval", "100ms", "--timeout", "20ms",
                            "--max-gap", "500ms", "--json", "--csv", csv});
    QVERIFY(sim().waitForFrames(3, 30000));
    QVERIFY(sim().setFault(QStringLiteral("12:silent")));
    // No signal is sent here: the watch has to end by itself, and finish() waits for that.
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains(QLatin1String("longer than --max-gap 0.5 s: the watch stops")),
             qPrintable(r.err));
    QVERIFY(isGapRow(csvLines(csv).last()));
    // The missed readings are null in JSON, as readings with the commutator off.
    const QJsonObject last = QJsonDocument::fromJson(r.outLines().last().toUtf8()).object();
    // A null commutator marks a reading that never came. With the commutator merely off, the
    // values are null too, but this one is false.
    QVERIFY(last.value("temperature").isNull() && last.value("commutator").isNull());
}

void tst_CuctlTemperature::tableRoundTrip()
{
    const QString written = m_dir.filePath(QStringLiteral("written.csv"));
    const QString first = m_dir.filePath(QStringLiteral("first.csv"));
    const QString second = m_dir.filePath(QStringLiteral("second.csv"));
    QVERIFY(testSupport::writeFile(written, handWrittenTable()));

    cuctlRunner::Result r = cuctlRunner::run({"temp", "12", "table", "write", written});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    // Ten chunks of ten entries: first entry, count, then 80 bytes of floats.
    const QVector<simFrameRecord> frames = sim().frames();
    // Frame 0 is the kind check, so chunk n, counted from 0, is frame n + 1.
    QCOMPARE(frames.size(), 11);
    for (int chunk = 0; chunk < 10; ++chunk) {
        QCOMPARE(frames[chunk + 1].command, quint8(41));
        // 2 header bytes and 10 entries of two 4-byte floats: 2 + 10 * 8 = 82.
        QCOMPARE(frames[chunk + 1].data.size(), 82);
        QCOMPARE(frames[chunk + 1].data.left(2), ChunkHeader(chunk * 10, 10));
    }
    const QVector<simTemperatureModule::TableEntry> values = handWrittenValues();
    for (int i = 0; i < 100; ++i) {
        const auto entry = sim().temperature(
            tempAddress, [i](simTemperatureModule *m) { return m->tableEntry(i); });
        QCOMPARE(entry, values[i]);
    }

    // Forgets the frames of the write, so the log compared next holds the read alone.
    sim().clearLog();
    r = cuctlRunner::run({"temp", "12", "table", "read", first});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 ") + chunkRequests(40, 10));
    const QStringList lines =
        QString::fromUtf8(testSupport::readFile(first)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 101);
    QCOMPARE(lines.first(), QStringLiteral("entry,first,second"));
    for (int i = 0; i < 100; ++i) {
        const QStringList fields = lines[i + 1].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].toInt(), i);
        // The file has to carry enough digits for the decimal text to lead back to the very same
        // float.
        QCOMPARE(float(fields[1].toDouble()), values[i][0]);
        QCOMPARE(float(fields[2].toDouble()), values[i][1]);
    }

    // What cuctl reads, it writes back unchanged.
    QCOMPARE(cuctlRunner::run({"temp", "12", "table", "write", first}).exitCode, 0);
    QCOMPARE(cuctlRunner::run({"temp", "12", "table", "read", second}).exitCode, 0);
    // Compared byte by byte, so neither the numbers nor the way they are written may change in a
    // round trip.
    QCOMPARE(testSupport::readFile(second), testSupport::readFile(first));
    // And through stdin and stdout.
    QCOMPARE(cuctlRunner::run({"temp", "12", "table", "write", "-"}, testSupport::readFile(first))
                 .exitCode,
             0);
    r = cuctlRunner::run({"temp", "12", "table", "read", "-"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.toUtf8(), testSupport::readFile(first));
}

void tst_CuctlTemperature::tableWriteRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // "(none)": no such file
    QTest::addColumn<QString>("message");

    QByteArray good = "entry,first,second\n";
    for (int i = 0; i < 100; ++i)
        good += QByteArray::number(i) + ",1.5," + QByteArray::number(i) + "\n";
    // Line n + 2 is entry n.
    auto replaced = [&good](int entry, const QByteArray &row) {
        QList<QByteArray> lines = good.split('\n');
        lines[entry + 1] = row;
        return lines.join('\n');
    };

    QTest::newRow("no such file") << QByteArray("(none)") << "cannot read";
    QTest::newRow("empty file") << QByteArray() << "100 of the 100 entries missing: 0, 1, 2";
    // The row becomes an empty line, which is passed over, so the complaint is about the missing
    // entry and not about the line.
    QTest::newRow("an entry missing") << replaced(57, "") << "1 of the 100 entries missing: 57";
    QTest::newRow("an entry twice") << replaced(57, "3,1,2") << "line 59: entry 3 appears twice";
    QTest::newRow("not a number") << replaced(4, "4,1.5,x")
                                  << "line 6: entry 4: \"x\" is not a number";
    QTest::newRow("not finite") << replaced(4, "4,nan,0")
                                << "line 6: entry 4: \"nan\" is not a finite number";
    QTest::newRow("a unit") << replaced(4, "4,1.5K,0")
                            << "line 6: entry 4: \"1.5K\" is not a number";
    // 1e39 is a valid double but above the largest float, about 3.4e38, so it passes as a number
    // and has to be caught when it is narrowed.
    QTest::newRow("too large for a float")
        << replaced(9, "9,1e39,0") << "line 11: entry 9: 1e39 does not fit a float";
    QTest::newRow("entry beyond the table")
        << replaced(0, "100,1,1") << "line 2: entry \"100\": expected a number from 0 to 99";
    QTest::newRow("two columns") << replaced(0, "0,1")
                                 << "line 2: expected entry,first,second, found 2 fields";
}

void tst_CuctlTemperature::tableWriteRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("bad.csv"));
    QFile::remove(path);
    if (content != "(none)")
        QVERIFY(testSupport::writeFile(path, content));
    // A copy of entry 0 from before the command, to be compared with the module's entry
    // afterwards.
    const QVector<simTemperatureModule::TableEntry> before = {
        sim().temperature(tempAddress, [](simTemperatureModule *m) { return m->tableEntry(0); })};

    const cuctlRunner::Result r = cuctlRunner::run({"temp", "12", "table", "write", path});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QLatin1String("cuctl: ")) && r.err.contains(message),
             qPrintable(r.err));
    // Nothing of it reached the unit: the file is judged whole before connecting.
    QCOMPARE(sim().connectionCount(), 0);
    QCOMPARE(
        sim().temperature(tempAddress, [](simTemperatureModule *m) { return m->tableEntry(0); }),
        before.first());
}

void tst_CuctlTemperature::tableTransferNamesTheFailedChunk_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");
    // Chunks are counted from 1 in the message, so chunk 4 holds entries 30 to 39. What is said of
    // the output file contains its path, so the test checks that separately.
    QTest::newRow("read") << "read" << 40
                          << "the table read from module 12 stopped at chunk 4 of 10 (entries 30 "
                             "to 39) after 6 failed attempts in all; ";
    QTest::newRow("write") << "write" << 41
                           << "the table write to module 12 stopped at chunk 4 of 10 (entries 30 "
                              "to 39) after 6 failed attempts in all; entries 0 to 29 were "
                              "written, entries from 30 on may still hold their old values";
}

void tst_CuctlTemperature::tableTransferNamesTheFailedChunk()
{
    QFETCH(QString, direction);
    QFETCH(int, command);
    QFETCH(QString, message);
    const QString file = m_dir.filePath(QStringLiteral("table-%1.csv").arg(direction));
    QFile::remove(file);
    if (direction == QLatin1String("write"))
        QVERIFY(testSupport::writeFile(file, handWrittenTable()));

    // Slow replies give the test time to silence the module after the third chunk.
    sim().setFault(tempAddress, simFault::delay(200));
    // The timeout of 500 ms is well above the 200 ms delay, so the slow replies still count as
    // answers and no chunk is retried before the silence.
    std::unique_ptr<QProcess> process =
        cuctlRunner::start({"--timeout", "500ms", "temp", "12", "table", direction, file});
    QVERIFY(sim().waitForFrames(4, 30000)); // kind check and three chunks
    sim().setFault(tempAddress, simFault::silent());

    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 4);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("module 12 did not answer the chunk request (6 "
                                          "attempts, 500 ms each")),
             qPrintable(r.err));
    const QVector<simFrameRecord> frames = sim().frames();
    QCOMPARE(frames.size(), 1 + 3 + 6); // the fourth chunk tried until the sixth miss
    // Frames 0 to 3 are the kind check and the three good chunks. From 4 on, each one must be the
    // same chunk again, neither skipping ahead nor starting over.
    for (int i = 4; i < frames.size(); ++i) {
        QCOMPARE(int(frames[i].command), command);
        QCOMPARE(frames[i].data.left(2), ChunkHeader(30, 10));
    }
    if (direction == QLatin1String("read")) {
        QVERIFY2(r.err.contains(file + QLatin1String(" was not written")), qPrintable(r.err));
        QVERIFY(!QFile::exists(file)); // no half table
    } else {
        // Entry 29 is the last one of the third chunk, so it must hold its new value, as the
        // message claims.
        const QVector<simTemperatureModule::TableEntry> values = handWrittenValues();
        QCOMPARE(sim().temperature(tempAddress,
                                   [](simTemperatureModule *m) { return m->tableEntry(29); }),
                 values[29]);
    }
}

void tst_CuctlTemperature::tempWatchLeavesTheCommutatorAsFound()
{
    sim().temperature(tempAddress, [](simTemperatureModule *m) { m->setCommutatorOn(true); });
    const QString csv = m_dir.filePath(QStringLiteral("temp.csv"));
    std::unique_ptr<QProcess> process = cuctlRunner::start(
        {"temp", "12", "watch", "--interval", "1s", "--count", "3", "--csv", csv});
    // Two frames and no 25 between them: the commutator was already on, so the watch had nothing
    // to switch.
    QVERIFY(sim().waitForFrames(2, 30000)); // kind check and the first reading
    // Someone switches it off: the next reading is no reading, and it is switched on again.
    sim().temperature(tempAddress, [](simTemperatureModule *m) { m->setCommutatorOn(false); });
    const cuctlRunner::Result r = cuctlRunner::finish(process.get(), 30000);
    QCOMPARE(r.exitCode, 0);
    // On at the start, so not switched off at the end.
    QCOMPARE(frameLog(sim().frames()), QStringLiteral("16 16 16 25[01] 16"));
    QVERIFY(m_unit.commutatorOn());
    const QStringList rows =
        QString::fromUtf8(testSupport::readFile(csv)).split('\n', Qt::SkipEmptyParts);
    // The reading that found the commutator off counts towards the three and gets its own row.
    QCOMPARE(rows.size(), 4);
    const QStringList off = rows[2].split(QLatin1Char(','));
    // The six measured values are left empty, not written as zeros, and the 0 at the end gives the
    // reason.
    QCOMPARE(off.mid(2), (QStringList{"", "", "", "", "", "", "0"}));
    QVERIFY(!rows[1].split(QLatin1Char(','))[2].isEmpty());
    QVERIFY(!rows[3].split(QLatin1Char(','))[2].isEmpty());
}

// The Q_OBJECT class is defined in this source file and not in a header, so the code moc generates
// for it is included after it.
QTEST_MAIN(tst_CuctlTemperature)
#include "tst_cuctltemperature.moc"
