#include "driverbench.h"

#include <QtTest>

#include <algorithm>

DriverBench::DriverBench(const QHostAddress &address) : m_address(address) {}

DriverBench::~DriverBench()
{
    m_transport.reset();
    m_peer.reset();
}

bool DriverBench::start()
{
    m_peer = std::make_unique<ScriptedPeer>(m_address);
    if (!m_peer->start())
        return false;
    m_transport = std::make_unique<cuTcpSocketIOInterface>();
    m_transport->setAddress(m_address);
    m_transport->setPort(9876);
    return true;
}

void DriverBench::answer(Script reply)
{
    ScriptedPeer *peer = m_peer.get();
    // The responder runs on the peer's thread and is copied for every request, so the
    // count of requests comes from the peer, not from state of its own.
    m_peer->setResponder([peer, reply](const QByteArray &request) {
        const QByteArray frame = reply(request, peer->requests().size() - 1);
        return frame.isEmpty() ? PeerReply{} : PeerReply{{frame}};
    });
}

void DriverBench::answerAlways(const QByteArray &frame)
{
    answer([frame](const QByteArray &, int) { return frame; });
}

void DriverBench::echoWith(const QByteArray &data)
{
    answer([data](const QByteArray &request, int) {
        return ScriptedPeer::frame(quint8(request.at(0)), quint8(request.at(1)), data);
    });
}

void DriverBench::stayQuiet()
{
    m_peer->setResponder(PeerResponder());
}

bool DriverBench::waitForRequests(int count)
{
    return QTest::qWaitFor([&] { return m_peer->requests().size() >= count; }, 5000);
}

void DriverBench::deliverEveryFrame(quint8 address, const std::function<bool(int, int)> &skipOwn)
{
    for (int code = 0; code <= 255; ++code) {
        for (int length = 0; length <= 255; ++length) {
            for (const quint8 from : {address, quint8(address + 1)}) {
                if (from == address && skipOwn(code, length))
                    continue;
                std::unique_ptr<quint8[]> data(new quint8[std::max(length, 1)]);
                std::fill_n(data.get(), length, quint8(0xa5));
                emit m_transport->msgReceived(from, quint8(code), quint8(length),
                                              length ? data.get() : nullptr);
            }
        }
    }
}
