/*
 * Supplies a transport's defaults: attempts go out as plain messages, and exchange names come from
 * one process-wide counter.
 */
#include "cuiointerface.h"

cuIOInterface::cuIOInterface(QObject *parent) : QObject(parent) {}

bool cuIOInterface::sendAttempt(quint64 exchange, quint8 address, quint8 command, quint8 dataLength,
                                quint8 *data)
{
    Q_UNUSED(exchange)
    return sendMsg(address, command, dataLength, data);
}

quint64 cuIOInterface::newExchange()
{
    static quint64 last = 0; // the GUI thread's alone, as every exchange is
    // The first name is 1, not 0.
    return ++last;
}
