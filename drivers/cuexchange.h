#ifndef CUEXCHANGE_H
#define CUEXCHANGE_H

#include "drivers/adriver.h"
#include "drivers/cudeviceparam.h"

#include <QElapsedTimer>

#include <functional>

// The outcome of one exchange with a cell, as the cell and its driver tell it: up to a
// number of attempts, each a request and the driver's answer wait, ended at the first
// answer that counts (a read's stored in the cell, a write's acknowledged). The attempts
// are the same request again: a reply to any of them answers the one waiting.
struct cuExchange
{
    // Ends the attempts early when it returns true (the caller has seen enough, or was
    // interrupted); asked after each attempt that did not count.
    using GiveUp = std::function<bool(const cuExchange &)>;

    quint8 address = 0;
    quint8 command = 0;    // of the request: the read code, or the write code
    bool answered = false; // the module answered the last attempt in time
    bool stored = false;   // that answer was stored in the cell (reads only)
    int answerLength = -1; // the data length of that answer, -1 when none came in time
    // How long after its request a late answer came, past the wait (the latest such);
    // -1 when none came during the exchange.
    int lateMs = -1;
    int attempts = 0;
    qint64 elapsedMs = 0;

    // A read counts when its answer was stored, a write when it was answered.
    bool ok(bool read) const { return read ? stored : answered; }

    static cuExchange read(cuDeviceParamBase *cell, int attempts, const GiveUp &giveUp = nullptr);
    template <typename T>
    static cuExchange write(cuWritableDeviceParam<T> *cell, const T &value, int attempts,
                            const GiveUp &giveUp = nullptr);

private:
    // attempt makes one attempt of the exchange it is given.
    static cuExchange run(AbstractDriver *driver, quint8 command, bool read, int attempts,
                          const GiveUp &giveUp, const std::function<bool(quint64)> &attempt,
                          const std::function<bool()> &storedNow);
};

template <typename T>
cuExchange cuExchange::write(cuWritableDeviceParam<T> *cell, const T &value, int attempts,
                             const GiveUp &giveUp)
{
    return run(
        cell->driver(), cell->writeCommand(), false, attempts, giveUp,
        [cell, &value](quint64 exchange) { return cell->writeAttempt(value, exchange); },
        [] { return false; });
}

#endif // CUEXCHANGE_H
