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
    virtual bool sendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;

signals:
    // data points into the transport's receive storage and is valid only while the
    // signal is delivered: receivers copy what they keep before sending anything.
    void msgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data);
};

#endif // CUIOINTERFACE_H
