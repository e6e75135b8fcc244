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
    for (int attempt = 0; attempt < attempts; ++attempt) {
        requestValue();
        if (waitForAnswer())
            return true;
    }
    return false;
}

void cuDeviceParamBase::sendWriteRequest(quint8 dataLength, quint8 *data)
{
    m_replyStored = false;
    m_driver->sendMsg(quint8(m_command + 1), dataLength, data);
}

bool cuDeviceParamBase::waitForAnswer()
{
    return m_driver->waitingAnswer();
}
