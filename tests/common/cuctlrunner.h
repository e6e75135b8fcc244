#ifndef CUCTLRUNNER_H
#define CUCTLRUNNER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Runs the cuctl next to the test binary as a child process. The child inherits the
// test's environment, so with testSupport::IsolatedSettings it reads that settings
// store and no other. A pipe into head(1) or an ignored SIGHUP is set up by a shell
// that then runs cuctl, so the exit status is cuctl's.
namespace cuctlRunner {

struct Result
{
    int exitCode = -1;
    bool finished = false; // false: it crashed or had to be killed
    QString out;
    QString err;
    QStringList outLines() const; // without the empty last one
};

QString program();

// How a run is set up beyond its arguments.
struct Setup
{
    QByteArray input;
    QString stdoutFile;        // stdout into this file ("/dev/full") instead of the test
    QStringList environment;   // NAME=VALUE added to the test's
    bool ignoreHangup = false; // started with SIGHUP ignored, as nohup does
    int pipeToHead = 0;        // n > 0: stdout through "head -n n", which then exits
    // The command line that runs cuctl instead of the test's own ("setpriv ... PATH"):
    // the arguments follow it.
    QStringList command;
};

// Runs to the end; a child still running after timeoutMs is killed.
Result run(const QStringList &arguments, const QByteArray &input = QByteArray(),
           int timeoutMs = 60000);
Result run(const QStringList &arguments, const Setup &how, int timeoutMs = 60000);

// For tests that act while it runs (signals, faults switched on mid-way). The
// process's id is cuctl's own, also with ignoreHangup (the shell execs it).
std::unique_ptr<QProcess> start(const QStringList &arguments);
std::unique_ptr<QProcess> start(const QStringList &arguments, const Setup &how);
Result finish(QProcess *process, int timeoutMs = 60000);

} // namespace cuctlRunner

#endif // CUCTLRUNNER_H
