#include "cutcpsocketiointerface.h"

#include "cueventwait.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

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

} // namespace

cuTcpSocketIOInterface::cuTcpSocketIOInterface(QObject *parent)
    : cuIOInterfaceImpl(parent), m_socket(new QTcpSocket(this))
{
    m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy, QString(), 0, QString(), QString()));
    connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
}

cuTcpSocketIOInterface::~cuTcpSocketIOInterface()
{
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
        m_socket->close();
}

quint16 cuTcpSocketIOInterface::port() const
{
    return m_port;
}

void cuTcpSocketIOInterface::setPort(const quint16 &port)
{
    m_port = port;
    if (m_socket->isOpen())
        m_socket->close();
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

bool cuTcpSocketIOInterface::pInitialize()
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (!isSocketReady()) {
        const qint64 ms = elapsed.elapsed();
        qDebug() << "connectToHost" << m_address << m_port << ", Time:" << ms;
        // A socket closed by setAddress/setPort may still be flushing its old
        // connection: let the bytes already written go out, then start afresh.
        if (m_socket->state() == QAbstractSocket::ClosingState)
            m_socket->waitForDisconnected(connectTimeoutMs);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        // Nothing is owed on a new connection.
        m_receiveBuffer.clear();
        m_answerOwed = false;
        m_unasked = false;
        m_framesSinceRequest = 0;
        m_receivedBytes = 0;
        // Unbuffered: a write goes to the kernel in the call, not when the event loop
        // next runs the socket's write notifier, and toggles no notifier (each toggle
        // wakes the event loop once more).
        m_socket->connectToHost(m_address, m_port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    m_socket->waitForConnected(connectTimeoutMs);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // A request is a few bytes and waits for its answer: Nagle's algorithm would only
    // hold one back behind an unacknowledged one (a switch followed by a poll).
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool cuTcpSocketIOInterface::isConnectionClean() const
{
    return !m_answerOwed && !m_unasked && m_receiveBuffer.isEmpty();
}

void cuTcpSocketIOInterface::renewConnection()
{
    qDebug() << "reconnecting: the unit owes an answer or sent one unasked";
    m_socket->abort();
    initialize();
}

void cuTcpSocketIOInterface::beginRequest(bool frame, quint8 address, quint8 command)
{
    m_receiveBuffer.clear();
    m_answerOwed = true;
    m_awaitingFrame = frame;
    m_requestAddress = address;
    m_requestCommand = command;
    m_unasked = false;
    m_framesSinceRequest = 0;
    m_receivedBytes = 0;
    ++m_requestSerial;
}

bool cuTcpSocketIOInterface::pSendMsg(quint8 address, quint8 command, quint8 dataLength,
                                      quint8 *data)
{
    if (dataLength > 0 && !data)
        return false; // nothing to read the data from: refuse rather than send garbage
    if (!isSocketReady()) {
        initialize();
        if (!isSocketReady())
            return false;
    } else if (!isConnectionClean()) {
        renewConnection();
        if (!isSocketReady())
            return false;
    }
    beginRequest(true, address, command);

    std::array<char, maxFrameSize> frame;
    frame[0] = char(address);
    frame[1] = char(command);
    frame[2] = char(dataLength);
    if (dataLength > 0)
        std::memcpy(frame.data() + 3, data, dataLength);
    // Written in one call and out at once: the caller is about to wait for the answer.
    // flush() sends what the kernel did not take in that call.
    m_socket->write(frame.data(), 3 + dataLength);
    m_socket->flush();
    return true;
}

void cuTcpSocketIOInterface::dataReady()
{
    // One read per notification: reading until the socket says it is empty would cost
    // a second call for every reply. Bytes left behind raise the next notification.
    // The frames are delivered straight from this buffer, which no receiver can reach.
    char bytes[4096];
    QTcpSocket *socket = m_socket;
    const quint32 request = m_requestSerial;
    const qint64 n = socket->read(bytes, sizeof bytes);
    if (n > 0)
        receive(bytes, int(n));
    // A receiver that sent a request on this connection and waited for its answer got
    // no notification of it: Qt announces nothing to a slot still running, and the
    // unbuffered socket then stays silent until it is read again. So it is read again,
    // once this slot has returned.
    if (m_socket == socket && m_requestSerial != request && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &cuTcpSocketIOInterface::dataReady, Qt::QueuedConnection);
}

bool cuTcpSocketIOInterface::wouldAnswer(const char *frame) const
{
    return m_answerOwed && m_awaitingFrame && quint8(frame[0]) == m_requestAddress &&
           quint8(frame[1]) == m_requestCommand;
}

void cuTcpSocketIOInterface::receiveBytes(const QByteArray &bytes)
{
    QByteArray own = bytes; // writable storage that outlives the delivery
    receive(own.data(), own.size());
}

void cuTcpSocketIOInterface::receive(char *bytes, int size)
{
    m_receivedBytes = int(qMin<qint64>(qint64(m_receivedBytes) + size, INT_MAX));
    if (m_framesSinceRequest >= maxFramesPerRequest) {
        m_unasked = true;
        return;
    }

    // A frame begun in an earlier read is finished from the front of these bytes. It is
    // then moved out of the receive buffer: a receiver that sends a request empties
    // that buffer, and the receivers after it must still see intact bytes.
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

    // The whole frames now received, as many as may still come after this request; the
    // rest of a frame not yet complete is kept for the next bytes.
    std::array<char *, maxFramesPerRequest> frames;
    int count = 0;
    if (!spanning.isEmpty())
        frames[count++] = spanning.data();
    while (m_framesSinceRequest + count < maxFramesPerRequest && size - at >= 3) {
        const int frameSize = 3 + quint8(bytes[at + 2]);
        if (size - at < frameSize)
            break;
        frames[count++] = bytes + at;
        at += frameSize;
    }
    // Past the limit the rest is a flood and goes unread until the next request.
    if (m_framesSinceRequest + count < maxFramesPerRequest)
        m_receiveBuffer.append(bytes + at, size - at);

    // Frames that would each be the answer but differ: the unit sent something that
    // looks just like the answer (a late copy of an earlier reply coming with this one,
    // say), and none of them can be taken for it. Copies of one reply are all the same.
    const char *answer = nullptr;
    bool ambiguous = false;
    for (int i = 0; i < count; ++i) {
        const char *frame = frames[i];
        if (!wouldAnswer(frame))
            continue;
        if (!answer)
            answer = frame;
        else if (frame[2] != answer[2] ||
                 std::memcmp(frame, answer, size_t(3 + quint8(frame[2]))) != 0)
            ambiguous = true;
    }

    const quint32 request = m_requestSerial;
    for (int i = 0; i < count; ++i) {
        auto *frame = reinterpret_cast<quint8 *>(frames[i]);
        ++m_framesSinceRequest;
        if (wouldAnswer(frames[i])) {
            if (ambiguous) {
                m_unasked = true;
                continue; // the answer stays owed
            }
            m_answerOwed = false;
        } else {
            m_unasked = true;
        }
        emit msgReceived(frame[0], frame[1], frame[2], frame + 3);
        if (m_requestSerial != request)
            return; // a receiver sent a request: the rest belonged to the old one
    }
    if (m_framesSinceRequest >= maxFramesPerRequest)
        m_unasked = true;
}

void cuTcpSocketIOInterface::collectQueryReply()
{
    const QByteArray bytes = m_socket->readAll();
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
    // A late frame would be taken for part of the list. A query nested in another's
    // wait keeps the connection that the outer one waits on.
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
    m_socket->write(query.toLatin1());
    m_socket->flush();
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
    // Text says nothing of where it ends: a reply that has not come may still come.
    beginRequest(false, 0, 0);
    m_answerOwed = reply.isEmpty();
    qDebug() << reply;

    const int zero = reply.indexOf('\0');
    return QString::fromUtf8(reply.constData(), zero < 0 ? reply.size() : zero);
}
