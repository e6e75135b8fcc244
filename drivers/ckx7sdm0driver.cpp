#include "ckx7sdm0driver.h"

constexpr auto cKx7SdM0Driver::cellTable()
{
    using D = cKx7SdM0Driver;
    return std::make_tuple(
        recordRows(cellRow(&D::m_deviceData, cmdGetData), &D::dataUpdated, &D::valueSetted,
                   cellRow(&D::m_current, cmdGetCurrent, cmdSetCurrent),
                   cellRow(&D::m_voltage, cmdGetVoltage), cellRow(&D::m_counts, cmdGetCounts),
                   cellRow(&D::m_deviceStatus, cmdGetDeviceStatus, cmdSetDeviceStatus)),
        recordRows(
            cellRow(&D::m_deviceParams, cmdGetParams, cmdSetParams), &D::paramsUpdated,
            &D::paramsSetted,
            cellRow(&D::m_cmpReferenceLevel, cmdGetCmpReferenceLevel, cmdSetCmpReferenceLevel),
            cellRow(&D::m_timeConst, cmdGetTimeConst, cmdSetTimeConst),
            cellRow(&D::m_autoResetThreshold, cmdGetAutoResetThreshold, cmdSetAutoResetThreshold),
            cellRow(&D::m_autoResetTimeOut, cmdGetAutoResetTimeOut, cmdSetAutoResetTimeOut),
            cellRow(&D::m_autoResetAlarmsCounts, cmdGetAutoResetAlarmsCounts,
                    cmdSetAutoResetAlarmsCounts)),
        recordRows(
            cellRow(&D::m_eepromConst, cmdGetEepromConst, cmdSetEepromConst),
            &D::eepromConstUpdated, &D::eepromConstSetted,
            cellRow(&D::m_currentAdcCoeff, cmdGetCurrentAdcCoeff, cmdSetCurrentAdcCoeff),
            cellRow(&D::m_voltageAdcCoeff, cmdGetVoltageAdcCoeff, cmdSetVoltageAdcCoeff),
            cellRow(&D::m_currentDacCoeff, cmdGetCurrentDacCoeff, cmdSetCurrentDacCoeff),
            cellRow(&D::m_cmpReferenceCoeff, cmdGetCmpReferenceCoeff, cmdSetCmpReferenceCoeff)));
}

cKx7SdM0Driver::cKx7SdM0Driver(QObject *parent) : AbstractDriver(parent)
{
    static_assert(
        coversExactly(cellTable(), switchCommands, firstModuleCommand, cmdSetCmpReferenceCoeff),
        "the cells and switches take every module code once, and no other");
    addCellTable(cellTable());
    for (quint8 code : switchCommands) {
        const auto bit = StatusBit(code - cmdSetDeviceStatus);
        addReply(code, anyLength, [this, bit](const quint8 *, int) {
            emit valueSetted();
            emit switchSetted(bit);
        });
    }
}

cKx7SdM0Driver::~cKx7SdM0Driver() = default;
