#ifndef SIMCONTROLUNIT_H
#define SIMCONTROLUNIT_H

#include "simclock.h"
#include "simconfig.h"
#include "simfault.h"
#include "simrandom.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class simConnection;
class simModule;
class simSspdModule;
class simTemperatureModule;

// One request frame as the unit received it.
struct simFrameRecord
{
    qint64 msecs = 0;     // wall time since the unit started
    double simTime = 0.0; // the models' clock, s
    int client = 0;       // connection number, from 1
    quint8 address = 0;
    quint8 command = 0;
    QByteArray data;
};
Q_DECLARE_METATYPE(simFrameRecord)

// A fault that is switched on, and for what.
struct simActiveFault
{
    int target = simFault::allModules; // bus address, or allModules
    simFault fault;
    int framesSeen = 0; // CloseAfter: frames since the last close
};

// The simulated control unit: a TCP server that answers the device-list query and
// routes frames by bus address to its modules, with switchable faults. Lives on one
// thread; everything here is called on it.
//
// Frames to an address where no module sits go unanswered, as on the real bus. The
// device-list query is the line "SYST:DEVL?" ended by CR LF; other "SYST:" lines get
// no reply.
class simControlUnit : public QObject
{
    Q_OBJECT
public:
    // A "SYST:" line longer than this without its CR LF is dropped as garbage.
    static constexpr int maxQueryLine = 64;
    // A client that stops reading its replies is dropped before its queue grows further.
    static constexpr qint64 maxPendingReplyBytes = 1 << 20;
    // The frame logs keep the latest frames; frameCount() still counts them all.
    static constexpr int maxLoggedFrames = 100000;

    explicit simControlUnit(const simConfig &config, QObject *parent = nullptr);
    ~simControlUnit() override;

    bool listen(QString *error = nullptr);
    void close();
    bool isListening() const;
    QHostAddress address() const { return m_config.listenAddress; }
    quint16 port() const { return m_port; }

    // Modules, in configured order. Pointers stay owned by the unit.
    const std::vector<std::unique_ptr<simModule>> &modules() const { return m_modules; }
    simModule *module(quint8 address) const;
    simSspdModule *sspd(quint8 address) const;               // null unless an SSPD module
    simTemperatureModule *temperature(quint8 address) const; // null unless a temperature module

    simClock &clock() { return m_clock; }
    void setClockMode(simClock::Mode mode) { m_clock.setMode(mode); }
    void advance(double seconds) { m_clock.advance(seconds); }

    // The device-list reply; an override replaces it byte for byte (empty: no reply).
    QString deviceList() const;
    void setDeviceListReply(const QByteArray &reply) { m_deviceListOverride = reply; }
    void clearDeviceListReply() { m_deviceListOverride.reset(); }

    QVector<simFrameRecord> frames() const;
    // The modules' replies, as they answered, before any fault changed what went out.
    QVector<simFrameRecord> replies() const;
    int frameCount() const { return m_frameCount; }
    int queryCount() const { return m_queryCount; }
    void clearLog();

    void setFault(int target, const simFault &fault);
    // "[TARGET:]NAME[,KEY=VALUE...]", see simFault::parse.
    bool setFault(const QString &spec, QString *error = nullptr);
    void clearFault(int target, simFault::Kind kind);
    void clearFaults(int target);
    void clearFaults();
    QVector<simActiveFault> faults() const { return m_faults; }

    int clientCount() const { return int(m_connections.size()); }
    int connectionCount() const { return m_connectionCount; } // accepted since start
    int rejectedCount() const { return m_rejectedCount; }     // over the client limit
    // Closes every client connection from the unit's side.
    void dropClients();
    // Sends a frame to every client now (after what is already queued for it), unasked.
    void pushFrame(quint8 address, quint8 command, const QByteArray &data);

signals:
    void frameReceived(const simFrameRecord &record);
    void framesLogged(int frameCount);
    void queryReceived(int queryCount);
    // A client connection accepted (its number, as in the frame log, and its peer) or gone.
    void clientAccepted(int client, const QString &peer);
    void clientClosed(int client);

private:
    void acceptClients();
    void removeConnection(simConnection *connection);
    void readClient(simConnection *connection);
    void serve(simConnection *connection);
    void answerQuery(simConnection *connection, const QByteArray &line);
    void answerFrame(simConnection *connection, quint8 address, quint8 command,
                     const QByteArray &data);
    simFrameRecord logFrame(simConnection *connection, quint8 address, quint8 command,
                            const QByteArray &data);
    // Counts a frame for the close-after fault; true when this frame's reply is the last.
    bool closesAfterThisFrame(int address);
    bool startListening(QString *error);
    void updateListening();

    // The fault of a kind that applies to a module (its own before the unit-wide one),
    // if it acts this time; counts its use.
    std::optional<simFault> takeFault(int address, simFault::Kind kind);
    bool fires(simActiveFault *active);
    simActiveFault *findFault(int target, simFault::Kind kind);

    simConfig m_config;
    simClock m_clock;
    simRandom m_faultRandom;
    QTcpServer *m_server;
    quint16 m_port;
    bool m_wantListening = false;
    std::vector<std::unique_ptr<simModule>> m_modules;
    std::vector<simConnection *> m_connections; // children of the unit
    std::deque<simFrameRecord> m_frames;
    std::deque<simFrameRecord> m_replies;
    QVector<simActiveFault> m_faults;
    std::optional<QByteArray> m_deviceListOverride;
    QElapsedTimer m_uptime;
    int m_frameCount = 0;
    int m_queryCount = 0;
    int m_connectionCount = 0;
    int m_rejectedCount = 0;
};

#endif // SIMCONTROLUNIT_H
