#include "adriver.h"

#include "io/cueventwait.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

AbstractDriver::AbstractDriver(QObject *parent)
    : cuIODeviceImpl(parent), waitingTimer(new QTimer(this)), deviceType(newCell(cmdGetDeviceType)),
      modificationVersion(newCell(cmdGetModificationVersion)),
      hardwareVersion(newCell(cmdGetHardwareVersion)),
      firmwareVersion(newCell(cmdGetFirmwareVersion)),
      deviceDescription(newCell(cmdGetDeviceDescription)), udid(newCell(cmdGetUdid))
{
    waitingTimer->setSingleShot(true);
    // A time-out is a promise to the caller of how long it blocks; keep it exact.
    waitingTimer->setTimerType(Qt::PreciseTimer);
    connect(waitingTimer, &QTimer::timeout, this, &AbstractDriver::waitingTimerTimeOut);

    for (quint8 code : {cmdInit, cmdGoToPark, cmdGetLastError})
        addReply(code, anyLength, nullptr);
    addValueReply(udid.get());
    addValueReply(deviceType.get());
    addValueReply(modificationVersion.get());
    addValueReply(hardwareVersion.get());
    addValueReply(firmwareVersion.get());
    addValueReply(deviceDescription.get());
}

AbstractDriver::~AbstractDriver() = default;

void AbstractDriver::sendMsg(quint8 command, quint8 dataLength, quint8 *data)
{
    sendAttempt(cuIOInterface::newExchange(), command, dataLength, data);
}

void AbstractDriver::sendAttempt(quint64 exchange, quint8 command, quint8 dataLength, quint8 *data)
{
    // The wait begins once the frame is written: the transport may first connect, or let
    // an earlier exchange with this code have its replies, and a reply that comes in the
    // meantime is still the earlier exchange's.
    cuIOInterface *transport = iOInterface();
    const bool sent =
        transport && transport->sendAttempt(exchange, devAddress(), command, dataLength, data);
    answerTimedOut = false;
    answerReceived = false;
    m_awaitedCommand = command;
    ++m_request;
    m_answerLength = -1;
    m_lateAnswerMs = -1;
    m_handlingAnswer = false;
    m_sentAt.start();
    if (m_replies[command].oneShot) {
        if (m_oneShotAddress != devAddress()) {
            m_oneShotsOwed.reset(); // those of another module answer nothing here
            m_oneShotAddress = devAddress();
        }
        m_oneShotsOwed.set(command, sent);
    }
    // Nothing went out (no connection to be had): there is nothing to wait for.
    if (sent)
        waitingTimer->start(driverTimeOut);
    else {
        waitingTimer->stop();
        waitingTimerTimeOut();
    }
}

void AbstractDriver::sendFlag(quint8 command, bool on)
{
    quint8 byte = on ? 1 : 0;
    sendMsg(command, 1, &byte);
}

void AbstractDriver::waitingTimerTimeOut()
{
    answerTimedOut = true;
}

bool AbstractDriver::waitingAnswer()
{
    const quint32 request = m_request;
    if (request == 0)
        return false; // no timer runs: there is nothing to wait for
    if (!answerReceived && !answerTimedOut) {
        cuEventWait::Scope scope;
        // Blocks in the event loop; the running timer guarantees a wake-up. A request
        // made on this driver inside the wait takes the flags over and ends this wait
        // as well: it is that request's answer that is waited for from then on.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } while (m_request == request && !answerReceived && !answerTimedOut);
    }
    return m_answered == request;
}

bool AbstractDriver::getDeviceInfo()
{
    const std::array<cuDeviceParamBase *, 6> cells{
        deviceType.get(),      modificationVersion.get(), hardwareVersion.get(),
        firmwareVersion.get(), deviceDescription.get(),   udid.get()};
    for (cuDeviceParamBase *cell : cells) {
        cell->requestValue();
        if (!waitingAnswer())
            return false;
    }
    return true;
}

bool AbstractDriver::pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    if (address != devAddress())
        return false;
    // Only the reply with the request's code answers it; the first one does, in time.
    // Any other frame of the module, a late answer among them, changes nothing.
    m_handlingAnswer = false;
    if (m_request == 0 || command != m_awaitedCommand || answerReceived) {
        takeOneShotReply(address, command, dataLength, data);
        return true;
    }
    if (answerTimedOut) {
        if (m_lateAnswerMs < 0) {
            m_lateAnswerMs = int(m_sentAt.elapsed());
            m_lastLateAnswerMs = m_lateAnswerMs;
            ++m_lateAnswers;
        }
        takeOneShotReply(address, command, dataLength, data);
        return true;
    }
    if (address == m_oneShotAddress)
        m_oneShotsOwed.reset(command);
    waitingTimer->stop();
    answerReceived = true;
    m_answered = m_request;
    m_answerLength = dataLength;
    m_handlingAnswer = true;
    if (command == cmdWriteEeprom) {
        emit eepromConstWrited();
        return false; // not consumed: it stores nothing
    }
    const bool consumed = handleReply(command, dataLength, data);
    m_handlingAnswer = false;
    return consumed;
}

int AbstractDriver::replyLength(quint8 command) const
{
    return m_replies[command].expectedLength;
}

void AbstractDriver::addReply(quint8 code, int expectedLength, ReplyAction action)
{
    ReplyRow &row = m_replies[code];
    Q_ASSERT(!row.known);
    row.known = true;
    row.expectedLength = expectedLength;
    row.action = std::move(action);
}

void AbstractDriver::addOneShot(quint8 code, ReplyAction action)
{
    addReply(code, anyLength, std::move(action));
    m_replies[code].oneShot = true;
}

void AbstractDriver::takeOneShotReply(quint8 address, quint8 command, quint8 dataLength,
                                      const quint8 *data)
{
    // Nobody waits for it, so its reply may be read only after the wait has ended or
    // once a later request is out, on a busy machine: the module took it all the same.
    // The transport holds a second sending back until the first has its reply or is
    // lost, so the reply answers the last sending.
    if (address != m_oneShotAddress || !m_oneShotsOwed.test(command))
        return;
    m_oneShotsOwed.reset(command);
    handleReply(command, dataLength, data);
}

void AbstractDriver::storesInto(cuDeviceParamBase *cell)
{
    ReplyRow &row = m_replies[cell->command()];
    Q_ASSERT(row.known && row.action && !row.cell);
    row.cell = cell;
}

bool AbstractDriver::handleReply(quint8 command, quint8 dataLength, const quint8 *data)
{
    const ReplyRow &row = m_replies[command];
    if (!row.known)
        return false;
    if (row.expectedLength != anyLength && row.expectedLength != dataLength)
        return true;
    if (dataLength > 0 && !data)
        return true; // a length without data: nothing to store
    if (!row.action)
        return true;
    // Copied before anything runs that could send a request: the bytes are the
    // transport's, which promises nothing of them past that.
    std::array<quint8, 255> bytes{};
    std::copy_n(data, dataLength, bytes.begin());
    // Only the answer marks its cell, a stray reply with the same code does not. Marked
    // first: a request the action's signals lead to clears it again.
    if (row.cell && m_handlingAnswer)
        row.cell->m_replyStored = true;
    row.action(bytes.data(), dataLength);
    return true;
}
