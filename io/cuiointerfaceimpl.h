#ifndef CUIOINTERFACEIMPL_H
#define CUIOINTERFACEIMPL_H

#include "cuiointerface.h"

// Base of concrete transports: the public operations forward to the p-hooks.
class cuIOInterfaceImpl : public cuIOInterface
{
    Q_OBJECT
public:
    explicit cuIOInterfaceImpl(QObject *parent = nullptr);

    bool initialize() override;
    bool sendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;
    bool sendAttempt(quint64 exchange, quint8 address, quint8 command, quint8 dataLength,
                     quint8 *data) override;

protected:
    // The exchange of the request that pSendMsg is sending.
    quint64 sendingExchange() const { return m_exchange; }
    virtual bool pInitialize() = 0;
    virtual bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;

private:
    quint64 m_exchange = 0;
};

#endif // CUIOINTERFACEIMPL_H
