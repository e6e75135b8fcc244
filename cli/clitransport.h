#ifndef CLITRANSPORT_H
#define CLITRANSPORT_H

#include "clicommandnames.h"

#include "io/cutcpsocketiointerface.h"

#include <QElapsedTimer>
#include <QHash>

// The panel's TCP transport, which under --verbose traces on stderr, in hex, with the
// time since cuctl started: the bytes as they arrive (before the transport cuts them
// into frames), every frame sent and delivered with its command code named, and each
// change of the connection (a reconnect comes before the send it serves). The bytes
// both ways come from the transport's observer, as the transport reads and writes
// them, so none goes untraced however the transport came to read it. It also
// counts the bytes that arrived since the last request without becoming frames, which
// tells a garbled answer from none.
class cliTransport : public cuTcpSocketIOInterface, private cuTransportObserver
{
    Q_OBJECT
public:
    explicit cliTransport(bool tracing, QObject *parent = nullptr);
    ~cliTransport() override;

    // One line of the trace: what it is ("sent", "received") and the bytes.
    void trace(const char *direction, const QByteArray &bytes, const QString &note = QString());
    // Which kind of module is at the address, for the names of its codes.
    void setKind(quint8 address, cliCommandNames::Kind kind) { m_kinds.insert(address, kind); }
    // The device-list query, traced when it goes out.
    QString query(const QString &text, int timeoutMs, bool *ok);
    // Bytes received since the last request that were not delivered as frames and are
    // not the start of one still coming: bytes the transport had to drop.
    int droppedBytes() const;

protected:
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

private:
    static QByteArray frame(quint8 address, quint8 command, quint8 dataLength, const quint8 *data);
    QString frameNote(quint8 address, quint8 command, quint8 dataLength) const;
    void bytesReceived(const char *bytes, int size) override;
    void bytesSent(const char *bytes, int size) override;

    const bool m_trace;
    QElapsedTimer m_clock;
    QHash<quint8, cliCommandNames::Kind> m_kinds;
    int m_framedBytes = 0; // delivered as frames since the last request
    bool m_inQuery = false;
};

#endif // CLITRANSPORT_H
