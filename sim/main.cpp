#include "simconsole.h"
#include "simcontrolunit.h"
#include "simfault.h"
#include "simmodule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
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

QString description()
{
    return QStringLiteral(
               "Simulated control unit: answers the device-list query \"SYST:DEVL?\" and the\n"
               "module frames of SSPD bias modules (model KX7SDM0V1) and temperature/pressure\n"
               "sensor modules (model KX7TDM0V1) on its bus, over TCP. Lines typed on the\n"
               "standard input change the running unit (type help).\n"
               "\n"
               "SSPD module, defaults: critical current 20 uA (latched wire recovers below 5 uA);\n"
               "  50 ohm in series, 2 kohm hotspot when latched (41 mV at 20 uA); detection\n"
               "  efficiency up to 80 %, half of it at 16 uA; dark counts 1/s plus 1000/s near "
               "the\n"
               "  critical current; 1e4 photons/s; pulses |I| x 50 ohm x 1000 (0.75 V at 15 uA),\n"
               "  10 % spread, 20 mV rms amplifier noise; current source +-100 uA. Power-on:\n"
               "  current 0, output shorted, RF key, amplifier, comparator and counter on,\n"
               "  auto-reset off; comparator 0.2 V, counter time constant 1 s, auto-reset\n"
               "  threshold 0.02 V and time-out 0.5 s. Calibration pairs (1, 0).\n"
               "Temperature module, defaults: base 2.5 K, drift 10 mK rms over 10 min, 1 mK\n"
               "  read noise; helium bath pressure from the vapour-pressure curve (about 100 mbar\n"
               "  at 2.5 K); ruthenium-oxide thermometer, 3.5 kohm at 2.5 K, at 10 uA; pressure\n"
               "  bridge outputs at 2.5 V, 20 uV per mbar apart. Commutator off at power-on, and\n"
               "  every reading 0 while it is off. Table: the sensor's (ohm, K) curve.\n"
               "Every request gets one reply. Writes are acknowledged with no data; an unknown\n"
               "code, request data of the wrong length, a value that is not a finite number or\n"
               "a switch byte other than 0 and 1 are acknowledged the same way but change\n"
               "nothing; code 4 then reports the reason as one byte (1 length, 2 unknown code,\n"
               "3 value refused, 4 table range) and clears it. Table chunks reaching past entry\n"
               "99 are refused (read: a reply without entries). Frames to an address without a\n"
               "module are not answered.\n"
               "\n"
               "Modules: KIND:ADDRESS[,KEY=VALUE...], KIND sspd (keys ic, photons) or temp (key\n"
               "  base), e.g. --module sspd:3,ic=25e-6 --module temp:12,base=4.2.\n"
               "Faults: [TARGET:]NAME[,KEY=VALUE...], TARGET a bus address or all (default);\n"
               "  every fault also takes count=N (act N times, then switch off) and p=P (act with\n"
               "  probability P):\n") +
           simFault::helpText() +
           QStringLiteral(
               "Configuration file: one setting per line, the long option name without dashes\n"
               "  and its value (\"port 9876\", \"module sspd:3\", \"fault 3:silent\", "
               "\"verbose\");\n"
               "  # comments.\n"
               "  Options on the command line come after the file; modules given there replace\n"
               "  the file's.");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cu-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTRIVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("config"), QStringLiteral("Read settings from a file first."),
         QStringLiteral("FILE")},
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("ADDR")},
        {QStringLiteral("port"), QStringLiteral("TCP port to listen on (default 9876)."),
         QStringLiteral("PORT")},
        {QStringLiteral("module"),
         QStringLiteral("A module on the bus; repeat for more. Default: sspd:3 and temp:12."),
         QStringLiteral("KIND:ADDRESS")},
        {QStringLiteral("seed"), QStringLiteral("Seed of all noise and random faults (default 1)."),
         QStringLiteral("N")},
        {QStringLiteral("critical-current"),
         QStringLiteral("Critical current of the SSPD wires, A (default 20e-6)."),
         QStringLiteral("AMPS")},
        {QStringLiteral("photon-rate"),
         QStringLiteral("Photons per second on the SSPD wires (default 1e4)."),
         QStringLiteral("RATE")},
        {QStringLiteral("base-temperature"),
         QStringLiteral("Base temperature of the cryostats, K (default 2.5)."),
         QStringLiteral("KELVIN")},
        {QStringLiteral("fault"), QStringLiteral("Switch a fault on from the start; repeatable."),
         QStringLiteral("FAULT")},
        {QStringLiteral("max-clients"),
         QStringLiteral("Connections served at once; more are closed (default 64)."),
         QStringLiteral("N")},
        {QStringLiteral("verbose"), QStringLiteral("Print every request frame received.")},
    };
    parser.addOptions(options);

    // Every mistake on the command line exits with 2, as with a bad file.
    QTextStream err(stderr);
    const auto usageError = [&err](const QString &message) {
        err << "cu-sim: " << message << "\n"
            << "usage: cu-sim [OPTIONS]  (cu-sim --help for more)\n";
        return 2;
    };
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (parser.values(QStringLiteral("config")).size() > 1)
        return usageError(QStringLiteral("--config is given more than once"));

    simConfig config;
    QString error;
    if (parser.isSet(QStringLiteral("config")) &&
        !config.loadFile(parser.value(QStringLiteral("config")), &error)) {
        err << "cu-sim: " << error << "\n";
        return 2;
    }
    config.restartModuleList();
    if (parser.isSet(QStringLiteral("verbose")))
        config.verbose = true;
    for (const QString &name : simConfig::optionNames()) {
        if (name == QLatin1String("verbose"))
            continue; // a flag, taken above
        for (const QString &value : parser.values(name)) {
            if (!config.applyOption(name, value, &error)) {
                return usageError(error);
            }
        }
    }

    simControlUnit unit(config);
    if (!unit.listen(&error)) {
        err << "cu-sim: cannot listen on " << config.listenAddress.toString() << ":" << config.port
            << ": " << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "cu-sim listening on " << config.listenAddress.toString() << ":" << unit.port() << "\n";
    for (const auto &m : unit.modules()) {
        out << "  " << m->modelCode() << " at address " << m->address();
        if (m->address() > 99)
            out << " (beyond the panel's two-digit addresses)";
        out << "\n";
    }
    for (const simActiveFault &active : unit.faults())
        out << "  fault " << active.target << ": " << active.fault.toString() << "\n";
    out.flush();
    if (config.verbose) {
        QObject::connect(&unit, &simControlUnit::frameReceived, [](const simFrameRecord &r) {
            QTextStream log(stdout);
            log << r.msecs << " ms client " << r.client << ": address " << r.address << " command "
                << r.command << " data " << r.data.toHex(' ') << "\n";
        });
    }

    // Commands on the standard input switch faults while clients stay connected. Run in
    // the background, a read from the terminal fails instead of stopping the unit, and
    // the console is switched off.
    std::signal(SIGTTIN, SIG_IGN);
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &unit, [&unit, input] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            input->setEnabled(false); // end of input: keep serving
            return;
        }
        static QByteArray pending;
        pending.append(buffer, int(n));
        if (pending.size() > 4096)
            pending.clear();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            QTextStream reply(stdout);
            reply << simConsole::run(&unit, line) << "\n";
        }
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, quitOnSignal);
        std::signal(SIGTERM, quitOnSignal);
    }
    return app.exec();
}
