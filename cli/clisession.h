#ifndef CLISESSION_H
#define CLISESSION_H

#include <QString>

#include <functional>

struct cliCommand;
class cliConnection;

// cuctl session: a command per line on stdin, each run over the session's one
// connection and answered by one JSON object per line on stdout, until EOF.
namespace cliSession {

using Runner = std::function<int(cliConnection &unit, const cliCommand &command)>;

// The answer to one line: {"command": LINE, "exit": N, "result": ...} or with "error".
// Null for a line that is no command (empty, a # comment).
QString answer(const QString &line, const cliCommand &session, cliConnection &unit,
               const Runner &run, int *exitCode);

// Runs the session; exitOk at EOF, else the signal's or stdout's failure.
int run(const cliCommand &session, cliConnection &unit, const Runner &runOne);

} // namespace cliSession

#endif // CLISESSION_H
