/*
 * Lets the same driver test run over a transport in memory or over real TCP against a scripted
 * peer. The address given at construction decides: a null one means memory. start() creates the
 * objects for that choice and must come before the other calls, which tell the two cases apart by
 * whether m_memory is set. Scripts are written once, as a function from request and index to reply
 * bytes, and answer() adapts them to either side.
 */
#include "driverbench.h"

#include <QtTest>

DriverBench::DriverBench() = default;

DriverBench::DriverBench(const QHostAddress &address) : m_address(address) {}

DriverBench::~DriverBench()
{
    // The client side goes first, while the peer it talks to still exists.
    m_tcp.reset();
    m_peer.reset();
}

bool DriverBench::start()
{
    if (m_address.isNull()) {
        m_memory = std::make_unique<cuMemoryIOInterface>();
        return true;
    }
    m_peer = std::make_unique<ScriptedPeer>(m_address);
    if (!m_peer->start())
        return false;
    m_tcp = std::make_unique<cuTcpSocketIOInterface>();
    m_tcp->setAddress(m_address);
    m_tcp->setPort(9876);
    return true;
}

cuIOInterface &DriverBench::transport()
{
    if (m_memory)
        return *m_memory;
    return *m_tcp;
}

void DriverBench::answer(Script reply)
{
    // The responder is stored in the memory transport itself, so the plain pointer it captures
    // stays valid. The request being answered is already in the log, hence the count less one as
    // its 0-based index.
    if (m_memory) {
        cuMemoryIOInterface *memory = m_memory.get();
        m_memory->setResponder([memory, reply](const QByteArray &request) {
            // A script may answer with several frames, as the unit's one write.
            const QByteArray bytes = reply(request, memory->requests().size() - 1);
            QList<QByteArray> frames;
            for (int at = 0; at < bytes.size();) {
                // A frame is three header bytes plus as many data bytes as the third one says: a
                // third byte of 5 makes a frame of 8. The cast to quint8 keeps lengths above 127
                // from turning negative. Fewer than three remaining bytes are passed on as they
                // are, and an empty reply gives no frames at all.
                const int size =
                    bytes.size() - at < 3 ? bytes.size() - at : 3 + quint8(bytes.at(at + 2));
                frames.append(bytes.mid(at, size));
                at += size;
            }
            return frames;
        });
        return;
    }
    ScriptedPeer *peer = m_peer.get();
    // The responder runs on the peer's thread and is copied for every request, so the
    // count of requests comes from the peer, not from state of its own.
    m_peer->setResponder([peer, reply](const QByteArray &request) {
        const QByteArray frame = reply(request, peer->requests().size() - 1);
        // An empty script result becomes a reply without frames, not a reply holding one empty
        // frame.
        return frame.isEmpty() ? PeerReply{} : PeerReply{{frame}};
    });
}

void DriverBench::answerAlways(const QByteArray &frame)
{
    answer([frame](const QByteArray &, int) { return frame; });
}

void DriverBench::echoWith(const QByteArray &data)
{
    // The first two bytes of the request are its address and code; repeating them makes the reply
    // match the request.
    answer([data](const QByteArray &request, int) {
        return ScriptedPeer::frame(quint8(request.at(0)), quint8(request.at(1)), data);
    });
}

void DriverBench::stayQuiet()
{
    if (m_memory)
        m_memory->setResponder(cuMemoryIOInterface::Responder());
    else
        m_peer->setResponder(PeerResponder());
}

QList<QByteArray> DriverBench::requests() const
{
    return m_memory ? m_memory->requests() : m_peer->requests();
}

bool DriverBench::waitForRequests(int count)
{
    // qWaitFor keeps processing events while it waits, so the driver and its transport go on
    // working.
    return QTest::qWaitFor([&] { return requests().size() >= count; }, 5000);
}

void DriverBench::deliverEveryFrame(quint8 address, const std::function<bool(int, int)> &skipOwn)
{
    for (int code = 0; code <= 255; ++code) {
        for (int length = 0; length <= 255; ++length) {
            // The neighbouring address wraps, so 255 is followed by 0. skipOwn is asked about the
            // own address only; the neighbour's frames are all delivered, 65536 of them.
            for (const quint8 from : {address, quint8(address + 1)}) {
                if (from == address && skipOwn(code, length))
                    continue;
                m_memory->deliver(from, quint8(code), QByteArray(length, char(0xa5)));
            }
        }
    }
}
