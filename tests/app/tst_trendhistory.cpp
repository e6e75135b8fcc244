// The history a trend shows and the log a module's page writes: the ring of polls,
// the series a plot reads from it, the CSV rows and the file they go to.
#include "app/historyseries.h"
#include "app/modulehistory.h"
#include "app/modulelog.h"
#include "app/panelhistory.h"
#include "app/trendbuffer.h"
#include "readings/cugatecounter.h"
#include "readings/cureadingcsv.h"

#include <QSet>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// One poll as the rows below list it. It holds no value, because fill derives that from the poll's
// place in the sequence.
struct Poll
{
    // Milliseconds, the unit steady spaces its polls in.
    qint64 time;
    quint8 flags; // TrendBuffer::answered, latched
};

const quint8 ok = TrendBuffer::answered;
const quint8 missed = 0;
const quint8 latchedPoll = TrendBuffer::answered | TrendBuffer::latched;

// A buffer of one series whose value is the poll's number in the sequence.
void fill(TrendBuffer &buffer, const QVector<Poll> &polls)
{
    // The number goes up for an unanswered poll too, so answered, missed, answered gives 1, none,
    // 3. The value is handed to append even for a miss, which leaves it to the buffer to drop it.
    float value = 0.0f;
    for (const Poll &poll : polls) {
        value += 1.0f;
        // append reads one float per series through the pointer. The address of a single float is
        // enough only because the buffer has one series.
        buffer.append(poll.time, poll.flags, &value);
    }
}

// Opens the path with a handle of its own, so it sees what has reached the file and not what a log
// still holds back. A file that can't be opened reads as empty text.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test carries a column's values in a QVariant, which needs the type registered. The vectors of
// numbers and strings used below need no such line, as Qt knows their element types.
Q_DECLARE_METATYPE(QVector<Poll>)

class tst_TrendHistory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order they are declared. A slot ending in _data is not a
    // test itself: it supplies the rows of the slot named before the suffix.
    void ring_data();
    void ring();
    void summaries_data();
    void summaries();
    void dayAtTwoHertz();
    void seriesGaps_data();
    void seriesGaps();
    void csvRows_data();
    void csvRows();
    void logFile_data();
    void logFile();
    void logOnFullDisk();
    void moduleLog();
    void gateNumbers_data();
    void gateNumbers();
    void pollLog();
    void temperatureLogSettings();
    void historiesPerUnit_data();
    void historiesPerUnit();
};

// polls answered, step ms apart from start; a poll numbered in missing goes unanswered.
static QVector<Poll> steady(int count, qint64 start, qint64 step, const QSet<int> &missing = {})
{
    QVector<Poll> polls;
    // The numbers in missing count from 0, while the values fill gives count from 1: poll 3 here
    // is the one that would have the value 4.
    for (int i = 0; i < count; ++i)
        polls.append({start + i * step, missing.contains(i) ? missed : ok});
    return polls;
}

void tst_TrendHistory::ring_data()
{
    QTest::addColumn<QVector<Poll>>("polls");
    // What is kept, oldest first: times, and values (NaN for none, written as -1).
    QTest::addColumn<QVector<qint64>>("times");
    // -1 is free to stand for no value, since fill starts at 1 and only goes up.
    QTest::addColumn<QVector<float>>("values");
    // bound is the index of the first kept poll at or after boundAt, or the size when there is
    // none: with polls at 10 and 20, 15 gives 1 and 25 gives 2.
    QTest::addColumn<qint64>("boundAt");
    QTest::addColumn<int>("bound");

    // The capacity is one block.
    const int capacity = TrendBuffer::blockSize;
    QVector<qint64> lastTimes;
    QVector<float> lastValues;
    // Two polls more than fit are appended, so polls 0 and 1, at times 10 and 20, are pushed out.
    // Poll i has the time 10 + i * 10 and the value i + 1, which makes the oldest one left time
    // 30, value 3. The bound at 30 is therefore index 0.
    for (int i = 2; i < capacity + 2; ++i) {
        lastTimes << 10 * (i + 1);
        lastValues << float(i + 1);
    }
    QTest::newRow("below capacity") << QVector<Poll>{{10, ok}, {20, ok}} << QVector<qint64>{10, 20}
                                    << QVector<float>{1, 2} << 15LL << 1;
    QTest::newRow("full: the oldest go")
        << steady(capacity + 2, 10, 10) << lastTimes << lastValues << 30LL << 0;
    QTest::newRow("unanswered keeps no value")
        << QVector<Poll>{{10, ok}, {20, missed}, {30, ok}} << QVector<qint64>{10, 20, 30}
        << QVector<float>{1, -1, 3} << 20LL << 1;
    // The poll at 50 comes after the one at 100 and is stored as 100, so the times never decrease
    // and a search by time has one answer. For two equal times the bound is the first of them,
    // index 0.
    QTest::newRow("clock set back: time kept at the last")
        << QVector<Poll>{{100, ok}, {50, ok}, {120, ok}} << QVector<qint64>{100, 100, 120}
        << QVector<float>{1, 2, 3} << 100LL << 0;
    QTest::newRow("bound before all")
        << QVector<Poll>{{10, ok}, {20, ok}} << QVector<qint64>{10, 20} << QVector<float>{1, 2}
        << 0LL << 0;
    QTest::newRow("bound after all") << QVector<Poll>{{10, ok}, {20, ok}} << QVector<qint64>{10, 20}
                                     << QVector<float>{1, 2} << 25LL << 2;
    QTest::newRow("empty") << QVector<Poll>{} << QVector<qint64>{} << QVector<float>{} << 5LL << 0;
}

void tst_TrendHistory::ring()
{
    QFETCH(QVector<Poll>, polls);
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<float>, values);
    QFETCH(qint64, boundAt);
    QFETCH(int, bound);

    TrendBuffer buffer(1, TrendBuffer::blockSize);
    QCOMPARE(buffer.capacity(), TrendBuffer::blockSize);
    // Taken before the first append, so that any growth while filling shows in the comparison at
    // the end.
    const qint64 memory = buffer.memoryBytes();
    fill(buffer, polls);
    QCOMPARE(buffer.size(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        QCOMPARE(buffer.time(i), times[i]);
        const float value = buffer.value(i, 0);
        QCOMPARE(std::isnan(value) ? -1.0f : value, values[i]);
    }
    QCOMPARE(buffer.lowerBound(boundAt), bound);
    QCOMPARE(buffer.memoryBytes(), memory); // bounded: filling allocates nothing
}

void tst_TrendHistory::summaries_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QVector<Poll>>("polls");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("end");

    const int block = TrendBuffer::blockSize;
    const QVector<Poll> plain = steady(5 * block, 0, 500);
    // One miss inside the first block, one inside the second, and one that is the very first poll
    // of the fourth, to catch a block's edge being counted wrongly.
    const QVector<Poll> holes = steady(5 * block, 0, 500, {3, block + 7, 3 * block});
    QVector<Poll> paused = plain;
    // Every later poll is shifted as well, not just one. That leaves a single gap of 60500 ms
    // before poll 2 * block + 5, with steps of 500 ms on both sides of it.
    for (int i = 2 * block + 5; i < paused.size(); ++i)
        paused[i].time += 60000; // the page closed for a minute
    QTest::newRow("within a block") << 8 * block << plain << 3 << 40;
    // end is exclusive: this range is blocks 1 to 3 with no loose points at either side.
    QTest::newRow("whole blocks") << 8 * block << plain << block << 4 * block;
    // The range starts part way into block 0, takes blocks 1 to 3 whole and ends after 9 points of
    // block 4, so summaries of blocks and single points have to be combined.
    QTest::newRow("blocks and both ends") << 8 * block << plain << 5 << 4 * block + 9;
    QTest::newRow("misses inside blocks") << 8 * block << holes << 1 << 5 * block;
    // The range is the one unanswered poll, so the summary has no value to take a low or a high
    // from.
    QTest::newRow("a miss at the start only") << 8 * block << holes << 3 << 4;
    QTest::newRow("a pause inside") << 8 * block << paused << 0 << 5 * block;
    // The range begins with the first poll after the gap. The break lies between it and the poll
    // before, which is outside the range, so it must not be counted.
    QTest::newRow("a pause at the first point is no break")
        << 8 * block << paused << 2 * block + 5 << 4 * block;
    // Wrapped: the oldest block lost polls to the newest, which share its summary.
    QTest::newRow("wrapped, from the oldest") << 2 * block << holes << 0 << 2 * block;
    QTest::newRow("wrapped, a part") << 2 * block << holes << 10 << block + 20;
}

// The blocks' summary is the one a look at every point gives.
void tst_TrendHistory::summaries()
{
    QFETCH(int, capacity);
    QFETCH(QVector<Poll>, polls);
    QFETCH(int, from);
    QFETCH(int, end);

    TrendBuffer buffer(1, capacity);
    float value = 0.0f;
    for (const Poll &poll : polls) {
        // The sequence runs 3, 24, 70, 89 and so on, the same on each run. The values stay whole
        // numbers below 101, which a float holds exactly, so the lows and highs can be compared
        // without a tolerance.
        value = std::fmod(value * 7.0f + 3.0f, 101.0f); // anything but monotonic
        buffer.append(poll.time, poll.flags, &value);
    }
    HistorySeries series(&buffer, 0);
    const PlotSource::Summary fast = series.summary(from, end);
    // The qualified name runs PlotSource's own version on the same object. Both results thus come
    // from the same points, and only the way of summing them up differs.
    const PlotSource::Summary full = series.PlotSource::summary(from, end);
    QCOMPARE(fast.values, full.values);
    QCOMPARE(fast.low, full.low);
    QCOMPARE(fast.high, full.high);
    // A break is a matter of the points' neighbours, so this is the part that goes wrong when the
    // seam between two blocks is counted twice or left out.
    QCOMPARE(fast.breaks, full.breaks);
}

// A day of polls at the pages' rate fits, and the oldest of them is still there.
void tst_TrendHistory::dayAtTwoHertz()
{
    // Room for 180000 polls, of which a day takes 172800. The spare hour means nothing is pushed
    // out, which is why the poll at time 0 must still be at index 0 below.
    TrendBuffer buffer(3, 25 * 3600 * 2);
    const float values[] = {1.0f, 2.0f, 3.0f};
    const int day = 24 * 3600 * 2;
    for (int i = 0; i < day; ++i)
        buffer.append(qint64(i) * 500, TrendBuffer::answered, values);
    QCOMPARE(buffer.size(), day);
    QCOMPARE(buffer.time(0), 0LL);
    // The last poll is read from the third series, to check that a poll's values are kept apart by
    // series and in the order given.
    QCOMPARE(buffer.value(day - 1, 2), 3.0f);
    qInfo("memory of 25 h of three series: %lld bytes", buffer.memoryBytes());
}

void tst_TrendHistory::seriesGaps_data()
{
    QTest::addColumn<QVector<Poll>>("polls");
    // Whether a point is connected to the one before it. The first point has none before it, so
    // each row begins with false.
    QTest::addColumn<QVector<bool>>("joined");
    // Marked stretches as "label:from-to".
    QTest::addColumn<QStringList>("spans");

    QTest::newRow("steady polls are joined") << QVector<Poll>{{0, ok}, {500, ok}, {1000, ok}}
                                             << QVector<bool>{false, true, true} << QStringList{};
    // A closed page or a paused poll: nothing is drawn across the time nothing was read.
    QTest::newRow("a long pause breaks the line")
        << QVector<Poll>{{0, ok}, {500, ok}, {60000, ok}, {60500, ok}}
        << QVector<bool>{false, true, false, true} << QStringList{};
    // The steps of 2500 ms still count as joined: joined goes by the time between polls and not by
    // the answers. The line is interrupted here by the missing values instead.
    QTest::newRow("not answering, from the first miss to the next answer")
        << QVector<Poll>{{0, ok}, {500, missed}, {3000, missed}, {5500, ok}}
        << QVector<bool>{false, true, true, true} << QStringList{"not answering:500-5500"};
    // No later poll ends the stretch, so it closes at the last one, 1000. In the next row an
    // unlatched poll follows, and the stretch runs up to that poll's time, 500.
    QTest::newRow("latched, to the last poll when still latched")
        << QVector<Poll>{{0, ok}, {500, latchedPoll}, {1000, latchedPoll}}
        << QVector<bool>{false, true, true} << QStringList{"latched:500-1000"};
    QTest::newRow("both kinds") << QVector<Poll>{{0, latchedPoll},
                                                 {500, ok},
                                                 {1000, missed},
                                                 {1500, ok}}
                                << QVector<bool>{false, true, true, true}
                                << QStringList{"latched:0-500", "not answering:1000-1500"};
}

void tst_TrendHistory::seriesGaps()
{
    QFETCH(QVector<Poll>, polls);
    QFETCH(QVector<bool>, joined);
    QFETCH(QStringList, spans);

    // No row has more than four polls, so none is pushed out and index i in the series is poll i
    // of the row.
    TrendBuffer buffer(1, 16);
    fill(buffer, polls);
    HistorySeries series(&buffer, 0);
    QCOMPARE(series.count(), polls.size());
    for (int i = 0; i < polls.size(); ++i) {
        QCOMPARE(series.joined(i), joined[i]);
        // An unanswered poll has no value: the plot breaks there.
        QCOMPARE(std::isnan(series.y(i)), !(polls[i].flags & TrendBuffer::answered));
    }
    QStringList found;
    // The window is far wider than the times in the rows, so every stretch lies inside it and its
    // ends are those the series found.
    for (const PlotSource::Span &span : series.spans(-1e9, 1e9))
        found << QStringLiteral("%1:%2-%3").arg(span.label).arg(span.from).arg(span.to);
    // Sorting both sides leaves the order in which the series reports its stretches out of the
    // test.
    found.sort();
    spans.sort();
    QCOMPARE(found, spans);
}

void tst_TrendHistory::csvRows_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected");

    const QString time = QStringLiteral("2026-12-19T03:00:00.000Z");
    KX7SDM0V1_Data_t sspd{};
    sspd.current = 1.25e-5f;
    sspd.voltage = 0.015f;
    sspd.counts = 1234.0f;
    // The CSV has this byte twice: as the decimal number 52 in the status column, and split into
    // columns of 0 and 1 that follow it.
    sspd.status = 0x34; // amplifier, comparator, counter
    KX7TDM0V1_Data_t temperature{};
    temperature.temperature = 1.8523f;
    temperature.pressure = 950.5f;
    temperature.tempSensorCurrent = 1e-5f;
    temperature.tempSensorVoltage = 0.5f;
    temperature.pressSensorVoltageP = 0.0125f;
    temperature.pressSensorVoltageN = 0.01f;
    temperature.commutatorOn = 1;
    // A copy with all the readings still set, so the blank fields expected below can come only
    // from the commutator flag and not from values that happen to be zero.
    KX7TDM0V1_Data_t disconnected = temperature;
    disconnected.commutatorOn = 0;

    const QString sspdHeader = cuReadingCsv::sspdHeader();
    const QString temperatureHeader = cuReadingCsv::temperatureHeader();
    // The header stands in for the row too, so its exact text is checked by the same comparison as
    // the rows.
    QTest::newRow("sspd header") << sspdHeader << sspdHeader
                                 << "timestamp,elapsed_s,current_A,voltage_V,counts,"
                                    "count_rate_per_s,status,short,amplifier,comparator,counter,"
                                    "auto_reset,latched,gate";
    // The rate is the counts over the gate's length: 1234 / 0.5 = 2468. The last two fields are
    // the latch, 0, and the gate's number, 7.
    QTest::newRow("sspd reading, rate over a 0.5 s gate")
        << sspdHeader << cuReadingCsv::sspdRow(time, 1.5, sspd, 0.5f, false, 7)
        << time + ",1.500,1.25e-05,0.015,1234,2468,52,0,1,1,1,0,0,7";
    QTest::newRow("sspd latched") << sspdHeader
                                  << cuReadingCsv::sspdRow(time, 1.5, sspd, 0.5f, true, 8)
                                  << time + ",1.500,1.25e-05,0.015,1234,2468,52,0,1,1,1,0,1,8";
    // A gate length of 0 can't be divided by, so the rate is written as nan. Gate number 0 means
    // none and leaves its field empty, while the counts themselves stay.
    QTest::newRow("sspd gate length unknown: no rate, no gate")
        << sspdHeader << cuReadingCsv::sspdRow(time, 0.0, sspd, 0.0f, false, 0)
        << time + ",0.000,1.25e-05,0.015,1234,nan,52,0,1,1,1,0,0,";
    // missedRow is given the header because the number of empty fields depends on it: 14 columns
    // here make 13 commas, the 9 of the temperature log make 8.
    QTest::newRow("sspd missed poll")
        << sspdHeader << cuReadingCsv::missedRow(sspdHeader, time, 2.0)
        << time + ",2.000,,,,,,,,,,,,";
    QTest::newRow("temperature header")
        << temperatureHeader << temperatureHeader
        << "timestamp,elapsed_s,temperature_K,pressure_mbar,sensor_current_A,sensor_voltage_V,"
           "pressure_p_V,pressure_n_V,commutator";
    QTest::newRow("temperature reading")
        << temperatureHeader << cuReadingCsv::temperatureRow(time, 0.25, temperature)
        << time + ",0.250,1.8523,950.5,1e-05,0.5,0.0125,0.01,1";
    // The commutator's 0 is still written, which tells this row from a missed poll, where that
    // field is empty as well.
    QTest::newRow("temperature commutator off: no sensor values")
        << temperatureHeader << cuReadingCsv::temperatureRow(time, 0.25, disconnected)
        << time + ",0.250,,,,,,,0";
    QTest::newRow("temperature missed poll")
        << temperatureHeader << cuReadingCsv::missedRow(temperatureHeader, time, 3.0)
        << time + ",3.000,,,,,,,";
}

void tst_TrendHistory::csvRows()
{
    QFETCH(QString, header);
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QCOMPARE(row, expected);
    // Every row has the header's columns.
    QCOMPARE(row.count(QLatin1Char(',')), header.count(QLatin1Char(',')));
}

void tst_TrendHistory::logFile_data()
{
    QTest::addColumn<QString>("path");  // "TMP" stands for a fresh directory
    QTest::addColumn<QString>("error"); // a part of the reason; empty: written

    QTest::newRow("written") << "TMP/log.csv"
                             << "";
    QTest::newRow("appends to what is there") << "TMP/existing.csv"
                                              << "";
    QTest::newRow("missing directory") << "TMP/missing/log.csv"
                                       << "does not exist";
    // On Linux this device can be opened, but writing to it fails for want of space. The error
    // therefore comes from a write and not from opening the file.
    QTest::newRow("full disk") << "/dev/full"
                               << "No space left on device";
}

void tst_TrendHistory::logFile()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QTemporaryDir dir;
    path.replace(QStringLiteral("TMP"), dir.path());
    // The file with the old line is made only for this row. Its handle closes at the end of the
    // block, so the line is in the file before the log opens it.
    const bool existing = path.endsWith(QStringLiteral("existing.csv"));
    if (existing) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }

    ModuleLog log;
    const bool opened = log.open(path, {QStringLiteral("# head"), QStringLiteral("a,b")});
    // The row is tried only when open succeeded. An error while writing the head lines and one
    // while writing the row both end up as wrote being false.
    const bool wrote = opened && log.write(QStringLiteral("1,2"));
    if (!error.isEmpty()) {
        QVERIFY(!wrote);
        QVERIFY2(log.error().contains(error), qPrintable(log.error()));
        QVERIFY(!log.isOpen());
        QVERIFY(!log.write(QStringLiteral("3,4"))); // nothing more after a failure
        return;
    }
    QVERIFY2(wrote, qPrintable(log.error()));
    // In the file at once, while the log is still open.
    QCOMPARE(readAll(path), QString(existing ? "old\n" : "") + "# head\na,b\n1,2\n");
    QVERIFY(log.error().isEmpty());
}

// The disk fills in the middle of a row: the file keeps only whole rows, and the log
// says the system's reason. The tmpfs is mounted in a mount namespace of this thread's
// own, so nothing of it is seen outside the test.
void tst_TrendHistory::logOnFullDisk()
{
    // Both unshare with CLONE_NEWNS and mount need the privilege, so an ordinary user's run
    // reports a skip and not a failure.
    if (::geteuid() != 0)
        QSKIP("a tmpfs in a mount namespace of its own needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY2(::unshare(CLONE_NEWNS) == 0, std::strerror(errno));
    // A new namespace starts with the mounts' propagation as it was, which is often shared. Unless
    // they are made private first, the tmpfs would appear outside this namespace too.
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
             std::strerror(errno));
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    QVERIFY2(::mount("zentrivo-full", mountPoint.constData(), "tmpfs", 0, "size=8k") == 0,
             std::strerror(errno));
    // Guards and objects go in reverse order of declaration: the log below is destroyed first,
    // then the tmpfs is unmounted, and only then does dir remove its directory, which can't be
    // removed while something is mounted on it.
    const auto unmount = qScopeGuard([&mountPoint] { ::umount(mountPoint.constData()); });
    {
        // One of the two pages taken: the log has one.
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        // The end of the block closes the file and so flushes it. The page has to be taken before
        // the log writes its first line.
        QCOMPARE(filler.write(QByteArray(4096, 'x')), qint64(4096));
    }

    const QString path = dir.filePath(QStringLiteral("log.csv"));
    // 51 characters, 52 with the line's end. After the 17 bytes of the head lines a page of 4096
    // has room for 78 rows and 23 bytes, so the disk fills within the 79th row.
    const QString row = QStringLiteral("2027-01-05T03:57:59.123Z,0.500,1.5e-05,0.00075,1271");
    ModuleLog log;
    QVERIFY2(log.open(path, {QStringLiteral("# head"), QStringLiteral("a,b,c,d,e")}),
             qPrintable(log.error()));
    int rows = 0;
    // rows counts only the writes reported as done. The limit ends the loop should no write ever
    // fail, and the check after it then tells.
    while (log.write(row) && rows < 1000)
        ++rows;
    QVERIFY2(rows > 10 && rows < 1000, qPrintable(QString::number(rows)));
    QVERIFY2(log.error().contains(QStringLiteral("No space left on device")),
             qPrintable(log.error()));
    const QString text = readAll(path);
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    QCOMPARE(text.count(row + QLatin1Char('\n')), rows);
    // 7 and 10 are the two head lines with their line ends. Together with the count of whole rows,
    // the exact size shows that nothing of the cut row is left in the file.
    QCOMPARE(text.size(), 7 + 10 + rows * (row.size() + 1));
}

// A module's log: its name, its header, a row per poll and an empty one per miss.
void tst_TrendHistory::moduleLog()
{
    QTemporaryDir dir;
    const QVector<ModuleHistory::Series> series = {{"Temperature", "K", false, 3, false}};
    ModuleHistory history(QStringLiteral("temperature"), 12, series,
                          cuReadingCsv::temperatureHeader(), 8);
    // The directory and the unit's address are asked for through this function, so it has to be
    // set before logging is turned on. It refers to dir, which is declared before history and so
    // outlives it.
    history.setLogContext([&] {
        return ModuleHistory::LogContext{dir.path(), QStringLiteral("127.000.000.001")};
    });
    QSignalSpy logChanged(&history, &ModuleHistory::logChanged);
    history.setLogging(true);
    QVERIFY2(history.logging(), qPrintable(history.logError()));
    QCOMPARE(logChanged.count(), 1);
    QVERIFY2(QFileInfo(history.logPath())
                 .fileName()
                 .contains(QRegularExpression(
                     QStringLiteral("^127.000.000.001_temperature-12_\\d{8}T\\d{6}Z\\.csv$"))),
             qPrintable(history.logPath()));

    KX7TDM0V1_Data_t data{};
    data.temperature = 4.2f;
    data.commutatorOn = 1;
    const float value = data.temperature;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The history supplies the timestamp and the elapsed time when it calls this, and the module's
    // own data comes in by reference.
    auto row = [&](const QString &timestamp, double elapsed) {
        return cuReadingCsv::temperatureRow(timestamp, elapsed, data);
    };
    history.append(now, true, false, &value, row);
    // An unanswered poll has no values, hence the null pointer. The row function is passed all the
    // same, but the line written has to be the blank one checked below.
    history.append(now.addMSecs(500), false, false, nullptr, row);
    // The miss came last, yet latest still gives the reading before it, and missing is what says
    // that it is no longer current.
    QCOMPARE(history.latest(), QStringList{"4.200 K"});
    QVERIFY(history.missing());

    const QStringList lines = readAll(history.logPath()).split('\n', Qt::SkipEmptyParts);
    // Six lines at the head (unit, module, program, start, settings, columns) and then one for
    // each of the two polls. The settings line is checked in temperatureLogSettings.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], QStringLiteral("# unit 127.000.000.001"));
    QCOMPARE(lines[1], QStringLiteral("# module temperature 12"));
    QVERIFY(lines[2].startsWith(QStringLiteral("# program zentrivo ")));
    QVERIFY(lines[3].startsWith(QStringLiteral("# started ")));
    QCOMPARE(lines[5], cuReadingCsv::temperatureHeader());
    QVERIFY(lines[6].contains(QStringLiteral(",4.2,")));
    QVERIFY(lines[7].endsWith(QStringLiteral(",,,,,,,")));

    history.setLogging(false);
    QVERIFY(!history.logging());
    // The path is still known after logging is turned off, so the same file can be read again to
    // see that this poll did not reach it.
    history.append(now.addMSecs(1000), true, false, &value, row);
    QCOMPARE(readAll(history.logPath()).count('\n'), 8); // off: nothing more written
}

// A reading as "ms:counts:gate length s:counter on (1/0)".
void tst_TrendHistory::gateNumbers_data()
{
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QVector<int>>("gates");

    QTest::newRow("1 s gate read every 0.5 s: each count twice")
        << QStringList{"0:10:1:1", "500:10:1:1", "1000:12:1:1", "1500:12:1:1", "2000:9:1:1"}
        << QVector<int>{1, 1, 2, 2, 3};
    // The counts never change, so only the time can tell the gates apart: 1000 ms after the first
    // reading of gate 1 a new gate is due, and again at 2000.
    QTest::newRow("equal counts a gate length apart are a new gate")
        << QStringList{"0:0:1:1", "500:0:1:1", "1000:0:1:1", "1500:0:1:1", "2000:0:1:1"}
        << QVector<int>{1, 1, 2, 2, 3};
    // 500 ms between the readings is longer than the 100 ms gate, so the second 3 is a new gate
    // although the count is the same.
    QTest::newRow("a gate shorter than the polls: every reading new")
        << QStringList{"0:3:0.1:1", "500:3:0.1:1", "1000:4:0.1:1"} << QVector<int>{1, 2, 3};
    // 0 means the reading belongs to no gate. The numbering goes on from where it was, so the next
    // gate is 2 and not 1 again.
    QTest::newRow("counter off: no gate; on again, a new one")
        << QStringList{"0:5:1:1", "500:5:1:0", "1000:5:1:1"} << QVector<int>{1, 0, 2};
    QTest::newRow("gate length unknown or no number: no gate")
        << QStringList{"0:5:0:1", "500:5:nan:1", "1000:5:1:1"} << QVector<int>{0, 0, 1};
    // The reading at 1500 repeats the 10 but is a gate of its own, as the new length of 0.1 s
    // applies from the change on.
    QTest::newRow("the gate changed: counts anew")
        << QStringList{"0:100:1:1", "500:100:1:1", "1000:10:0.1:1", "1500:10:0.1:1"}
        << QVector<int>{1, 1, 2, 3};
}

void tst_TrendHistory::gateNumbers()
{
    QFETCH(QStringList, readings);
    QFETCH(QVector<int>, gates);
    // The counter remembers earlier readings, so each row gets a fresh one and its readings have
    // to be passed in order of time.
    cuGateCounter counter;
    QVector<int> found;
    for (const QString &reading : readings) {
        const QStringList parts = reading.split(QLatin1Char(':'));
        found << counter.reading(parts[0].toLongLong(), parts[1].toFloat(),
                                 parts[2] == QLatin1String("nan") ? float(qQNaN())
                                                                  : parts[2].toFloat(),
                                 parts[3] == QLatin1String("1"));
    }
    QCOMPARE(found, gates);
}

namespace {

// An SSPD module's poll as PanelHistory gets it: counting, a 1 s gate.
void sspdPoll(PanelHistory &panel, float counts, bool latched, bool polled = true)
{
    KX7SDM0V1_Data_t data{};
    data.current = 5e-6f;
    data.counts = counts;
    data.status = 0x34; // amplifier, comparator, counter
    KX7SDM0V1_Param_t params{};
    params.timeConst = 1.0f;
    // polled is what tells a page's poll from a reading of the engine: with false the reading must
    // not add a row to the log.
    panel.sspdPolled(3, true, data, params, true, latched, polled);
}

QStringList logLines(const QString &directory)
{
    const QDir dir(directory);
    const QStringList files = dir.entryList({QStringLiteral("*.csv")});
    // Expects exactly one CSV file in the directory. With none or several it returns a single line
    // naming them, so the comparison that then fails shows what was there.
    return files.size() == 1 ? readAll(dir.filePath(files[0])).split('\n', Qt::SkipEmptyParts)
                             : QStringList{QStringLiteral("files: ") + files.join(' ')};
}

} // namespace

// The log has a row per poll, none of the engine's readings; the latch and the gate in
// columns of their own; a line when polling pauses and one when it resumes.
void tst_TrendHistory::pollLog()
{
    QTemporaryDir dir;
    PanelHistory panel;
    panel.setUnitAddress(QStringLiteral("127.0.0.1"));
    panel.logEveryPage(dir.path());
    sspdPoll(panel, 10, false);
    sspdPoll(panel, 10, false); // the same gate read again
    // These counts all differ, and the last nine are latched. The poll after them still gets gate
    // 2, so the run's readings use up no gate numbers either.
    for (int reading = 0; reading < 50; ++reading)
        sspdPoll(panel, 11 + reading, reading > 40, false); // a run's readings
    sspdPoll(panel, 12, true);
    panel.module(QStringLiteral("SSPD Driver"), 3)->pause(QStringLiteral("its page closed"));
    sspdPoll(panel, 12, false, false); // the engine's: no resumption yet
    sspdPoll(panel, 13, false);

    QStringList rows;
    QStringList marks;
    // Sorts the log's lines into marks and rows. The other lines beginning with # and the column
    // header are left out, as only the polls and the pauses matter here.
    for (const QString &line : logLines(dir.path())) {
        if (line.startsWith(QLatin1String("# paused")) ||
            line.startsWith(QLatin1String("# resumed")))
            marks << line.section(QLatin1Char(' '), 1, 1);
        else if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1String("timestamp")))
            rows << line.section(QLatin1Char(','), 4, 4) + QLatin1Char(' ') +
                        line.section(QLatin1Char(','), -2);
        if (line.startsWith(QLatin1String("# paused")))
            QVERIFY2(line.endsWith(QLatin1String(": its page closed")), qPrintable(line));
    }
    // counts, latched and gate per row
    QCOMPARE(rows, (QStringList{"10 0,1", "10 0,1", "12 1,2", "13 0,3"}));
    QCOMPARE(marks, (QStringList{"paused", "resumed"}));
}

// A temperature module has no settings record: its log says what it has instead.
void tst_TrendHistory::temperatureLogSettings()
{
    QTemporaryDir dir;
    PanelHistory panel;
    panel.setUnitAddress(QStringLiteral("127.0.0.1"));
    panel.logEveryPage(dir.path());
    KX7TDM0V1_Data_t data{};
    data.temperature = 4.2f;
    data.commutatorOn = 1;
    panel.temperaturePolled(12, true, data);
    const QStringList lines = logLines(dir.path());
    // The six lines of the head and one row. The settings are the fifth line, after the start time
    // and before the columns.
    QVERIFY2(lines.size() == 7, qPrintable(lines.join('\n')));
    QCOMPARE(lines[4], QStringLiteral("# settings none read: the sensor current and the "
                                      "commutator are in every row"));
}

void tst_TrendHistory::historiesPerUnit_data()
{
    QTest::addColumn<bool>("everyPage"); // --log-dir, else the log control
    QTest::newRow("every page logged") << true;
    QTest::newRow("logged by the control") << false;
}

// Another unit's module 3 has a trend and a log of its own; the first unit's, written
// in another way, is the same as before.
void tst_TrendHistory::historiesPerUnit()
{
    QFETCH(bool, everyPage);
    QTemporaryDir data;
    // Set before the panel is made, so that the data directory it can look up is the temporary
    // one. The row logged by the control uses the panel's own directory.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QTemporaryDir logs;
    PanelHistory panel;
    const QString directory = everyPage ? logs.path() : panel.logDirectory();
    if (everyPage)
        panel.logEveryPage(directory);
    panel.setUnitAddress(QStringLiteral("127.000.081.003"));
    ModuleHistory *first = panel.module(QStringLiteral("SSPD Driver"), 3);
    if (!everyPage)
        first->setLogging(true);
    sspdPoll(panel, 10, false);
    sspdPoll(panel, 11, false);
    QCOMPARE(first->buffer().size(), 2);

    panel.setUnitAddress(QStringLiteral("127.0.81.4"));
    ModuleHistory *second = panel.module(QStringLiteral("SSPD Driver"), 3);
    QVERIFY(second != first);
    QCOMPARE(second->buffer().size(), 0);
    sspdPoll(panel, 12, false);
    QCOMPARE(second->buffer().size(), 1);
    QCOMPARE(first->buffer().size(), 2);
    // In the row logged by the control, logging was turned on for the first unit's module only.
    // The second has to log without being told, from its first poll on.
    QVERIFY(second->logging());
    QVERIFY(second->logPath() != first->logPath());
    const QStringList lines = readAll(second->logPath()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("# unit 127.0.81.4"));
    // 5e-06 is the current sspdPoll puts in each reading, so counting it counts the rows: one for
    // the second unit and still two for the first.
    QCOMPARE(lines.filter(QStringLiteral(",5e-06,")).size(), 1);
    QCOMPARE(readAll(first->logPath()).count(QStringLiteral(",5e-06,")), 2);

    panel.setUnitAddress(QStringLiteral("127.0.81.3"));
    // The same pointer, not just an equal history: changing the unit keeps the earlier unit's
    // histories. The next line reaches the other unit's by naming its address, without switching
    // to it.
    QCOMPARE(panel.module(QStringLiteral("SSPD Driver"), 3), first);
    QCOMPARE(panel.module(QStringLiteral("SSPD Driver"), 3, QStringLiteral("127.0.81.4")), second);
    qunsetenv("XDG_DATA_HOME");
}

// Gives the tests a QCoreApplication and no GUI, so they run without a display.
QTEST_GUILESS_MAIN(tst_TrendHistory)
#include "tst_trendhistory.moc"
