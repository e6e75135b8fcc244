// The fault-injection soak: the real main window (qrc:/main.qml with the real AppCore)
// driven headless against the simulated unit on 127.0.50.10, the SSPD and the
// temperature page in turn, while a schedule switches the unit's faults on and off.
//
//   zentrivo-soak [--duration SECONDS] [--fault-seconds SECONDS]
//
// Each round opens a page, waits for the module's values, switches one fault on for a
// while, changes the module's value (the SSPD's bias current, the temperature
// module's bath temperature) and switches the fault off. The fault's effect ends with
// the page call that was under way when it went off (a call on a faulty module can
// wait up to 5 x 500 ms); from then on the page must show the new value within two
// polling cycles, that is before a third poll has finished. A fault that spoils every
// exchange (silent, late, wrong lengths, garbage, cut off, refused connections) must
// bring the page's notice while it acts, and no notice may show before the fault nor
// with the new value. Throughout, every two seconds: the event loop answers, no QML
// warning was printed, the blocking waits never nested (cuEventWait::maxDepth() stays
// 1), and at the end the resident memory has grown by less than 5 % over the highest
// it reached in the warm-up (the first four rounds).
//
// Prints a table per fault kind and exits 1 when any of these fails.

#include "app/appcore.h"
#include "io/cueventwait.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

constexpr int pollCyclesAllowed = 2;
constexpr double memoryGrowthAllowed = 0.05;
// Each page met twice: the window's caches (rows, glyphs, the drawer) are filled by then.
constexpr int warmUpRounds = 4;
// The longest the event loop may stay blocked: a reconnection waits up to 1000 ms
// for a closing socket and 1000 ms for the new connection without serving events.
constexpr qint64 longestBlockMs = 2500;

// The longest a fault that spoils every exchange may take to bring the page's notice:
// the poll under way when it came on, then one through all its attempts, with room
// for a busy machine.
constexpr int noticeWithinMs = 15000;

struct Fault
{
    QString name;
    simFault fault;
    // It spoils every exchange: the page's notice must show while it acts. The others
    // may cost an attempt, not a whole exchange.
    bool noticed;
};

QList<Fault> schedule()
{
    return {{QStringLiteral("silent module"), simFault::silent(), true},
            // 700 ms late: the reply answers the exchange's next attempt.
            {QStringLiteral("late replies"), simFault::delay(700), false},
            {QStringLiteral("split segments"), simFault::split({1, 1}, 100), false},
            {QStringLiteral("wrong lengths"), simFault::wrongLength(-1), true},
            {QStringLiteral("duplicates"), simFault::duplicate(2, 0), false},
            {QStringLiteral("unsolicited frames"), simFault::unsolicited(100), false},
            {QStringLiteral("garbage"), simFault::garbage(5), true},
            {QStringLiteral("closed mid-frame"), simFault::closeMidFrame(2), true},
            {QStringLiteral("refused connections"), simFault::refuseConnections(), true}};
}

struct Page
{
    int entry;      // in the drawer
    quint8 address; // on the bus
    QString object; // the page's objectName
};
const Page sspdEntry{0, 3, QStringLiteral("sspdPage")};
const Page temperatureEntry{1, 12, QStringLiteral("temperaturePage")};

struct KindFigures
{
    int injected = 0;
    int noticed = 0; // rounds in which the page's notice showed while the fault acted
    int recovered = 0;
    qint64 worstFromEffectEndMs = 0;
    qint64 worstFromClearMs = 0;
    int worstPolls = 0;
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

class Soak
{
public:
    Soak(qint64 durationMs, int faultMs) : m_durationMs(durationMs), m_faultMs(faultMs) {}

    int run();

private:
    bool start();
    bool runRound(int round, const Fault &fault, const Page &page);
    QString shown(const Page &page) const;
    bool noticeShown() const;
    QString expectedText(const Page &page, int round) const;
    void setMarker(const Page &page, int round);
    void check();
    void problem(const QString &text);
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    qint64 m_durationMs;
    int m_faultMs;
    testSupport::IsolatedSettings m_settings;
    testSupport::MessageLog m_log;
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<QmlWindow> m_window;
    QElapsedTimer m_clock;

    // Seen from timers, which also run inside the page calls' waits.
    QTimer m_heartbeat;
    qint64 m_lastBeatMs = 0;
    qint64 m_longestGapMs = 0;
    QTimer m_checker;
    int m_checks = 0;
    int m_polls = 0; // page calls finished (AppCore's data signals)
    int m_warnings = 0;

    qint64 m_warmMemory = 0;
    qint64 m_endMemory = 0;
    qint64 m_peakMemory = 0;
    std::map<QString, KindFigures> m_figures;
    QStringList m_problems;
};

bool Soak::start()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::soak, 10);
    config.seed = 50;
    m_sim = std::make_unique<simThread>(config);
    QString error;
    if (!m_sim->start(&error)) {
        problem(QStringLiteral("the simulator cannot listen on %1: %2")
                    .arg(config.listenAddress.toString(), error));
        return false;
    }
    m_settings.setStoredAddress(config.listenAddress.toString());
    m_window = std::make_unique<QmlWindow>();
    if (!m_window->load() || m_window->screenState() != QLatin1String("workScreen")) {
        problem(QStringLiteral("the window did not reach the work screen"));
        return false;
    }
    AppCore *core = m_window->appCore();
    QObject::connect(core, &AppCore::sspdDataUpdated, [this] { ++m_polls; });
    QObject::connect(core, &AppCore::temperatureDataDone, [this] { ++m_polls; });

    m_heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
        const qint64 now = m_clock.elapsed();
        m_longestGapMs = std::max(m_longestGapMs, now - m_lastBeatMs);
        m_lastBeatMs = now;
    });
    m_lastBeatMs = m_clock.elapsed();
    m_heartbeat.start(50);
    QObject::connect(&m_checker, &QTimer::timeout, [this] { check(); });
    m_checker.start(2000);
    cuEventWait::resetMaxDepth();
    return true;
}

void Soak::problem(const QString &text)
{
    const QString line =
        QStringLiteral("%1 s: %2").arg(m_clock.elapsed() / 1000.0, 0, 'f', 1).arg(text);
    if (!m_problems.contains(line))
        m_problems << line;
    std::fprintf(stderr, "soak: %s\n", qPrintable(line));
}

void Soak::check()
{
    ++m_checks;
    const qint64 gap = m_clock.elapsed() - m_lastBeatMs;
    if (gap > longestBlockMs || m_longestGapMs > longestBlockMs)
        problem(QStringLiteral("the event loop did not answer for %1 ms")
                    .arg(std::max(gap, m_longestGapMs)));
    if (cuEventWait::maxDepth() > 1)
        problem(QStringLiteral("blocking waits nested %1 deep").arg(cuEventWait::maxDepth()));
    const QStringList warnings = m_log.warnings();
    if (!warnings.isEmpty())
        problem(QStringLiteral("QML/Qt warnings: ") + warnings.join(QStringLiteral(" | ")));
    m_warnings += int(warnings.size());
    // The log keeps every debug line too; a soak would grow it without end.
    m_log.clear();
    m_peakMemory = std::max(m_peakMemory, residentBytes());
}

bool Soak::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

QString Soak::shown(const Page &page) const
{
    if (page.address == sspdEntry.address) {
        QObject *row = m_window->find(QStringLiteral("row_current"));
        QQuickItem *input = row ? QmlWindow::itemIn(row, QStringLiteral("textInput")) : nullptr;
        return input ? input->property("text").toString() : QString();
    }
    QQuickItem *text = m_window->item(QStringLiteral("temperatureText"));
    return text ? text->property("text").toString() : QString();
}

bool Soak::noticeShown() const
{
    QQuickItem *notice = m_window->item(QStringLiteral("notice"));
    return notice && notice->isVisible();
}

// A value of the module that differs from round to round, and how the page shows it.
QString Soak::expectedText(const Page &page, int round) const
{
    if (page.address == sspdEntry.address)
        return QString::number(2.0 + 0.1 * (round % 80), 'f', 1);
    return QStringLiteral("T: %1 K").arg(2.0 + 0.2 * (round % 10), 0, 'f', 1);
}

void Soak::setMarker(const Page &page, int round)
{
    if (page.address == sspdEntry.address) {
        const double amps = (2.0 + 0.1 * (round % 80)) * 1e-6;
        m_sim->sspd(page.address, [amps](simSspdModule *m) { m->setCurrentSetpoint(amps); });
    } else {
        const double kelvin = 2.0 + 0.2 * (round % 10);
        m_sim->temperature(page.address,
                           [kelvin](simTemperatureModule *m) { m->setBaseTemperature(kelvin); });
    }
}

bool Soak::runRound(int round, const Fault &fault, const Page &page)
{
    KindFigures &figures = m_figures[fault.name];
    if (!m_window->chooseEntry(page.entry) || !m_window->find(page.object)) {
        problem(
            QStringLiteral("round %1: the page for %2 did not open").arg(round).arg(page.address));
        return false;
    }
    // The page first shows the module's present value.
    setMarker(page, round + 1000);
    if (!waitFor([&] { return shown(page) == expectedText(page, round + 1000); }, 8000)) {
        problem(QStringLiteral("round %1: the page never showed %2 before the fault (shows %3)")
                    .arg(round)
                    .arg(expectedText(page, round + 1000), shown(page)));
        return false;
    }

    ++figures.injected;
    if (noticeShown()) {
        problem(QStringLiteral("round %1 (module %2): the notice shows before the fault")
                    .arg(round)
                    .arg(page.address));
        return false;
    }
    m_sim->setFault(page.address, fault.fault);
    if (fault.fault.kind == simFault::Kind::refuseConnections)
        m_sim->dropClients(); // the panel must connect anew, and is refused
    // The fault acts for its time (longer, if the notice it must bring is late).
    QElapsedTimer acting;
    acting.start();
    bool noticed = false;
    waitFor(
        [&] {
            noticed = noticed || noticeShown();
            return acting.elapsed() >= m_faultMs &&
                   (noticed || !fault.noticed || acting.elapsed() >= noticeWithinMs);
        },
        m_faultMs + noticeWithinMs);
    if (noticed)
        ++figures.noticed;
    if (fault.noticed && !noticed) {
        problem(QStringLiteral("round %1 (%2, module %3): no notice while the fault acted")
                    .arg(round)
                    .arg(fault.name)
                    .arg(page.address));
        return false;
    }
    setMarker(page, round);

    // Off: the poll under way when the fault went off ends its effect.
    int pollsAtClear = 0;
    qint64 clearedAt = 0;
    m_sim->clearFaults();
    clearedAt = m_clock.elapsed();
    pollsAtClear = m_polls;
    qint64 effectEndAt = -1;
    int pollsAtEffectEnd = 0;
    qint64 freshAt = -1;
    int pollsAtFresh = 0;
    const QString expected = expectedText(page, round);
    bool noticeAtFresh = false;
    // Watched from a timer: it also runs inside the page's waits.
    QTimer watcher;
    watcher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (effectEndAt < 0 && m_polls > pollsAtClear) {
            effectEndAt = m_clock.elapsed();
            pollsAtEffectEnd = pollsAtClear + 1;
        }
        if (effectEndAt >= 0 && freshAt < 0 && shown(page) == expected) {
            freshAt = m_clock.elapsed();
            pollsAtFresh = m_polls;
            noticeAtFresh = noticeShown();
        }
    });
    watcher.start(5);
    const bool fresh = waitFor([&] { return freshAt >= 0; }, 20000);
    watcher.stop();
    if (!fresh) {
        problem(QStringLiteral("round %1 (%2, module %3): the page never showed the new value %4 "
                               "after the fault (shows %5)")
                    .arg(round)
                    .arg(fault.name)
                    .arg(page.address)
                    .arg(expected, shown(page)));
        return false;
    }
    if (noticeAtFresh) {
        problem(QStringLiteral("round %1 (%2, module %3): the notice still shows with the new "
                               "value")
                    .arg(round)
                    .arg(fault.name)
                    .arg(page.address));
        return false;
    }
    // Polls finished after the effect ended, up to the one that brought the value.
    const int polls = pollsAtFresh - pollsAtEffectEnd;
    figures.worstPolls = std::max(figures.worstPolls, polls);
    figures.worstFromEffectEndMs = std::max(figures.worstFromEffectEndMs, freshAt - effectEndAt);
    figures.worstFromClearMs = std::max(figures.worstFromClearMs, freshAt - clearedAt);
    if (polls > pollCyclesAllowed) {
        problem(QStringLiteral("round %1 (%2, module %3): fresh values only %4 polls after the "
                               "fault's effect ended")
                    .arg(round)
                    .arg(fault.name)
                    .arg(page.address)
                    .arg(polls));
        return false;
    }
    ++figures.recovered;
    return true;
}

int Soak::run()
{
    m_clock.start();
    if (!start())
        return 1;
    const QList<Fault> faults = schedule();
    int round = 0;
    // Every fault meets both pages: the schedule is odd, the pages alternate.
    while (round <= warmUpRounds || m_clock.elapsed() < m_durationMs) {
        const Fault &fault = faults.at(round % faults.size());
        const Page &page = round % 2 == 0 ? sspdEntry : temperatureEntry;
        runRound(round, fault, page);
        m_sim->clearLog(); // the unit's frame log would grow with the run
        std::printf("round %3d  %-20s module %2d  %6.1f s  resident %.1f MiB\n", round,
                    qPrintable(fault.name), page.address, m_clock.elapsed() / 1000.0,
                    residentBytes() / 1048576.0);
        std::fflush(stdout);
        ++round;
        // The pages differ in what they hold: the reference is the highest of the
        // warm-up, not whichever page it happened to end on.
        if (round <= warmUpRounds)
            m_warmMemory = std::max(m_warmMemory, residentBytes());
    }
    check();
    m_endMemory = residentBytes();
    const double growth =
        m_warmMemory > 0 ? double(m_endMemory - m_warmMemory) / double(m_warmMemory) : 0.0;
    if (growth >= memoryGrowthAllowed)
        problem(QStringLiteral("resident memory grew by %1 % after the warm-up")
                    .arg(growth * 100.0, 0, 'f', 1));

    std::printf("\nSoak: %d rounds in %.0f s, faults %d s each, checks every 2 s (%d)\n", round,
                m_clock.elapsed() / 1000.0, m_faultMs / 1000, m_checks);
    std::printf("%-20s %9s %8s %10s %22s %16s %10s\n", "fault", "injected", "noticed", "recovered",
                "worst after effect ms", "worst after off ms", "polls");
    int injected = 0;
    int noticed = 0;
    int recovered = 0;
    for (const Fault &fault : faults) {
        const KindFigures &f = m_figures[fault.name];
        injected += f.injected;
        noticed += f.noticed;
        recovered += f.recovered;
        std::printf("%-20s %9d %8d %10d %22lld %16lld %10d\n", qPrintable(fault.name), f.injected,
                    f.noticed, f.recovered, f.worstFromEffectEndMs, f.worstFromClearMs,
                    f.worstPolls);
    }
    std::printf("%-20s %9d %8d %10d\n", "all", injected, noticed, recovered);
    std::printf("memory after warm-up %.1f MiB, at the end %.1f MiB (%+.2f %%), peak %.1f MiB\n",
                m_warmMemory / 1048576.0, m_endMemory / 1048576.0, growth * 100.0,
                m_peakMemory / 1048576.0);
    std::printf("warnings %d, deepest wait nesting %d, longest event-loop gap %lld ms\n",
                m_warnings, cuEventWait::maxDepth(), m_longestGapMs);
    m_window.reset();
    m_sim.reset();
    if (!m_problems.isEmpty()) {
        std::printf("FAILED:\n");
        for (const QString &line : m_problems)
            std::printf("  %s\n", qPrintable(line));
        return 1;
    }
    std::printf("soak passed\n");
    return 0;
}

} // namespace

// The panel's debug lines would drown the summary; warnings still show (and count).
void quiet(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fault-injection soak of the panel"));
    parser.addHelpOption();
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("Run for about this long (default 120)."),
                                      QStringLiteral("seconds"), QStringLiteral("120"));
    const QCommandLineOption faultSeconds(
        QStringLiteral("fault-seconds"),
        QStringLiteral("Keep each fault on this long (default 4)."), QStringLiteral("seconds"),
        QStringLiteral("4"));
    parser.addOption(duration);
    parser.addOption(faultSeconds);
    parser.process(app);
    Soak soak(qint64(parser.value(duration).toDouble() * 1000),
              int(parser.value(faultSeconds).toDouble() * 1000));
    return soak.run();
}
