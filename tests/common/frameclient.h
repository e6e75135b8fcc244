#ifndef FRAMECLIENT_H
#define FRAMECLIENT_H

#include "io/cutcpsocketiointerface.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <optional>

// A client of the control unit on the panel's real transport: sends request frames
// and keeps every frame the transport delivers, copied while it is delivered.
class FrameClient : public QObject
{
public:
    struct Frame
    {
        quint8 address = 0;
        quint8 command = 0;
        QByteArray data;
    };

    // The driver's answer time-out.
    static constexpr int answerTimeoutMs = 500;

    explicit FrameClient(const QHostAddress &host, quint16 port = 9876);

    cuTcpSocketIOInterface &transport() { return m_transport; }
    const QList<Frame> &deliveries() const { return m_deliveries; }

    bool send(quint8 address, quint8 command, const QByteArray &data = QByteArray());
    // Sends a request and waits, serving the event loop, for the next delivery.
    std::optional<Frame> exchange(quint8 address, quint8 command,
                                  const QByteArray &data = QByteArray(),
                                  int timeoutMs = answerTimeoutMs);
    // Waits for the next delivery after those already seen.
    std::optional<Frame> next(int timeoutMs = answerTimeoutMs);
    // Waits until count frames have been delivered in all.
    bool waitForDeliveries(int count, int timeoutMs);
    QString deviceListQuery(bool *ok, int timeoutMs = 1000);

private:
    cuTcpSocketIOInterface m_transport;
    QList<Frame> m_deliveries;
};

#endif // FRAMECLIENT_H
