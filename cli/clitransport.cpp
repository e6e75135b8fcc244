/*
 * Sits between the drivers and the TCP transport, timing and tracing the traffic and keeping the
 * count behind droppedBytes. Raw bytes reach the observer overrides, while delivered frames reach
 * the msgReceived handler, which adds them to m_framedBytes; pSendMsg sets that count back to
 * zero. m_inQuery tells bytesSent whether it sees a text query or a frame. Module kinds have to be
 * set before the traffic that the trace should name.
 */
#include "clitransport.h"

#include <cstdio>

cliTransport::cliTransport(bool tracing, QObject *parent)
    : cuTcpSocketIOInterface(parent), m_trace(tracing)
{
    m_clock.start();
    // Connected before any driver binds itself, so a frame is counted and traced before
    // it is handled.
    connect(this, &cuIOInterface::msgReceived, this,
            [this](quint8 address, quint8 command, quint8 dataLength, quint8 *data) {
                // Three header bytes and the data, so a frame with 4 data bytes counts 7. This
                // runs without tracing too, as droppedBytes needs it.
                m_framedBytes += 3 + dataLength;
                trace("received frame", frame(address, command, dataLength, data),
                      frameNote(address, command, dataLength));
            });
    if (m_trace) {
        connect(this, &cuTcpSocketIOInterface::connectionChanged, this,
                [this](const QString &state) { trace("connection:", QByteArray(), state); });
        setObserver(this);
    }
}

cliTransport::~cliTransport()
{
    // The base class outlives this part of the object, so it must not reach the overrides from its
    // own destructor.
    setObserver(nullptr);
}

void cliTransport::bytesReceived(const char *bytes, int size)
{
    trace("received bytes", QByteArray(bytes, size));
}

void cliTransport::bytesSent(const char *bytes, int size)
{
    // Traced once it went out, after any reconnect it needed.
    if (m_inQuery) {
        // A query is text, with no address, command and length in front to describe.
        trace("sent query", QByteArray(bytes, size));
        return;
    }
    const auto *frame = reinterpret_cast<const quint8 *>(bytes);
    trace("sent", QByteArray(bytes, size), frameNote(frame[0], frame[1], frame[2]));
}

QString cliTransport::query(const QString &text, int timeoutMs, bool *ok)
{
    m_inQuery = true;
    const QString reply = tcpIpQuery(text, timeoutMs, ok, true);
    m_inQuery = false;
    // ok is read here, so the caller must pass a valid pointer.
    trace(*ok ? "query answered" : "query unanswered", QByteArray(),
          QStringLiteral("(%1 bytes)").arg(reply.toUtf8().size()));
    return reply;
}

int cliTransport::droppedBytes() const
{
    // With 12 bytes received, 7 framed and 3 buffered, 2 were dropped.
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
    const bool sent = cuTcpSocketIOInterface::pSendMsg(address, command, dataLength, data);
    // Reset after the send, so that a frame delivered while it was under way is not counted for
    // the new request.
    m_framedBytes = 0;
    if (!sent)
        trace("could not send", frame(address, command, dataLength, data),
              frameNote(address, command, dataLength));
    return sent;
}
