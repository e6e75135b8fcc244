#ifndef DRIVERBENCH_H
#define DRIVERBENCH_H

#include "io/cumemoryiointerface.h"
#include "io/cutcpsocketiointerface.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/wire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The module side of a driver test: a transport in memory whose requests a script
// answers, or, for the tests of what the TCP transport's matching makes of late and
// repeated replies, the scripted peer on one loopback address and the real TCP
// transport pointed at it.
class DriverBench
{
public:
    DriverBench();
    explicit DriverBench(const QHostAddress &address);
    ~DriverBench();

    bool start();
    cuIOInterface &transport();
    // Of the bench over TCP only.
    ScriptedPeer &peer() { return *m_peer; }
    cuTcpSocketIOInterface &tcpTransport() { return *m_tcp; }
    // Of the bench in memory only.
    cuMemoryIOInterface &memoryTransport() { return *m_memory; }

    // reply(request, index) gives the whole reply frame to the index-th request
    // (0-based); an empty one is silence.
    using Script = std::function<QByteArray(const QByteArray &request, int index)>;
    void answer(Script reply);
    // Answers every request with this frame.
    void answerAlways(const QByteArray &frame);
    // Answers every request with its own address and code and these data.
    void echoWith(const QByteArray &data);
    void stayQuiet();

    QList<QByteArray> requests() const;

    // In memory: delivers every code with every length from the given address and from
    // the next one, except the own-address frames for which skipOwn(code, length) is
    // true. Each frame's data are a buffer of exactly its length, so a read past it is
    // an out-of-bounds read under the sanitizers.
    void deliverEveryFrame(quint8 address, const std::function<bool(int, int)> &skipOwn);
    // Waits until the unit has seen count requests (true), or gives up after 5 s.
    bool waitForRequests(int count);

private:
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<cuTcpSocketIOInterface> m_tcp;
    std::unique_ptr<cuMemoryIOInterface> m_memory;
    QHostAddress m_address; // null in memory
};

// Signals of a driver in the order they came, each with its record's wire bytes (empty
// for a signal without arguments). Records travel by value and are not registered meta
// types, so they are received through direct connections.
class SignalLog
{
public:
    template <typename Sender, typename Signaller, typename... Args>
    void watch(Sender *sender, void (Signaller::*signal)(Args...), const QString &name)
    {
        QObject::connect(sender, signal, &m_context, [this, name](Args... args) {
            QByteArray bytes;
            ((bytes += wire::bytesOf(args)), ...);
            names.append(name);
            payloads.append(bytes);
        });
    }
    void clear()
    {
        names.clear();
        payloads.clear();
    }

    QStringList names;
    QList<QByteArray> payloads;

private:
    QObject m_context;
};

// A driver that also notes what its reply handler said of every frame.
template <typename Driver> class HandlerLog : public Driver
{
public:
    struct Entry
    {
        quint8 address;
        quint8 command;
        bool consumed;
    };
    using Driver::Driver;
    QList<Entry> entries;

protected:
    bool pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override
    {
        const bool consumed = Driver::pMsgReceived(address, command, dataLength, data);
        entries.append({address, command, consumed});
        return consumed;
    }
};

#endif // DRIVERBENCH_H
