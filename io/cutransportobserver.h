#ifndef CUTRANSPORTOBSERVER_H
#define CUTRANSPORTOBSERVER_H

// Sees the bytes a transport exchanges with the unit, as they pass: those received
// before they are cut into frames or taken for a query's reply, and those sent, a
// frame or a query's text. Called in the transport's thread while the bytes are in
// hand: they are valid only during the call, and an observer copies what it keeps.
// (A signal could be queued to another thread and outlive the bytes.)
class cuTransportObserver
{
public:
    virtual ~cuTransportObserver() = default;
    virtual void bytesReceived(const char *bytes, int size) = 0;
    virtual void bytesSent(const char *bytes, int size) = 0;
};

#endif // CUTRANSPORTOBSERVER_H
