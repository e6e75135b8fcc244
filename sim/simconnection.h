#ifndef SIMCONNECTION_H
#define SIMCONNECTION_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>

class QTcpSocket;

// One client of the unit: its socket, the bytes of its unfinished request, and the
// queue of what goes out to it. Output leaves in the order it was queued, each piece
// a pause after the one before (or after now, when nothing waits), like replies from
// a bus that serves one request at a time.
class simConnection : public QObject
{
    Q_OBJECT
public:
    // socket: taken over as a child.
    simConnection(QTcpSocket *socket, int id, QObject *parent = nullptr);

    int id() const { return m_id; }
    QTcpSocket *socket() const { return m_socket; }
    QByteArray &input() { return m_input; }

    // Queues bytes to go out pauseMs after the later of now and the previous piece.
    void send(const QByteArray &bytes, int pauseMs = 0);
    // Closes the connection once everything queued before has gone out.
    void closeWhenSent();
    // Set once a close is queued or done: nothing more is answered.
    bool closing() const { return m_closing; }
    // What the client has still to take: queued here plus unsent in the socket.
    qint64 pendingBytes() const;

private:
    struct Piece
    {
        qint64 dueMs;
        QByteArray bytes;
        bool close;
    };

    void queue(Piece piece);
    void flushDue();

    QTcpSocket *m_socket;
    int m_id;
    QByteArray m_input;
    std::deque<Piece> m_queue;
    qint64 m_queuedBytes = 0;
    qint64 m_lastDueMs = 0;
    bool m_closing = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

#endif // SIMCONNECTION_H
