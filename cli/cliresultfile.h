#ifndef CLIRESULTFILE_H
#define CLIRESULTFILE_H

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

// Where a command's result goes: stdout for "-", else a file that is written through
// a temporary one and replaces the old file only at commit(), so an old result is
// never cut to nothing by a run that failed before measuring. Devices and pipes
// (/dev/null, a FIFO) are written directly. Every write is checked and reaches the
// file whole or not at all; the first failure is reported, naming the file and the
// system's reason, and every later write refuses.
class cliResultFile
{
public:
    explicit cliResultFile(const QString &path);
    cliResultFile(const cliResultFile &) = delete;
    cliResultFile &operator=(const cliResultFile &) = delete;

    // False, reported, when it cannot be created.
    bool open();
    // A log instead: the named file itself, emptied (or, with append, kept and added
    // to), with header as its first line once; each line reaches the file as it is
    // written, so a reader follows it and a killed run leaves every row written. An
    // existing log with another first line is not appended to. False, reported, when
    // it cannot be opened or written.
    bool openLog(const QString &header, bool append);
    bool isOpen() const { return m_open; }
    // Flushed at once, so a reader of a direct file or of stdout sees each row.
    bool writeLine(const QString &line) { return write(line.toUtf8() + '\n'); }
    bool write(const QByteArray &bytes);
    // Puts the written file in place of the old one; false, reported, when that fails.
    bool commit();
    // Drops what was written; the old file stays.
    void cancel();

    bool failed() const { return m_failed; }
    // The exit status of the failure: exitFile, or a closed stdout's.
    int failure() const;
    QString name() const;
    bool isStdout() const { return m_stdout; }

private:
    bool fail(const QString &reason);

    const QString m_path;
    const bool m_stdout;
    QSaveFile m_save;
    QFile m_direct;
    bool m_useDirect = false;
    bool m_open = false;
    bool m_failed = false;
};

#endif // CLIRESULTFILE_H
