#include "ckx7tdm0driver.h"

#include <algorithm>

// Each cell with its read code; a writable cell is written with the code one higher.
cKx7TdM0Driver::cKx7TdM0Driver(QObject *parent)
    : AbstractDriver(parent), m_deviceData(newCell(16)), m_temperature(newCell(17)),
      m_pressure(newCell(18)), m_tempSensorCurrent(newCell(19)), m_tempSensorVoltage(newCell(21)),
      m_pressSensorVoltageP(newCell(22)), m_pressSensorVoltageN(newCell(23)),
      m_commutatorOn(newCell(24)), m_eepromConst(newCell(26)),
      m_tempSensorCurrentAdcCoeff(newCell(28)), m_tempSensorCurrentDacCoeff(newCell(30)),
      m_tempSensorVoltageCoeff(newCell(32)), m_pressSensorVoltagePCoeff(newCell(34)),
      m_pressSensorVoltageNCoeff(newCell(36)), m_pressSensorCoeff(newCell(38))
{
    addRecordReplies(m_deviceData.get(), &cKx7TdM0Driver::dataUpdated, &cKx7TdM0Driver::valueSetted,
                     m_temperature.get(), m_pressure.get(), m_tempSensorCurrent.get(),
                     m_tempSensorVoltage.get(), m_pressSensorVoltageP.get(),
                     m_pressSensorVoltageN.get(), m_commutatorOn.get());
    addRecordReplies(m_eepromConst.get(), &cKx7TdM0Driver::eepromConstUpdated,
                     &cKx7TdM0Driver::eepromConstSetted, m_tempSensorCurrentAdcCoeff.get(),
                     m_tempSensorCurrentDacCoeff.get(), m_tempSensorVoltageCoeff.get(),
                     m_pressSensorVoltagePCoeff.get(), m_pressSensorVoltageNCoeff.get(),
                     m_pressSensorCoeff.get());

    // A chunk's length depends on the transfer under way, so the store checks it.
    addReply(cmdReadTempTable, anyLength,
             [this](const quint8 *data, int dataLength) { storeTempTableChunk(data, dataLength); });
    addReply(cmdWriteTempTable, anyLength, nullptr);
}

cKx7TdM0Driver::~cKx7TdM0Driver() = default;

bool cKx7TdM0Driver::pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    // The table holds every code from 16 to 41 and no other.
    return AbstractDriver::pMsgReceived(address, command, dataLength, data) ||
           handleModuleReply(address, command, dataLength, data);
}

bool cKx7TdM0Driver::commutatorTurnOn(bool on)
{
    sendFlag(cmdSetCommutatorOn, on);
    return waitingAnswer();
}

bool cKx7TdM0Driver::receiveTempTable()
{
    return transferTempTable(cmdReadTempTable);
}

bool cKx7TdM0Driver::sendTempTable()
{
    return transferTempTable(cmdWriteTempTable);
}

bool cKx7TdM0Driver::transferTempTable(quint8 command)
{
    if (m_transferRunning)
        return false; // asked for inside a transfer's wait: it would move the outer's cursor
    m_transferRunning = true;
    struct Running
    {
        bool &flag;
        ~Running() { flag = false; }
    } running{m_transferRunning};

    tempTableCursor = 0;
    int failures = 0; // over the whole transfer, never reset
    while (tempTableCursor < tempTableSize) {
        tempTableChunkSize =
            quint8(std::min(tempTableChunkEntries, tempTableSize - tempTableCursor));
        std::array<quint8, 2 + tempTableChunkEntries * tempTableEntryWireSize> request;
        request[0] = tempTableCursor;
        request[1] = tempTableChunkSize;
        int length = 2;
        if (command == cmdWriteTempTable) {
            for (int i = 0; i < tempTableChunkSize; ++i, length += tempTableEntryWireSize)
                cuValueCodec<cuFloatPair>::encode(m_tempTable[tempTableCursor + i],
                                                  request.data() + length);
        }
        m_chunkStored = false;
        sendMsg(command, quint8(length), request.data());
        // A chunk read answered with the wrong number of entries stored nothing: going
        // on would leave those entries as they were and still report the whole table.
        const bool done = waitingAnswer() && (command == cmdWriteTempTable || m_chunkStored);
        if (done)
            tempTableCursor = quint8(tempTableCursor + tempTableChunkSize);
        else if (++failures > maxTempTableFailures)
            return false;
    }
    return true;
}

void cKx7TdM0Driver::storeTempTableChunk(const quint8 *data, int dataLength)
{
    if (!m_transferRunning || !handlingAnswer())
        return;
    const int first = tempTableCursor;
    const int count = tempTableChunkSize;
    if (count == 0 || dataLength != count * tempTableEntryWireSize)
        return;
    // The table holds 100 entries: no store may reach past entry 99.
    if (first + count > tempTableSize)
        return;
    for (int i = 0; i < count; ++i)
        m_tempTable[first + i] =
            cuValueCodec<cuFloatPair>::decode(data + i * tempTableEntryWireSize);
    m_chunkStored = true;
}
