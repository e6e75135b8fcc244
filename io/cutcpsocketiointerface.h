#ifndef CUTCPSOCKETIOINTERFACE_H
#define CUTCPSOCKETIOINTERFACE_H

#include "cuiointerfaceimpl.h"

#include <QByteArray>
#include <QHostAddress>
#include <QVector>

class QTcpSocket;

// Frames over one TCP connection to the control unit, plus the text query used for
// the device list. Connects lazily: the query and any send made while the connection
// is down connect first, blocking up to 1000 ms.
//
// The frames carry no sequence number, so only the connection can tell which request
// a reply belongs to: a request goes out only on a connection on which the unit owes
// no answer and has sent nothing unasked. Otherwise (a request timed out, was never
// answered, or the unit sent more than its answer) the transport first replaces the
// connection, and whatever the unit still sends on the old one is lost with it; a late
// reply can never be taken for the answer to a later request.
class cuTcpSocketIOInterface : public cuIOInterfaceImpl
{
    Q_OBJECT
public:
    static constexpr int maxFrameSize = 3 + 255;
    static constexpr int maxQueryReplySize = 64 * 1024;
    static constexpr int connectTimeoutMs = 1000;
    // The unit answers a request with one frame. Frames that come with it or after it
    // are still read and delivered, so an answer that arrives together with a stray
    // frame is not lost; past this many after one request the rest is a flood, dropped
    // unread until the next request.
    static constexpr int maxFramesPerRequest = 8;

    explicit cuTcpSocketIOInterface(QObject *parent = nullptr);
    ~cuTcpSocketIOInterface() override;

    QHostAddress address() const;
    void setAddress(const QHostAddress &address);
    quint16 port() const;
    void setPort(const quint16 &port);

    bool isSocketReady() const;

    // The reply text is what arrived while this query waited (a query nested in its
    // wait takes what arrives during its own); it never becomes frames. With
    // untilLineEnd the wait ends as soon as the reply ends in CR LF.
    QString tcpIpQuery(QString query, int timeoutMs, bool *ok, bool untilLineEnd = false);

    // True when nothing is owed or unasked: the next request keeps the connection.
    bool isConnectionClean() const;
    // Bytes of a frame not yet complete, and all bytes received since the last request
    // (for diagnostics and tests).
    int bufferedBytes() const { return m_receiveBuffer.size(); }
    int receivedBytes() const { return m_receivedBytes; }

protected:
    bool pInitialize() override;
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

    // The receive side past the socket: delivers each whole frame in the bytes received
    // since the last request, in order, and keeps an unfinished one for the next bytes;
    // frames with the request's address and code that differ from each other in one
    // read are none of them delivered. dataReady() does this with what the socket has
    // received, without a copy; the fuzz harness feeds bytes here.
    void receiveBytes(const QByteArray &bytes);
    // Replaces the connection with a new one before a request (see above).
    virtual void renewConnection();

private slots:
    void dataReady();

private:
    // receiveBytes() on bytes that stay unchanged until it returns; the frames in them
    // are delivered in place.
    void receive(char *bytes, int size);
    void collectQueryReply();
    // A request goes out: the receive side starts afresh and waits for its answer (a
    // frame with its address and code, or for a query any text at all).
    void beginRequest(bool frame, quint8 address, quint8 command);
    // True for a frame with the outstanding request's address and code.
    bool wouldAnswer(const char *frame) const;

    QTcpSocket *m_socket; // owned (QObject child), never replaced
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_receiveBuffer;         // the unfinished frame after those delivered
    QVector<QByteArray> m_queryReplies; // one per running query, the innermost last

    // The one request outstanding on the connection.
    bool m_answerOwed = false;
    bool m_awaitingFrame = false;
    quint8 m_requestAddress = 0;
    quint8 m_requestCommand = 0;
    bool m_unasked = false; // the unit sent a frame or bytes that answer nothing
    int m_framesSinceRequest = 0;
    int m_receivedBytes = 0;
    quint32 m_requestSerial = 0; // tells a delivery that a receiver sent a request
};

#endif // CUTCPSOCKETIOINTERFACE_H
