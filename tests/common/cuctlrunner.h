#ifndef CUCTLRUNNER_H
#define CUCTLRUNNER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Runs the cuctl next to the test binary as a child process. The child inherits the
// test's environment, so with testSupport::IsolatedSettings it reads that settings
// store and no other.
namespace cuctlRunner {

struct result
{
    int exitCode = -1;
    bool finished = false; // false: it crashed or had to be killed
    QString out;
    QString err;
    QStringList outLines() const; // without the empty last one
};

QString program();

// Runs to the end; a child still running after timeoutMs is killed.
result run(const QStringList &arguments, const QByteArray &input = QByteArray(),
           int timeoutMs = 60000);

// For tests that act while it runs (signals, faults switched on mid-way).
std::unique_ptr<QProcess> start(const QStringList &arguments);
result finish(QProcess *process, int timeoutMs = 60000);

} // namespace cuctlRunner

#endif // CUCTLRUNNER_H
