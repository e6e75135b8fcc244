// Prints the panel's speed and cost figures against the simulated unit on loopback:
// exchange latency and rate through AppCore, a temperature table transfer, the CPU
// the blocking waits use, and the cost of a module page left polling.
//   zentrivo-bench [SECONDS_PER_PAGE]   (run headless: QT_QPA_PLATFORM=offscreen)
#include "app/appcore.h"
#include "drivers/ckx7tdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <algorithm>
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
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg) // the panel's debug log would drown the figures
            QTextStream(stderr) << text << "\n";
    });
    testSupport::IsolatedSettings settings;
    simConfig config;
    config.listenAddress = testSupport::loopback(98, 1);
    simThread sim(config);
    if (!sim.start())
        return 1;
    sim.sspd(3, [](simSspdModule *m) { m->setSwitch(simSspdModule::ShortEnable, false); });

    out << "zentrivo figures against the simulator on " << config.listenAddress.toString()
        << "\n\n";
    exchanges(sim);
    waits(sim);
    page(sim, settings, 0, QStringLiteral("SSPD page"), seconds);
    page(sim, settings, 1, QStringLiteral("Temperature page"), seconds);
    return 0;
}
