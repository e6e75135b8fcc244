/*
 * Relays TCP connections to the unit on a worker thread and holds back one client's stream for a
 * while. accept gives each client its own socket to the unit; fromClient looks for the held code
 * and, once it turns up, gathers that client's bytes until a timer passes them on. The pairs are
 * touched on the worker thread alone, while the counter and flags in HoldingLink are shared with
 * the caller and guarded by its mutex.
 */
#include "holdinglink.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

class HoldingLinkWorker : public QObject
{
public:
    explicit HoldingLinkWorker(HoldingLink *link) : m_link(link) {}

    bool listen()
    {
        // Created here and not in the constructor, because listen runs on the worker thread and a
        // server must live in the thread that uses it.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &HoldingLinkWorker::accept);
        return m_server->listen(m_link->m_listen, 9876);
    }

private:
    // One client connection and its own connection to the unit.
    struct Pair
    {
        QTcpSocket *client;
        QTcpSocket *unit;
        QByteArray frames;  // from the client, not yet cut into frames
        QByteArray pending; // to the unit while held
        bool holding = false;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            {
                QMutexLocker lock(&m_link->m_mutex);
                ++m_link->m_connections;
            }
            // The slots below keep the raw Pair pointer. Holding each pair by unique_ptr keeps
            // that address valid when the vector grows.
            m_pairs.push_back(
                std::make_unique<Pair>(Pair{client, new QTcpSocket(this), {}, {}, false}));
            Pair *pair = m_pairs.back().get();
            pair->unit->connectToHost(m_link->m_unit, 9876);
            connect(client, &QTcpSocket::readyRead, this, [this, pair] { fromClient(pair); });
            connect(pair->unit, &QTcpSocket::readyRead, this,
                    [pair] { pair->client->write(pair->unit->readAll()); });
            connect(client, &QTcpSocket::disconnected, this, [pair] {
                // During a hold the unit's socket stays open, so the timer can still write the
                // pending bytes.
                if (!pair->holding)
                    pair->unit->disconnectFromHost();
            });
        }
    }

    void fromClient(Pair *pair)
    {
        const QByteArray bytes = pair->client->readAll();
        if (pair->holding) {
            pair->pending += bytes;
            return;
        }
        bool hold = false;
        {
            QMutexLocker lock(&m_link->m_mutex);
            // Once a frame has been held, no connection is searched again, so a link holds back at
            // most once.
            if (!m_link->m_held) {
                // Frames are found by counting from the first byte of the connection.
                pair->frames += bytes;
                int at = 0;
                while (pair->frames.size() - at >= 3) {
                    // The third byte is the data length: for 01 20 02 AA BB the size is 3 + 2 = 5,
                    // and the next frame starts at index 5.
                    const int size = 3 + quint8(pair->frames.at(at + 2));
                    if (quint8(pair->frames.at(at + 1)) == m_link->m_heldCode)
                        hold = true;
                    at += size;
                }
                pair->frames.remove(0, qMin(at, pair->frames.size()));
                m_link->m_held = hold;
            }
        }
        if (!hold) {
            pair->unit->write(bytes);
            return;
        }
        pair->holding = true;
        // The whole read is held, including frames that came ahead of the held one in the same
        // read.
        pair->pending = bytes;
        // The timer fires on the worker thread, as fromClient does, so no new bytes can slip in
        // between clearing the hold and writing the pending ones.
        QTimer::singleShot(m_link->m_holdMs, this, [this, pair] {
            pair->holding = false;
            pair->unit->write(pair->pending);
            pair->unit->flush();
            pair->pending.clear();
            QMutexLocker lock(&m_link->m_mutex);
            m_link->m_released = true;
        });
    }

    HoldingLink *m_link;
    QTcpServer *m_server = nullptr;
    std::vector<std::unique_ptr<Pair>> m_pairs; // the sockets are children of this worker
};

HoldingLink::HoldingLink(const QHostAddress &listen, const QHostAddress &unit, quint8 heldCode,
                         int holdMs)
    : m_listen(listen), m_unit(unit), m_heldCode(heldCode), m_holdMs(holdMs)
{
}

HoldingLink::~HoldingLink()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &QObject::deleteLater);
    m_thread.quit();
    // The worker uses this object's mutex and fields, so the thread must have ended before they
    // are destroyed.
    m_thread.wait();
}

bool HoldingLink::start()
{
    m_worker = new HoldingLinkWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    // Blocks until listen has run on the worker thread, which keeps the captured local valid and
    // makes the result final on return.
    QMetaObject::invokeMethod(
        m_worker, [this, &listening] { listening = m_worker->listen(); },
        Qt::BlockingQueuedConnection);
    return listening;
}

int HoldingLink::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

bool HoldingLink::released() const
{
    QMutexLocker lock(&m_mutex);
    return m_released;
}
