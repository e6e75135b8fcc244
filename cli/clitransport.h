#ifndef CLITRANSPORT_H
#define CLITRANSPORT_H

#include "io/cutcpsocketiointerface.h"

#include <QElapsedTimer>

// The panel's TCP transport, which under --verbose traces every frame it sends and
// delivers on stderr, in hex, with the time since cuctl started.
class cliTransport : public cuTcpSocketIOInterface
{
    Q_OBJECT
public:
    explicit cliTransport(bool tracing, QObject *parent = nullptr);

    // One line of the trace: direction ("sent", "received") and the bytes.
    void trace(const char *direction, const QByteArray &bytes);

protected:
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

private:
    static QByteArray frame(quint8 address, quint8 command, quint8 dataLength, const quint8 *data);

    const bool m_trace;
    QElapsedTimer m_clock;
};

#endif // CLITRANSPORT_H
