/*
 * Builds a QProcess for cuctl, runs it and collects its exit state and output. Both run and start
 * pass through prepare, which chooses the command line, the output file and the environment before
 * the child is launched. run then feeds the input and ends in finish, while start hands the
 * running process to the caller, who passes it to finish later.
 */
#include "cuctlrunner.h"

#include <QCoreApplication>
#include <QDir>

namespace cuctlRunner {

QStringList Result::outLines() const
{
    QStringList lines = out.split(QLatin1Char('\n'));
    // Text ending in a line break splits into one empty piece too many: "a\nb\n" gives a, b and
    // "". Only that last piece goes, so blank lines further up stay, and empty output gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cuctl"));
}

namespace {

// The ways of launching exclude each other: command wins over pipeToHead, and that over
// ignoreHangup. The output file and the environment apply to whichever was chosen.
void prepare(QProcess *process, const QStringList &arguments, const Setup &how)
{
    if (!how.command.isEmpty()) {
        process->setProgram(how.command.first());
        process->setArguments(how.command.mid(1) + arguments);
    } else if (how.pipeToHead > 0) {
        // bash's PIPESTATUS gives cuctl's status, not head's.
        process->setProgram(QStringLiteral("/bin/bash"));
        // After -c and the script, the shell takes the next argument as $0 and the rest as $@, so
        // the quoted expansion passes arguments with spaces through unchanged. If SIGPIPE kills
        // cuctl once head has gone, bash reports 141 (128 + 13) as an ordinary exit code.
        process->setArguments(
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("\"$0\" \"$@\" | head -n %1; exit ${PIPESTATUS[0]}")
                            .arg(how.pipeToHead),
                        program()} +
            arguments);
    } else if (how.ignoreHangup) {
        // exec keeps the process id and the ignored disposition.
        process->setProgram(QStringLiteral("/bin/sh"));
        process->setArguments(QStringList{QStringLiteral("-c"),
                                          QStringLiteral("trap '' HUP; exec \"$0\" \"$@\""),
                                          program()} +
                              arguments);
    } else {
        process->setProgram(program());
        process->setArguments(arguments);
    }
    if (!how.stdoutFile.isEmpty())
        process->setStandardOutputFile(how.stdoutFile);
    if (!how.environment.isEmpty()) {
        // setProcessEnvironment replaces the whole environment, so the additions go on top of a
        // copy of the test's own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The value is everything after the first equals sign: A=b=c sets A to b=c.
        for (const QString &pair : how.environment)
            environment.insert(pair.section(QLatin1Char('='), 0, 0),
                               pair.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(environment);
    }
}

} // namespace

Result run(const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    Setup how;
    how.input = input;
    return run(arguments, how, timeoutMs);
}

Result run(const QStringList &arguments, const Setup &how, int timeoutMs)
{
    QProcess process;
    prepare(&process, arguments, how);
    process.start();
    if (!process.waitForStarted())
        return Result();
    process.write(how.input);
    // The channel closes once the pending input is written; a child that reads to the end of its
    // input would otherwise wait until the timeout.
    process.closeWriteChannel();
    return finish(&process, timeoutMs);
}

std::unique_ptr<QProcess> start(const QStringList &arguments)
{
    return start(arguments, Setup());
}

std::unique_ptr<QProcess> start(const QStringList &arguments, const Setup &how)
{
    auto process = std::make_unique<QProcess>();
    prepare(process.get(), arguments, how);
    process->start();
    process->waitForStarted();
    process->closeWriteChannel();
    return process;
}

Result finish(QProcess *process, int timeoutMs)
{
    Result outcome;
    if (!process->waitForFinished(timeoutMs)) {
        // The second wait lets the killed child end before its output is read. The result keeps
        // exitCode -1 and finished false, but still carries what was printed until then.
        process->kill();
        process->waitForFinished();
    } else {
        outcome.finished = process->exitStatus() == QProcess::NormalExit;
        outcome.exitCode = process->exitCode();
    }
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    return outcome;
}

} // namespace cuctlRunner
