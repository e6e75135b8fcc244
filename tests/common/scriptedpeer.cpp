/*
 * Plays the unit's side of a TCP connection from a script, on a thread of its own. read gathers
 * each client's bytes, cuts them into requests, records them and asks the responder for a reply,
 * which send turns into separately timed writes. Sockets and buffers belong to the worker thread;
 * the records, counters and responder sit in ScriptedPeer behind its mutex, so a test can read
 * them while the peer runs. push and dropClients need the worker, so call them only between start
 * and stop.
 */
#include "scriptedpeer.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class ScriptedPeerWorker : public QObject
{
public:
    explicit ScriptedPeerWorker(ScriptedPeer *peer) : m_peer(peer) {}

    bool listen(const QHostAddress &address, quint16 port)
    {
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // Turns off Nagle's algorithm, which could otherwise merge small segments meant to
                // leave separately.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                m_clients.append(socket);
                m_last = socket;
                {
                    QMutexLocker lock(&m_peer->m_mutex);
                    ++m_peer->m_connections;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_clients.removeAll(socket);
                    // The buffers are keyed by socket pointer, so an entry left behind could be
                    // picked up by a later socket at the same address.
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        return m_server->listen(address, port);
    }

    void send(QTcpSocket *target, const PeerReply &segments)
    {
        // Segments go out in order, each after its own pause.
        int at = 0;
        QPointer<QTcpSocket> socket(target);
        for (const PeerSegment &segment : segments) {
            // Delays add up from the call: segments with 10, 5 and 25 ms go out after 10, 15 and
            // 40 ms.
            at += segment.delayMs;
            const QByteArray bytes = segment.bytes;
            QTimer::singleShot(at, this, [this, socket, bytes] {
                // The client may have gone by the time the timer fires; its segment is then
                // dropped and not counted as sent.
                if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(bytes);
                    socket->flush();
                    QMutexLocker lock(&m_peer->m_mutex);
                    ++m_peer->m_segmentsSent;
                }
            });
        }
    }

    // When the newest client has been deleted, m_last is null and nothing is sent, even if older
    // clients remain.
    void push(const PeerReply &segments) { send(m_last, segments); }

    void dropClients()
    {
        for (QTcpSocket *socket : m_clients)
            socket->disconnectFromHost();
    }

private:
    void read(QTcpSocket *socket)
    {
        const QByteArray bytes = socket->readAll();
        QByteArray &buffer = m_buffers[socket];
        buffer.append(bytes);
        {
            QMutexLocker lock(&m_peer->m_mutex);
            m_peer->m_received.append(bytes);
        }
        // One read can carry several requests or only part of one. Whole requests are handled in
        // turn, and the rest stays in the buffer for the next read.
        for (;;) {
            QByteArray request;
            // A text line cut off after SYS is first taken for a frame, whose length byte 'S' is
            // 83. It then waits for 86 bytes, so nothing is consumed before the prefix is
            // complete.
            if (buffer.startsWith("SYST:")) {
                const int end = buffer.indexOf("\r\n");
                if (end < 0)
                    return;
                request = buffer.left(end + 2);
            } else {
                if (buffer.size() < 3 || buffer.size() < 3 + quint8(buffer.at(2)))
                    return;
                request = buffer.left(3 + quint8(buffer.at(2)));
            }
            buffer.remove(0, request.size());
            PeerResponder responder;
            {
                QMutexLocker lock(&m_peer->m_mutex);
                m_peer->m_requests.append(request);
                // Appended under the same lock as the request, so the two lists match index by
                // index.
                m_peer->m_sentBefore.append(m_peer->m_segmentsSent);
                // Copied under the lock but called without it, so the responder may use requests
                // or setResponder without deadlock. It must not call push or dropClients, which
                // would block waiting for this very thread.
                responder = m_peer->m_responder;
            }
            if (responder)
                send(socket, responder(request));
        }
    }

    ScriptedPeer *m_peer;
    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QPointer<QTcpSocket> m_last;
};

ScriptedPeer::ScriptedPeer(const QHostAddress &address, quint16 port)
    : m_address(address), m_port(port)
{
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
}

bool ScriptedPeer::start()
{
    m_worker = new ScriptedPeerWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    bool ok = false;
    // Blocks until the worker has tried to listen. After a failure the worker and thread still
    // exist, and stop ends them.
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->listen(m_address, m_port); }, Qt::BlockingQueuedConnection);
    return ok;
}

void ScriptedPeer::stop()
{
    if (!m_worker)
        return;
    ScriptedPeerWorker *worker = m_worker;
    // Only the deleteLater call is waited for here. The deletion itself happens on the worker
    // thread, at the latest as that thread finishes, so its sockets are closed where they live.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->deleteLater(); }, Qt::BlockingQueuedConnection);
    m_worker = nullptr;
    m_thread.quit();
    m_thread.wait();
}

void ScriptedPeer::setResponder(PeerResponder responder)
{
    QMutexLocker lock(&m_mutex);
    m_responder = std::move(responder);
}

void ScriptedPeer::push(const PeerReply &segments)
{
    // Returns once the segments are scheduled, not once they are written.
    QMetaObject::invokeMethod(
        m_worker, [this, segments] { m_worker->push(segments); }, Qt::BlockingQueuedConnection);
}

void ScriptedPeer::dropClients()
{
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->dropClients(); }, Qt::BlockingQueuedConnection);
}

QByteArray ScriptedPeer::receivedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

QList<QByteArray> ScriptedPeer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<int> ScriptedPeer::segmentsSentBefore() const
{
    QMutexLocker lock(&m_mutex);
    return m_sentBefore;
}

int ScriptedPeer::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

void ScriptedPeer::clear()
{
    // The connection count is kept. Segments scheduled earlier but written after this still add to
    // the new count.
    QMutexLocker lock(&m_mutex);
    m_received.clear();
    m_requests.clear();
    m_sentBefore.clear();
    m_segmentsSent = 0;
}

QByteArray ScriptedPeer::frame(quint8 address, quint8 command, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(address));
    bytes.append(char(command));
    // The length is one byte, so data may hold at most 255 bytes. Address 1, command 0x20 and data
    // "AB" give 01 20 02 41 42.
    bytes.append(char(data.size()));
    bytes.append(data);
    return bytes;
}
