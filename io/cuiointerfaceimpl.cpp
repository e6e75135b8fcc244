#include "cuiointerfaceimpl.h"

cuIOInterfaceImpl::cuIOInterfaceImpl(QObject *parent) : cuIOInterface(parent) {}

bool cuIOInterfaceImpl::initialize()
{
    return pInitialize();
}

bool cuIOInterfaceImpl::sendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    return sendAttempt(newExchange(), address, command, dataLength, data);
}

bool cuIOInterfaceImpl::sendAttempt(quint64 exchange, quint8 address, quint8 command,
                                    quint8 dataLength, quint8 *data)
{
    // A request sent while this one waits to go out names its own exchange.
    const quint64 outer = m_exchange;
    m_exchange = exchange;
    const bool sent = pSendMsg(address, command, dataLength, data);
    m_exchange = outer;
    return sent;
}
