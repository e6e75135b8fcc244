#ifndef CLIOUTPUT_H
#define CLIOUTPUT_H

#include <QString>
#include <QStringList>

// Where cuctl's words go: results on stdout, one line per call, flushed at once so a
// pipe sees every reading as it is made; messages on stderr, each "cuctl: ...", or
// under --json each a JSON object: warnings at once, the errors gathered into one
// {"error": ..., "exit": N} at the end.
namespace cliOutput {

// False once a write to stdout has failed (a full disk, a closed pipe): a result
// that did not arrive must not end in exit status 0.
bool print(const QString &line);
bool writeStdout(const QByteArray &bytes);
// The errno of the first failed write to stdout; 0 while none failed.
int stdoutError();
// The exit status for a failed stdout (a closed pipe as a shell reports SIGPIPE,
// anything else as a file error), reported once; exitOk while stdout is fine.
int stdoutFailure();

// While lines is set, print() adds each line there instead of writing stdout (a
// session gathers a command's result into its answer).
void capture(QStringList *lines);
// The errors gathered under --json so far, handed over and forgotten, so that the next
// command of a session starts afresh.
QStringList takeErrors();

void error(const QString &message);
// The last message error() was given, for a result file's note of why it ended.
QString lastError();
// While held, error() keeps its messages for the caller to judge (a watch reports a
// missed reading it survives as a warning, once); takeHeldErrors() hands them over.
void holdErrors(bool hold);
QStringList takeHeldErrors();
void warning(const QString &message);
void setJson(bool json);
// Ends the run: under --json writes the gathered errors with the exit status.
int finish(int exitCode);
// A text row of a name and its value, names aligned.
QString row(const QString &name, const QString &value);
// A switch's state as text output shows it.
QString onOff(bool on);

} // namespace cliOutput

// One JSON object on one line, members in the order added. Numbers that are not
// finite have no JSON form and are written as null.
class cliJsonObject
{
public:
    cliJsonObject &add(const char *key, double value);
    cliJsonObject &add(const char *key, float value);
    cliJsonObject &add(const char *key, int value);
    cliJsonObject &add(const char *key, bool value);
    cliJsonObject &add(const char *key, const QString &value);
    cliJsonObject &add(const char *key, const char *value) = delete; // would pick bool
    cliJsonObject &addNull(const char *key);
    cliJsonObject &add(const char *key, const cliJsonObject &object);
    QString toString() const;

    static QString quoted(const QString &text);
    static QString array(const QStringList &elements);

private:
    cliJsonObject &addRaw(const char *key, const QString &json);

    QStringList m_members;
};

#endif // CLIOUTPUT_H
