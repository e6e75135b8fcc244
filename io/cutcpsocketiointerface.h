#ifndef CUTCPSOCKETIOINTERFACE_H
#define CUTCPSOCKETIOINTERFACE_H

#include "cuiointerfaceimpl.h"

#include <QByteArray>
#include <QHostAddress>

class QTcpSocket;

// Frames over one TCP connection to the control unit, plus the text query used for
// the device list. Connects lazily: the query and any send made while the connection
// is down connect first, blocking up to 1000 ms.
class cuTcpSocketIOInterface : public cuIOInterfaceImpl
{
    Q_OBJECT
public:
    // A buffer longer than the longest frame can never become a deliverable frame,
    // so bytes beyond this until the next request are read and dropped.
    static constexpr int maxFrameSize = 3 + 255;
    static constexpr int maxQueryReplySize = 64 * 1024;
    static constexpr int connectTimeoutMs = 1000;

    explicit cuTcpSocketIOInterface(QObject *parent = nullptr);
    ~cuTcpSocketIOInterface() override;

    QHostAddress address() const;
    void setAddress(const QHostAddress &address);
    quint16 port() const;
    void setPort(const quint16 &port);

    bool isSocketReady() const;

    QString tcpIpQuery(QString query, int timeoutMs, bool *ok);

    // Bytes held in the receive buffer (for diagnostics and tests).
    int bufferedBytes() const { return m_receiveBuffer.size(); }

protected:
    bool pInitialize() override;
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

    // The receive side past the socket: appends bytes to the receive buffer under its
    // bound and delivers the buffer if it now holds exactly one frame. dataReady() is
    // this with what the socket has received; the fuzz harness feeds it directly.
    void receiveBytes(const QByteArray &bytes);

private slots:
    void dataReady();

private:
    void collectQueryReply();

    QTcpSocket *m_socket; // owned (QObject child), never replaced
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_receiveBuffer;
    QByteArray m_queryReply; // bytes received while a query waits
    int m_queryDepth = 0;
};

#endif // CUTCPSOCKETIOINTERFACE_H
