/*
 * Holds outgoing pieces in a queue with due times and writes them to the socket from one
 * single-shot timer. send and closeWhenSent add to the queue's end, and flushDue sends what is due
 * and sets the timer for the next piece. Due times never decrease along the queue, so looking at
 * its front is enough.
 */
#include "simconnection.h"

#include <QTcpSocket>

#include <algorithm>

simConnection::simConnection(QTcpSocket *socket, int id, QObject *parent)
    : QObject(parent), m_socket(socket), m_id(id)
{
    socket->setParent(this);
    // Pieces sent with a pause between them must leave as segments of their own.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &simConnection::flushDue);
}

void simConnection::send(const QByteArray &bytes, int pauseMs)
{
    if (m_closing)
        return;
    const qint64 now = m_clock.elapsed();
    // With the last piece due at 500 ms and now at 200, a pause of 100 gives 600, not 300. A
    // negative pause counts as 0.
    queue({std::max(now, m_lastDueMs) + std::max(pauseMs, 0), bytes, false});
}

void simConnection::closeWhenSent()
{
    if (m_closing)
        return;
    queue({std::max(m_clock.elapsed(), m_lastDueMs), QByteArray(), true});
    m_closing = true;
}

qint64 simConnection::pendingBytes() const
{
    return m_queuedBytes + m_socket->bytesToWrite();
}

void simConnection::queue(Piece piece)
{
    m_lastDueMs = piece.dueMs;
    m_queuedBytes += piece.bytes.size();
    m_queue.push_back(std::move(piece));
    flushDue();
}

void simConnection::flushDue()
{
    const qint64 now = m_clock.elapsed();
    // Pieces due together go out in one write, so the client reads them at once.
    QByteArray out;
    bool close = false;
    while (!m_queue.empty() && m_queue.front().dueMs <= now) {
        Piece &piece = m_queue.front();
        out.append(piece.bytes);
        m_queuedBytes -= piece.bytes.size();
        close = piece.close;
        m_queue.pop_front();
        if (close)
            break;
    }
    if (!out.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(out);
    // Bytes due before the close were written just above; disconnectFromHost() lets the socket
    // send them before it closes.
    if (close) {
        m_queue.clear();
        m_queuedBytes = 0;
        m_timer.stop();
        m_socket->disconnectFromHost();
        return;
    }
    if (!m_queue.empty())
        m_timer.start(int(std::max<qint64>(0, m_queue.front().dueMs - now)));
}
