#include "clitransport.h"

#include <QTcpSocket>

#include <cstdio>

cliTransport::cliTransport(bool tracing, QObject *parent)
    : cuTcpSocketIOInterface(parent), m_trace(tracing), m_socket(findChild<QTcpSocket *>())
{
    m_clock.start();
    // Connected before any driver binds itself, so a frame is counted and traced before
    // it is handled.
    connect(this, &cuIOInterface::msgReceived, this,
            [this](quint8 address, quint8 command, quint8 dataLength, quint8 *data) {
                m_framedBytes += 3 + dataLength;
                trace("received frame", frame(address, command, dataLength, data),
                      frameNote(address, command, dataLength));
            });
    if (m_trace) {
        connect(this, &cuTcpSocketIOInterface::connectionChanged, this,
                [this](const QString &state) { trace("connection:", QByteArray(), state); });
        traceBeforeReading();
    }
}

void cliTransport::traceBeforeReading()
{
    if (!m_socket)
        return;
    // The transport reads the unbuffered socket in its own slot, and what it reads is
    // gone; so the trace takes the socket's notification first, peeks, and hands it on.
    disconnect(m_socket, &QIODevice::readyRead, this, nullptr);
    connect(m_socket, &QIODevice::readyRead, this, &cliTransport::bytesArrived);
}

void cliTransport::bytesArrived()
{
    // Bytes peeked before and not yet read stay in the socket's own buffer.
    const qint64 seen = m_socket->QIODevice::bytesAvailable();
    const QByteArray bytes = m_socket->peek(m_socket->bytesAvailable());
    if (bytes.size() > seen) {
        trace("received bytes", bytes.mid(int(seen)));
        if (m_inQuery)
            m_queryBytesTraced += int(bytes.size() - seen);
    }
    // While the device-list query waits, its own slot takes the reply.
    if (!m_inQuery)
        QMetaObject::invokeMethod(this, "dataReady", Qt::DirectConnection);
}

QString cliTransport::query(const QString &text, int timeoutMs, bool *ok)
{
    trace("sent query", text.toLatin1());
    m_inQuery = true;
    m_queryBytesTraced = 0;
    const QString reply = tcpIpQuery(text, timeoutMs, ok, true);
    m_inQuery = false;
    // The query's wait also reads the socket itself, and bytes it took before their
    // notification came were not seen above: they are traced here, after the wait.
    const QByteArray replyBytes = reply.toUtf8();
    if (replyBytes.size() > m_queryBytesTraced)
        trace("received bytes", replyBytes.mid(m_queryBytesTraced));
    // The query hands the socket back to the transport's slot: the trace goes first again.
    if (m_trace)
        traceBeforeReading();
    trace(*ok ? "query answered" : "query unanswered", QByteArray(),
          QStringLiteral("(%1 bytes)").arg(reply.toUtf8().size()));
    return reply;
}

int cliTransport::droppedBytes() const
{
    return std::max(0, receivedBytes() - m_framedBytes - bufferedBytes());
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

QString cliTransport::frameNote(quint8 address, quint8 command, quint8 dataLength) const
{
    return QStringLiteral("(module %1 %2, %3 data bytes)")
        .arg(address)
        .arg(cliCommandNames::name(m_kinds.value(address, cliCommandNames::Kind::unknown), command))
        .arg(dataLength);
}

void cliTransport::trace(const char *direction, const QByteArray &bytes, const QString &note)
{
    if (!m_trace)
        return;
    QByteArray line = "cuctl: " + QByteArray::number(double(m_clock.nsecsElapsed()) / 1e6, 'f', 3) +
                      " ms " + direction;
    if (!bytes.isEmpty())
        line += ' ' + bytes.toHex(' ');
    if (!note.isEmpty())
        line += ' ' + note.toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool cliTransport::pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    // Traced once it went out, after any reconnect it needed.
    const bool sent = cuTcpSocketIOInterface::pSendMsg(address, command, dataLength, data);
    m_framedBytes = 0;
    trace(sent ? "sent" : "could not send", frame(address, command, dataLength, data),
          frameNote(address, command, dataLength));
    return sent;
}
