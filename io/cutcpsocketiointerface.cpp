#include "cutcpsocketiointerface.h"

#include "cueventwait.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QVarLengthArray>

#include <sys/socket.h>

#include <array>
#include <climits>
#include <cstring>

namespace {

// Appends as much of bytes as fits below limit; the rest is dropped.
void appendBounded(QByteArray &buffer, const QByteArray &bytes, int limit)
{
    const int room = limit - buffer.size();
    if (room > 0)
        buffer.append(bytes.constData(), qMin(room, bytes.size()));
}

// Restores a flag when the scope ends, however it ends.
class FlagScope
{
public:
    explicit FlagScope(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_was; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    bool &m_flag;
    const bool m_was;
};

} // namespace

cuTcpSocketIOInterface::cuTcpSocketIOInterface(QObject *parent)
    : cuIOInterfaceImpl(parent), m_socket(new QTcpSocket(this))
{
    m_clock.start();
    m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy, QString(), 0, QString(), QString()));
    connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (!m_dropping)
            noteConnectionEnded();
    });
}

cuTcpSocketIOInterface::~cuTcpSocketIOInterface()
{
    dropConnection();
    const FlagScope dropping(m_dropping);
    m_socket->abort();
    m_socket->deleteLater();
}

QHostAddress cuTcpSocketIOInterface::address() const
{
    return m_address;
}

void cuTcpSocketIOInterface::setAddress(const QHostAddress &address)
{
    m_address = address;
    if (m_socket->isOpen())
        dropConnection();
}

quint16 cuTcpSocketIOInterface::port() const
{
    return m_port;
}

void cuTcpSocketIOInterface::setPort(const quint16 &port)
{
    m_port = port;
    if (m_socket->isOpen())
        dropConnection();
}

bool cuTcpSocketIOInterface::isSocketReady() const
{
    if (!m_socket->isOpen())
        return false;
    switch (m_socket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::ClosingState:
        return true;
    default:
        return false;
    }
}

void cuTcpSocketIOInterface::noteConnection(const QString &state)
{
    // Once per change: a unit that stays down is not reported at every attempt.
    if (state == m_lastState)
        return;
    m_lastState = state;
    qDebug().noquote() << state;
    emit connectionChanged(state);
}

void cuTcpSocketIOInterface::noteConnectionEnded()
{
    if (!m_lastState.startsWith(QLatin1String("connected")))
        return;
    const QString unit =
        QStringLiteral("the control unit at %1 port %2").arg(m_address.toString()).arg(m_port);
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
        m_socket->error() == QAbstractSocket::UnknownSocketError)
        noteConnection(unit + QStringLiteral(" closed the connection"));
    else
        noteConnection(QStringLiteral("lost the connection to ") + unit + QStringLiteral(": ") +
                       m_socket->errorString());
}

void cuTcpSocketIOInterface::forgetExchange()
{
    m_receiveBuffer.clear();
    m_owed.clear();
    m_asked.reset();
    m_outOfStep = false;
    m_unansweredOnConnection = false;
    m_unaskedSinceRequest = 0;
    m_receivedBytes = 0;
}

void cuTcpSocketIOInterface::dropConnection()
{
    const FlagScope dropping(m_dropping);
    m_lastState.clear(); // ended here: the next connection is told afresh
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        expireOwed();
        const qintptr fd = m_socket->socketDescriptor();
        if ((!m_owed.isEmpty() || m_unansweredOnConnection) && fd >= 0) {
            // A request without its reply may still sit unacknowledged in the kernel's
            // queue, which an ordinary close keeps sending: it would reach the unit after
            // the requests of the next connection. A reset discards it.
            const linger reset{1, 0};
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            m_socket->abort();
        } else {
            m_socket->close();
        }
    } else if (m_socket->isOpen()) {
        m_socket->close();
    }
    forgetExchange();
}

bool cuTcpSocketIOInterface::pInitialize()
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (!isSocketReady()) {
        noteConnectionEnded();
        // A socket closed by setAddress/setPort may still be flushing its old
        // connection: let the bytes already written go out, then start afresh.
        if (m_socket->state() == QAbstractSocket::ClosingState)
            m_socket->waitForDisconnected(m_connectTimeoutMs);
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            const FlagScope dropping(m_dropping);
            m_socket->abort();
        }
        // Nothing is owed on a new connection.
        forgetExchange();
        if (m_lastState.isEmpty() || m_lastState.startsWith(QLatin1String("connected")))
            qDebug() << "connectToHost" << m_address << m_port << ", Time:" << elapsed.elapsed();
        // Unbuffered: a write goes to the kernel in the call, not when the event loop
        // next runs the socket's write notifier, and toggles no notifier (each toggle
        // wakes the event loop once more).
        m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    } else if (m_socket->state() == QAbstractSocket::ConnectedState) {
        return true;
    }
    m_socket->waitForConnected(m_connectTimeoutMs);
    const QString unit =
        QStringLiteral("the control unit at %1 port %2").arg(m_address.toString()).arg(m_port);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        switch (m_socket->error()) {
        case QAbstractSocket::ConnectionRefusedError:
            noteConnection(unit + QStringLiteral(" refused the connection"));
            break;
        case QAbstractSocket::SocketTimeoutError:
            noteConnection(unit + QStringLiteral(" did not accept the connection within %1 ms")
                                      .arg(m_connectTimeoutMs));
            break;
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::HostNotFoundError:
            noteConnection(QStringLiteral("no route to ") + unit + QStringLiteral(": ") +
                           m_socket->errorString());
            break;
        default:
            noteConnection(QStringLiteral("cannot connect to ") + unit + QStringLiteral(": ") +
                           m_socket->errorString());
            break;
        }
        return false;
    }
    ++m_connections;
    noteConnection(QStringLiteral("connected to ") + unit);
    // A request is a few bytes and waits for its answer: Nagle's algorithm would only
    // hold one back behind an unacknowledged one (a switch followed by a poll).
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void cuTcpSocketIOInterface::expireOwed()
{
    const qint64 now = nowMs();
    int kept = 0;
    bool lost = false;
    for (Owed &owed : m_owed) {
        // Attempts went out in order, so their deadlines pass in order.
        int expired = 0;
        while (expired < owed.attempts.size() &&
               now - owed.attempts.at(expired) >= m_replyDeadlineMs)
            ++expired;
        owed.attempts.remove(0, expired);
        lost = lost || expired > 0;
        if (!owed.attempts.isEmpty())
            m_owed[kept++] = owed;
    }
    if (lost)
        m_unansweredOnConnection = true;
    m_owed.resize(kept);
}

int cuTcpSocketIOInterface::owedIndex(quint8 address, quint8 command) const
{
    for (int i = 0; i < m_owed.size(); ++i) {
        if (m_owed.at(i).address == address && m_owed.at(i).command == command)
            return i;
    }
    return -1;
}

int cuTcpSocketIOInterface::owedReplies() const
{
    const qint64 now = nowMs();
    int owed = 0;
    for (const Owed &entry : m_owed) {
        for (qint64 sentAtMs : entry.attempts)
            owed += now - sentAtMs < m_replyDeadlineMs ? 1 : 0;
    }
    return owed;
}

bool cuTcpSocketIOInterface::isConnectionClean() const
{
    return owedReplies() == 0 && !m_outOfStep && m_receiveBuffer.isEmpty();
}

void cuTcpSocketIOInterface::setOutOfStep(const char *why)
{
    if (!m_outOfStep)
        qDebug() << "the stream from the unit is out of step:" << why;
    m_outOfStep = true;
    m_receiveBuffer.clear();
}

void cuTcpSocketIOInterface::renewConnection()
{
    dropConnection();
    initialize();
}

void cuTcpSocketIOInterface::awaitSettled(quint8 address, quint8 command, qint64 deadlineMs)
{
    cuEventWait::processEventsUntil(int(qMax<qint64>(deadlineMs - nowMs(), 0)), [=] {
        expireOwed();
        const int owed = owedIndex(address, command);
        // An exchange with the same address and code begun during the wait is the
        // caller's to wait for again.
        return owed < 0 || m_owed.at(owed).attempts.last() + m_replyDeadlineMs > deadlineMs;
    });
    expireOwed();
}

bool cuTcpSocketIOInterface::connectionForRequest()
{
    if (m_outOfStep && isSocketReady())
        renewConnection();
    if (!isSocketReady())
        initialize();
    return isSocketReady();
}

bool cuTcpSocketIOInterface::pSendMsg(quint8 address, quint8 command, quint8 dataLength,
                                      quint8 *data)
{
    if (dataLength > 0 && !data)
        return false; // nothing to read the data from: refuse rather than send garbage
    const quint64 exchange = sendingExchange();
    std::array<char, maxFrameSize> frame;
    frame[0] = char(address);
    frame[1] = char(command);
    frame[2] = char(dataLength);
    if (dataLength > 0)
        std::memcpy(frame.data() + 3, data, dataLength);
    const uint request = qHashBits(frame.data(), size_t(3 + dataLength));

    expireOwed();
    // Bytes of a frame that no owed reply can finish: a frame begun and never ended.
    if (!unfinishedFrameIsOwed())
        setOutOfStep("an unfinished frame that answers nothing");
    if (!connectionForRequest())
        return false;
    // The reply to this request could not be told from that to an earlier exchange with
    // the same address and code: that one has its replies or is lost first. Another
    // attempt of the same exchange goes out at once, since any reply answers it.
    for (int earlier = owedIndex(address, command);
         earlier >= 0 &&
         (m_owed.at(earlier).exchange != exchange || m_owed.at(earlier).request != request);
         earlier = owedIndex(address, command)) {
        awaitSettled(address, command, m_owed.at(earlier).attempts.last() + m_replyDeadlineMs);
        expireOwed();
        if (!connectionForRequest())
            return false;
    }
    m_asked.set(address);
    const int same = owedIndex(address, command);
    if (same >= 0) {
        m_owed[same].attempts.append(nowMs());
        m_owed[same].awaited = true;
    } else {
        m_owed.append({address, command, exchange, request, true, {nowMs()}});
    }
    m_unaskedSinceRequest = 0;
    m_receivedBytes = 0;
    ++m_requestSerial;

    // Written in one call and out at once: the caller is about to wait for the answer.
    // flush() sends what the kernel did not take in that call.
    m_socket->write(frame.data(), 3 + dataLength);
    m_socket->flush();
    if (m_observer)
        m_observer->bytesSent(frame.data(), 3 + dataLength);
    return true;
}

void cuTcpSocketIOInterface::dataReady()
{
    QTcpSocket *socket = m_socket;
    if (m_receiving) {
        // A receiver waits inside a delivery: its bytes come after those being
        // delivered, once that delivery has returned.
        m_readPending = true;
        return;
    }
    // One read per notification: reading until the socket says it is empty would cost
    // a second call for every reply. Bytes left behind raise the next notification.
    // The frames are delivered straight from this buffer, which no receiver can reach.
    char bytes[4096];
    const quint32 request = m_requestSerial;
    m_readPending = false;
    const qint64 n = socket->read(bytes, sizeof bytes);
    if (n > 0 && m_observer)
        m_observer->bytesReceived(bytes, int(n));
    if (n > 0)
        receive(bytes, int(n));
    // A receiver that sent a request on this connection and waited got no notification
    // of what came meanwhile: Qt announces nothing to a slot still running, and the
    // unbuffered socket then stays silent until it is read again. So it is read again,
    // once this slot has returned.
    if ((m_requestSerial != request || m_readPending) && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &cuTcpSocketIOInterface::dataReady, Qt::QueuedConnection);
}

void cuTcpSocketIOInterface::receiveBytes(const QByteArray &bytes)
{
    QByteArray own = bytes; // writable storage that outlives the delivery
    receive(own.data(), own.size());
}

void cuTcpSocketIOInterface::receive(char *bytes, int size)
{
    m_receivedBytes = int(qMin<qint64>(qint64(m_receivedBytes) + size, INT_MAX));
    if (m_outOfStep)
        return;
    const FlagScope receiving(m_receiving);

    // A frame begun in an earlier read is finished from the front of these bytes. It is
    // then moved out of the receive buffer, which later bytes refill.
    int at = 0;
    QByteArray spanning;
    if (!m_receiveBuffer.isEmpty()) {
        for (;;) {
            const int have = m_receiveBuffer.size();
            const int whole = have < 3 ? 3 : 3 + quint8(m_receiveBuffer.at(2));
            if (have >= whole)
                break;
            const int take = qMin(whole - have, size - at);
            if (take == 0)
                return; // still unfinished: these bytes are all part of it
            m_receiveBuffer.append(bytes + at, take);
            at += take;
        }
        spanning.swap(m_receiveBuffer);
    }

    // The whole frames now received; the rest of a frame not yet complete is kept for
    // the next bytes.
    QVarLengthArray<char *, 64> frames;
    if (!spanning.isEmpty())
        frames.append(spanning.data());
    while (size - at >= 3) {
        const int frameSize = 3 + quint8(bytes[at + 2]);
        if (size - at < frameSize)
            break;
        frames.append(bytes + at);
        at += frameSize;
    }
    m_receiveBuffer.append(bytes + at, size - at);

    // Two frames in one read that would each answer one owed exchange but differ: one of
    // them came unasked and looks just like the answer (a late copy of an earlier reply,
    // say), and neither can be taken for it. Copies of one reply are all the same. (The
    // replies to two attempts of a reading may differ too, if the reading moved between
    // them; they are then taken for neither, and the exchange goes on.)
    expireOwed();
    std::bitset<256 * 256> answering;
    std::bitset<256 * 256> ambiguous;
    QVarLengthArray<const char *, 8> firstOf;
    for (const char *frame : frames) {
        const int key = quint8(frame[0]) * 256 + quint8(frame[1]);
        if (owedIndex(quint8(frame[0]), quint8(frame[1])) < 0)
            continue;
        if (!answering.test(size_t(key))) {
            answering.set(size_t(key));
            firstOf.append(frame);
            continue;
        }
        for (const char *first : firstOf) {
            if (first[0] == frame[0] && first[1] == frame[1] &&
                (first[2] != frame[2] ||
                 std::memcmp(first, frame, size_t(3 + quint8(frame[2]))) != 0))
                ambiguous.set(size_t(key));
        }
    }

    for (char *frame : frames) {
        const quint8 address = quint8(frame[0]);
        const quint8 command = quint8(frame[1]);
        expireOwed();
        const int owed = owedIndex(address, command);
        auto *bytesOf = reinterpret_cast<quint8 *>(frame);
        if (owed >= 0 && !ambiguous.test(size_t(address) * 256 + command)) {
            // The reply to the oldest attempt owed; the first since an attempt went out
            // answers the exchange, the others are its duplicates and go no further.
            Owed &entry = m_owed[owed];
            const bool answer = entry.awaited;
            entry.awaited = false;
            entry.attempts.remove(0);
            if (entry.attempts.isEmpty())
                m_owed.remove(owed);
            if (answer)
                emit msgReceived(address, command, bytesOf[2], bytesOf + 3);
        } else if (!m_asked.test(address)) {
            setOutOfStep("a frame of a module not asked on this connection");
        } else if (++m_unaskedSinceRequest > maxFramesPerRequest) {
            setOutOfStep("more unasked frames than a unit sends");
        } else if (owed < 0) {
            // A whole frame that answers nothing owed: delivered for what it is, which
            // no driver takes for an answer, since none waits for it.
            emit msgReceived(address, command, bytesOf[2], bytesOf + 3);
        }
        if (m_outOfStep)
            return; // the rest cannot be framed
    }
    if (!m_receiveBuffer.isEmpty() && !m_asked.test(quint8(m_receiveBuffer.at(0))))
        setOutOfStep("the start of a frame of a module not asked on this connection");
}

bool cuTcpSocketIOInterface::unfinishedFrameIsOwed() const
{
    if (m_receiveBuffer.size() >= 2)
        return owedIndex(quint8(m_receiveBuffer.at(0)), quint8(m_receiveBuffer.at(1))) >= 0;
    return m_receiveBuffer.isEmpty() || !m_owed.isEmpty();
}

void cuTcpSocketIOInterface::collectQueryReply()
{
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty() && m_observer)
        m_observer->bytesReceived(bytes.constData(), bytes.size());
    if (!m_queryReplies.isEmpty())
        appendBounded(m_queryReplies.last(), bytes, maxQueryReplySize);
}

QString cuTcpSocketIOInterface::tcpIpQuery(QString query, int timeoutMs, bool *ok,
                                           bool untilLineEnd)
{
    bool okLocal = true;
    if (!ok)
        ok = &okLocal;
    qDebug() << "cuTcpSocketIOInterface::tcpIpQuery";
    QElapsedTimer elapsed;
    elapsed.start();
    *ok = true;
    qDebug() << "initialize; Time" << elapsed.elapsed();
    bool ready = initialize();
    // A frame still owed would be taken for part of the list. A query nested in
    // another's wait keeps the connection that the outer one waits on.
    if (ready && !isConnectionClean() && m_queryReplies.isEmpty()) {
        renewConnection();
        ready = isSocketReady();
    }
    if (!ready) {
        qDebug() << "Something wrong";
        *ok = false;
        return QString();
    }
    qDebug() << "initialized; Time" << elapsed.elapsed();
    m_receiveBuffer.clear();

    // While a query waits, received bytes are its reply text, not frames; bytes go to
    // the innermost query waiting.
    if (m_queryReplies.isEmpty()) {
        disconnect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
        connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::collectQueryReply);
    }
    m_queryReplies.append(QByteArray());
    const QByteArray text = query.toLatin1();
    m_socket->write(text);
    m_socket->flush();
    if (m_observer)
        m_observer->bytesSent(text.constData(), text.size());
    qDebug() << query;

    if (untilLineEnd)
        cuEventWait::processEventsUntil(timeoutMs, [this] {
            collectQueryReply();
            return m_queryReplies.last().endsWith("\r\n");
        });
    else
        cuEventWait::processEventsFor(timeoutMs);

    collectQueryReply();
    const QByteArray reply = m_queryReplies.takeLast();
    if (m_queryReplies.isEmpty()) {
        disconnect(m_socket, &QTcpSocket::readyRead, this,
                   &cuTcpSocketIOInterface::collectQueryReply);
        connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
    }
    m_receivedBytes = 0;
    m_unaskedSinceRequest = 0;
    // Text says nothing of where it ends: a reply that has not come may still come, and
    // the frames after it would not be found.
    if (reply.isEmpty())
        setOutOfStep("the device list has not come");
    qDebug() << reply;

    const int zero = reply.indexOf('\0');
    return QString::fromUtf8(reply.constData(), zero < 0 ? reply.size() : zero);
}
