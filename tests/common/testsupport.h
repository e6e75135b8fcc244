#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "tests/common/loopbackgroups.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testSupport {

// Points the per-user settings store at a fresh directory for this process.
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

// CPU time (user + system) this process has used, in seconds.
double cpuSeconds();

} // namespace testSupport

#endif // TESTSUPPORT_H
