#ifndef CUTCPSOCKETIOINTERFACE_H
#define CUTCPSOCKETIOINTERFACE_H

#include "cuiointerfaceimpl.h"
#include "cutransportobserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QVector>

#include <bitset>

class QTcpSocket;

// Frames over one TCP connection to the control unit, plus the text query used for
// the device list. Connects lazily: the query and any send made while the connection
// is down connect first, blocking up to connectTimeoutMs.
//
// One connection carries the session. It is replaced only when it is broken (closed,
// reset, a socket error), when the stream is out of step, or when the owner connects
// anew (setAddress, setPort, the device-list query).
//
// The frames carry no sequence number, so the transport keeps the requests the unit
// still owes a reply, each with its address, code and the time it went out. The unit
// answers each request once, with its address and code, in the order asked; so a reply
// answers the owed request with its address and code. The attempts of one exchange are
// the same request sent again: they are owed together, and the first reply to any of
// them answers the exchange, while the replies to the others are its late duplicates,
// consumed here. A request of another exchange is held back until every attempt of an
// earlier exchange with the same address and code has its reply or is taken as lost
// (the reply deadline after it went out). Only one exchange per address and code is
// then owed, and a reply that comes late, after its driver stopped waiting, is still
// matched to its own exchange: its driver sees it as late and stores nothing. A whole
// frame that answers nothing owed (a duplicate, a reply after its deadline, a stray
// frame of a module asked on this connection) is delivered as it is, and no driver
// waits for it.
// Bytes that cannot be frames of
// this exchange (a module never asked, a flood of unasked frames) put the stream out of
// step: the rest is dropped and the next request goes out on a new connection.
class cuTcpSocketIOInterface : public cuIOInterfaceImpl
{
    Q_OBJECT
public:
    static constexpr int maxFrameSize = 3 + 255;
    static constexpr int maxQueryReplySize = 64 * 1024;
    static constexpr int connectTimeoutMs = 1000;
    // Unasked whole frames tolerated after one request; past this many the stream counts
    // as out of step.
    static constexpr int maxFramesPerRequest = 8;
    // Two of the panel's 500 ms answer waits: a reply later than this after its request
    // counts as lost.
    static constexpr int defaultReplyDeadlineMs = 1000;

    explicit cuTcpSocketIOInterface(QObject *parent = nullptr);
    ~cuTcpSocketIOInterface() override;

    QHostAddress address() const;
    void setAddress(const QHostAddress &address);
    quint16 port() const;
    void setPort(const quint16 &port);
    // How long the wait for a new connection lasts (connectTimeoutMs unless set).
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int replyDeadline() const { return m_replyDeadlineMs; }
    void setReplyDeadline(int ms) { m_replyDeadlineMs = ms; }

    bool isSocketReady() const;

    // The reply text is what arrived while this query waited (a query nested in its
    // wait takes what arrives during its own); it never becomes frames. With
    // untilLineEnd the wait ends as soon as the reply ends in CR LF.
    QString tcpIpQuery(QString query, int timeoutMs, bool *ok, bool untilLineEnd = false);

    // True when nothing is owed, nothing unfinished is kept and the stream is in step.
    bool isConnectionClean() const;
    // Requests still owed a reply and not yet past their deadline, each attempt of an
    // exchange counted.
    int owedReplies() const;
    // Connections made since the transport was created (for diagnostics and tests).
    int connectionsMade() const { return m_connections; }
    // Bytes of a frame not yet complete, and all bytes received since the last request
    // (for diagnostics and tests).
    int bufferedBytes() const { return m_receiveBuffer.size(); }
    int receivedBytes() const { return m_receivedBytes; }
    // Sees every byte read from the connection and written to it (null: none does). Not
    // owned; it outlives the transport or is unset first.
    void setObserver(cuTransportObserver *observer) { m_observer = observer; }

signals:
    // The state of the connection changed: connected, or why it is not (for the log).
    void connectionChanged(QString state);

protected:
    bool pInitialize() override;
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

    // The receive side past the socket: delivers each whole frame in order and keeps an
    // unfinished one for the next bytes; frames with an owed exchange's address and code
    // that differ from each other in one read are none of them delivered. dataReady() does this
    // with what the socket has received, without a copy; the fuzz harness feeds bytes here.
    void receiveBytes(const QByteArray &bytes);
    // Replaces a connection that is out of step with a new one before a request.
    virtual void renewConnection();
    // A connection a request may go out on: one out of step is replaced, one down is
    // made anew. False when none could be made.
    bool connectionForRequest();
    // The clock of the reply deadlines, in ms.
    virtual qint64 nowMs() const { return m_clock.elapsed(); }
    // Runs the event loop until the owed exchange with this address and code has the
    // replies to all its attempts or the deadline of its last (on nowMs()'s clock) has
    // passed.
    virtual void awaitSettled(quint8 address, quint8 command, qint64 deadlineMs);
    // A new connection starts with nothing owed and nothing received.
    void forgetExchange();

private:
    void dataReady();
    // An exchange still owed a reply to one or more of its attempts.
    struct Owed
    {
        quint8 address;
        quint8 command;
        quint64 exchange;
        uint request;             // of the frame's bytes: an attempt sends the same frame
        bool awaited;             // no reply came since the last attempt went out
        QVector<qint64> attempts; // when each attempt still owed went out, oldest first
    };

    // receiveBytes() on bytes that stay unchanged until it returns; the frames in them
    // are delivered in place.
    void receive(char *bytes, int size);
    void collectQueryReply();
    // Ends the connection; with a request still owed it is reset, so that nothing still
    // queued on it reaches the unit, otherwise closed after what was written.
    void dropConnection();
    void noteConnection(const QString &state);
    // The unit closed the connection, or it broke: said once.
    void noteConnectionEnded();
    void expireOwed();
    int owedIndex(quint8 address, quint8 command) const;
    bool unfinishedFrameIsOwed() const;
    void setOutOfStep(const char *why);

    QTcpSocket *m_socket; // owned (QObject child), never replaced
    cuTransportObserver *m_observer = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    int m_connectTimeoutMs = connectTimeoutMs;
    int m_replyDeadlineMs = defaultReplyDeadlineMs;
    QElapsedTimer m_clock;
    QByteArray m_receiveBuffer;         // the unfinished frame after those delivered
    QVector<QByteArray> m_queryReplies; // one per running query, the innermost last

    QVector<Owed> m_owed;                  // one per address and code, oldest first
    std::bitset<256> m_asked;              // the addresses asked on this connection
    bool m_outOfStep = false;              // the rest of the stream cannot be framed
    bool m_receiving = false;              // frames are being delivered
    bool m_readPending = false;            // the socket had bytes while frames were being delivered
    bool m_dropping = false;               // the transport itself ends the connection
    bool m_unansweredOnConnection = false; // a request on it went past its deadline
    quint32 m_requestSerial = 0;           // tells a delivery that a receiver sent a request
    int m_unaskedSinceRequest = 0;
    int m_receivedBytes = 0;
    int m_connections = 0;
    QString m_lastState; // what the log last said of the connection
};

#endif // CUTCPSOCKETIOINTERFACE_H
