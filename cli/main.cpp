#include "clicommand.h"
#include "clicommandline.h"
#include "cliconnection.h"
#include "cliexitcode.h"
#include "cliinterrupt.h"
#include "clioutput.h"
#include "clisspdcommands.h"
#include "clisweep.h"
#include "clitemperaturecommands.h"
#include "cliunitcommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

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

int runCommand(const cliCommand &command, cliInterrupt &interrupt)
{
    using Kind = cliCommand::Kind;
    cliConnection unit(command);
    QString error;
    if (!unit.resolveHost(&error)) {
        cliOutput::error(error);
        return exitUsage;
    }
    switch (command.kind) {
    case Kind::List:
        return cliUnitCommands::list(unit, command);
    case Kind::Info:
        return cliUnitCommands::info(unit, command);
    case Kind::SspdGet:
        return cliSspdCommands::get(unit, command);
    case Kind::SspdSet:
        return cliSspdCommands::set(unit, command);
    case Kind::SspdSwitch:
        return cliSspdCommands::setSwitch(unit, command);
    case Kind::SspdSweep:
        return cliSweep(unit, command, interrupt).run();
    case Kind::TempGet:
        return cliTemperatureCommands::get(unit, command);
    case Kind::TempWatch:
        return cliTemperatureCommands::watch(unit, command, interrupt);
    case Kind::TableRead:
        return cliTemperatureCommands::tableRead(unit, command);
    case Kind::TableWrite:
        return cliTemperatureCommands::tableWrite(unit, command);
    case Kind::Help:
    case Kind::Version:
        break;
    }
    return exitOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cuctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTRIVO_VERSION));

    cliCommand command;
    QString error;
    if (!cliCommandLine::parse(app.arguments().mid(1), &command, &error)) {
        cliOutput::error(error);
        std::fprintf(stderr, "%s\n", qPrintable(cliCommandLine::usage()));
        return exitUsage;
    }
    if (command.kind == cliCommand::Kind::Help) {
        std::fputs(qPrintable(cliCommandLine::help()), stdout);
        return exitOk;
    }
    if (command.kind == cliCommand::Kind::Version) {
        std::printf("cuctl %s\n", ZENTRIVO_VERSION);
        return exitOk;
    }
    if (!command.verbose)
        g_defaultHandler = qInstallMessageHandler(quietHandler);

    cliInterrupt interrupt;
    const int code = runCommand(command, interrupt);
    // A watch ends on a signal as intended; every other command ended early.
    if (code == exitOk && cliInterrupt::requested() && command.kind != cliCommand::Kind::TempWatch)
        return exitForSignal(cliInterrupt::signal());
    return code;
}
