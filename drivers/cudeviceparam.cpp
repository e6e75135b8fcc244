/*
 * Sends a cell's read and write requests through its driver, which also does the waiting.
 */
#include "cudeviceparam.h"

#include "drivers/adriver.h"

cuDeviceParamBase::cuDeviceParamBase(AbstractDriver *driver, quint8 command)
    : m_driver(driver), m_command(command)
{
}

void cuDeviceParamBase::requestValue()
{
    m_replyStored = false;
    m_driver->sendMsg(m_command, 0, nullptr);
}

bool cuDeviceParamBase::readValueSync(int attempts)
{
    const quint64 exchange = newExchange();
    // With attempts at 0 or less nothing is sent and the result is false.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (readAttempt(exchange))
            return true;
    }
    return false;
}

bool cuDeviceParamBase::readAttempt(quint64 exchange)
{
    // Cleared before sending, since the reply may be stored during the wait; clearing it
    // afterwards would lose that mark.
    m_replyStored = false;
    m_driver->sendAttempt(exchange, m_command, 0, nullptr);
    return waitForAnswer();
}

void cuDeviceParamBase::sendWriteRequest(quint64 exchange, quint8 dataLength, quint8 *data)
{
    m_replyStored = false;
    m_driver->sendAttempt(exchange, quint8(m_command + 1), dataLength, data);
}

bool cuDeviceParamBase::waitForAnswer()
{
    return m_driver->waitingAnswer();
}

quint64 cuDeviceParamBase::newExchange()
{
    return cuIOInterface::newExchange();
}
