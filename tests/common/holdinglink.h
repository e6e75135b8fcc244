#ifndef HOLDINGLINK_H
#define HOLDINGLINK_H

#include <QHostAddress>
#include <QMutex>
#include <QThread>

// A TCP relay to the unit that stands in for a lossy link: on the first connection to
// carry a request frame with the given code, that frame and everything after it on that
// connection are held back for holdMs, as a lost segment and its resends hold back a
// TCP stream; other connections pass at once. Replies always pass at once. Runs on a
// thread of its own.
class HoldingLink
{
public:
    HoldingLink(const QHostAddress &listen, const QHostAddress &unit, quint8 heldCode, int holdMs);
    ~HoldingLink();
    HoldingLink(const HoldingLink &) = delete;
    HoldingLink &operator=(const HoldingLink &) = delete;

    bool start();
    int connections() const;
    // True once the frame was held and everything held has gone on to the unit.
    bool released() const;

private:
    friend class HoldingLinkWorker;
    QThread m_thread;
    class HoldingLinkWorker *m_worker = nullptr;
    const QHostAddress m_listen;
    const QHostAddress m_unit;
    const quint8 m_heldCode;
    const int m_holdMs;

    mutable QMutex m_mutex;
    int m_connections = 0;
    bool m_held = false;
    bool m_released = false;
};

#endif // HOLDINGLINK_H
