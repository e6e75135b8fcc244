#ifndef CUBIASLOCK_H
#define CUBIASLOCK_H

#include <QHostAddress>
#include <QLockFile>
#include <QString>

// An advisory lock on driving one module's bias: whoever sets, switches or sweeps an
// SSPD module takes it first, so that two sweeps never interleave their writes on one
// wire. One lock file per unit (address and port) and bus address, in
// $XDG_RUNTIME_DIR/zentrivo, else in a folder of the user's own under the temporary
// folder. A lock whose holder has died is taken over. Readers take none.
class cuBiasLock
{
public:
    cuBiasLock(const QHostAddress &unit, quint16 port, quint8 module);
    cuBiasLock(const cuBiasLock &) = delete;
    cuBiasLock &operator=(const cuBiasLock &) = delete;

    enum class Outcome
    {
        taken,
        busy,       // another process holds it
        unavailable // no lock file can be made here (the folder is not writable)
    };
    Outcome tryLock();
    void unlock() { m_file.unlock(); }

    // Who holds it, for a message: "cuctl (pid 4711)"; empty when that is unknown.
    QString holder() const;
    QString path() const { return m_path; }
    // The folder of the lock files, made (mode 0700) if it is missing.
    static QString directory();

private:
    const QString m_path;
    QLockFile m_file;
};

#endif // CUBIASLOCK_H
