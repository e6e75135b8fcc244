#include "ckx7sdm0driver.h"

// Each cell with its read code; a writable cell is written with the code one higher.
cKx7SdM0Driver::cKx7SdM0Driver(QObject *parent)
    : AbstractDriver(parent), m_deviceData(newCell(16)), m_current(newCell(17)),
      m_voltage(newCell(19)), m_counts(newCell(20)), m_deviceStatus(newCell(21)),
      m_deviceParams(newCell(29)), m_cmpReferenceLevel(newCell(31)), m_timeConst(newCell(33)),
      m_autoResetThreshold(newCell(35)), m_autoResetTimeOut(newCell(37)),
      m_autoResetAlarmsCounts(newCell(39)), m_eepromConst(newCell(41)),
      m_currentAdcCoeff(newCell(43)), m_voltageAdcCoeff(newCell(45)),
      m_currentDacCoeff(newCell(47)), m_cmpReferenceCoeff(newCell(49))
{
    addRecordReplies(m_deviceData.get(), &cKx7SdM0Driver::dataUpdated, &cKx7SdM0Driver::valueSetted,
                     m_current.get(), m_voltage.get(), m_counts.get(), m_deviceStatus.get());
    for (int bit = shortEnableBit; bit <= autoResetEnableBit; ++bit)
        addAcknowledgement(switchCommand(StatusBit(bit)), &cKx7SdM0Driver::valueSetted);
    addRecordReplies(m_deviceParams.get(), &cKx7SdM0Driver::paramsUpdated,
                     &cKx7SdM0Driver::paramsSetted, m_cmpReferenceLevel.get(), m_timeConst.get(),
                     m_autoResetThreshold.get(), m_autoResetTimeOut.get(),
                     m_autoResetAlarmsCounts.get());
    addRecordReplies(m_eepromConst.get(), &cKx7SdM0Driver::eepromConstUpdated,
                     &cKx7SdM0Driver::eepromConstSetted, m_currentAdcCoeff.get(),
                     m_voltageAdcCoeff.get(), m_currentDacCoeff.get(), m_cmpReferenceCoeff.get());
}

cKx7SdM0Driver::~cKx7SdM0Driver() = default;

bool cKx7SdM0Driver::pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data)
{
    // The table holds every code from 16 to 50 and no other.
    return AbstractDriver::pMsgReceived(address, command, dataLength, data) ||
           handleModuleReply(address, command, dataLength, data);
}
