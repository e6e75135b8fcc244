#ifndef CUIODEVICEIMPL_H
#define CUIODEVICEIMPL_H

#include "cuiodevice.h"
#include "cuiointerface.h"

#include <QPointer>

// The standard endpoint: a bus address and a transport. Received frames go to
// pMsgReceived unfiltered; the drivers judge the address.
class cuIODeviceImpl : public cuIODevice
{
    Q_OBJECT
public:
    explicit cuIODeviceImpl(QObject *parent = nullptr);

    cuIOInterface *iOInterface() const override;
    // Cheap and idempotent: the owner binds before every exchange. A null argument
    // keeps the current binding; a different transport replaces it, so the device
    // listens to the transport it sends through and to no other.
    void setIOInterface(cuIOInterface *interface) override;
    quint8 devAddress() const override;
    void setDevAddress(const quint8 &address) override;

public slots:
    void sendMsg(quint8 command, quint8 dataLength, quint8 *data) override;
    void msgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

protected:
    // False when the frame is not meant for this device (another bus address).
    virtual bool pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;

private:
    QPointer<cuIOInterface> m_interface; // not owned: the application owns the transport
    quint8 m_devAddress = 0;
};

#endif // CUIODEVICEIMPL_H
