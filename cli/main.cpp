#include "clicommand.h"
#include "clicommandline.h"
#include "cliconnection.h"
#include "cliexitcode.h"
#include "cliinterrupt.h"
#include "clioutput.h"
#include "clisession.h"
#include "clisspdcommands.h"
#include "clisweep.h"
#include "clitemperaturecommands.h"
#include "cliunitcommands.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>

namespace {

// Stays null until qInstallMessageHandler has returned the handler it replaced, which is why
// quietHandler has a fallback to stderr.
QtMessageHandler g_defaultHandler = nullptr;

// The library's debug log is for --verbose; warnings always get through.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (g_defaultHandler)
        g_defaultHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int runOn(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
{
    using Kind = cliCommand::Kind;
    switch (command.kind) {
    case Kind::list:
        return cliUnitCommands::list(unit, command);
    case Kind::locks:
        return cliUnitCommands::locks(command);
    case Kind::info:
        return cliUnitCommands::info(unit, command);
    case Kind::sspdGet:
        return cliSspdCommands::get(unit, command);
    case Kind::sspdSet:
        return cliSspdCommands::set(unit, command);
    case Kind::sspdSwitch:
        return cliSspdCommands::setSwitch(unit, command);
    case Kind::sspdSweep:
        return cliSweep(unit, command).run();
    case Kind::sspdWatch:
        return cliSspdCommands::watch(unit, command, interrupt);
    case Kind::sspdWaitUntil:
        return cliSspdCommands::waitUntil(unit, command, interrupt);
    case Kind::sspdLimits:
        return cliSspdCommands::limits(command);
    case Kind::tempGet:
        return cliTemperatureCommands::get(unit, command);
    case Kind::tempWatch:
        return cliTemperatureCommands::watch(unit, command, interrupt);
    case Kind::tempCommutator:
        return cliTemperatureCommands::setCommutator(unit, command);
    case Kind::tableRead:
        return cliTemperatureCommands::tableRead(unit, command);
    case Kind::tableWrite:
        return cliTemperatureCommands::tableWrite(unit, command);
    case Kind::session:
    case Kind::help:
    case Kind::version:
        break;
    }
    return exitOk;
}

int runCommand(const cliCommand &command, cliInterrupt &interrupt)
{
    cliConnection unit(command);
    QString error;
    // A host that cannot be resolved ends the run before any command is tried, with the code and
    // text resolveHost gave.
    if (const int code = unit.resolveHost(&error); code != exitOk) {
        cliOutput::error(error);
        return code;
    }
    if (command.kind == cliCommand::Kind::session)
        return cliSession::run(command, unit,
                               [&interrupt](cliConnection &on, const cliCommand &one) {
                                   return runOn(on, one, interrupt);
                               });
    return runOn(unit, command, interrupt);
}

// Under --json a command-line mistake is a JSON error too; the word is looked for
// before any "--", as the parser reads it.
bool wantsJson(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        // In "-- --json" the second word is an operand, so the answer is false.
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--json"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // A closed stdout is a failed write to handle (restore the current, switch the
    // commutator off), not a death by SIGPIPE halfway through a sweep.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cuctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTRIVO_VERSION));

    const QStringList arguments = app.arguments().mid(1);
    // For the shell's completion: the words that may follow, one per line after "@ok".
    if (arguments.value(0) == QLatin1String("--complete")) {
        const QStringList words = cliCommandLine::complete(arguments.mid(1));
        cliOutput::print(QStringLiteral("@ok"));
        for (const QString &word : words)
            cliOutput::print(word);
        return cliOutput::finish(cliOutput::stdoutFailure());
    }
    cliCommand command;
    QString error;
    if (!cliCommandLine::parse(arguments, &command, &error,
                               QProcessEnvironment::systemEnvironment())) {
        cliOutput::setJson(wantsJson(arguments));
        cliOutput::error(error);
        if (!wantsJson(arguments))
            std::fprintf(stderr, "%s\n", qPrintable(cliCommandLine::usage()));
        return cliOutput::finish(exitUsage);
    }
    cliOutput::setJson(command.json);
    if (command.kind == cliCommand::Kind::help) {
        cliOutput::writeStdout(cliCommandLine::help(command.helpFor).toUtf8());
        return cliOutput::finish(cliOutput::stdoutFailure());
    }
    if (command.kind == cliCommand::Kind::version) {
        cliOutput::print(QStringLiteral("cuctl %1").arg(QStringLiteral(ZENTRIVO_VERSION)));
        return cliOutput::finish(cliOutput::stdoutFailure());
    }
    if (!command.verbose)
        g_defaultHandler = qInstallMessageHandler(quietHandler);

    cliInterrupt interrupt;
    // The limits are the lab's file: no unit is needed to print them.
    int code = command.kind == cliCommand::Kind::sspdLimits ? cliSspdCommands::limits(command)
                                                            : runCommand(command, interrupt);
    // A result that did not reach stdout is no success.
    if (code == exitOk)
        code = cliOutput::stdoutFailure();
    // A watch ends on a signal as intended; every other command ended early.
    if (code == exitOk && cliInterrupt::requested() &&
        command.kind != cliCommand::Kind::tempWatch && command.kind != cliCommand::Kind::sspdWatch)
        code = exitForSignal(cliInterrupt::signal());
    return cliOutput::finish(code);
}
