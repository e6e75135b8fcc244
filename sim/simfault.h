#ifndef SIMFAULT_H
#define SIMFAULT_H

#include <QString>
#include <QVector>

// One named misbehaviour of the unit, switched on for one module (by bus address),
// for every module, or for the unit as a whole. Faults of different kinds combine;
// a fault of a kind replaces the one of the same kind for the same target.
struct simFault
{
    enum class Kind
    {
        silent,            // the module neither acts on a request nor answers it
        delay,             // the reply goes out late, fixed or at random within a range
        split,             // the reply goes out in pieces with pauses between them
        wrongLength,       // the reply's data are longer or shorter than the code's
        duplicate,         // the reply goes out more than once
        unsolicited,       // an extra frame follows the reply, unasked
        garbage,           // random bytes before, after or instead of the reply
        closeAfter,        // the unit closes the connection after the reply to N frames
        closeMidFrame,     // the unit sends part of the reply and closes the connection
        refuseConnections, // the unit stops listening: new connections are refused
        slowDeviceList,    // the device-list reply comes late and in pieces
    };
    enum class Placement
    {
        before,
        after,
        instead
    };

    static constexpr int allModules = -1;

    Kind kind = Kind::silent;
    int delayMs = 0;     // Delay, SlowDeviceList: before the (first piece of the) reply
    int maxDelayMs = -1; // Delay: the upper end of a random delay; -1 for a fixed one
    QVector<int> sizes;  // Split, SlowDeviceList: piece sizes in bytes; the rest goes last
    int pauseMs = 0;     // Split, SlowDeviceList, Duplicate, Unsolicited: between pieces
    int delta = -1;      // wrongLength: added to the data length (never leaving it unchanged)
    int copies = 2;      // Duplicate: times the reply is sent
    int command = -1;    // Unsolicited: its command code; -1 for the reply's own
    int bytes = 0;       // Garbage: how many; CloseMidFrame: reply bytes sent before closing
    Placement placement = Placement::before; // Garbage
    int frames = 1;                          // CloseAfter
    bool acts = false;  // Silent: the module still acts on the request, only the reply is lost
    int remaining = -1; // times the fault still acts before it switches itself off; -1: always
    double probability = 1.0; // chance that it acts on a given reply

    static simFault silent();
    static simFault lostReply(); // silent, but the module acts
    static simFault delay(int ms, int maxMs = -1);
    static simFault split(const QVector<int> &sizes = {1, 1}, int pauseMs = 100);
    static simFault wrongLength(int delta = -1);
    static simFault duplicate(int copies = 2, int pauseMs = 0);
    static simFault unsolicited(int pauseMs = 100, int command = -1);
    static simFault garbage(int bytes = 5, Placement placement = Placement::before);
    static simFault closeAfter(int frames = 1);
    static simFault closeMidFrame(int bytes = 2);
    static simFault refuseConnections();
    static simFault slowDeviceList(int delayMs = 1500, const QVector<int> &sizes = {},
                                   int pauseMs = 0);

    simFault &times(int count);
    simFault &withProbability(double p);

    // Faults of the unit itself; their target is always the whole unit.
    bool isUnitFault() const;

    static QString name(Kind kind);
    static bool kindFromName(const QString &name, Kind *kind);
    static simFault defaultFor(Kind kind);
    // "[TARGET:]NAME[,KEY=VALUE...]" with TARGET a bus address or "all" (the default).
    static bool parse(const QString &text, int *target, simFault *fault, QString *error);
    QString toString() const;
    // The fault names and their keys, for --help.
    static QString helpText();
};

#endif // SIMFAULT_H
