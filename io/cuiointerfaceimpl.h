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

protected:
    virtual bool pInitialize() = 0;
    virtual bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) = 0;
};

#endif // CUIOINTERFACEIMPL_H
