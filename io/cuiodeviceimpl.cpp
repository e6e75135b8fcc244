#include "cuiodeviceimpl.h"

cuIODeviceImpl::cuIODeviceImpl(QObject *parent) : cuIODevice(parent) {}

cuIOInterface *cuIODeviceImpl::iOInterface() const
{
    return m_interface;
}

void cuIODeviceImpl::setIOInterface(cuIOInterface *interface)
{
    if (!interface)
        return;
    if (m_interface && m_interface != interface)
        disconnect(m_interface, &cuIOInterface::msgReceived, this, &cuIODeviceImpl::msgReceived);
    m_interface = interface;
    // Qt::UniqueConnection makes a repeated binding a no-op, so each frame arrives once.
    // It needs a member function to compare against: a lambda would connect anew each time.
    connect(interface, &cuIOInterface::msgReceived, this, &cuIODeviceImpl::msgReceived,
            Qt::UniqueConnection);
}

quint8 cuIODeviceImpl::devAddress() const
{
    return m_devAddress;
}

void cuIODeviceImpl::setDevAddress(const quint8 &address)
{
    m_devAddress = address;
}

void cuIODeviceImpl::sendMsg(quint8 command, quint8 dataLength, quint8 *data)
{
    if (!m_interface)
        return;
    m_interface->sendMsg(devAddress(), command, dataLength, data);
}

void cuIODeviceImpl::msgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    pMsgReceived(address, command, dataLength, data);
}
