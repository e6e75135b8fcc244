#ifndef MODULELOG_H
#define MODULELOG_H

#include <QFile>
#include <QString>
#include <QStringList>

// One CSV file of a module's readings. Every line goes to the file in one write as it
// comes, unbuffered, so a reader following the file sees each row at once and a
// panel that is killed loses none it wrote. The first failure (a missing directory,
// a full disk) closes the file and is kept as the reason, the system's own; a row
// that reached the file only in part is cut off again. Nothing more is written.
class ModuleLog
{
public:
    ModuleLog() = default;
    ModuleLog(const ModuleLog &) = delete;
    ModuleLog &operator=(const ModuleLog &) = delete;

    // Creates path (appending should it exist) and writes lines, the header, to it.
    bool open(const QString &path, const QStringList &lines);
    bool write(const QString &line);
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    // Why the log stopped or could not start; empty while all went well.
    QString error() const { return m_error; }

private:
    bool fail(const QString &reason);

    QFile m_file;
    QString m_path;
    QString m_error;
};

#endif // MODULELOG_H
