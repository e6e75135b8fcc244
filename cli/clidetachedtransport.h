#ifndef CLIDETACHEDTRANSPORT_H
#define CLIDETACHEDTRANSPORT_H

#include "io/cuiointerface.h"

// A transport that reaches nothing: a driver bound to it sends into the void and
// hears nothing, so a long operation (a table transfer) that cuctl has to stop runs
// out of its attempts at once instead of after all of them.
class cliDetachedTransport : public cuIOInterface
{
public:
    explicit cliDetachedTransport(QObject *parent = nullptr) : cuIOInterface(parent) {}
    bool initialize() override { return false; }
    bool sendMsg(quint8, quint8, quint8, quint8 *) override { return false; }
};

#endif // CLIDETACHEDTRANSPORT_H
