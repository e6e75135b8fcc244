/*
 * Binds every module command code to a cell or a handler, once, in the constructor. Three
 * compile-time tables, one per record, pair each cell member of the driver with a record field and
 * its read and write codes; the static asserts check them before any of it runs. The tables then
 * go to the base class with the signals of their record. The switches have no cell of their own,
 * so each gets a small handler that turns its acknowledgement into signals.
 */
#include "ckx7sdm0driver.h"

using D = cKx7SdM0Driver;
using Data = KX7SDM0V1_Data_t;
using Params = KX7SDM0V1_Param_t;
using Eeprom = KX7SDM0V1_EEPROM_Const_t;

cKx7SdM0Driver::cKx7SdM0Driver(QObject *parent) : AbstractDriver(parent)
{
    // Per record: its own cell, then a cell per field, with their codes.
    static constexpr CellRow<D, Data> dataCells[] = {
        recordCell<&D::m_deviceData>(cmdGetData),
        fieldCell<&D::m_current, &Data::current>(cmdGetCurrent, cmdSetCurrent),
        fieldCell<&D::m_voltage, &Data::voltage>(cmdGetVoltage),
        fieldCell<&D::m_counts, &Data::counts>(cmdGetCounts),
        fieldCell<&D::m_deviceStatus, &Data::status>(cmdGetDeviceStatus, cmdSetDeviceStatus),
    };
    // Unlike the data record above, this record and the EEPROM one can also be written whole:
    // codes 30 and 42 send all fields in one command.
    static constexpr CellRow<D, Params> paramCells[] = {
        recordCell<&D::m_deviceParams>(cmdGetParams, cmdSetParams),
        fieldCell<&D::m_cmpReferenceLevel, &Params::cmpReferenceLevel>(cmdGetCmpReferenceLevel,
                                                                       cmdSetCmpReferenceLevel),
        fieldCell<&D::m_timeConst, &Params::timeConst>(cmdGetTimeConst, cmdSetTimeConst),
        fieldCell<&D::m_autoResetThreshold, &Params::autoResetThreshold>(cmdGetAutoResetThreshold,
                                                                         cmdSetAutoResetThreshold),
        fieldCell<&D::m_autoResetTimeOut, &Params::autoResetTimeOut>(cmdGetAutoResetTimeOut,
                                                                     cmdSetAutoResetTimeOut),
        fieldCell<&D::m_autoResetAlarmsCounts, &Params::autoResetAlarmsCounts>(
            cmdGetAutoResetAlarmsCounts, cmdSetAutoResetAlarmsCounts),
    };
    static constexpr CellRow<D, Eeprom> eepromCells[] = {
        recordCell<&D::m_eepromConst>(cmdGetEepromConst, cmdSetEepromConst),
        fieldCell<&D::m_currentAdcCoeff, &Eeprom::currentAdcCoeff>(cmdGetCurrentAdcCoeff,
                                                                   cmdSetCurrentAdcCoeff),
        fieldCell<&D::m_voltageAdcCoeff, &Eeprom::voltageAdcCoeff>(cmdGetVoltageAdcCoeff,
                                                                   cmdSetVoltageAdcCoeff),
        fieldCell<&D::m_currentDacCoeff, &Eeprom::currentDacCoeff>(cmdGetCurrentDacCoeff,
                                                                   cmdSetCurrentDacCoeff),
        fieldCell<&D::m_cmpReferenceCoeff, &Eeprom::cmpReferenceCoeff>(cmdGetCmpReferenceCoeff,
                                                                       cmdSetCmpReferenceCoeff),
    };
    static_assert(inCodeOrder(dataCells) && inCodeOrder(paramCells) && inCodeOrder(eepromCells),
                  "a record's cell first, then its fields' cells in the order of their codes");
    // For example, current is read with 17 and written with 18. Voltage (19) and counts (20) name
    // no write code, as the code after each already belongs to another read.
    static_assert(writeCodesFit(dataCells) && writeCodesFit(paramCells) &&
                      writeCodesFit(eepromCells),
                  "a writable cell is written with its read code + 1, a read-only one never");
    // The codes run from 16 to 50 without a gap: 7 in the data table, 6 switches, 12 in the
    // parameter table and 10 in the EEPROM table make 35. A new command therefore has to enter a
    // table or switchCommands, and the last code named here has to move with the enum.
    static_assert(coversExactly(firstModuleCommand, cmdSetCmpReferenceCoeff, switchCommands,
                                dataCells, paramCells, eepromCells),
                  "the cells and switches take every module code once, and no other");
    addRecordCells(dataCells, &D::dataUpdated, &D::valueSetted);
    addRecordCells(paramCells, &D::paramsUpdated, &D::paramsSetted);
    addRecordCells(eepromCells, &D::eepromConstUpdated, &D::eepromConstSetted);
    for (quint8 code : switchCommands) {
        // The subtraction recovers the status bit: 23 - 22 gives 1, shortEnableBit, and 28 - 22
        // gives 6, autoResetEnableBit. The header asserts this relation for all six switches.
        const auto bit = StatusBit(code - cmdSetDeviceStatus);
        // The bit is captured by value because the handler runs long after this loop has ended.
        // The answer's bytes are ignored, so the handler reports that the switch command was
        // acknowledged but does not itself change the status cell.
        addOneShot(code, [this, bit](const quint8 *, int) {
            emit valueSetted();
            emit switchSetted(bit);
        });
    }
}

cKx7SdM0Driver::~cKx7SdM0Driver() = default;
