#include "ckx7tdm0driver.h"

#include <algorithm>

constexpr auto cKx7TdM0Driver::cellTable()
{
    using D = cKx7TdM0Driver;
    return std::make_tuple(
        recordRows(
            cellRow(&D::m_deviceData, cmdGetData), &D::dataUpdated, &D::valueSetted,
            cellRow(&D::m_temperature, cmdGetTemperature), cellRow(&D::m_pressure, cmdGetPressure),
            cellRow(&D::m_tempSensorCurrent, cmdGetTempSensorCurrent, cmdSetTempSensorCurrent),
            cellRow(&D::m_tempSensorVoltage, cmdGetTempSensorVoltage),
            cellRow(&D::m_pressSensorVoltageP, cmdGetPressSensorVoltageP),
            cellRow(&D::m_pressSensorVoltageN, cmdGetPressSensorVoltageN),
            cellRow(&D::m_commutatorOn, cmdGetCommutatorOn, cmdSetCommutatorOn)),
        recordRows(
            cellRow(&D::m_eepromConst, cmdGetEepromConst, cmdSetEepromConst),
            &D::eepromConstUpdated, &D::eepromConstSetted,
            cellRow(&D::m_tempSensorCurrentAdcCoeff, cmdGetTempSensorCurrentAdcCoeff,
                    cmdSetTempSensorCurrentAdcCoeff),
            cellRow(&D::m_tempSensorCurrentDacCoeff, cmdGetTempSensorCurrentDacCoeff,
                    cmdSetTempSensorCurrentDacCoeff),
            cellRow(&D::m_tempSensorVoltageCoeff, cmdGetTempSensorVoltageCoeff,
                    cmdSetTempSensorVoltageCoeff),
            cellRow(&D::m_pressSensorVoltagePCoeff, cmdGetPressSensorVoltagePCoeff,
                    cmdSetPressSensorVoltagePCoeff),
            cellRow(&D::m_pressSensorVoltageNCoeff, cmdGetPressSensorVoltageNCoeff,
                    cmdSetPressSensorVoltageNCoeff),
            cellRow(&D::m_pressSensorCoeff, cmdGetPressSensorCoeff, cmdSetPressSensorCoeff)));
}

cKx7TdM0Driver::cKx7TdM0Driver(QObject *parent) : AbstractDriver(parent)
{
    static_assert(
        coversExactly(cellTable(), tempTableCommands, firstModuleCommand, cmdWriteTempTable),
        "the cells and the table transfer take every module code once, and no other");
    addCellTable(cellTable());

    // A chunk's length depends on the transfer under way, so the store checks it.
    addReply(cmdReadTempTable, anyLength,
             [this](const quint8 *data, int dataLength) { storeTempTableChunk(data, dataLength); });
    addReply(cmdWriteTempTable, anyLength, nullptr);
}

cKx7TdM0Driver::~cKx7TdM0Driver() = default;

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
    // The attempts at one chunk are one exchange: the same request again.
    quint64 exchange = cuIOInterface::newExchange();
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
        sendAttempt(exchange, command, quint8(length), request.data());
        // A chunk read answered with the wrong number of entries stored nothing: going
        // on would leave those entries as they were and still report the whole table.
        const bool done = waitingAnswer() && (command == cmdWriteTempTable || m_chunkStored);
        if (done) {
            tempTableCursor = quint8(tempTableCursor + tempTableChunkSize);
            exchange = cuIOInterface::newExchange();
        } else if (++failures > maxTempTableFailures)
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
