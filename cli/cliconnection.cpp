/*
 * Settles the control unit's address, connects to it and runs exchanges with its modules, turning
 * failures into a message and an exit code. resolveHost() must come first, as open(), deviceList()
 * and name() use the address it leaves in m_address. A read or write then goes through a driver
 * pointed at the module, and its result passes through outcome() and failure(), which tell a
 * signal, a wrong answer and silence apart. A signal is noticed by comparing cliInterrupt::count()
 * with its value at the start, so an earlier signal does not end a later exchange.
 */
#include "cliconnection.h"

#include "clicommand.h"
#include "clicommandline.h"
#include "clidetachedtransport.h"
#include "cliinterrupt.h"
#include "clitransport.h"

#include "app/qCustomLib.h"
#include "io/cueventwait.h"

#include <QHostInfo>
#include <QSettings>

#include <algorithm>

// The command is kept by reference, so it must outlive the connection.
cliConnection::cliConnection(const cliCommand &command, QObject *parent)
    : QObject(parent), m_command(command), m_transport(new cliTransport(command.verbose, this)),
      m_detached(new cliDetachedTransport(this)), m_sspd(new cKx7SdM0Driver(this)),
      m_temperature(new cKx7TdM0Driver(this))
{
    // The drivers get the time-out before the reply deadline is worked out, because
    // lateAnswerWindowMs() reads it back from the driver. At 500 ms the window is 1000 ms and the
    // deadline at least 1500 ms.
    m_sspd->setDriverTimeOut(command.timeoutMs);
    m_temperature->setDriverTimeOut(command.timeoutMs);
    // A lost SYN is resent after a second: the wait outlasts that resend.
    m_transport->setConnectTimeout(connectTimeoutMs);
    // A reply may come as late as the late answer that notAnswering() listens for.
    m_transport->setReplyDeadline(std::max(cuTcpSocketIOInterface::defaultReplyDeadlineMs,
                                           lateAnswerWindowMs(m_sspd) + command.timeoutMs));
}

cliConnection::~cliConnection() = default;

int cliConnection::resolveHost(QString *error)
{
    if (!m_command.host.isEmpty()) {
        m_address = cliCommandLine::hostAddress(m_command.host);
        if (!m_address.isNull())
            return exitOk; // the command line checked it
        // A name (the command line checked that too): looked up once, the first IPv4
        // address taken, as the transport speaks IPv4.
        const QHostInfo info = QHostInfo::fromName(m_command.host);
        // A failed lookup leaves this list empty, and one without IPv4 matches nothing; either way
        // m_address stays null and the check after the loop reports it.
        for (const QHostAddress &address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                m_address = address;
                break;
            }
        }
        if (m_address.isNull()) {
            *error = QStringLiteral("cannot look up the control unit's host name \"%1\": %2")
                         .arg(m_command.host, info.error() == QHostInfo::NoError
                                                  ? QStringLiteral("it has no IPv4 address")
                                                  : info.errorString());
            return exitUnreachable;
        }
        m_hostName = m_command.host;
        m_transport->trace("looked up", QByteArray(),
                           QStringLiteral("%1: %2").arg(m_hostName, m_address.toString()));
        return exitOk;
    }
    // The panel's settings store, only ever read here.
    const QSettings settings(QString::fromLatin1(cuUnit::settingsOrganisation),
                             QString::fromLatin1(cuUnit::settingsApplication));
    // The default stands in only for a key that is absent; a stored text that is no address
    // reaches the error below instead.
    const QString remembered =
        settings.value(cuUnit::addressKey, cuUnit::defaultAddress).toString();
    m_address = convertToHostAddress(remembered);
    if (m_address.isNull()) {
        *error = QStringLiteral("the panel's remembered address \"%1\" is not an IP address; give "
                                "one with --host")
                     .arg(remembered);
        return exitUsage;
    }
    return exitOk;
}

QString cliConnection::name() const
{
    if (!m_hostName.isEmpty())
        return QStringLiteral("%1 (%2) port %3")
            .arg(m_hostName, m_address.toString())
            .arg(m_command.port);
    return QStringLiteral("%1 port %2").arg(m_address.toString()).arg(m_command.port);
}

int cliConnection::open()
{
    // Set only when it changes: setting it drops the connection, and a session's
    // commands share one.
    if (m_transport->address() != m_address)
        m_transport->setAddress(m_address);
    if (m_transport->port() != m_command.port)
        m_transport->setPort(m_command.port);
    if (m_transport->initialize())
        return exitOk;
    cliOutput::error(QStringLiteral("cannot reach the control unit at %1").arg(name()));
    return exitUnreachable;
}

QString cliConnection::deviceList(bool *ok)
{
    // Unlike open(), this sets address and port without comparing them first. That drops a
    // connection already there, so the query goes out on a fresh one; a later open() finds both
    // unchanged and keeps it.
    m_transport->setAddress(m_address);
    m_transport->setPort(m_command.port);
    const QString query = QString::fromLatin1(cuUnit::deviceListQuery);
    // Ended at the reply's line end; waited for at least as long as the panel waits,
    // longer with a longer --timeout.
    return m_transport->query(query, std::max(m_command.timeoutMs, cuUnit::queryTimeoutMs), ok);
}

int cliConnection::exchange(const AbstractDriver *driver, const QString &what,
                            const std::function<bool()> &oneAttempt)
{
    const int signalsBefore = cliInterrupt::count();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The answer is looked at before the signal count: an attempt that succeeds while a signal
        // arrives still returns exitOk, and a signal from before the call does not stop the
        // retries.
        if (oneAttempt())
            return exitOk;
        if (cliInterrupt::count() != signalsBefore)
            return interrupted(driver, what, attempt);
    }
    return notAnswering(driver, what);
}

bool cliConnection::stoppable(AbstractDriver *driver, const std::function<bool()> &operation,
                              bool *interrupted)
{
    const int signalsBefore = cliInterrupt::count();
    const int timeout = driver->getDriverTimeOut();
    const auto detach = [this, driver] {
        // The attempt under way keeps its wait; every later one fails at once.
        driver->setIOInterface(m_detached);
        // With no time-out left, a later attempt does not wait for an answer that the detached
        // transport cannot bring.
        driver->setDriverTimeOut(0);
    };
    QMetaObject::Connection connection;
    // Without a cliInterrupt object nothing is connected and the operation runs to its end; the
    // disconnect below then gets an empty connection, which Qt accepts and answers with false.
    if (cliInterrupt *interrupt = cliInterrupt::instance())
        connection = connect(interrupt, &cliInterrupt::interrupted, this, detach);
    const bool done = operation();
    // Cut before the driver is restored, so that a signal arriving now cannot detach it again and
    // leave it without a transport for the next command.
    disconnect(connection);
    driver->setDriverTimeOut(timeout);
    driver->setIOInterface(m_transport);
    *interrupted = cliInterrupt::count() != signalsBefore;
    return done;
}

cKx7SdM0Driver *cliConnection::sspd(quint8 address)
{
    // One driver object serves every SSPD address: pointing it at a new module also moves the
    // pointer handed out earlier, so finish with one module before asking for the next.
    m_sspd->pointAt(address, m_transport);
    m_transport->setKind(address, cliCommandNames::Kind::sspd);
    return m_sspd;
}

cKx7TdM0Driver *cliConnection::temperature(quint8 address)
{
    m_temperature->pointAt(address, m_transport);
    m_transport->setKind(address, cliCommandNames::Kind::temperature);
    return m_temperature;
}

int cliConnection::lateAnswerWindowMs(const AbstractDriver *driver) const
{
    return 2 * driver->getDriverTimeOut();
}

int cliConnection::notAnswering(const AbstractDriver *driver, const QString &what, int tries,
                                int wantedLength)
{
    // The checks go from quick to slow: a lost connection, an answer of the wrong length, stray
    // bytes, and only then the wait for a late answer. They read what the last attempt left in the
    // transport and the driver, so no other request may come between.
    if (!m_transport->isSocketReady()) {
        cliOutput::error(QStringLiteral("lost the control unit at %1 during %2: it closed the "
                                        "connection or accepts no new one")
                             .arg(name(), what));
        return exitUnreachable;
    }
    // Zero is a length too: an answer without data still counts as an answer, and a negative value
    // means none came.
    if (driver->answerLength() >= 0)
        return answeredWrong(driver, what, tries, wantedLength);
    // Bytes came after the last request but none of them made its answer: the answer
    // was there, garbled past framing.
    if (const int dropped = m_transport->droppedBytes(); dropped > 0) {
        cliOutput::error(QStringLiteral("module %1 answered %2 with %3 bytes that are no frame of "
                                        "its answer (%4 attempts): a garbled answer")
                             .arg(driver->devAddress())
                             .arg(what)
                             .arg(dropped)
                             .arg(tries));
        return exitRefused;
    }
    // The answer to the last attempt may still be on its way; it says which it was.
    const int windowMs = lateAnswerWindowMs(driver);
    // Counted afresh, so only a signal during this wait cuts it short. The event loop runs
    // meanwhile, which lets the late answer arrive.
    const int signalsBefore = cliInterrupt::count();
    cuEventWait::processEventsUntil(windowMs, [driver, signalsBefore] {
        return driver->lateAnswerMs() >= 0 || cliInterrupt::count() != signalsBefore;
    });
    const int timeout = driver->getDriverTimeOut();
    const int late = driver->lateAnswerMs();
    if (late >= 0) {
        // Half as long again, in whole tenths of a second.
        const int suggested = std::max(timeout + 100, (late * 3 / 2 + 99) / 100 * 100);
        // An answer after 730 ms with a 500 ms time-out gives 1095, rounded up to 1100. The floor
        // of the time-out plus 100 matters for short ones: 61 ms against a time-out of 60 ms gives
        // 100 by the first rule, so 160 is suggested.
        cliOutput::error(QStringLiteral("module %1 answered %2 late: after %3 ms, past the %4 ms "
                                        "time-out (%5 attempts); try --timeout %6ms")
                             .arg(driver->devAddress())
                             .arg(what)
                             .arg(late)
                             .arg(timeout)
                             .arg(tries)
                             .arg(suggested));
    } else {
        cliOutput::error(QStringLiteral("module %1 did not answer %2 (%3 attempts, %4 ms each, and "
                                        "no late answer in %5 ms more); if it is only slow, try "
                                        "a longer --timeout")
                             .arg(driver->devAddress())
                             .arg(what)
                             .arg(tries)
                             .arg(timeout)
                             .arg(windowMs));
    }
    // A late answer counts as silence too: it came after the attempts were over and is only timed
    // here.
    return exitSilent;
}

const AbstractDriver *cliConnection::otherKind(const AbstractDriver *driver) const
{
    // A driver other than m_sspd is taken for the temperature one, so only these two may be
    // passed. The cast gives both branches of the conditional one pointer type.
    return driver == m_sspd ? static_cast<const AbstractDriver *>(m_temperature) : m_sspd;
}

int cliConnection::read(cuDeviceParamBase *cell, const QString &what)
{
    const int signalsBefore = cliInterrupt::count();
    // An answer of the other kind's length ends it too: the module is of that kind.
    const cuExchange result =
        cuExchange::read(cell, attempts, [this, cell, signalsBefore](const cuExchange &r) {
            // True ends the attempts. A garbled answer gives false and is asked for again; a
            // stored one, one of the other kind's length or a signal gives true.
            return (r.answered && answerFits(cell)) || cliInterrupt::count() != signalsBefore;
        });
    return outcome(cell->driver(), result, true, what, signalsBefore);
}

int cliConnection::signalsSoFar()
{
    return cliInterrupt::count();
}

int cliConnection::outcome(const AbstractDriver *driver, const cuExchange &result, bool read,
                           const QString &what, int signalsBefore)
{
    // Checked before the signal: an exchange that counts is a success even when a signal came
    // during it.
    if (result.ok(read))
        return exitOk;
    return failure(driver, result, what, cliInterrupt::count() != signalsBefore);
}

int cliConnection::failure(const AbstractDriver *driver, const cuExchange &result,
                           const QString &what, bool interrupted)
{
    // The signal goes first, because it may have cut the retries short, and silence after fewer
    // attempts says little about the module. The this-> is needed as the parameter hides the
    // method's name.
    if (interrupted)
        return this->interrupted(driver, what, result.attempts);
    if (result.answered)
        return answeredWrong(driver, what, result.attempts);
    return notAnswering(driver, what, result.attempts);
}

bool cliConnection::answerFits(const cuDeviceParamBase *cell) const
{
    if (cell->replyStored())
        return true;
    const AbstractDriver *driver = cell->driver();
    return driver->answerLength() == otherKind(driver)->replyLength(driver->awaitedCommand());
}

int cliConnection::answeredWrong(const AbstractDriver *driver, const QString &what, int tries,
                                 int wantedLength)
{
    const quint8 code = driver->awaitedCommand();
    if (wantedLength == AbstractDriver::anyLength)
        wantedLength = driver->replyLength(code);
    const int length = driver->answerLength();
    const bool sspd = driver == m_sspd;
    const QString kind = sspd ? QStringLiteral("an SSPD bias module")
                              : QStringLiteral("a temperature/pressure module");
    // An answer as long as the other kind's reply to the same code points to a module of that
    // kind, however many attempts were made; another length is called garbled.
    if (length == otherKind(driver)->replyLength(code)) {
        cliOutput::error(QStringLiteral("module %1 is not %2: it answered %3 with %4 bytes, as %5 "
                                        "does")
                             .arg(driver->devAddress())
                             .arg(kind, what)
                             .arg(length)
                             .arg(sspd ? QStringLiteral("a temperature/pressure module")
                                       : QStringLiteral("an SSPD bias module")));
    } else {
        cliOutput::error(QStringLiteral("module %1 answered %2 with %3 bytes of data, not %4 "
                                        "(%5 attempts): a garbled answer")
                             .arg(driver->devAddress())
                             .arg(what)
                             .arg(length)
                             .arg(wantedLength)
                             .arg(tries));
    }
    return exitRefused;
}

int cliConnection::interrupted(const AbstractDriver *driver, const QString &what, int tries)
{
    cliOutput::error(QStringLiteral("interrupted while waiting for module %1 to answer %2 "
                                    "(%3 of %4 attempts, %5 ms each)")
                         .arg(driver->devAddress())
                         .arg(what)
                         .arg(tries)
                         .arg(attempts)
                         .arg(driver->getDriverTimeOut()));
    // SIGINT, number 2, gives 130.
    return exitForSignal(cliInterrupt::signal());
}
