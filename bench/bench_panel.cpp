// Prints the panel's speed and cost figures on loopback: a driver exchange against
// the round trip of a blocking socket client, both against one plain responder; then,
// against the simulated unit, exchange latency and rate through AppCore, a temperature
// table transfer, the CPU the blocking waits use, a sweep point of the measurement
// engine, and the cost of a module page left polling.
//   zentrivo-bench [SECONDS_PER_PAGE]   (run headless: QT_QPA_PLATFORM=offscreen)
#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/panelhistory.h"
#include "app/plotitem.h"
#include "bench/plainresponder.h"
#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "io/cuunit.h"
#include "measure/msengine.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QTextStream out(stdout);

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void row(const QString &what, const QString &figure)
{
    out << what.leftJustified(52, QLatin1Char(' ')) << figure << "\n";
    out.flush();
}

// CPU used by this process while work runs, as a share of the wall time it took.
template <typename F> QString cpuShare(F &&work)
{
    const double cpu = testSupport::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    work();
    const double used = testSupport::cpuSeconds() - cpu;
    const double seconds = wall.elapsed() / 1000.0;
    return QStringLiteral("%1 % CPU over %2 s")
        .arg(100.0 * used / seconds, 0, 'f', 2)
        .arg(seconds, 0, 'f', 2);
}

struct Spread
{
    double median;
    double p99;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100]};
}

// The floor: a blocking C++ client, Nagle off, one request and its whole reply per
// round trip. -1 when it cannot connect.
int connectRaw(const QHostAddress &address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One SSPD data request and its 19-byte reply, in microseconds; -1 on a failure.
double rawRoundTrip(int fd)
{
    const unsigned char request[3] = {3, 16, 0};
    unsigned char reply[3 + 16];
    QElapsedTimer clock;
    clock.start();
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return -1;
    for (size_t got = 0; got < sizeof reply;) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0)
            return -1;
        got += size_t(n);
    }
    return clock.nsecsElapsed() / 1000.0;
}

// The same exchange through the panel's transport, driver and cell, and the table
// transfer, measured in turns with the raw client so both see the same machine. On
// one CPU, client and responder share it, so neither round trip pays for waking an
// idle core and the client's own cost shows; on any CPU both pay for it as a client
// on a busy network would not (on a virtual machine it is most of the round trip).
void againstPlainResponder(bool oneCpu)
{
    cpu_set_t before;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    const int cpu = oneCpu ? sched_getcpu() : -1;
    if (oneCpu) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        pthread_setaffinity_np(pthread_self(), sizeof only, &only);
    }
    struct RestoreAffinity
    {
        cpu_set_t mask;
        ~RestoreAffinity() { pthread_setaffinity_np(pthread_self(), sizeof mask, &mask); }
    } restore{before};
    const QString where = oneCpu ? QStringLiteral("one CPU") : QStringLiteral("any CPU");

    PlainResponder responder(testSupport::loopback(testSupport::Group::bench, 2));
    const int fd = responder.start(cpu) ? connectRaw(responder.address(), responder.port()) : -1;
    if (fd < 0) {
        row(QStringLiteral("Plain responder"), QStringLiteral("could not start"));
        return;
    }
    cuTcpSocketIOInterface transport;
    transport.setAddress(responder.address());
    transport.setPort(responder.port());
    cKx7SdM0Driver sspd;
    sspd.setDevAddress(3);
    sspd.setIOInterface(&transport);
    cKx7TdM0Driver temperature;
    temperature.setDevAddress(12);
    temperature.setIOInterface(&transport);

    const int rounds = 20;
    const int perRound = 250;
    std::vector<double> raw;
    std::vector<double> driver;
    std::vector<double> table;
    int failures = 0;
    for (int round = -1; round < rounds; ++round) { // round -1 warms up, unrecorded
        for (int i = 0; i < perRound; ++i) {
            const double micros = rawRoundTrip(fd);
            failures += micros < 0 ? 1 : 0;
            if (round >= 0)
                raw.push_back(micros);
        }
        for (int i = 0; i < perRound; ++i) {
            QElapsedTimer clock;
            clock.start();
            failures += sspd.deviceData()->readValueSync(1) ? 0 : 1;
            if (round >= 0)
                driver.push_back(clock.nsecsElapsed() / 1000.0);
        }
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer clock;
            clock.start();
            failures += temperature.receiveTempTable() ? 0 : 1;
            if (round >= 0)
                table.push_back(clock.nsecsElapsed() / 1000.0);
        }
    }
    ::close(fd);

    const Spread r = spread(raw);
    const Spread d = spread(driver);
    const Spread t = spread(table);
    row(QStringLiteral("Raw blocking-socket round trip (%1, %2)").arg(raw.size()).arg(where),
        QStringLiteral("median %1 us, p99 %2 us").arg(r.median, 0, 'f', 1).arg(r.p99, 0, 'f', 1));
    row(QStringLiteral("Driver exchange, SSPD data cell (%1)").arg(driver.size()),
        QStringLiteral("median %1 us, p99 %2 us").arg(d.median, 0, 'f', 1).arg(d.p99, 0, 'f', 1));
    row(QStringLiteral("Driver exchange / raw round trip"), QStringLiteral("median %1 x, p99 %2 x")
                                                                .arg(d.median / r.median, 0, 'f', 2)
                                                                .arg(d.p99 / r.p99, 0, 'f', 2));
    row(QStringLiteral("Temperature table read, 10 chunks (%1)").arg(table.size()),
        QStringLiteral("median %1 us = %2 raw round trips, p99 %3 us")
            .arg(t.median, 0, 'f', 0)
            .arg(t.median / r.median, 0, 'f', 1)
            .arg(t.p99, 0, 'f', 0));
    if (failures > 0)
        row(QStringLiteral("Unanswered against the responder"), QString::number(failures));
    out << "\n";
}

void exchanges(simThread &sim)
{
    AppCore core;
    core.coreConnectToIpAddress(sim.address().toString());
    const int count = 2000;
    std::vector<double> micros;
    micros.reserve(count);
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        core.getSspdData(3);
        micros.push_back(one.nsecsElapsed() / 1000.0);
    }
    const double seconds = all.elapsed() / 1000.0;
    std::sort(micros.begin(), micros.end());
    row(QStringLiteral("SSPD data read through AppCore (%1 exchanges)").arg(count),
        QStringLiteral("%1 /s; median %2 us, p99 %3 us, max %4 us")
            .arg(count / seconds, 0, 'f', 0)
            .arg(micros[count / 2], 0, 'f', 0)
            .arg(micros[count * 99 / 100], 0, 'f', 0)
            .arg(micros.back(), 0, 'f', 0));

    cuTcpSocketIOInterface transport;
    transport.setAddress(sim.address());
    transport.setPort(sim.port());
    cKx7TdM0Driver driver;
    driver.setDevAddress(12);
    driver.setIOInterface(&transport);
    QElapsedTimer table;
    table.start();
    const int transfers = 50;
    int good = 0;
    for (int i = 0; i < transfers; ++i)
        good += driver.receiveTempTable() ? 1 : 0;
    row(QStringLiteral("Temperature table read, 10 chunks (%1 transfers)").arg(transfers),
        QStringLiteral("%1 ms each, %2 complete")
            .arg(table.elapsed() / double(transfers), 0, 'f', 2)
            .arg(good));
}

// A sweep point of the engine (its write, its read and the event loop's turns between
// them), against the same two exchanges made back to back; and the CPU of a dwell.
void sweepPoints(simThread &sim)
{
    sim.sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(0.0); });
    cuTcpSocketIOInterface transport;
    transport.setAddress(sim.address());
    transport.setPort(sim.port());
    cKx7SdM0Driver driver;
    driver.pointAt(3, &transport);
    cuExchange::read(driver.deviceData(), cuUnit::attempts);
    cuExchange::read(driver.deviceParams(), cuUnit::attempts);

    const int pairs = 1000;
    QElapsedTimer bare;
    bare.start();
    for (int i = 0; i < pairs; ++i) {
        cuExchange::write(driver.current(), float(i % 10) * 0.1e-6f, cuUnit::attempts);
        cuExchange::read(driver.deviceData(), cuUnit::attempts);
    }
    const double bareUs = bare.nsecsElapsed() / 1000.0 / pairs;

    msEngine engine(&driver);
    msSweepPlan plan;
    for (int i = 0; i < pairs; ++i)
        plan.setpoints.append((i % 10) * 0.1e-6);
    QEventLoop loop;
    QObject::connect(&engine, &msEngine::finished, &loop, &QEventLoop::quit);
    QElapsedTimer swept;
    swept.start();
    engine.startSweep(plan);
    loop.exec();
    const double sweptUs = swept.nsecsElapsed() / 1000.0 / pairs;
    row(QStringLiteral("Sweep point, no dwell, ramp off (%1 points)").arg(pairs),
        QStringLiteral("%1 us each; a write and a read alone %2 us")
            .arg(sweptUs, 0, 'f', 0)
            .arg(bareUs, 0, 'f', 0));

    plan.setpoints = {0.0};
    plan.dwell = 2.0;
    row(QStringLiteral("Sweep of one point dwelling 2 s"), cpuShare([&] {
            engine.startSweep(plan);
            loop.exec();
        }));
}

void waits(simThread &sim)
{
    AppCore core;
    row(QStringLiteral("Device-list query, full 1000 ms wait"),
        cpuShare([&] { core.coreConnectToIpAddress(sim.address().toString()); }));
    sim.setFault(3, simFault::silent());
    row(QStringLiteral("Silent SSPD module, 5 unanswered attempts"),
        cpuShare([&] { core.getSspdData(3); }));
    sim.clearFaults();
}

// The bytes of one exchange on the wire, request and reply (address, code, length and
// data each): the SSPD data record (16 bytes) and the settings record (20 bytes).
constexpr int dataExchangeBytes = 3 + 3 + 16;
constexpr int settingsExchangeBytes = 3 + 3 + 20;

void page(simThread &sim, testSupport::IsolatedSettings &settings, int entry, const QString &name,
          int seconds)
{
    settings.setStoredAddress(sim.address().toString());
    QmlWindow window;
    if (!window.load() || !window.chooseEntry(entry)) {
        row(name, QStringLiteral("could not open the page"));
        return;
    }
    QTest::qWait(2000); // warm-up
    const long before = residentKiB();
    sim.clearLog();
    const QString share = cpuShare([&] { QTest::qWait(seconds * 1000); });
    const long after = residentKiB();
    row(name + QStringLiteral(", polling"), QStringLiteral("%1; %2 polls; RSS %3 -> %4 KiB")
                                                .arg(share)
                                                .arg(sim.frameCount())
                                                .arg(before)
                                                .arg(after));
    // What following another program's changes costs: the settings read again.
    int dataReads = 0;
    int settingsReads = 0;
    for (const simFrameRecord &frame : sim.frames()) {
        dataReads += frame.command == 16 ? 1 : 0;
        settingsReads += frame.command == 29 ? 1 : 0;
    }
    if (settingsReads > 0)
        row(name + QStringLiteral(", settings reads"),
            QStringLiteral("%1 beside %2 data reads: +%3 % frames, +%4 % bytes on the wire")
                .arg(settingsReads)
                .arg(dataReads)
                .arg(100.0 * settingsReads / std::max(1, dataReads), 0, 'f', 1)
                .arg(100.0 * settingsReads * settingsExchangeBytes /
                         (std::max(1, dataReads) * dataExchangeBytes),
                     0, 'f', 1));

    // The same polls with the module's trend open over the page, drawn at each poll.
    window.click(window.item(QStringLiteral("trendButton")));
    QTest::qWait(1000);
    sim.clearLog();
    const QString trendShare = cpuShare([&] { QTest::qWait(seconds * 1000); });
    row(name + QStringLiteral(", polling, trend open"),
        QStringLiteral("%1; %2 polls").arg(trendShare).arg(sim.frameCount()));
}

// What the busy sign costs while it shows (as it does while a silent module's page
// starts), drawn by the software renderer as on a machine without a GPU.
void busySign(simThread &sim, testSupport::IsolatedSettings &settings, int seconds)
{
    settings.setStoredAddress(sim.address().toString());
    QmlWindow window;
    QQuickItem *sign = window.load() ? window.item(QStringLiteral("busySign")) : nullptr;
    if (!sign) {
        row(QStringLiteral("Busy sign"), QStringLiteral("could not show it"));
        return;
    }
    QTest::qWait(1000);
    const bool software =
        window.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    out << "Drawn by " << (software ? "Qt Quick's software renderer" : "OpenGL") << "\n";
    row(QStringLiteral("Work screen, idle"), cpuShare([&] { QTest::qWait(seconds * 1000); }));
    sign->setVisible(true);
    QTest::qWait(1000);
    row(QStringLiteral("Work screen, busy sign shown"),
        cpuShare([&] { QTest::qWait(seconds * 1000); }));
}

// What a module's history costs: its memory, full, and a plot's drawing of a day of
// polls against that of a minute, both a screenful of columns.
void history()
{
    PanelHistory panel;
    ModuleHistory *sspd = panel.module(QStringLiteral("SSPD Driver"), 3);
    ModuleHistory *temperature = panel.module(QStringLiteral("Temperature"), 12);
    row(QStringLiteral("History of an SSPD module, %1 polls (25 h at 2 Hz)")
            .arg(PanelHistory::capacity),
        QStringLiteral("%1 MB").arg(sspd->buffer().memoryBytes() / 1e6, 0, 'f', 2));
    row(QStringLiteral("History of a temperature module, the same"),
        QStringLiteral("%1 MB").arg(temperature->buffer().memoryBytes() / 1e6, 0, 'f', 2));

    // A day of polls 500 ms apart, one in a thousand unanswered.
    const long before = residentKiB();
    const int day = 24 * 3600 * 2;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < day; ++i) {
        const float values[] = {float(1000 + (i % 600)), float(1e-3 + 1e-4 * std::cos(i / 700.0)),
                                float(1e-5 + 1e-6 * std::sin(i / 5000.0))};
        sspd->append(start.addMSecs(qint64(i) * 500), i % 997 != 0, false, values, {});
    }
    row(QStringLiteral("RSS after a day of SSPD polls"),
        QStringLiteral("%1 -> %2 KiB").arg(before).arg(residentKiB()));

    PlotItem plot;
    plot.setSize(QSizeF(392, 150));
    plot.setTimeAxis(true);
    plot.setSource(sspd->source(0));
    plot.setLogScale(true);
    QImage image(plot.size().toSize(), QImage::Format_RGB32);
    for (double span : {60e3, 0.0}) {
        plot.setSpan(span);
        const int rounds = 20;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < rounds; ++i) {
            QPainter painter(&image);
            plot.paint(&painter);
        }
        row(span > 0 ? QStringLiteral("Plot of the last minute, one paint")
                     : QStringLiteral("Plot of all %1 polls, one paint").arg(day),
            QStringLiteral("%1 ms").arg(clock.nsecsElapsed() / 1e6 / rounds, 0, 'f', 2));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // --busy-sign: only the busy sign's figures, drawn as the platform draws the panel's
    // window (under Xvfb, Mesa's software OpenGL); otherwise Qt Quick's software renderer.
    const bool busySignOnly = argc > 1 && qstrcmp(argv[1], "--busy-sign") == 0;
    if (busySignOnly) {
        --argc;
        ++argv;
    } else {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg) // the panel's debug log would drown the figures
            QTextStream(stderr) << text << "\n";
    });
    testSupport::IsolatedSettings settings;
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::bench, 1);
    simThread sim(config);
    if (!sim.start())
        return 1;
    sim.sspd(3, [](simSspdModule *m) { m->setSwitch(simSspdModule::shortEnableMask, false); });

    if (busySignOnly) {
        out << "The busy sign on the " << QGuiApplication::platformName() << " platform\n";
        busySign(sim, settings, seconds);
        return 0;
    }
    out << "zentrivo figures on loopback: a plain responder, then the simulator on "
        << config.listenAddress.toString() << "\n\n";
    againstPlainResponder(true);
    againstPlainResponder(false);
    exchanges(sim);
    waits(sim);
    sweepPoints(sim);
    page(sim, settings, 0, QStringLiteral("SSPD page"), seconds);
    page(sim, settings, 1, QStringLiteral("Temperature page"), seconds);
    history();
    return 0;
}
