#ifndef CUIOINTERFACE_H
#define CUIOINTERFACE_H

#include <QObject>

// The frame transport that devices and drivers see. A frame is the bus address,
// the command code, the data length and that many data bytes; nothing else
// travels with it (no marker, no checksum).
class cuIOInterface : public QObject
{
    Q_OBJECT
public:
    explicit cuIOInterface(QObject *parent = nullptr);

    virtual bool initialize() = 0;
    // Copies dataLength bytes from data before returning; data may be null when dataLength is 0.
    // The request is an exchange of its own.
    virtual bool sendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;
    // One attempt of an exchange: every attempt of one exchange is the same request sent
    // again under the same name (from newExchange()), so that a reply to any of them
    // answers the exchange. A transport that cannot tell them apart sends each as sendMsg.
    virtual bool sendAttempt(quint64 exchange, quint8 address, quint8 command, quint8 dataLength,
                             quint8 *data);
    // A name for a new exchange, never given before in this process.
    static quint64 newExchange();

signals:
    // data points into the transport's receive storage and is valid only while the
    // signal is delivered: receivers copy what they keep before sending anything.
    void msgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data);
};

#endif // CUIOINTERFACE_H
