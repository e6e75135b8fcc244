#include "simcontrolunit.h"

#include "simmodule.h"
#include "simsspdmodule.h"
#include "simtemperaturemodule.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

const QByteArray kQueryPrefix = QByteArrayLiteral("SYST:");
const QByteArray kDeviceListQuery = QByteArrayLiteral("SYST:DEVL?");

std::unique_ptr<simModule> makeModule(const simModuleSpec &spec)
{
    if (spec.kind == QLatin1String("sspd"))
        return std::make_unique<simSspdModule>(spec.address);
    return std::make_unique<simTemperatureModule>(spec.address);
}

// True while the buffer is, or may still become, a text query.
bool startsLikeQuery(const QByteArray &buffer)
{
    const int n = std::min(buffer.size(), kQueryPrefix.size());
    return buffer.left(n) == kQueryPrefix.left(n);
}

} // namespace

simControlUnit::simControlUnit(const simConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_server(new QTcpServer(this))
{
    for (const simModuleSpec &spec : config.modules) {
        if (!module(spec.address))
            m_modules.push_back(makeModule(spec));
    }
    connect(m_server, &QTcpServer::newConnection, this, &simControlUnit::acceptClients);
    m_clock.start();
}

simControlUnit::~simControlUnit()
{
    close();
}

bool simControlUnit::listen(QString *error)
{
    if (m_server->listen(m_config.listenAddress, m_config.port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

void simControlUnit::close()
{
    m_server->close();
    for (Client &client : m_clients) {
        client.socket->abort();
        client.socket->deleteLater();
    }
    m_clients.clear();
}

bool simControlUnit::isListening() const
{
    return m_server->isListening();
}

QString simControlUnit::deviceList() const
{
    QString text =
        QStringLiteral("ControlUnit KX7CU0V1 simulator, modules=%1").arg(m_modules.size());
    for (const auto &m : m_modules) {
        text += QStringLiteral(";<br>dev=%1,address=%2:,type=%3")
                    .arg(m->modelCode())
                    .arg(m->address())
                    .arg(m->description());
    }
    text += QStringLiteral("\r\n");
    return text;
}

simModule *simControlUnit::module(quint8 address) const
{
    for (const auto &m : m_modules) {
        if (m->address() == address)
            return m.get();
    }
    return nullptr;
}

void simControlUnit::clearLog()
{
    m_frames.clear();
    m_queryCount = 0;
}

int simControlUnit::clientCount() const
{
    return int(m_clients.size());
}

void simControlUnit::acceptClients()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Client client;
        client.socket = socket;
        client.id = m_nextClientId++;
        m_clients.push_back(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                   [socket](const Client &c) { return c.socket == socket; });
            if (it != m_clients.end())
                m_clients.erase(it);
            socket->deleteLater();
        });
    }
}

void simControlUnit::readClient(QTcpSocket *socket)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [socket](const Client &c) { return c.socket == socket; });
    if (it == m_clients.end())
        return;
    // Read in bounded pieces and parse as we go, so no client can make us buffer
    // more than one piece plus one incomplete request.
    while (socket->bytesAvailable() > 0) {
        it->buffer.append(socket->read(4096));
        serve(*it);
        if (socket->bytesToWrite() > maxPendingReplyBytes) {
            socket->abort();
            return;
        }
    }
}

void simControlUnit::serve(Client &client)
{
    QByteArray &buffer = client.buffer;
    for (;;) {
        if (buffer.isEmpty())
            return;
        if (startsLikeQuery(buffer)) {
            const int end = buffer.indexOf("\r\n");
            if (end < 0) {
                if (buffer.size() > maxQueryLine)
                    buffer.clear(); // no line end in sight: garbage, not a query
                return;
            }
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            ++m_queryCount;
            if (line == kDeviceListQuery)
                client.socket->write(deviceList().toUtf8());
            continue;
        }
        if (buffer.size() < 3)
            return;
        const int length = quint8(buffer.at(2));
        if (buffer.size() < 3 + length)
            return;
        const quint8 address = quint8(buffer.at(0));
        const quint8 command = quint8(buffer.at(1));
        const QByteArray data = buffer.mid(3, length);
        buffer.remove(0, 3 + length);
        answerFrame(client, address, command, data);
    }
}

void simControlUnit::answerFrame(Client &client, quint8 address, quint8 command,
                                 const QByteArray &data)
{
    simFrameRecord record;
    record.msecs = m_clock.elapsed();
    record.client = client.id;
    record.address = address;
    record.command = command;
    record.data = data;
    m_frames.append(record);
    emit frameReceived(record);

    simModule *target = module(address);
    if (!target)
        return; // nothing at that bus address: the unit stays silent
    QByteArray reply;
    if (!target->handleRequest(command, data, &reply))
        return;
    reply.truncate(255);
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(command));
    frame.append(char(reply.size()));
    frame.append(reply);
    client.socket->write(frame);
}
