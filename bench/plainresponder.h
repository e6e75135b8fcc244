#ifndef PLAINRESPONDER_H
#define PLAINRESPONDER_H

#include <QHostAddress>

#include <atomic>
#include <thread>

// The least a unit can be: a server on a thread of its own, plain sockets and poll(),
// that answers each request frame at once with a reply of the same address and code
// and the data length a module would send (an SSPD data record for 16, the entries
// asked for by 40, nothing otherwise). One thread serves every client, so clients
// measured in turns meet the same server. No event loop, no faults, no models: what
// is measured against it is the client's own cost; pinned to the client's CPU, it
// also spares the round trip the waking of an idle core.
class PlainResponder
{
public:
    explicit PlainResponder(const QHostAddress &address, quint16 port = 9876);
    ~PlainResponder();
    PlainResponder(const PlainResponder &) = delete;
    PlainResponder &operator=(const PlainResponder &) = delete;

    // cpu >= 0: the server thread runs on that CPU only.
    bool start(int cpu = -1);
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }

private:
    void serve();

    const QHostAddress m_address;
    const quint16 m_port;
    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // a pipe: a byte in it ends the server
    std::thread m_server;
};

#endif // PLAINRESPONDER_H
