/*
 * Repeats one cell request until it counts, the caller gives up or the attempts run out, and
 * reports the outcome; read() supplies the request and the stored check as callbacks to run().
 */
#include "cuexchange.h"

cuExchange cuExchange::read(cuDeviceParamBase *cell, int attempts, const GiveUp &giveUp)
{
    return run(
        cell->driver(), cell->command(), true, attempts, giveUp,
        [cell](quint64 exchange) { return cell->readAttempt(exchange); },
        [cell] { return cell->replyStored(); });
}

cuExchange cuExchange::run(AbstractDriver *driver, quint8 command, bool read, int attempts,
                           const GiveUp &giveUp, const std::function<bool(quint64)> &attempt,
                           const std::function<bool()> &storedNow)
{
    const quint64 exchange = cuIOInterface::newExchange();
    cuExchange result;
    result.address = driver->devAddress();
    result.command = command;
    QElapsedTimer elapsed;
    elapsed.start();
    // Late answers of earlier exchanges may already be counted, so a change from this value is
    // what marks one during this exchange.
    const int lateBefore = driver->lateAnswers();
    while (result.attempts < attempts) {
        ++result.attempts;
        result.answered = attempt(exchange);
        result.stored = result.answered && storedNow();
        result.answerLength = result.answered ? driver->answerLength() : -1;
        if (driver->lateAnswers() != lateBefore)
            result.lateMs = driver->lastLateAnswerMs();
        // giveUp sees this attempt's results, but elapsedMs is still 0 until the loop ends.
        if (result.ok(read) || (giveUp && giveUp(result)))
            break;
    }
    result.elapsedMs = elapsed.elapsed();
    return result;
}
