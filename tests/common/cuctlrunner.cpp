#include "cuctlrunner.h"

#include <QCoreApplication>
#include <QDir>

namespace cuctlRunner {

QStringList result::outLines() const
{
    QStringList lines = out.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cuctl"));
}

result run(const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.setProgram(program());
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted())
        return result();
    process.write(input);
    process.closeWriteChannel();
    return finish(&process, timeoutMs);
}

std::unique_ptr<QProcess> start(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program());
    process->setArguments(arguments);
    process->start();
    process->waitForStarted();
    process->closeWriteChannel();
    return process;
}

result finish(QProcess *process, int timeoutMs)
{
    result outcome;
    if (!process->waitForFinished(timeoutMs)) {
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
