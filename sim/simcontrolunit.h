#ifndef SIMCONTROLUNIT_H
#define SIMCONTROLUNIT_H

#include "simconfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class simModule;

// One request frame as the unit received it.
struct simFrameRecord
{
    qint64 msecs = 0; // since the unit started
    int client = 0;
    quint8 address = 0;
    quint8 command = 0;
    QByteArray data;
};

// The simulated control unit: a TCP server that answers the device-list query and
// routes frames by bus address to its modules. Lives on one thread.
class simControlUnit : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxQueryLine = 64;
    // A client that stops reading its replies is dropped before its queue grows further.
    static constexpr qint64 maxPendingReplyBytes = 1 << 20;

    explicit simControlUnit(const simConfig &config, QObject *parent = nullptr);
    ~simControlUnit() override;

    bool listen(QString *error = nullptr);
    void close();
    bool isListening() const;

    QString deviceList() const;
    simModule *module(quint8 address) const;
    const std::vector<std::unique_ptr<simModule>> &modules() const { return m_modules; }

    QVector<simFrameRecord> frames() const { return m_frames; }
    int queryCount() const { return m_queryCount; }
    void clearLog();
    int clientCount() const;

signals:
    void frameReceived(const simFrameRecord &record);

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        int id = 0;
    };

    void acceptClients();
    void readClient(QTcpSocket *socket);
    void serve(Client &client);
    void answerFrame(Client &client, quint8 address, quint8 command, const QByteArray &data);

    simConfig m_config;
    QTcpServer *m_server;
    std::vector<std::unique_ptr<simModule>> m_modules;
    std::vector<Client> m_clients;
    QVector<simFrameRecord> m_frames;
    QElapsedTimer m_clock;
    int m_queryCount = 0;
    int m_nextClientId = 1;
};

#endif // SIMCONTROLUNIT_H
