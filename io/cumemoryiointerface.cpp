#include "cumemoryiointerface.h"

#include <QDebug>

#include <cstring>
#include <memory>

cuMemoryIOInterface::cuMemoryIOInterface(QObject *parent) : cuIOInterfaceImpl(parent) {}

QByteArray cuMemoryIOInterface::frame(quint8 address, quint8 command, const QByteArray &data)
{
    const QByteArray kept = data.left(255);
    QByteArray bytes;
    bytes.append(char(address));
    bytes.append(char(command));
    bytes.append(char(quint8(kept.size())));
    bytes.append(kept);
    return bytes;
}

bool cuMemoryIOInterface::pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    if (dataLength > 0 && !data)
        return false; // as the TCP transport: nothing to read the data from
    // Copied whole, so a request whose data are shorter than it says is a finding.
    m_requests.append(
        frame(address, command, QByteArray(reinterpret_cast<const char *>(data), dataLength)));
    if (!m_responder)
        return true;
    const QList<QByteArray> reply = m_responder(m_requests.last());
    if (m_atOnce)
        deliverFrames(reply);
    else
        push(reply);
    return true;
}

void cuMemoryIOInterface::push(const QList<QByteArray> &frames)
{
    if (frames.isEmpty())
        return;
    if (m_atOnce) {
        deliverFrames(frames);
        return;
    }
    m_replies.push_back(frames);
    QMetaObject::invokeMethod(this, &cuMemoryIOInterface::deliverNext, Qt::QueuedConnection);
}

void cuMemoryIOInterface::deliverNext()
{
    if (m_replies.empty())
        return;
    const QList<QByteArray> frames = m_replies.front();
    m_replies.pop_front();
    deliverFrames(frames);
}

void cuMemoryIOInterface::deliverFrames(const QList<QByteArray> &frames)
{
    for (const QByteArray &bytes : frames) {
        // A frame a test wrote wrong is its fault, not a reply of the unit's.
        if (bytes.size() < 3 || quint8(bytes.at(2)) != bytes.size() - 3) {
            qWarning() << "cuMemoryIOInterface: not a whole frame:" << bytes.toHex(' ');
            continue;
        }
        deliver(quint8(bytes.at(0)), quint8(bytes.at(1)), bytes.mid(3));
    }
}

void cuMemoryIOInterface::deliver(quint8 address, quint8 command, const QByteArray &data)
{
    const int length = int(qMin(data.size(), 255));
    std::unique_ptr<quint8[]> block(new quint8[size_t(length)]);
    if (length > 0)
        std::memcpy(block.get(), data.constData(), size_t(length));
    // Never null, as the TCP transport's: an empty block, which no read may touch.
    emit msgReceived(address, command, quint8(length), block.get());
}
