#include "cutcpsocketiointerface.h"

#include "cueventwait.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <array>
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

bool cuTcpSocketIOInterface::pSendMsg(quint8 address, quint8 command, quint8 dataLength,
                                      quint8 *data)
{
    if (dataLength > 0 && !data)
        return false; // nothing to read the data from: refuse rather than send garbage
    if (!isSocketReady()) {
        initialize();
        if (!isSocketReady())
            return false;
    }
    m_receiveBuffer.clear();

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
    char bytes[4096];
    const qint64 n = m_socket->read(bytes, sizeof bytes);
    if (n > 0)
        receiveBytes(QByteArray::fromRawData(bytes, int(n)));
}

void cuTcpSocketIOInterface::receiveBytes(const QByteArray &bytes)
{
    appendBounded(m_receiveBuffer, bytes, maxFrameSize + 1);
    if (m_receiveBuffer.size() < 3)
        return;
    const int length = quint8(m_receiveBuffer.at(2));
    if (m_receiveBuffer.size() != 3 + length)
        return;
    // Deliver from a copy: a receiver that sends a request empties the receive
    // buffer, and the receivers after it must still see intact bytes.
    QByteArray frame = m_receiveBuffer;
    auto *frameBytes = reinterpret_cast<quint8 *>(frame.data());
    emit msgReceived(frameBytes[0], frameBytes[1], quint8(length), frameBytes + 3);
}

void cuTcpSocketIOInterface::collectQueryReply()
{
    appendBounded(m_queryReply, m_socket->readAll(), maxQueryReplySize);
}

QString cuTcpSocketIOInterface::tcpIpQuery(QString query, int timeoutMs, bool *ok)
{
    bool okLocal = true;
    if (!ok)
        ok = &okLocal;
    qDebug() << "cuTcpSocketIOInterface::tcpIpQuery";
    QElapsedTimer elapsed;
    elapsed.start();
    *ok = true;
    qDebug() << "initialize; Time" << elapsed.elapsed();
    if (!initialize()) {
        qDebug() << "Something wrong";
        *ok = false;
        return QString();
    }
    qDebug() << "initialized; Time" << elapsed.elapsed();
    m_receiveBuffer.clear();

    // While the query waits, received bytes are the reply text, not frames.
    if (m_queryDepth++ == 0) {
        m_queryReply.clear();
        disconnect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
        connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::collectQueryReply);
    }
    m_socket->write(query.toLatin1());
    m_socket->flush();
    qDebug() << query;

    cuEventWait::processEventsFor(timeoutMs);

    collectQueryReply();
    QByteArray reply = m_queryReply;
    if (--m_queryDepth == 0) {
        m_queryReply.clear();
        disconnect(m_socket, &QTcpSocket::readyRead, this,
                   &cuTcpSocketIOInterface::collectQueryReply);
        connect(m_socket, &QTcpSocket::readyRead, this, &cuTcpSocketIOInterface::dataReady);
    }
    m_receiveBuffer.append(reply);
    qDebug() << m_receiveBuffer;

    const int zero = m_receiveBuffer.indexOf('\0');
    return QString::fromUtf8(m_receiveBuffer.constData(), zero < 0 ? m_receiveBuffer.size() : zero);
}
