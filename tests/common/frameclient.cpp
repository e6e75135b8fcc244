/*
 * Sends request frames over the panel's transport and collects its deliveries in one growing list.
 * Each wait is a target size for that list: exchange and next note the current size, wait for one
 * more entry and return the one at the noted index. The waiting runs a local event loop, so other
 * events are handled meanwhile.
 */
#include "frameclient.h"

#include <QEventLoop>
#include <QTimer>

FrameClient::FrameClient(const QHostAddress &host, quint16 port)
{
    m_transport.setAddress(host);
    m_transport.setPort(port);
    // Connected before a wait connects its own slot, and Qt calls slots in connection order, so
    // the list has already grown when waitForDeliveries checks it.
    connect(&m_transport, &cuIOInterface::msgReceived, this,
            [this](quint8 address, quint8 command, quint8 length, quint8 *data) {
                m_deliveries.append(
                    {address, command, QByteArray(reinterpret_cast<const char *>(data), length)});
            });
}

bool FrameClient::send(quint8 address, quint8 command, const QByteArray &data)
{
    QByteArray bytes = data;
    return m_transport.sendMsg(address, command, quint8(bytes.size()),
                               reinterpret_cast<quint8 *>(bytes.data()));
}

std::optional<FrameClient::Frame> FrameClient::exchange(quint8 address, quint8 command,
                                                        const QByteArray &data, int timeoutMs)
{
    // Noted before sending, so a delivery made during send counts too. With 2 frames seen it waits
    // for 3 and returns index 2, whatever its address and command.
    const int seen = m_deliveries.size();
    if (!send(address, command, data))
        return std::nullopt;
    if (!waitForDeliveries(seen + 1, timeoutMs))
        return std::nullopt;
    return m_deliveries.at(seen);
}

std::optional<FrameClient::Frame> FrameClient::next(int timeoutMs)
{
    const int seen = m_deliveries.size();
    if (!waitForDeliveries(seen + 1, timeoutMs))
        return std::nullopt;
    return m_deliveries.at(seen);
}

bool FrameClient::waitForDeliveries(int count, int timeoutMs)
{
    if (m_deliveries.size() >= count)
        return true;
    QEventLoop loop;
    const auto connection = connect(&m_transport, &cuIOInterface::msgReceived, &loop, [&] {
        if (m_deliveries.size() >= count)
            loop.quit();
    });
    // With the loop as context, the timer cannot fire into a loop that is gone.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(connection);
    return m_deliveries.size() >= count;
}

QString FrameClient::deviceListQuery(bool *ok, int timeoutMs)
{
    return m_transport.tcpIpQuery(QStringLiteral("SYST:DEVL?\r\n"), timeoutMs, ok);
}
