/*
 * Sends cuctl's results to stdout and its messages to stderr, as text or as JSON. A printed line
 * goes straight to the descriptor, or into a caller's list while one is set; errors are held back,
 * collected for one closing JSON object, or written at once. This state sits in file-wide
 * variables without a lock, so calls from several threads would race. setJson() has to come before
 * the first error, and finish() after the last, since it writes out what was collected.
 */
#include "clioutput.h"

#include "cliexitcode.h"
#include "cliquantity.h"

#include "posix/posixwholewrite.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The errno of the first failed write. Nothing resets it, so later writes are refused at once.
int g_stdoutError = 0;
// Limits stdoutFailure() to one message, however often it is called.
bool g_stdoutReported = false;
bool g_json = false;
QStringList g_errors;
bool g_holding = false;
QString g_lastError;
QStringList g_held;
// Owned by the caller and to outlive the capture; null sends lines to stdout again. A captured
// line counts as printed even after stdout has failed.
QStringList *g_capture = nullptr;

void toStderr(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace cliOutput {

bool writeStdout(const QByteArray &bytes)
{
    if (g_stdoutError != 0)
        return false;
    // Past stdio's buffer, in one write: stdout redirected to a file on a full disk
    // keeps only whole lines.
    errno = 0;
    // What stdio still holds has to go out first, or it would land after these bytes. A failure
    // that leaves errno at 0 is recorded as EIO, because 0 means no error here.
    if (std::fflush(stdout) != 0) {
        g_stdoutError = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        return false;
    }
    int error = 0;
    if (!posixWholeWrite::write(STDOUT_FILENO, bytes, nullptr, &error)) {
        g_stdoutError = error;
        return false;
    }
    return true;
}

bool print(const QString &line)
{
    if (g_capture) {
        g_capture->append(line);
        return true;
    }
    return writeStdout(line.toUtf8() + '\n');
}

void capture(QStringList *lines)
{
    g_capture = lines;
}

QStringList takeErrors()
{
    // Forgetting the last message as well lets the same error be reported again later; otherwise
    // error() would drop it as a repeat.
    QStringList errors;
    errors.swap(g_errors);
    g_lastError.clear();
    return errors;
}

int stdoutError()
{
    return g_stdoutError;
}

int stdoutFailure()
{
    if (g_stdoutError == 0)
        return exitOk;
    if (!g_stdoutReported) {
        g_stdoutReported = true;
        error(g_stdoutError == EPIPE
                  ? QStringLiteral("stdout was closed (no reader left): stopped")
                  : QStringLiteral("cannot write stdout: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(g_stdoutError))));
    }
    // A closed pipe ends like a death by SIGPIPE, 128 + 13 = 141 on Linux; other failures, such as
    // a full disk, give 1.
    return g_stdoutError == EPIPE ? exitForSignal(SIGPIPE) : int(exitFile);
}

QString lastError()
{
    return g_lastError;
}

void error(const QString &message)
{
    // Held messages bypass the check for repeats. Ending the hold does not write them:
    // takeHeldErrors() has to fetch them.
    if (g_holding) {
        g_held << message;
        return;
    }
    // A failure met again (the restore after a failed sweep asks the same silent
    // module) is said once.
    if (message == g_lastError)
        return;
    g_lastError = message;
    if (g_json)
        g_errors << message;
    else
        toStderr("cuctl: " + message.toUtf8() + '\n');
}

void holdErrors(bool hold)
{
    g_holding = hold;
}

QStringList takeHeldErrors()
{
    QStringList held;
    held.swap(g_held);
    return held;
}

void warning(const QString &message)
{
    if (g_json)
        toStderr(cliJsonObject().add("warning", message).toString().toUtf8() + '\n');
    else
        toStderr("cuctl: warning: " + message.toUtf8() + '\n');
}

void setJson(bool json)
{
    g_json = json;
}

int finish(int exitCode)
{
    // A nonzero status without a message still gets its object, with "error" null; collected
    // errors are written even when the status is 0.
    if (g_json && (exitCode != exitOk || !g_errors.isEmpty())) {
        cliJsonObject object;
        if (g_errors.isEmpty())
            object.addNull("error");
        else
            object.add("error", g_errors.join(QStringLiteral("; ")));
        object.add("exit", exitCode);
        toStderr(object.toString().toUtf8() + '\n');
        g_errors.clear();
    }
    return exitCode;
}

QString row(const QString &name, const QString &value)
{
    return name.leftJustified(17) + value;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace cliOutput

cliJsonObject &cliJsonObject::add(const char *key, double value)
{
    // JSON has no form for NaN or infinity, so both become null.
    return addRaw(key,
                  std::isfinite(value) ? cliQuantity::shortest(value) : QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::add(const char *key, float value)
{
    return addRaw(key,
                  std::isfinite(value) ? cliQuantity::shortest(value) : QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::add(const char *key, int value)
{
    return addRaw(key, QString::number(value));
}

cliJsonObject &cliJsonObject::add(const char *key, bool value)
{
    return addRaw(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

cliJsonObject &cliJsonObject::add(const char *key, const QString &value)
{
    return addRaw(key, quoted(value));
}

cliJsonObject &cliJsonObject::addNull(const char *key)
{
    return addRaw(key, QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::add(const char *key, const cliJsonObject &object)
{
    return addRaw(key, object.toString());
}

// The value goes in as it is and has to be valid JSON already; only the key is quoted. Duplicate
// keys are not detected.
cliJsonObject &cliJsonObject::addRaw(const char *key, const QString &json)
{
    m_members << quoted(QString::fromUtf8(key)) + QLatin1Char(':') + json;
    return *this;
}

QString cliJsonObject::toString() const
{
    return QLatin1Char('{') + m_members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString cliJsonObject::quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString cliJsonObject::array(const QStringList &elements)
{
    return QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']');
}
