#ifndef DRIVERBENCH_H
#define DRIVERBENCH_H

#include "io/cutcpsocketiointerface.h"
#include "tests/common/scriptedpeer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Wire bytes written out by hand (Qt's byte-order helpers, not the drivers' codec), so a
// test states what the module really sends.
namespace wire {
QByteArray f32(float value);
QByteArray i32(qint32 value);
QByteArray u8(quint8 value);
QByteArray pair(float first, float second);
// size zero bytes with bytes written from offset on.
QByteArray placed(int size, int offset, const QByteArray &bytes);
// size bytes none of which is zero, different for each seed.
QByteArray pattern(int size, int seed);

} // namespace wire

// The module side of a driver test: the scripted peer on one loopback address and the
// real TCP transport pointed at it.
class DriverBench
{
public:
    explicit DriverBench(const QHostAddress &address);
    ~DriverBench();

    bool start();
    ScriptedPeer &peer() { return *m_peer; }
    cuTcpSocketIOInterface &transport() { return *m_transport; }

    // reply(request, index) gives the whole reply frame to the index-th request
    // (0-based); an empty one is silence.
    using Script = std::function<QByteArray(const QByteArray &request, int index)>;
    void answer(Script reply);
    // Answers every request with this frame.
    void answerAlways(const QByteArray &frame);
    // Answers every request with its own address and code and these data.
    void echoWith(const QByteArray &data);
    void stayQuiet();

    QList<QByteArray> requests() const { return m_peer->requests(); }
    // Waits until the peer has seen count requests (true), or gives up after 5 s.
    bool waitForRequests(int count);

private:
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<cuTcpSocketIOInterface> m_transport;
    QHostAddress m_address;
};

#endif // DRIVERBENCH_H
