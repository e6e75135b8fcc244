#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "tests/common/loopbackgroups.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testSupport {

// Points the per-user settings store and the runtime folder at fresh directories for
// this process: runs of the same tests elsewhere on the machine (in other network
// namespaces, on the same addresses) share neither. The bias locks are named by the
// unit's address and, like it, belong to the network namespace.
class IsolatedSettings
{
public:
    IsolatedSettings();
    void setStoredAddress(const QString &address);
    QString storedAddress() const; // empty when absent
    bool hasStoredAddress() const;
    void clear();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtimeDir;
};

// Captures the Qt message log while it lives; messages still reach stderr.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    QStringList warnings() const; // warnings and worse, from any category
    QStringList messages() const; // everything
    bool contains(const QString &text) const;
    void clear();
};

// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);
// Makes content the whole file; false when any of it did not get there.
bool writeFile(const QString &path, const QByteArray &content);

// A lab's file at the literal path the README gives, below this process's
// XDG_CONFIG_HOME: labFile("zentrivo-limits.conf") is
// $XDG_CONFIG_HOME/Mirtavo/zentrivo-limits.conf; its folder is made.
QString labFile(const QString &name);

// CPU time (user + system) this process has used, in seconds.
double cpuSeconds();

} // namespace testSupport

#endif // TESTSUPPORT_H
