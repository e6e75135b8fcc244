#ifndef CUBIASLOCK_H
#define CUBIASLOCK_H

#include <QHostAddress>
#include <QString>
#include <QVector>

// An advisory lock on driving one module's bias: whoever sets, switches or sweeps an
// SSPD module takes it first, so that two programs never interleave their writes on one
// wire. The lock is a listening Unix socket in the abstract namespace, named by the
// unit (address and port) and the bus address: every program of the machine sees it,
// whatever its user, session or runtime folder, and the kernel frees it the moment its
// holder dies. Who holds it is the socket's peer as the kernel tells it (pid and user),
// with the program's name from /proc. A second lock of the same module in the same
// process shares the first (the panel's ramp after its write): only other processes
// are excluded. Readers take none. Programs in another network namespace or on another
// machine are not excluded.
class cuBiasLock
{
public:
    cuBiasLock(const QHostAddress &unit, quint16 port, quint8 module);
    ~cuBiasLock();
    cuBiasLock(const cuBiasLock &) = delete;
    cuBiasLock &operator=(const cuBiasLock &) = delete;

    enum class Outcome
    {
        taken,
        busy,       // another process holds it
        unavailable // no socket can be made here
    };
    Outcome tryLock();
    void unlock();
    bool isLocked() const { return m_locked; }

    // Who holds it, for a message: "cuctl (pid 4711, user lab)"; empty when it is free or
    // the holder cannot be told.
    QString holder() const;
    // The socket's name as ss(8) and /proc/net/unix show it: "@zentrivo-bias/...".
    QString path() const;

    // The holder of the module's lock when another process holds it; empty when it is
    // free or held by this process.
    static QString heldElsewhere(const QHostAddress &unit, quint16 port, quint8 module);

    // Every bias lock held on this machine, for cuctl locks.
    struct Held
    {
        QString unit; // the unit's address
        quint16 port = 0;
        quint8 module = 0;
        QString holder; // as holder() says it; empty when it cannot be told
    };
    static QVector<Held> all();

private:
    const QByteArray m_name; // without the leading zero byte
    bool m_locked = false;
};

#endif // CUBIASLOCK_H
