#ifndef CUIODEVICE_H
#define CUIODEVICE_H

#include <QObject>
#include <QString>

class cuIOInterface;

// One module on the control unit's bus, reached through a transport. Every device
// bound to a transport sees every frame; the device decides which ones are its own.
class cuIODevice : public QObject
{
    Q_OBJECT
public:
    explicit cuIODevice(QObject *parent = nullptr);

    virtual cuIOInterface *iOInterface() const = 0;
    virtual void setIOInterface(cuIOInterface *interface) = 0;
    virtual quint8 devAddress() const = 0;
    virtual void setDevAddress(const quint8 &address) = 0;
    // The module at address behind interface, as every owner binds a device before an
    // exchange with it.
    void pointAt(quint8 address, cuIOInterface *interface)
    {
        setDevAddress(address);
        setIOInterface(interface);
    }

signals:
    void errorInformation(QString text);

public slots:
    virtual void sendMsg(quint8 command, quint8 dataLength, quint8 *data) = 0;
    virtual void msgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;
};

#endif // CUIODEVICE_H
