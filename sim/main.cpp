#include "simconfig.h"
#include "simconsole.h"
#include "simcontrolunit.h"
#include "simfault.h"
#include "simhelp.h"
#include "simmodule.h"

#include "posix/posixsignalnotifier.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// The default modules as --module takes them: "sspd:3 and temp:12".
QString defaultModules(const simConfig &defaults)
{
    // defaults must have a module, since takeLast() needs an entry. Three of them read "a, b and
    // c"; one stands alone.
    QStringList modules;
    for (const simModuleSpec &spec : defaults.modules)
        modules << QStringLiteral("%1:%2").arg(spec.kind).arg(spec.address);
    const QString last = modules.takeLast();
    return modules.isEmpty() ? last
                             : modules.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// cu-sim's options beside --help and --version, with the defaults they say.
QList<QCommandLineOption> options(const simConfig &defaults)
{
    // An option with a value name, such as FILE, takes a value; one without is a flag. Apart from
    // config and the flags, an option listed here takes effect only if simConfig::optionNames()
    // has its name too, because readCommandLine() walks that list.
    return {
        {QStringLiteral("config"), QStringLiteral("Read settings from a file first."),
         QStringLiteral("FILE")},
        {QStringLiteral("listen"),
         QStringLiteral("Address to listen on (default %1).")
             .arg(defaults.listenAddress.toString()),
         QStringLiteral("ADDR")},
        {QStringLiteral("port"),
         QStringLiteral("TCP port to listen on (default %1).").arg(defaults.port),
         QStringLiteral("PORT")},
        {QStringLiteral("module"),
         QStringLiteral("A module on the bus; repeat for more. Default: %1.")
             .arg(defaultModules(defaults)),
         QStringLiteral("KIND:ADDRESS")},
        {QStringLiteral("seed"),
         QStringLiteral("Seed of all noise and random faults (default %1).").arg(defaults.seed),
         QStringLiteral("N")},
        {QStringLiteral("critical-current"),
         QStringLiteral("Critical current of the SSPD wires, A (default %1).")
             .arg(simHelp::number(defaults.nanowire.criticalCurrent)),
         QStringLiteral("AMPS")},
        {QStringLiteral("photon-rate"),
         QStringLiteral("Photons per second on the SSPD wires (default %1).")
             .arg(simHelp::number(defaults.photonRate)),
         QStringLiteral("RATE")},
        {QStringLiteral("base-temperature"),
         QStringLiteral("Base temperature of the cryostats, K (default %1).")
             .arg(simHelp::number(defaults.cryostat.baseTemperature)),
         QStringLiteral("KELVIN")},
        {QStringLiteral("fault"), QStringLiteral("Switch a fault on from the start; repeatable."),
         QStringLiteral("FAULT")},
        {QStringLiteral("max-clients"),
         QStringLiteral("Connections served at once; more are closed (default %1).")
             .arg(defaults.maxClients),
         QStringLiteral("N")},
        {QStringLiteral("one-at-a-time"),
         QStringLiteral("Serve one client at a time; the next waits, connected but unanswered, "
                        "until it closes.")},
        {QStringLiteral("verbose"),
         QStringLiteral("Print every request frame received, and each client accepted and "
                        "closed.")},
    };
}

// Every mistake on the command line exits with 2, as with a bad file.
int usageError(const QString &message)
{
    QTextStream(stderr) << "cu-sim: " << message << "\n"
                        << "usage: cu-sim [OPTIONS]  (cu-sim --help for more)\n";
    return 2;
}

// The configuration the command line gives: --config's file first, then the options
// over it. The exit status for a command line that gives none, -1 when it does.
int readCommandLine(const QStringList &arguments, simConfig *config)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(simHelp::description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(options(simConfig()));
    if (!parser.parse(arguments)) {
        // Worded as zentrivo and cuctl word it: "unknown option --bogus".
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return usageError(parser.errorText());
        const QString &name = unknown.first();
        return usageError(
            QStringLiteral("unknown option %1%2")
                .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
    }
    // --help-all, which the help offers, adds only Qt's options of a console program.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (parser.values(QStringLiteral("config")).size() > 1)
        return usageError(QStringLiteral("--config is given more than once"));

    QString error;
    if (parser.isSet(QStringLiteral("config")) &&
        !config->loadFile(parser.value(QStringLiteral("config")), &error)) {
        QTextStream(stderr) << "cu-sim: " << error << "\n";
        return 2;
    }
    config->restartModuleList();
    if (parser.isSet(QStringLiteral("verbose")))
        config->verbose = true;
    if (parser.isSet(QStringLiteral("one-at-a-time")))
        config->oneAtATime = true;
    for (const QString &name : simConfig::optionNames()) {
        if (name == QLatin1String("verbose") || name == QLatin1String("one-at-a-time"))
            continue; // flags, taken above
        for (const QString &value : parser.values(name)) {
            if (!config->applyOption(name, value, &error)) {
                return usageError(error);
            }
        }
    }
    return -1;
}

// The address served, the modules on the bus and the faults on from the start.
void announce(simControlUnit &unit, const simConfig &config)
{
    // Needs a unit that already listens: the port is asked of the unit, while the address is
    // config's.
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
}

// With --verbose: every request frame, and each connection as it opens and closes.
void logTraffic(simControlUnit &unit)
{
    // The stream lives for one call and flushes as it goes, so a line does not wait for the next.
    QObject::connect(&unit, &simControlUnit::frameReceived, [](const simFrameRecord &r) {
        QTextStream log(stdout);
        log << r.msecs << " ms client " << r.client << ": address " << r.address << " command "
            << r.command << " data " << r.data.toHex(' ') << "\n";
    });
    // One line per connection, so a session's cost in connections can be counted.
    QObject::connect(&unit, &simControlUnit::clientChanged,
                     [](int client, bool open, const QString &peer) {
                         QTextStream log(stdout);
                         if (open)
                             log << "connection " << client << " from " << peer << " accepted\n";
                         else
                             log << "connection " << client << " closed, " << peer << "\n";
                     });
}

// Commands on the standard input switch faults while clients stay connected.
void readConsole(simControlUnit &unit, QObject *parent)
{
    // Run in the background, a read from the terminal fails instead of stopping the
    // unit, and the console is switched off.
    std::signal(SIGTTIN, SIG_IGN);
    // unit is the context of the connection below, so the lambda, which holds a reference to it,
    // is no longer called once the unit is gone.
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, parent);
    QObject::connect(input, &QSocketNotifier::activated, &unit, [&unit, input] {
        char buffer[1024];
        // One read for each activation takes what is there and does not hold up the event loop.
        // Bytes beyond the 1024 make the notifier fire again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        // Zero is the end of input, a negative count a failure. The descriptor stays ready after
        // the end of input, so an enabled notifier would fire without pause.
        if (n <= 0) {
            input->setEnabled(false); // end of input: keep serving
            return;
        }
        // Holds an unfinished line between activations, as a read can end in the middle of one.
        // Being static, it is shared by all calls of readConsole().
        static QByteArray pending;
        pending.append(buffer, int(n));
        // The loop below leaves no newline behind, so passing this bound takes an unfinished line
        // of over 3072 bytes; it is dropped together with the newest read.
        if (pending.size() > 4096)
            pending.clear();
        int end;
        // One read can bring several lines: of "a", "b" and an unfinished "c", the first two are
        // run and "c" stays for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            QTextStream reply(stdout);
            reply << simConsole::run(&unit, line) << "\n";
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cu-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTRIVO_VERSION));

    simConfig config;
    // A status from zero up ends the run; -1 says that config is ready.
    if (const int status = readCommandLine(app.arguments(), &config); status >= 0)
        return status;

    // Declared after app and so destroyed before it, while the application object still exists.
    simControlUnit unit(config);
    QString error;
    if (!unit.listen(&error)) {
        QTextStream(stderr) << "cu-sim: cannot listen on " << config.listenAddress.toString() << ":"
                            << config.port << ": " << error << "\n";
        return 1;
    }
    announce(unit, config);
    if (config.verbose)
        logTraffic(unit);
    readConsole(unit, &app);

    // SIGINT and SIGTERM end the event loop, so the unit closes its clients.
    posixSignalNotifier stopSignals({SIGINT, SIGTERM});
    // quit() makes exec() return; then stopSignals, unit and app are destroyed in that order.
    QObject::connect(&stopSignals, &posixSignalNotifier::caught, &app, &QCoreApplication::quit);
    return app.exec();
}
