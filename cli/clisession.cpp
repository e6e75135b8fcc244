/*
 * Reads commands from stdin, runs each over the shared connection and prints one JSON line for it.
 * run() owns the loop; answer() parses a line like a command line, turns down what does not fit a
 * session, fills in the session's own options and calls the Runner with its output captured. A
 * command that fails has its code in its answer and the loop goes on; the end of input, a signal
 * or a failing stdout ends it.
 */
#include "clisession.h"

#include "clicommand.h"
#include "clicommandline.h"
#include "cliexitcode.h"
#include "cliinterrupt.h"
#include "clioutput.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The options a session sets for all its commands.
const char *const sessionOptions[] = {"host", "port", "timeout", "verbose"};

QString failed(const QString &line, const QString &error, int code)
{
    return QStringLiteral("{\"command\":%1,\"error\":%2,\"exit\":%3}")
        .arg(cliJsonObject::quoted(line), cliJsonObject::quoted(error))
        .arg(code);
}

// Why the session does not take the command, or empty.
QString refusal(const cliCommand &command)
{
    using Kind = cliCommand::Kind;
    switch (command.kind) {
    case Kind::help:
    case Kind::version:
    case Kind::session:
        return QStringLiteral("not a command of a session");
    case Kind::sspdSweep:
    case Kind::tableRead:
    case Kind::tableWrite:
        return QStringLiteral("its output is CSV: run it as a cuctl of its own");
    case Kind::sspdWatch:
    case Kind::tempWatch:
        // The captured lines are answered only once the watch has ended, so it needs a count, and
        // CSV rows would not fit into a JSON result.
        return command.count == 0 || command.csv == QLatin1String("-")
                   ? QStringLiteral("a watch in a session needs --count N and no --csv -")
                   : QString();
    default:
        return QString();
    }
}

} // namespace

namespace cliSession {

QString answer(const QString &text, const cliCommand &session, cliConnection &unit,
               const Runner &run, int *exitCode)
{
    const QString line = text.trimmed();
    *exitCode = exitOk;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return QString();
    // Splits at white space with no quoting, so an argument cannot contain a space.
    QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
    for (const QString &word : words) {
        for (const char *option : sessionOptions) {
            const QString name = QStringLiteral("--") + QLatin1String(option);
            // Catches "--port 5" and "--port=5", but not a longer name that merely begins with
            // "--port".
            if (word == name || word.startsWith(name + QLatin1Char('='))) {
                *exitCode = exitUsage;
                return failed(
                    line,
                    QStringLiteral("%1 is the session's own: give it to cuctl session").arg(name),
                    exitUsage);
            }
        }
    }
    // The output goes into the answer unquoted, so it has to be JSON itself.
    if (!words.contains(QStringLiteral("--json")))
        words << QStringLiteral("--json");
    cliCommand command;
    QString error;
    if (!cliCommandLine::parse(words, &command, &error)) {
        *exitCode = exitUsage;
        return failed(line, error, exitUsage);
    }
    const QString refused = refusal(command);
    if (!refused.isEmpty()) {
        *exitCode = exitUsage;
        return failed(line, refused, exitUsage);
    }
    command.host = session.host;
    command.port = session.port;
    command.timeoutMs = session.timeoutMs;
    command.verbose = session.verbose;

    QStringList lines;
    // Captured only around the Runner: the list is local, and the answer itself must reach the
    // real stdout.
    cliOutput::capture(&lines);
    int code = run(unit, command);
    cliOutput::capture(nullptr);
    const QStringList errors = cliOutput::takeErrors();
    // A command that ended well while a signal came is answered with the signal's code and without
    // its result.
    if (code == exitOk && cliInterrupt::requested())
        code = exitForSignal(cliInterrupt::signal());
    *exitCode = code;
    if (code != exitOk)
        return failed(line, errors.join(QStringLiteral("; ")), code);
    // One line as it is (list's is an array already); several (watch --count) as an
    // array.
    const QString result = lines.size() == 1
                               ? lines.first()
                               : QStringLiteral("[%1]").arg(lines.join(QLatin1Char(',')));
    return QStringLiteral("{\"command\":%1,\"exit\":0,\"result\":%2}")
        .arg(cliJsonObject::quoted(line), result);
}

int run(const cliCommand &session, cliConnection &unit, const Runner &runOne)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        cliOutput::error(QStringLiteral("cannot read stdin"));
        return exitFile;
    }
    // The errors of each command go into its answer; warnings are JSON on stderr.
    cliOutput::setJson(true);
    while (!cliInterrupt::requested()) {
        // Empty only at the end or on a read error: a blank line still has its line break, so it
        // does not end the session.
        const QByteArray bytes = input.readLine();
        if (bytes.isEmpty())
            break; // EOF
        int code = exitOk;
        // The code is in the reply already and does not affect the session's own exit status.
        const QString reply = answer(QString::fromUtf8(bytes), session, unit, runOne, &code);
        if (!reply.isNull() && !cliOutput::print(reply))
            return cliOutput::stdoutFailure();
    }
    return cliInterrupt::requested() ? exitForSignal(cliInterrupt::signal()) : int(exitOk);
}

} // namespace cliSession
