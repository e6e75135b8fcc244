// The panel's side of the link test: the real main window (qrc:/main.qml with the real
// AppCore), headless, against a unit at another address, measured as an operator
// would meet it.
//
//   zentrivo-linkprobe --host ADDR --console FIFO --log FILE [--observe SECONDS]
//                      [--clicks N] [--silences N]
//
// FIFO is the simulator's standard input (its console: faults on and off), FILE its
// --verbose output (one line per connection accepted). The probe starts the panel,
// opens the SSPD page of module 3, watches it for a while with N clicks on its Shorted
// switch (an even number leaves the module as it was), then silences the module and
// lets it answer again, N times. It prints one line of figures, key=value:
//
//   work_ms             from the start to the work screen, Connect pressed again as often
//                       as the address screen came instead (connects, at most 5)
//   polls_per_s         the page's finished polls while watched
//   conn_per_min        connections the unit accepted while watched
//   false_notices       times the page's notice came up before the first silence
//   silent_conn_per_min connections accepted while the module was silent
//   notice_ms           worst delay of the module's "not answering" notice after it went silent
//   clear_ms            worst delay of the notice's end after it answered again
//   unit_notices        silences whose notice said the unit cannot be reached instead
//   connects            times the probe pressed Connect on the address screen
//
// A figure that could not be taken is "-"; the exit status is 1 then.

#include "app/appcore.h"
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

namespace {

// Far above what the slowest link and a loaded machine need.
constexpr int workScreenWithinMs = 60000;
constexpr int noticeWithinMs = 60000;
constexpr int firstValuesWithinMs = 30000;
// After a notice that blames the unit, how long the module's own may take to replace it.
constexpr int moduleNoticeWithinMs = 10000;
constexpr int connectsAllowed = 5;

class Probe
{
public:
    Probe(QString host, QString console, QString log)
        : m_host(std::move(host)), m_console(std::move(console)), m_log(std::move(log))
    {
    }

    int run(int observeMs, int clicks, int silences);

private:
    bool say(const QByteArray &line);
    int connectionsSoFar();
    bool noticeShown() const;
    QString noticeText() const;
    QString shownCurrent() const;
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

    QString m_host;
    QString m_console;
    QString m_log;
    qint64 m_logRead = 0;
    int m_connections = 0;
    testSupport::IsolatedSettings m_settings;
    std::unique_ptr<QmlWindow> m_window;
};

// A console line to the simulator: its standard input is the FIFO.
bool Probe::say(const QByteArray &line)
{
    QFile fifo(m_console);
    if (!fifo.open(QIODevice::WriteOnly))
        return false;
    const bool written = fifo.write(line + '\n') == line.size() + 1;
    fifo.close();
    return written;
}

// Connections the unit has accepted since the probe began, from its log.
int Probe::connectionsSoFar()
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_logRead))
        return m_connections;
    QByteArray text = file.readAll();
    text.truncate(text.lastIndexOf('\n') + 1); // a line still being written waits
    m_logRead += text.size();
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("connection ") && line.endsWith(" accepted"))
            ++m_connections;
    }
    return m_connections;
}

bool Probe::noticeShown() const
{
    QQuickItem *notice = m_window->item(QStringLiteral("notice"));
    return notice && notice->isVisible();
}

QString Probe::noticeText() const
{
    QQuickItem *text = m_window->item(QStringLiteral("noticeText"));
    return text ? text->property("text").toString() : QString();
}

QString Probe::shownCurrent() const
{
    QObject *row = m_window->find(QStringLiteral("row_current"));
    QQuickItem *input = row ? QmlWindow::itemIn(row, QStringLiteral("textInput")) : nullptr;
    return input ? input->property("text").toString() : QString();
}

bool Probe::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

QString figure(qint64 value)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value);
}

QString figure(double value, int decimals)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

int Probe::run(int observeMs, int clicks, int silences)
{
    qint64 workMs = -1;
    double pollsPerSecond = -1;
    double connectionsPerMinute = -1;
    int falseNotices = -1;
    double silentConnectionsPerMinute = -1;
    qint64 worstNoticeMs = -1;
    qint64 worstClearMs = -1;
    int unitNotices = -1;
    int connects = 0; // Connect pressed on the address screen
    bool complete = false;

    const auto print = [&] {
        std::printf(
            "work_ms=%s polls_per_s=%s conn_per_min=%s false_notices=%s "
            "silent_conn_per_min=%s notice_ms=%s clear_ms=%s unit_notices=%s connects=%d\n",
            qPrintable(figure(workMs)), qPrintable(figure(pollsPerSecond, 2)),
            qPrintable(figure(connectionsPerMinute, 1)), qPrintable(figure(qint64(falseNotices))),
            qPrintable(figure(silentConnectionsPerMinute, 1)), qPrintable(figure(worstNoticeMs)),
            qPrintable(figure(worstClearMs)), qPrintable(figure(qint64(unitNotices))), connects);
        std::fflush(stdout);
        return complete ? 0 : 1;
    };

    if (!say("clear all")) {
        std::fprintf(stderr, "linkprobe: cannot write to the console %s\n", qPrintable(m_console));
        return print();
    }
    connectionsSoFar(); // what came before the probe is not its own
    m_connections = 0;

    m_settings.setStoredAddress(m_host);
    QElapsedTimer clock;
    clock.start();
    m_window = std::make_unique<QmlWindow>();
    if (!m_window->load()) {
        std::fprintf(stderr, "linkprobe: the main window did not load\n");
        return print();
    }
    // A start-up attempt that fails leaves the address screen, with the address tried:
    // the operator presses Connect again, and so does the probe, a second later (the
    // second is in work_ms).
    const auto screen = [&] { return m_window->screenState(); };
    int attemptsEnded = 0; // the click only asks; the attempt runs after it
    QObject::connect(m_window->appCore(), &AppCore::connectionApply,
                     [&attemptsEnded] { ++attemptsEnded; });
    QObject::connect(m_window->appCore(), &AppCore::connectionReject,
                     [&attemptsEnded] { ++attemptsEnded; });
    for (;;) {
        if (!waitFor(
                [&] {
                    return screen() == QLatin1String("workScreen") ||
                           screen() == QLatin1String("tcpIpConnectScreen");
                },
                workScreenWithinMs)) {
            std::fprintf(stderr, "linkprobe: no work screen (shows %s)\n", qPrintable(screen()));
            return print();
        }
        if (screen() == QLatin1String("workScreen"))
            break;
        QQuickItem *button = m_window->item(QStringLiteral("buttonConnect"));
        if (connects >= connectsAllowed || !button) {
            std::fprintf(stderr, "linkprobe: no work screen after %d connects\n", connects);
            return print();
        }
        std::fprintf(stderr, "linkprobe: %.1f s the address screen; Connect again\n",
                     clock.elapsed() / 1000.0);
        // An operator's second to read the screen and press again.
        waitFor([] { return false; }, 1000);
        ++connects;
        const int ended = attemptsEnded;
        m_window->click(button);
        if (!waitFor([&] { return attemptsEnded > ended; }, workScreenWithinMs)) {
            std::fprintf(stderr, "linkprobe: Connect started no attempt\n");
            return print();
        }
    }
    workMs = clock.elapsed();

    AppCore *core = m_window->appCore();
    int polls = 0;
    QObject::connect(core, &AppCore::sspdDataUpdated, [&polls] { ++polls; });
    // The notice is watched from a timer, which also runs inside the page's waits.
    int noticesRaised = 0;
    bool noticeWas = false;
    QTimer watcher;
    watcher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const bool now = noticeShown();
        if (now && !noticeWas) {
            ++noticesRaised;
            std::fprintf(stderr, "linkprobe: %.1f s notice: %s\n", clock.elapsed() / 1000.0,
                         qPrintable(noticeText()));
        }
        noticeWas = now;
    });
    watcher.start(5);

    if (!m_window->chooseEntry(0) || !m_window->find(QStringLiteral("sspdPage")) ||
        !waitFor([&] { return polls > 0 && !shownCurrent().isEmpty() && !noticeShown(); },
                 firstValuesWithinMs)) {
        std::fprintf(stderr, "linkprobe: the SSPD page of module 3 shows no values\n");
        return print();
    }

    // Watched while the module answers.
    {
        const int pollsBefore = polls;
        const int connectionsBefore = connectionsSoFar();
        QElapsedTimer watched;
        watched.start();
        for (int click = 0; click < clicks; ++click) {
            waitFor([] { return false; }, observeMs / (clicks + 1));
            QObject *row = m_window->find(QStringLiteral("row_short"));
            QQuickItem *toggle =
                row ? QmlWindow::itemIn(row, QStringLiteral("switch_short")) : nullptr;
            if (!toggle) {
                std::fprintf(stderr, "linkprobe: the page has no Shorted switch\n");
                return print();
            }
            m_window->click(toggle);
        }
        waitFor([&] { return watched.elapsed() >= observeMs; }, observeMs + 1000);
        const double seconds = watched.elapsed() / 1000.0;
        pollsPerSecond = (polls - pollsBefore) / seconds;
        connectionsPerMinute = (connectionsSoFar() - connectionsBefore) * 60.0 / seconds;
        // From the page's start on, before any silence, every notice is a false one.
        falseNotices = noticesRaised;
    }
    // Silent, then answering again.
    qint64 silentMs = 0;
    int silentConnections = 0;
    unitNotices = 0;
    for (int silence = 0; silence < silences; ++silence) {
        const int connectionsBefore = connectionsSoFar();
        QElapsedTimer since;
        since.start();
        say("fault 3:silent");
        if (!waitFor([&] { return noticeShown(); }, noticeWithinMs)) {
            say("clear 3:silent");
            std::fprintf(stderr, "linkprobe: no notice while module 3 was silent\n");
            return print();
        }
        // The module's own notice, since the unit itself stays reachable; one that
        // blames the unit throughout is counted, and its delay not taken.
        if (waitFor(
                [&] {
                    return noticeShown() && noticeText().contains(QLatin1String("not answering"));
                },
                moduleNoticeWithinMs))
            worstNoticeMs = std::max(worstNoticeMs, since.elapsed());
        else
            ++unitNotices;
        // Silent a while longer, for its cost in connections.
        const qint64 noticedAt = since.elapsed();
        waitFor([&] { return since.elapsed() >= noticedAt + 5000; }, 10000);
        silentMs += since.elapsed();
        silentConnections += connectionsSoFar() - connectionsBefore;
        since.restart();
        say("clear 3:silent");
        if (!waitFor([&] { return !noticeShown(); }, noticeWithinMs)) {
            std::fprintf(stderr, "linkprobe: the notice stays after module 3 answers again\n");
            return print();
        }
        worstClearMs = std::max(worstClearMs, since.elapsed());
        waitFor([] { return false; }, 1000);
    }
    if (silentMs > 0)
        silentConnectionsPerMinute = silentConnections * 60000.0 / double(silentMs);
    complete = true;
    return print();
}

} // namespace

// The panel's debug lines would drown the figures; warnings still show.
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
    parser.setApplicationDescription(QStringLiteral("The panel over a network link"));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The unit's address."),
                                  QStringLiteral("address"));
    const QCommandLineOption console(QStringLiteral("console"),
                                     QStringLiteral("The simulator's standard input (a FIFO)."),
                                     QStringLiteral("fifo"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("The simulator's --verbose output."),
                                 QStringLiteral("file"));
    const QCommandLineOption observe(QStringLiteral("observe"),
                                     QStringLiteral("Watch the page this long (default 30)."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption clicks(QStringLiteral("clicks"),
                                    QStringLiteral("Shorted clicks meanwhile (default 4)."),
                                    QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption silences(QStringLiteral("silences"),
                                      QStringLiteral("Times the module goes silent (default 2)."),
                                      QStringLiteral("n"), QStringLiteral("2"));
    parser.addOptions({host, console, log, observe, clicks, silences});
    parser.process(app);
    if (!parser.isSet(host) || !parser.isSet(console) || !parser.isSet(log)) {
        std::fprintf(stderr, "linkprobe: --host, --console and --log are needed\n");
        return 2;
    }
    Probe probe(parser.value(host), parser.value(console), parser.value(log));
    return probe.run(int(parser.value(observe).toDouble() * 1000), parser.value(clicks).toInt(),
                     parser.value(silences).toInt());
}
