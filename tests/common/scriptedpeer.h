#ifndef SCRIPTEDPEER_H
#define SCRIPTEDPEER_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>
#include <functional>

class QTcpServer;
class QTcpSocket;

// One piece of a scripted reply: sent after waiting delayMs, as a write of its own.
struct PeerSegment
{
    QByteArray bytes;
    int delayMs = 0;
};
using PeerReply = QList<PeerSegment>;

// Decides the reply to one complete request (a frame, or a text line ending in
// "\r\n" that starts with "SYST:"). Runs on the peer's thread.
using PeerResponder = std::function<PeerReply(const QByteArray &request)>;

// A byte-exact stand-in for the control unit: a TCP server on its own thread that
// records every byte and request it receives and answers from a script.
class ScriptedPeer
{
public:
    explicit ScriptedPeer(const QHostAddress &address, quint16 port = 9876);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool start();
    void stop();

    void setResponder(PeerResponder responder);
    // Sends segments to the most recent client, unasked.
    void push(const PeerReply &segments);
    // Closes every client connection from the peer's side.
    void dropClients();

    QByteArray receivedBytes() const;
    QList<QByteArray> requests() const;
    // Per request, how many reply segments had been written before it came.
    QList<int> segmentsSentBefore() const;
    int connectionCount() const;
    void clear();

    // The bytes of one frame: address, command, data length, data.
    static QByteArray frame(quint8 address, quint8 command, const QByteArray &data);

private:
    friend class ScriptedPeerWorker;
    class ScriptedPeerWorker *m_worker = nullptr;
    QThread m_thread;
    QHostAddress m_address;
    quint16 m_port;

    mutable QMutex m_mutex;
    PeerResponder m_responder;
    QByteArray m_received;
    QList<QByteArray> m_requests;
    QList<int> m_sentBefore;
    int m_segmentsSent = 0;
    int m_connections = 0;
};

#endif // SCRIPTEDPEER_H
