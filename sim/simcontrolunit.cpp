/*
 * Serves the simulated modules over TCP and bends their replies as the active faults demand. Bytes
 * from a client collect in its simConnection; serve cuts them into text queries and binary frames
 * and passes each to answerQuery or answerFrame. A frame is logged, handled by the module at its
 * address, turned into a ReplyPlan that the faults alter step by step, and then delivered through
 * the connection's queue. Modules share one clock, and the faults share one random source. Each
 * change to the fault list ends in updateListening, because a fault can also shut the listening
 * port.
 */
#include "simcontrolunit.h"

#include "simconnection.h"
#include "simmodule.h"
#include "simsspdmodule.h"
#include "simtemperaturemodule.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>

namespace {

const QByteArray queryPrefix = QByteArrayLiteral("SYST:");
const QByteArray deviceListQuery = QByteArrayLiteral("SYST:DEVL?");
constexpr int readChunk = 4096;

// True while the buffer is, or may still become, a text query.
bool startsLikeQuery(const QByteArray &buffer)
{
    // Compares only as many bytes as both have: "SY" passes and waits for more, "SYSX" fails and
    // is read as a frame.
    const int n = std::min(buffer.size(), queryPrefix.size());
    return buffer.left(n) == queryPrefix.left(n);
}

// Address, command, length, data. The length is a single byte, so data must not exceed 255 bytes
// or the length would no longer match it.
QByteArray frameBytes(quint8 address, quint8 command, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(3 + data.size());
    frame.append(char(address));
    frame.append(char(command));
    frame.append(char(data.size()));
    frame.append(data);
    return frame;
}

// The frame logs keep the latest records.
void keepLatest(std::deque<simFrameRecord> *log, const simFrameRecord &record)
{
    log->push_back(record);
    if (int(log->size()) > simControlUnit::maxLoggedFrames)
        log->pop_front();
}

// What goes out for one request: the module's reply as the faults acting on it have
// shaped it, before anything is sent.
struct ReplyPlan
{
    QByteArray data;
    // Unset means no noise at all.
    std::optional<QByteArray> noise; // garbage
    simFault::Placement noiseAt = simFault::Placement::before;
    int delayMs = 0;
    std::optional<int> cutAfter; // close-mid-frame: reply bytes sent before the close
    QVector<int> sizes;          // split
    int piecePauseMs = 0;
    // Counts the reply itself, so 1 is the normal case and 2 sends it twice.
    int copies = 1; // duplicate
    int copyPauseMs = 0;
    std::optional<int> extraCommand; // unsolicited: its code, -1 for the reply's
    int extraPauseMs = 0;
};

// The result always differs from the true length. Size 4 with delta -2 gives 2; where the limits
// swallow the change it moves by one, so size 0 with delta -3 gives 1 and size 255 with delta 5
// gives 254. The frame is built later, so its length byte agrees with the altered data.
void changeLength(const simFault &fault, ReplyPlan *plan, simRandom &)
{
    const int size = plan->data.size();
    int length = std::clamp(size + fault.delta, 0, 255);
    if (length == size)
        length = size < 255 ? size + 1 : size - 1;
    // Cuts when shorter and pads with zero bytes when longer.
    plan->data = plan->data.leftJustified(length, '\0', true);
}

void addGarbage(const simFault &fault, ReplyPlan *plan, simRandom &random)
{
    QByteArray noise;
    noise.reserve(fault.bytes);
    for (int i = 0; i < fault.bytes; ++i)
        noise.append(char(random.bits() & 0xff));
    plan->noise = noise;
    plan->noiseAt = fault.placement;
}

void delayReply(const simFault &fault, ReplyPlan *plan, simRandom &random)
{
    plan->delayMs = fault.delayMs;
    // The extra 1 before rounding down gives the longest delay the same share as the others: 100
    // to 200 draws between 100 and 201. Without a range nothing is drawn from the random source.
    if (fault.maxDelayMs > fault.delayMs)
        plan->delayMs = int(std::floor(random.uniform(fault.delayMs, fault.maxDelayMs + 1)));
}

void cutReply(const simFault &fault, ReplyPlan *plan, simRandom &)
{
    plan->cutAfter = fault.bytes;
}

void splitReply(const simFault &fault, ReplyPlan *plan, simRandom &)
{
    plan->sizes = fault.sizes;
    plan->piecePauseMs = fault.pauseMs;
}

void repeatReply(const simFault &fault, ReplyPlan *plan, simRandom &)
{
    plan->copies = fault.copies;
    plan->copyPauseMs = fault.pauseMs;
}

void addUnsolicited(const simFault &fault, ReplyPlan *plan, simRandom &)
{
    plan->extraCommand = fault.command;
    plan->extraPauseMs = fault.pauseMs;
}

// Pairs a fault kind with the function that writes it into the plan; the functions send nothing
// themselves.
struct ReplyStep
{
    simFault::Kind kind;
    void (*apply)(const simFault &, ReplyPlan *, simRandom &);
};

// The faults that shape a reply, in the order they act (each draws its chance and its
// noise in this order, so a seed gives the same run); a reply cut off mid-frame takes
// no later step. Silent and close-after act around the module's answer instead.
const ReplyStep replySteps[] = {
    {simFault::Kind::wrongLength, changeLength},   {simFault::Kind::garbage, addGarbage},
    {simFault::Kind::delay, delayReply},           {simFault::Kind::closeMidFrame, cutReply},
    {simFault::Kind::split, splitReply},           {simFault::Kind::duplicate, repeatReply},
    {simFault::Kind::unsolicited, addUnsolicited},
};

// Ten bytes with sizes 3 and 4, a delay of 50 and a pause of 20 go out as 3 bytes after 50 ms, 4
// bytes 20 ms later and the last 3 after another 20. Bytes beyond the sizes form a final piece, so
// empty sizes send everything at once after the delay.
void sendPieces(simConnection *connection, const QByteArray &bytes, int delayMs,
                const QVector<int> &sizes, int pauseMs)
{
    int at = 0;
    int pause = delayMs;
    for (int size : sizes) {
        if (at >= bytes.size())
            break;
        connection->send(bytes.mid(at, size), pause);
        at += size;
        pause = pauseMs;
    }
    if (at < bytes.size())
        connection->send(bytes.mid(at), pause);
}

// Noise is added to the finished frame before cutting, splitting or copying, so those count and
// repeat the noise as well.
void deliver(simConnection *connection, quint8 address, quint8 command, const ReplyPlan &plan)
{
    QByteArray bytes = frameBytes(address, command, plan.data);
    if (plan.noise) {
        switch (plan.noiseAt) {
        case simFault::Placement::before:
            bytes.prepend(*plan.noise);
            break;
        case simFault::Placement::after:
            bytes.append(*plan.noise);
            break;
        case simFault::Placement::instead:
            bytes = *plan.noise;
            break;
        }
    }
    if (plan.cutAfter) {
        // At least one byte goes out and, from two bytes up, at least one is held back: a cut
        // after 10 in a 5-byte reply sends 4. The inner max keeps the upper limit from falling
        // below the lower one, which std::clamp requires.
        const int sent = std::clamp(*plan.cutAfter, 1, std::max(1, bytes.size() - 1));
        connection->send(bytes.left(sent), plan.delayMs);
        connection->closeWhenSent();
        return;
    }
    // With no pause and no pieces the copies form a single block, so they leave together instead
    // of as separate sends.
    if (plan.copyPauseMs == 0 && plan.sizes.isEmpty()) {
        connection->send(bytes.repeated(plan.copies), plan.delayMs);
    } else {
        // Only the first copy waits for the reply delay; later ones wait the copy pause after the
        // last piece of the copy before.
        for (int copy = 0; copy < plan.copies; ++copy)
            sendPieces(connection, bytes, copy == 0 ? plan.delayMs : plan.copyPauseMs, plan.sizes,
                       plan.piecePauseMs);
    }
    if (plan.extraCommand) {
        // A negative code repeats the command of the request. The extra frame carries no data.
        const quint8 code = *plan.extraCommand >= 0 ? quint8(*plan.extraCommand) : command;
        connection->send(frameBytes(address, code, QByteArray()), plan.extraPauseMs);
    }
}

} // namespace

simControlUnit::simControlUnit(const simConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_clock(config.clockMode),
      m_faultRandom(simRandom::mix(config.seed, 0xfa017)), m_server(new QTcpServer(this)),
      m_port(config.port)
{
    // Lets the record travel through queued signal connections, which need its type registered.
    qRegisterMetaType<simFrameRecord>();
    for (const simModuleSpec &spec : config.modules) {
        // The first module at an address wins; a second one would never be reached by a lookup.
        if (module(spec.address))
            continue;
        // Mixing in the address gives each module a seed that does not depend on which other
        // modules exist or on their order.
        const quint64 seed = simRandom::mix(config.seed, spec.address);
        if (spec.kind == QLatin1String("sspd")) {
            simNanowireParameters wire = config.nanowire;
            // NaN marks a parameter the spec left out, so the unit-wide value copied above stays.
            if (std::isfinite(spec.criticalCurrent))
                wire.criticalCurrent = spec.criticalCurrent;
            const double photons =
                std::isfinite(spec.photonRate) ? spec.photonRate : config.photonRate;
            m_modules.push_back(
                std::make_unique<simSspdModule>(spec.address, &m_clock, seed, wire, photons));
        } else {
            simCryostatParameters cryostat = config.cryostat;
            if (std::isfinite(spec.baseTemperature))
                cryostat.baseTemperature = spec.baseTemperature;
            m_modules.push_back(
                std::make_unique<simTemperatureModule>(spec.address, &m_clock, seed, cryostat));
        }
    }
    // Set before listen() is called, so a configured fault that refuses connections holds from the
    // start.
    for (const simFaultSpec &spec : config.faults)
        setFault(spec.target, spec.fault);
    connect(m_server, &QTcpServer::newConnection, this, &simControlUnit::acceptClients);
    m_uptime.start();
}

simControlUnit::~simControlUnit()
{
    close();
}

// True can also mean that listening is only intended: while connections are refused no port is
// open, and a bad address or a busy port shows up later, in updateListening.
bool simControlUnit::listen(QString *error)
{
    m_wantListening = true;
    if (findFault(simFault::allModules, simFault::Kind::refuseConnections))
        return true; // listening starts when the fault is cleared
    return startListening(error);
}

bool simControlUnit::startListening(QString *error)
{
    if (m_server->isListening())
        return true;
    if (!m_server->listen(m_config.listenAddress, m_port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    m_port = m_server->serverPort(); // a port of 0 became a real one; reopen on the same
    return true;
}

// Brings the server in line with the faults and with whether listening is wanted. Closing it turns
// away new clients only; connected ones go on being served. A failed reopening has no caller to
// report to, so it is logged.
void simControlUnit::updateListening()
{
    const bool refuse = findFault(simFault::allModules, simFault::Kind::refuseConnections);
    if (refuse && m_server->isListening()) {
        m_server->close();
    } else if (!refuse && m_wantListening && !m_server->isListening()) {
        QString error;
        if (!startListening(&error))
            qWarning() << "cu-sim: cannot listen again:" << error;
    }
}

void simControlUnit::close()
{
    m_wantListening = false;
    m_server->close();
    // The list is copied and emptied first, and the signals are cut before abort(), because
    // abort() can emit disconnected and so call removeConnection in the middle of the loop. For
    // that reason clientClosed is not emitted here.
    const std::vector<simConnection *> connections = m_connections;
    m_connections.clear();
    for (simConnection *connection : connections) {
        connection->disconnect(this);
        connection->socket()->disconnect(this);
        connection->socket()->abort();
        // Deferred, because close() may run inside a signal from this very connection.
        connection->deleteLater();
    }
}

bool simControlUnit::isListening() const
{
    return m_server->isListening();
}

simModule *simControlUnit::module(quint8 address) const
{
    for (const auto &m : m_modules) {
        if (m->address() == address)
            return m.get();
    }
    return nullptr;
}

simSspdModule *simControlUnit::sspd(quint8 address) const
{
    simModule *m = module(address);
    // The kind is checked first because static_cast does not check it. An address of the other
    // kind gives null, as an empty one does.
    return m && m->kind() == simModule::Kind::sspd ? static_cast<simSspdModule *>(m) : nullptr;
}

simTemperatureModule *simControlUnit::temperature(quint8 address) const
{
    simModule *m = module(address);
    return m && m->kind() == simModule::Kind::temperature ? static_cast<simTemperatureModule *>(m)
                                                          : nullptr;
}

QString simControlUnit::deviceList() const
{
    // The override replaces the whole text, line end included.
    if (m_deviceListOverride)
        return QString::fromUtf8(*m_deviceListOverride);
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

QVector<simFrameRecord> simControlUnit::frames() const
{
    return QVector<simFrameRecord>(m_frames.begin(), m_frames.end());
}

QVector<simFrameRecord> simControlUnit::replies() const
{
    return QVector<simFrameRecord>(m_replies.begin(), m_replies.end());
}

// The counters of accepted and rejected connections are not reset.
void simControlUnit::clearLog()
{
    m_frames.clear();
    m_replies.clear();
    m_frameCount = 0;
    m_queryCount = 0;
}

// Matches the target exactly, without falling back to the faults for all modules; takeFault does
// that. The pointer goes into m_faults and is dead once an entry is added or removed.
simActiveFault *simControlUnit::findFault(int target, simFault::Kind kind)
{
    for (simActiveFault &active : m_faults) {
        if (active.target == target && active.fault.kind == kind)
            return &active;
    }
    return nullptr;
}

void simControlUnit::setFault(int target, const simFault &fault)
{
    // Faults of the unit as a whole are filed under allModules whatever target was given, so there
    // is one place to look for them.
    const int where = fault.isUnitFault() ? simFault::allModules : target;
    if (where < simFault::allModules || where > 255)
        return;
    // Replacing keeps at most one fault for a target and kind, which findFault relies on when it
    // returns the first match.
    if (simActiveFault *existing = findFault(where, fault.kind))
        *existing = {where, fault, 0};
    else
        m_faults.append({where, fault, 0});
    updateListening();
}

bool simControlUnit::setFault(const QString &spec, QString *error)
{
    int target = simFault::allModules;
    simFault fault;
    if (!simFault::parse(spec, &target, &fault, error))
        return false;
    setFault(target, fault);
    return true;
}

void simControlUnit::clearFault(int target, simFault::Kind kind)
{
    m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(),
                                  [&](const simActiveFault &a) {
                                      // A unit fault goes by its kind alone, since setFault may
                                      // have filed it under another target than the caller names.
                                      return a.fault.kind == kind &&
                                             (a.target == target || a.fault.isUnitFault());
                                  }),
                   m_faults.end());
    updateListening();
}

// Passing allModules removes the faults set for all modules together, not those set on single
// modules.
void simControlUnit::clearFaults(int target)
{
    m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(),
                                  [&](const simActiveFault &a) { return a.target == target; }),
                   m_faults.end());
    updateListening();
}

void simControlUnit::clearFaults()
{
    m_faults.clear();
    updateListening();
}

// Decides whether the fault acts this time and uses up one of its turns. It may remove the entry,
// so the caller must not touch active after a true result.
bool simControlUnit::fires(simActiveFault *active)
{
    // A certain fault draws no number, so adding one leaves the random sequence of the others
    // unchanged.
    if (active->fault.probability < 1.0 && m_faultRandom.uniform() >= active->fault.probability)
        return false;
    // With 2 remaining the fault acts twice and the second time removes it. Starting at 0 means no
    // limit, as the first test then skips the countdown. A failed chance above does not use up a
    // turn.
    if (active->fault.remaining > 0 && --active->fault.remaining == 0) {
        // Copied out because active points into the list that is about to be changed.
        const simFault::Kind kind = active->fault.kind;
        const int target = active->target;
        m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(),
                                      [&](const simActiveFault &a) {
                                          return a.target == target && a.fault.kind == kind;
                                      }),
                       m_faults.end());
        updateListening();
    }
    return true;
}

// A fault set on the module hides the one for all modules, even when its own chance then fails:
// the general one is not tried after it.
std::optional<simFault> simControlUnit::takeFault(int address, simFault::Kind kind)
{
    simActiveFault *active = findFault(address, kind);
    if (!active)
        active = findFault(simFault::allModules, kind);
    if (!active)
        return std::nullopt;
    // Copied before fires(), which may remove the entry on its last turn.
    const simFault fault = active->fault;
    if (!fires(active))
        return std::nullopt;
    return fault;
}

void simControlUnit::dropClients()
{
    // Works on a copy, since closing an idle connection can emit disconnected at once and so take
    // it out of m_connections.
    const std::vector<simConnection *> connections = m_connections;
    for (simConnection *connection : connections)
        connection->closeWhenSent();
}

// Goes to every client without a request, past the faults and the reply log. Data beyond 255 bytes
// is cut to fit the length byte.
void simControlUnit::pushFrame(quint8 address, quint8 command, const QByteArray &data)
{
    const QByteArray frame = frameBytes(address, command, data.left(255));
    for (simConnection *connection : m_connections)
        connection->send(frame);
}

void simControlUnit::acceptClients()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A client over the limit is accepted and then reset at once. It gets no id and no signal,
        // only a count.
        if (int(m_connections.size()) >= m_config.maxClients) {
            ++m_rejectedCount;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new simConnection(socket, ++m_connectionCount, this);
        m_connections.push_back(connection);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, connection] { readClient(connection); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, connection] { removeConnection(connection); });
        emit clientAccepted(
            connection->id(),
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()));
    }
}

void simControlUnit::removeConnection(simConnection *connection)
{
    auto it = std::find(m_connections.begin(), m_connections.end(), connection);
    // A connection already taken out is ignored, so clientClosed is emitted once for each.
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    emit clientClosed(connection->id());
    // Deferred, because this runs inside a signal of the socket the connection owns.
    connection->deleteLater();
}

void simControlUnit::readClient(simConnection *connection)
{
    QTcpSocket *socket = connection->socket();
    // Read in bounded pieces and parse as we go, so no client can make us buffer
    // more than one piece plus one incomplete request.
    while (socket->bytesAvailable() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        connection->input().append(socket->read(readChunk));
        serve(connection);
        // A client that sends requests but does not read the replies is cut off here, before its
        // queue grows without bound.
        if (connection->pendingBytes() > maxPendingReplyBytes) {
            socket->abort();
            return;
        }
    }
}

// Takes complete requests from the front of the buffer until it is empty or holds only a part,
// which stays for the next read. Several requests in one packet, or one spread over several, are
// thus treated alike.
void simControlUnit::serve(simConnection *connection)
{
    QByteArray &buffer = connection->input();
    while (!buffer.isEmpty()) {
        if (startsLikeQuery(buffer)) {
            const int end = buffer.indexOf("\r\n");
            if (end < 0) {
                if (buffer.size() > maxQueryLine)
                    buffer.clear(); // no line end in sight: garbage, not a query
                return;
            }
            const QByteArray line = buffer.left(end);
            // Taken out before answering, so the buffer already starts at the next request.
            buffer.remove(0, end + 2);
            answerQuery(connection, line);
            continue;
        }
        // The length is the third byte, so nothing can be decided before it is there.
        if (buffer.size() < 3)
            return;
        // Without the cast a length of 200 would read as -56 where char is signed. A length of 2
        // makes a frame of 5 bytes.
        const int length = quint8(buffer.at(2));
        if (buffer.size() < 3 + length)
            return;
        const quint8 address = quint8(buffer.at(0));
        const quint8 command = quint8(buffer.at(1));
        const QByteArray data = buffer.mid(3, length);
        buffer.remove(0, 3 + length);
        answerFrame(connection, address, command, data);
    }
}

void simControlUnit::answerQuery(simConnection *connection, const QByteArray &line)
{
    // Every complete line counts, also an unknown one or one on a closing connection, which get no
    // answer.
    emit queryReceived(++m_queryCount);
    if (line != deviceListQuery || connection->closing())
        return;
    // The override goes out as raw bytes, since a trip through QString would alter any that are
    // not valid UTF-8. An empty override keeps the unit silent.
    const QByteArray reply = m_deviceListOverride ? *m_deviceListOverride : deviceList().toUtf8();
    if (reply.isEmpty())
        return;
    if (auto slow = takeFault(simFault::allModules, simFault::Kind::slowDeviceList))
        sendPieces(connection, reply, slow->delayMs, slow->sizes, slow->pauseMs);
    else
        connection->send(reply);
}

void simControlUnit::answerFrame(simConnection *connection, quint8 address, quint8 command,
                                 const QByteArray &data)
{
    // Logged before the lookup, so frames to addresses without a module are recorded too.
    simFrameRecord record = logFrame(connection, address, command, data);
    simModule *target = module(address);
    if (!target || connection->closing())
        return; // nothing at that bus address: the unit stays silent

    // Decided before the answer but carried out after it, since closing first would make the
    // connection drop the reply.
    const bool closeAfter = closesAfterThisFrame(address);
    if (auto silent = takeFault(address, simFault::Kind::silent)) {
        // With acts set the module carries out the request and only its reply is lost; otherwise
        // the module never sees it.
        if (silent->acts)
            target->handleRequest(command, data);
    } else {
        ReplyPlan plan;
        plan.data = target->handleRequest(command, data);
        // The request's record is reused with a new time and data; its client, address, command
        // and simTime stay. The log thus holds what the module answered, not what the faults made
        // of it.
        record.msecs = m_uptime.elapsed();
        record.data = plan.data;
        keepLatest(&m_replies, record);
        for (const ReplyStep &step : replySteps) {
            // Stopping here also saves the later faults their random draws and their remaining
            // turns.
            if (plan.cutAfter)
                break;
            if (auto fault = takeFault(address, step.kind))
                step.apply(*fault, &plan, m_faultRandom);
        }
        deliver(connection, address, command, plan);
    }
    // Queued behind the reply, however long that is delayed. After a cut reply the close is
    // already queued and this does nothing.
    if (closeAfter)
        connection->closeWhenSent();
}

// The record is stored and counted before the signals go out, so a slot that looks at the log
// finds this frame in it.
simFrameRecord simControlUnit::logFrame(simConnection *connection, quint8 address, quint8 command,
                                        const QByteArray &data)
{
    simFrameRecord record;
    record.msecs = m_uptime.elapsed();
    record.simTime = m_clock.now();
    record.client = connection->id();
    record.address = address;
    record.command = command;
    record.data = data;
    keepLatest(&m_frames, record);
    ++m_frameCount;
    emit frameReceived(record);
    emit framesLogged(m_frameCount);
    return record;
}

// With frames at 3 the first two requests only count, and the third starts the count again and may
// close. A chance below 1 is drawn on that third frame alone. The fault for all modules keeps one
// count, shared by the modules that have none of their own.
bool simControlUnit::closesAfterThisFrame(int address)
{
    // Counted before anything else, so a silent module still closes on time.
    simActiveFault *counting = findFault(address, simFault::Kind::closeAfter);
    if (!counting)
        counting = findFault(simFault::allModules, simFault::Kind::closeAfter);
    if (!counting || ++counting->framesSeen < counting->fault.frames)
        return false;
    // Reset before fires(), which may remove the entry.
    counting->framesSeen = 0;
    return fires(counting);
}
