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
    // clang-format off
    if (m_interface && m_interface != interface)
        disconnect(m_interface, SIGNAL(msgReceived(quint8,quint8,quint8,quint8*)),
                   this, SLOT(msgReceived(quint8,quint8,quint8,quint8*)));
    m_interface = interface;
    // Qt::UniqueConnection makes a repeated binding a no-op, so each frame arrives once;
    // the signatures are written normalised so that connecting looks nothing up twice.
    connect(interface, SIGNAL(msgReceived(quint8,quint8,quint8,quint8*)),
            this, SLOT(msgReceived(quint8,quint8,quint8,quint8*)), Qt::UniqueConnection);
    // clang-format on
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
