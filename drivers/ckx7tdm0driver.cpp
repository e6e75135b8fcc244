/*
 * Ties the module's command codes to typed cells and moves the temperature table in chunks. The
 * constructor describes both records in compile-time tables, has them checked while compiling, and
 * registers the reply handling from them. A table transfer sends one chunk request at a time and
 * waits; during that wait the reply handler stores a read chunk at the shared cursor and sets
 * m_chunkStored, from which the loop decides whether to advance or to ask again.
 */
#include "ckx7tdm0driver.h"

#include <algorithm>

using D = cKx7TdM0Driver;
using Data = KX7TDM0V1_Data_t;
using Eeprom = KX7TDM0V1_EEPROM_Const_t;

cKx7TdM0Driver::cKx7TdM0Driver(QObject *parent) : AbstractDriver(parent)
{
    // Per record: its own cell, then a cell per field, with their codes.
    static constexpr CellRow<D, Data> dataCells[] = {
        recordCell<&D::m_deviceData>(cmdGetData),
        fieldCell<&D::m_temperature, &Data::temperature>(cmdGetTemperature),
        fieldCell<&D::m_pressure, &Data::pressure>(cmdGetPressure),
        fieldCell<&D::m_tempSensorCurrent, &Data::tempSensorCurrent>(cmdGetTempSensorCurrent,
                                                                     cmdSetTempSensorCurrent),
        fieldCell<&D::m_tempSensorVoltage, &Data::tempSensorVoltage>(cmdGetTempSensorVoltage),
        fieldCell<&D::m_pressSensorVoltageP, &Data::pressSensorVoltageP>(cmdGetPressSensorVoltageP),
        fieldCell<&D::m_pressSensorVoltageN, &Data::pressSensorVoltageN>(cmdGetPressSensorVoltageN),
        fieldCell<&D::m_commutatorOn, &Data::commutatorOn>(cmdGetCommutatorOn, cmdSetCommutatorOn),
    };
    static constexpr CellRow<D, Eeprom> eepromCells[] = {
        recordCell<&D::m_eepromConst>(cmdGetEepromConst, cmdSetEepromConst),
        fieldCell<&D::m_tempSensorCurrentAdcCoeff, &Eeprom::tempSensorCurrentAdcCoeff>(
            cmdGetTempSensorCurrentAdcCoeff, cmdSetTempSensorCurrentAdcCoeff),
        fieldCell<&D::m_tempSensorCurrentDacCoeff, &Eeprom::tempSensorCurrentDacCoeff>(
            cmdGetTempSensorCurrentDacCoeff, cmdSetTempSensorCurrentDacCoeff),
        fieldCell<&D::m_tempSensorVoltageCoeff, &Eeprom::tempSensorVoltageCoeff>(
            cmdGetTempSensorVoltageCoeff, cmdSetTempSensorVoltageCoeff),
        fieldCell<&D::m_pressSensorVoltagePCoeff, &Eeprom::pressSensorVoltagePCoeff>(
            cmdGetPressSensorVoltagePCoeff, cmdSetPressSensorVoltagePCoeff),
        fieldCell<&D::m_pressSensorVoltageNCoeff, &Eeprom::pressSensorVoltageNCoeff>(
            cmdGetPressSensorVoltageNCoeff, cmdSetPressSensorVoltageNCoeff),
        fieldCell<&D::m_pressSensorCoeff, &Eeprom::pressSensorCoeff>(cmdGetPressSensorCoeff,
                                                                     cmdSetPressSensorCoeff),
    };
    static_assert(inCodeOrder(dataCells) && inCodeOrder(eepromCells),
                  "a record's cell first, then its fields' cells in the order of their codes");
    static_assert(writeCodesFit(dataCells) && writeCodesFit(eepromCells),
                  "a writable cell is written with its read code + 1, a read-only one never");
    static_assert(coversExactly(firstModuleCommand, cmdWriteTempTable, tempTableCommands, dataCells,
                                eepromCells),
                  "the cells and the table transfer take every module code once, and no other");
    addRecordCells(dataCells, &D::dataUpdated, &D::valueSetted);
    addRecordCells(eepromCells, &D::eepromConstUpdated, &D::eepromConstSetted);

    // A chunk's length depends on the transfer under way, so the store checks it.
    addReply(cmdReadTempTable, anyLength,
             [this](const quint8 *data, int dataLength) { storeTempTableChunk(data, dataLength); });
    // No handler, as an acknowledged chunk brings nothing to store; for a write the result of
    // waitingAnswer() alone moves the transfer on.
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
    // Clears the flag on each way out of the function. If the return after too many failures left
    // it set, later transfers would be refused and stray chunk replies would pass the first check
    // in storeTempTableChunk().
    struct Running
    {
        bool &flag;
        ~Running() { flag = false; }
    } running{m_transferRunning};

    tempTableCursor = 0;
    // Two failures at entry 0 and three at entry 40 use up the allowance of five, so one more at
    // any later chunk ends the transfer.
    int failures = 0; // over the whole transfer, never reset
    // The attempts at one chunk are one exchange: the same request again.
    quint64 exchange = cuIOInterface::newExchange();
    // The cursor steps 0, 10, ... 90 and ends at 100, which still fits its quint8.
    while (tempTableCursor < tempTableSize) {
        tempTableChunkSize =
            quint8(std::min(tempTableChunkEntries, tempTableSize - tempTableCursor));
        // Room for the largest request, a write of ten entries: 2 + 10 x 8 = 82 bytes. A read
        // sends just the first two, the start entry and the entry count, and the rest stays unset.
        std::array<quint8, 2 + tempTableChunkEntries * tempTableEntryWireSize> request;
        request[0] = tempTableCursor;
        request[1] = tempTableChunkSize;
        int length = 2;
        if (command == cmdWriteTempTable) {
            for (int i = 0; i < tempTableChunkSize; ++i, length += tempTableEntryWireSize)
                cuValueCodec<cuFloatPair>::encode(m_tempTable[tempTableCursor + i],
                                                  request.data() + length);
        }
        // Cleared before the request goes out, because the handler sets it inside the wait below.
        // Left true from the previous chunk, it would let a reply of the wrong length count as
        // stored.
        m_chunkStored = false;
        sendAttempt(exchange, command, quint8(length), request.data());
        // A chunk read answered with the wrong number of entries stored nothing: going
        // on would leave those entries as they were and still report the whole table.
        const bool done = waitingAnswer() && (command == cmdWriteTempTable || m_chunkStored);
        if (done) {
            // The cursor moves after the wait and not in the handler, so that a repeated attempt
            // asks for the same entries. The next chunk gets a new exchange, which keeps a late
            // reply to this one from answering it.
            tempTableCursor = quint8(tempTableCursor + tempTableChunkSize);
            exchange = cuIOInterface::newExchange();
        } else if (++failures > maxTempTableFailures)
            return false;
    }
    return true;
}

void cKx7TdM0Driver::storeTempTableChunk(const quint8 *data, int dataLength)
{
    // Length alone would not do: a late reply for entries 0 to 9 is as long as one for 10 to 19
    // and would land there once the cursor stands at 10.
    if (!m_transferRunning || !handlingAnswer())
        return;
    const int first = tempTableCursor;
    const int count = tempTableChunkSize;
    // Ten entries must come as exactly 80 bytes. A reply of 72 is dropped whole, m_chunkStored
    // stays false, and the attempt counts as a failure.
    if (count == 0 || dataLength != count * tempTableEntryWireSize)
        return;
    // The table holds 100 entries: no store may reach past entry 99.
    if (first + count > tempTableSize)
        return;
    // Entries go straight into the table callers see through tempTable(), so a read that gives up
    // at entry 40 leaves 0 to 39 new and the others as they were.
    for (int i = 0; i < count; ++i)
        m_tempTable[first + i] =
            cuValueCodec<cuFloatPair>::decode(data + i * tempTableEntryWireSize);
    m_chunkStored = true;
}
