#ifndef SIMCONFIG_H
#define SIMCONFIG_H

#include "simclock.h"
#include "simcryostat.h"
#include "simfault.h"
#include "simnanowire.h"
#include "simsspdmodel.h"

#include <QHostAddress>
#include <QString>
#include <QVector>

// One module on the bus; a parameter that is NaN takes the unit's default.
struct simModuleSpec
{
    QString kind; // "sspd" or "temp"
    quint8 address = 0;
    double criticalCurrent = qQNaN(); // sspd, A
    double photonRate = qQNaN();      // sspd, 1/s
    double baseTemperature = qQNaN(); // temp, K
};

struct simFaultSpec
{
    int target = simFault::allModules;
    simFault fault;
};

struct simConfig
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9876;
    QVector<simModuleSpec> modules = {{QStringLiteral("sspd"), 3}, {QStringLiteral("temp"), 12}};
    quint64 seed = 1;
    simNanowireParameters nanowire;
    double photonRate = simSspdModel::defaultPhotonRate;
    simCryostatParameters cryostat;
    simClock::Mode clockMode = simClock::Mode::wall;
    int maxClients = 64;
    // Serves one client at a time, as a small embedded gateway does: a connection made
    // while another is served is accepted by the network stack but waits, unanswered,
    // until the one before it closes.
    bool oneAtATime = false;
    QVector<simFaultSpec> faults;
    bool verbose = false;

    // "sspd:3", "temp:12", "sspd:4,ic=25e-6,photons=1e5", "temp:12,base=4.2"; false
    // with a message for anything else.
    static bool parseModuleSpec(const QString &text, simModuleSpec *spec, QString *error);

    // One setting by its command-line name without dashes ("port", "module", ...), as
    // the command line and the configuration file give it. The first "module" replaces
    // the default modules, later ones add to them.
    bool applyOption(const QString &name, const QString &value, QString *error);
    // A file of "NAME VALUE" lines (also "NAME = VALUE"); "#" starts a comment.
    bool loadFile(const QString &path, QString *error);
    // Lets the next "module" replace the modules again (a command line after a file).
    void restartModuleList() { m_modulesGiven = false; }

    // The names applyOption takes.
    static QStringList optionNames();

    // A physics value as the command line, the file and the console take it
    // ("critical-current", "photon-rate", "base-temperature"): false with a message
    // for text that is no number or lies outside the value's range.
    static bool parsePhysics(const QString &name, const QString &text, double *value,
                             QString *error);

private:
    bool m_modulesGiven = false;
};

#endif // SIMCONFIG_H
