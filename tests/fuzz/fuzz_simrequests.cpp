// Client byte streams into the simulated unit's request parsing: each input is one
// client connection over loopback TCP (its own group) to a unit with two SSPD modules and
// a temperature module, written in a few pieces and closed. The input's first bytes
// pick a fault of the unit and how far the models' clock moves first, so the faults'
// reply paths and the models' steps see odd requests too.
//
// Checked: the unit serves every connection to its end and drops it; with no fault,
// every frame to a module's address gets exactly one reply of at most 255 bytes.

#include "sim/simcontrolunit.h"
#include "tests/common/loopbackgroups.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QHostAddress moduleAddress = testSupport::loopback(testSupport::Group::fuzzSimRequests, 1);
constexpr int connectionDeadlineMs = 10000;

simControlUnit *g_unit = nullptr;

simConfig unitConfig()
{
    simConfig config;
    config.listenAddress = moduleAddress;
    config.port = 0;
    config.clockMode = simClock::Mode::manual;
    config.modules = {
        {QStringLiteral("sspd"), 3}, {QStringLiteral("sspd"), 4}, {QStringLiteral("temp"), 12}};
    return config;
}

// A fault with no pauses, so an input costs no waiting.
bool pickFault(FuzzedDataProvider &input, int *target, simFault *fault)
{
    const int targets[] = {simFault::allModules, 3, 12};
    *target = targets[input.ConsumeIntegralInRange(0, 2)];
    switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
        *fault = simFault::wrongLength(input.ConsumeIntegralInRange(-255, 255) | 1);
        return true;
    case 1:
        *fault = simFault::duplicate(input.ConsumeIntegralInRange(2, 4), 0);
        return true;
    case 2:
        *fault = simFault::unsolicited(0, input.ConsumeIntegralInRange(-1, 255));
        return true;
    case 3:
        *fault = simFault::garbage(input.ConsumeIntegralInRange(1, 300),
                                   simFault::Placement(input.ConsumeIntegralInRange(0, 2)));
        return true;
    case 4:
        *fault = simFault::split({input.ConsumeIntegralInRange(1, 8)}, 0);
        return true;
    case 5:
        *fault = simFault::closeMidFrame(input.ConsumeIntegralInRange(1, 300));
        return true;
    case 6:
        *fault = simFault::closeAfter(input.ConsumeIntegralInRange(1, 3));
        return true;
    case 7:
        *fault = simFault::lostReply();
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler(dropDebugLines);
    static QCoreApplication app(*argc, *argv);
    g_unit = new simControlUnit(unitConfig()); // lives as long as the process
    QString error;
    if (!g_unit->listen(&error))
        fail("cannot listen:", moduleAddress.toString() + QStringLiteral(": ") + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    simControlUnit &unit = *g_unit;
    FuzzedDataProvider input(bytes, size);
    unit.clearFaults();
    unit.clearLog();
    int target = simFault::allModules;
    simFault fault;
    const bool faulty = pickFault(input, &target, &fault);
    if (faulty)
        unit.setFault(target, fault);
    unit.advance(input.ConsumeIntegralInRange(0, 1000) * 0.01);

    QElapsedTimer elapsed;
    elapsed.start();
    auto serveUntil = [&](const auto &done, const char *what) {
        while (!done()) {
            if (elapsed.elapsed() > connectionDeadlineMs)
                fail(what);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        }
    };
    QTcpSocket client;
    const int accepted = unit.connectionCount();
    client.connectToHost(moduleAddress, unit.port());
    serveUntil([&] { return unit.connectionCount() > accepted; },
               "the unit did not accept a connection");
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&client] { client.readAll(); });
    const int pieces = input.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < pieces && input.remaining_bytes() > 0; ++i) {
        const std::string piece = i + 1 == pieces
                                      ? input.ConsumeRemainingBytesAsString()
                                      : input.ConsumeRandomLengthString(input.remaining_bytes());
        client.write(piece.data(), qint64(piece.size()));
        client.flush();
        QCoreApplication::processEvents();
    }
    client.disconnectFromHost();

    // Served to the end: the unit notices the close after the last byte and drops us.
    serveUntil(
        [&] {
            return unit.clientCount() == 0 && client.state() == QAbstractSocket::UnconnectedState;
        },
        "the unit did not finish a connection");

    int toModules = 0;
    for (const simFrameRecord &frame : unit.frames())
        toModules += unit.module(frame.address) ? 1 : 0;
    const QVector<simFrameRecord> replies = unit.replies();
    if (!faulty && replies.size() != toModules)
        fail("a frame to a module was not answered exactly once");
    for (const simFrameRecord &reply : replies) {
        if (reply.data.size() > 255)
            fail("a reply longer than a frame holds");
    }
    return 0;
}
