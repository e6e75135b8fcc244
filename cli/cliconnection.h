#ifndef CLICONNECTION_H
#define CLICONNECTION_H

#include "cliexitcode.h"
#include "clioutput.h"

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "drivers/cuexchange.h"
#include "io/cuunit.h"

#include <QHostAddress>
#include <QObject>
#include <cmath>

#include <functional>

struct cliCommand;
class cliDetachedTransport;
class cliTransport;

// The connection to the unit and the two drivers, used as the panel uses them: a
// driver is pointed at a module before each operation, and every exchange has the
// unit's attempts (cuUnit::attempts). The helpers report what went wrong on stderr and
// return the exit code for it. A signal that comes during an exchange ends it after
// the attempt under way: the retries are given up, and the exit code is the signal's.
class cliConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int attempts = cuUnit::attempts;
    // cuctl's own connect wait: Linux resends a lost SYN after one second, and a
    // connection made by that resend still counts.
    static constexpr int connectTimeoutMs = 3500;

    explicit cliConnection(const cliCommand &command, QObject *parent = nullptr);
    ~cliConnection() override;

    // The address to use: --host (a host name looked up here, once), else the one the
    // panel remembers (read only). exitOk, else the exit code with *error: the
    // remembered address is not one (exitUsage), the name does not resolve to an IPv4
    // address (exitUnreachable).
    int resolveHost(QString *error);
    QString name() const;
    QHostAddress address() const { return m_address; }

    // exitOk when a connection was made; exitUnreachable, reported, when not.
    int open();
    // The device-list reply; ok false when the unit cannot be reached.
    QString deviceList(bool *ok);

    cKx7SdM0Driver *sspd(quint8 address);
    cKx7TdM0Driver *temperature(quint8 address);
    // Connects, points the driver of the kind at the module and reads its data record,
    // which only a module of that kind answers with the right size: the driver, or
    // null with *code the exit code, reported.
    cKx7SdM0Driver *openSspd(quint8 address, int *code)
    {
        return openModule(&cliConnection::sspd, address, code);
    }
    // As openSspd, and the parameter record is read too before the driver is returned.
    cKx7SdM0Driver *openSspdWithParams(quint8 address, int *code)
    {
        cKx7SdM0Driver *driver = openSspd(address, code);
        if (driver)
            *code = read(driver->deviceParams(), QStringLiteral("the parameter request"));
        return *code == exitOk ? driver : nullptr;
    }
    cKx7TdM0Driver *openTemperature(quint8 address, int *code)
    {
        return openModule(&cliConnection::temperature, address, code);
    }
    // Either driver serves the codes every module shares; this one is used for them.
    AbstractDriver *anyModule(quint8 address) { return sspd(address); }

    // Reads a cell through its driver (cuExchange). Its answer (the reply with the
    // request's own code) must be stored, which the cell does only at the data length its driver's
    // reply table gives that code: the length the other kind of module gives it means a
    // module of that kind, and any other a garbled answer, which is asked again within
    // the attempts. exitOk, or the failure, reported.
    int read(cuDeviceParamBase *cell, const QString &what);
    // Writes a cell; a float that is not finite is refused here, whatever the caller
    // checked, and never sent.
    template <typename T>
    int write(cuWritableDeviceParam<T> *cell, const T &value, const QString &what);

    // Up to the unit's attempts of one exchange, oneAttempt a single try that says
    // whether it was answered; given up after the attempt in which a signal came.
    int exchange(const AbstractDriver *driver, const QString &what,
                 const std::function<bool()> &oneAttempt);
    // A long operation of its own (a table transfer): a signal during it detaches the
    // driver, so that it fails at once after the attempt under way; *interrupted tells
    // whether a signal came. Returns what the operation returned.
    bool stoppable(AbstractDriver *driver, const std::function<bool()> &operation,
                   bool *interrupted);

    // Why the last attempt of an exchange came to nothing, reported, with its exit code:
    // the unit closed the connection or refuses a new one (exitUnreachable); the module
    // answered with the wrong data length (exitRefused); its answer came after the
    // time-out, which it listens for a while longer to tell, or not at all (exitSilent).
    // The length the answer should have had comes from the reply table, unless given.
    int notAnswering(const AbstractDriver *driver, const QString &what, int tries = attempts,
                     int wantedLength = AbstractDriver::anyLength);
    int interrupted(const AbstractDriver *driver, const QString &what, int tries);
    // An exchange that did not count, reported as the helpers above report it, with its
    // exit code; interrupted: a signal came during it.
    int failure(const AbstractDriver *driver, const cuExchange &result, const QString &what,
                bool interrupted);
    // True when the cell stored its answer; an answer of the other kind's length is also
    // an end (the module is of that kind), a garbled one is not.
    bool answerFits(const cuDeviceParamBase *cell) const;
    // How long notAnswering() listens for a late answer: twice the time-out.
    int lateAnswerWindowMs(const AbstractDriver *driver) const;

    // Reads the module's data record again.
    template <typename Driver> int readData(Driver *driver)
    {
        return read(driver->deviceData(), QStringLiteral("the data request"));
    }

private:
    static int signalsSoFar();
    // exitOk when the exchange counts, else its failure reported: a signal, a wrong
    // answer or none (notAnswering()).
    int outcome(const AbstractDriver *driver, const cuExchange &result, bool read,
                const QString &what, int signalsBefore);
    int answeredWrong(const AbstractDriver *driver, const QString &what, int tries,
                      int wantedLength = AbstractDriver::anyLength);
    const AbstractDriver *otherKind(const AbstractDriver *driver) const;

    template <typename Driver>
    Driver *openModule(Driver *(cliConnection::*driverAt)(quint8), quint8 address, int *code);

    const cliCommand &m_command;
    QHostAddress m_address;
    QString m_hostName;               // the name looked up, empty for an address
    cliTransport *m_transport;        // owned (QObject child)
    cliDetachedTransport *m_detached; // owned (QObject child)
    cKx7SdM0Driver *m_sspd;           // owned (QObject child)
    cKx7TdM0Driver *m_temperature;    // owned (QObject child)
};

template <typename Driver>
Driver *cliConnection::openModule(Driver *(cliConnection::*driverAt)(quint8), quint8 address,
                                  int *code)
{
    *code = open();
    if (*code != exitOk)
        return nullptr;
    Driver *driver = (this->*driverAt)(address);
    *code = readData(driver);
    return *code == exitOk ? driver : nullptr;
}

template <typename T>
int cliConnection::write(cuWritableDeviceParam<T> *cell, const T &value, const QString &what)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) {
            cliOutput::error(QStringLiteral("refused to send %1: not a finite number").arg(what));
            return exitUsage;
        }
    }
    const int signalsBefore = signalsSoFar();
    const cuExchange result =
        cuExchange::write(cell, value, attempts, [signalsBefore](const cuExchange &) {
            return signalsSoFar() != signalsBefore;
        });
    return outcome(cell->driver(), result, false, what, signalsBefore);
}

#endif // CLICONNECTION_H
