/*
 * Claims a module's bias for this process by listening on an abstract Unix socket named after
 * unit, port and module. Taking it looks first in a process-wide registry under a mutex: the first
 * user makes the socket, later ones raise a count, and the last release closes it. To name a
 * holder, peerOf() connects to the socket and reads the listener's credentials, which describe()
 * turns into text. Listing finds the names in /proc/net/unix and asks each the same way.
 */
#include "cubiaslock.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray prefix = QByteArrayLiteral("zentrivo-bias/");

QByteArray lockName(const QHostAddress &unit, quint16 port, quint8 module)
{
    return prefix + unit.toString().toLatin1() + '/' + QByteArray::number(port) + '/' +
           QByteArray::number(module);
}

// The abstract address: a zero byte, then the name, its length given (no terminator).
socklen_t addressOf(const QByteArray &name, sockaddr_un *address)
{
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    const int length = std::min(name.size(), int(sizeof(address->sun_path)) - 1);
    std::memcpy(address->sun_path + 1, name.constData(), size_t(length));
    // Each byte counted here belongs to an abstract name, trailing zeros too, so bind and connect
    // must pass this exact length: a 29-byte name gives 2 + 1 + 29 = 32.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(length));
}

// The locks this process holds, shared by every cuBiasLock of the same module in it.
struct Holding
{
    int fd = -1;
    int users = 0;
    QSocketNotifier *notifier = nullptr; // owned; null without an event loop's thread
};

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Keyed by socket name and touched only with registryMutex() held; an entry stays while its count
// of users is at least 1.
QHash<QByteArray, Holding> &registry()
{
    static QHash<QByteArray, Holding> held;
    return held;
}

QString describe(qint64 pid, uint uid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString program;
    if (comm.open(QIODevice::ReadOnly))
        program = QString::fromLocal8Bit(comm.readAll()).trimmed();
    QString user = QString::number(uid);
    passwd entry;
    passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof(buffer), &found) == 0 && found)
        user = QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("%1 (pid %2, user %3)")
        .arg(program.isEmpty() ? QStringLiteral("a program") : program)
        .arg(pid)
        .arg(user);
}

// Who listens on the name: held is false when nobody does; pid 0 when it is held but
// the holder cannot be told (its queue of connections is full).
struct Peer
{
    bool held = false;
    qint64 pid = 0;
    uint uid = 0;
};

Peer peerOf(const QByteArray &name)
{
    Peer peer;
    // Non-blocking, so that a full queue makes connect fail with EAGAIN at once instead of
    // stalling the caller.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return peer;
    sockaddr_un address;
    const socklen_t length = addressOf(name, &address);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        peer.held = true;
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            peer.pid = credentials.pid;
            peer.uid = credentials.uid;
        }
    } else {
        peer.held = errno == EAGAIN;
    }
    ::close(fd);
    return peer;
}

} // namespace

cuBiasLock::cuBiasLock(const QHostAddress &unit, quint16 port, quint8 module)
    : m_name(lockName(unit, port, module))
{
}

cuBiasLock::~cuBiasLock()
{
    unlock();
}

QString cuBiasLock::path() const
{
    return QLatin1Char('@') + QString::fromLatin1(m_name);
}

cuBiasLock::Outcome cuBiasLock::tryLock()
{
    if (m_locked)
        return Outcome::taken;
    // Held until the socket is registered: otherwise a second thread could miss the entry, fail to
    // bind and report this process's own lock as busy.
    QMutexLocker locker(&registryMutex());
    auto held = registry().find(m_name);
    if (held != registry().end()) {
        ++held->users;
        m_locked = true;
        return Outcome::taken;
    }
    // Not inherited by the programs this one starts: the lock dies with its holder.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::unavailable;
    sockaddr_un address;
    const socklen_t length = addressOf(m_name, &address);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EADDRINUSE ? Outcome::busy : Outcome::unavailable;
    }
    // A socket bound but not listening refuses connections, so peerOf() would take the lock for
    // free.
    if (::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return Outcome::unavailable;
    }
    Holding entry;
    entry.fd = fd;
    entry.users = 1;
    // Whoever asks who holds it connects: the connection is closed at once, so that the
    // queue never fills while the lock is held for hours.
    if (QCoreApplication::instance() && QThread::currentThread()->eventDispatcher()) {
        entry.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(entry.notifier, &QSocketNotifier::activated, [fd] {
            int peer;
            // The listening socket is non-blocking, so accept4 fails once the queue is empty and
            // the loop ends. The asker can still read the credentials after the close, as the
            // kernel recorded them when it connected.
            while ((peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
                ::close(peer);
        });
    }
    registry().insert(m_name, entry);
    m_locked = true;
    return Outcome::taken;
}

void cuBiasLock::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    QMutexLocker locker(&registryMutex());
    auto held = registry().find(m_name);
    // With two users the first unlock leaves 1 and the socket open; the second reaches 0 and goes
    // on to close it.
    if (held == registry().end() || --held->users > 0)
        return;
    // The notifier goes before the descriptor it watches, whose number the system may give out
    // again after the close.
    delete held->notifier;
    ::close(held->fd);
    registry().erase(held);
}

QString cuBiasLock::holder() const
{
    const Peer peer = peerOf(m_name);
    return peer.held && peer.pid > 0 ? describe(peer.pid, peer.uid) : QString();
}

QString cuBiasLock::heldElsewhere(const QHostAddress &unit, quint16 port, quint8 module)
{
    const QByteArray name = lockName(unit, port, module);
    {
        // This process's own lock would answer a connection like any other, so it is ruled out
        // here; the mutex is let go before the socket calls.
        QMutexLocker locker(&registryMutex());
        if (registry().contains(name))
            return QString();
    }
    const Peer peer = peerOf(name);
    if (!peer.held)
        return QString();
    return peer.pid > 0 ? describe(peer.pid, peer.uid)
                        : QCoreApplication::translate("cuBiasLock", "another program");
}

QVector<cuBiasLock::Held> cuBiasLock::all()
{
    QVector<Held> locks;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return locks;
    const QByteArray listed = '@' + prefix;
    QList<QByteArray> seen;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // Num RefCount Protocol Flags Type St Inode Path; a listening socket's flags
        // hold __SO_ACCEPTCON.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || !fields.at(7).startsWith(listed))
            continue;
        bool ok = false;
        // Flags are hexadecimal: 00010000 passes, 00000000 does not. Connections accepted from a
        // listener carry its name too, and this test leaves them out.
        if (!(fields.at(3).toUInt(&ok, 16) & 0x10000u) || !ok || seen.contains(fields.at(7)))
            continue;
        seen.append(fields.at(7));
        const QList<QByteArray> parts = fields.at(7).mid(listed.size()).split('/');
        if (parts.size() != 3)
            continue;
        Held held;
        held.unit = QString::fromLatin1(parts.at(0));
        held.port = quint16(parts.at(1).toUInt());
        held.module = quint8(parts.at(2).toUInt());
        // The table shows the leading zero byte as @; it is cut off because addressOf() puts that
        // byte back.
        const Peer peer = peerOf(fields.at(7).mid(1));
        if (!peer.held)
            continue; // released meanwhile
        if (peer.pid > 0)
            held.holder = describe(peer.pid, peer.uid);
        locks.append(held);
    }
    return locks;
}
