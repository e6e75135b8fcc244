#include "clitransport.h"

#include <cstdio>

cliTransport::cliTransport(bool tracing, QObject *parent)
    : cuTcpSocketIOInterface(parent), m_trace(tracing)
{
    m_clock.start();
    if (m_trace) {
        // Connected before any driver binds itself, so a frame is traced before it
        // is handled.
        connect(this, &cuIOInterface::msgReceived, this,
                [this](quint8 address, quint8 command, quint8 dataLength, quint8 *data) {
                    trace("received", frame(address, command, dataLength, data));
                });
    }
}

QByteArray cliTransport::frame(quint8 address, quint8 command, quint8 dataLength,
                               const quint8 *data)
{
    QByteArray bytes;
    bytes.append(char(address));
    bytes.append(char(command));
    bytes.append(char(dataLength));
    if (data)
        bytes.append(reinterpret_cast<const char *>(data), dataLength);
    return bytes;
}

void cliTransport::trace(const char *direction, const QByteArray &bytes)
{
    if (!m_trace)
        return;
    const QByteArray line =
        "cuctl: " + QByteArray::number(double(m_clock.nsecsElapsed()) / 1e6, 'f', 3) + " ms " +
        direction + ' ' + bytes.toHex(' ') + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool cliTransport::pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    trace("sent", frame(address, command, dataLength, data));
    return cuTcpSocketIOInterface::pSendMsg(address, command, dataLength, data);
}
