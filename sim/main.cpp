#include "simcontrolunit.h"
#include "simmodule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a pipe; the event loop reads it and quits.
int g_signalPipe[2] = {-1, -1};

void quitOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cu-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated control unit: answers the device-list query \"SYST:DEVL?\" and the\n"
        "module frames of SSPD bias modules (model KX7SDM0V1) and temperature/pressure\n"
        "sensor modules (model KX7TDM0V1) on its bus, over TCP."));
    parser.addHelpOption();
    QCommandLineOption listenOption(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("TCP port to listen on (default 9876)."),
                                  QStringLiteral("PORT"), QStringLiteral("9876"));
    QCommandLineOption moduleOption(
        QStringLiteral("module"),
        QStringLiteral("A module on the bus, KIND:ADDRESS with KIND sspd or temp and ADDRESS "
                       "0 to 255; repeat for more modules. Default: sspd:3 and temp:12."),
        QStringLiteral("KIND:ADDRESS"));
    QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                     QStringLiteral("Print every request frame received."));
    parser.addOptions({listenOption, portOption, moduleOption, verboseOption});
    parser.process(app);

    QTextStream err(stderr);
    simConfig config;
    config.listenAddress = QHostAddress(parser.value(listenOption));
    if (config.listenAddress.isNull()) {
        err << "cu-sim: not an IP address: " << parser.value(listenOption) << "\n";
        return 2;
    }
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "cu-sim: not a port: " << parser.value(portOption) << "\n";
        return 2;
    }
    config.port = quint16(port);
    if (parser.isSet(moduleOption)) {
        config.modules.clear();
        for (const QString &text : parser.values(moduleOption)) {
            simModuleSpec spec;
            QString error;
            if (!simConfig::parseModuleSpec(text, &spec, &error)) {
                err << "cu-sim: " << error << "\n";
                return 2;
            }
            config.modules.append(spec);
        }
    }

    simControlUnit unit(config);
    QString error;
    if (!unit.listen(&error)) {
        err << "cu-sim: cannot listen on " << config.listenAddress.toString() << ":" << port << ": "
            << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "cu-sim listening on " << config.listenAddress.toString() << ":" << port << "\n";
    for (const auto &m : unit.modules())
        out << "  " << m->modelCode() << " at address " << m->address() << "\n";
    out.flush();
    if (parser.isSet(verboseOption)) {
        QObject::connect(&unit, &simControlUnit::frameReceived, [](const simFrameRecord &r) {
            QTextStream log(stdout);
            log << r.msecs << " ms client " << r.client << ": address " << r.address << " command "
                << r.command << " data " << r.data.toHex(' ') << "\n";
        });
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, quitOnSignal);
        std::signal(SIGTERM, quitOnSignal);
    }
    return app.exec();
}
