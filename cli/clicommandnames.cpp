/*
 * Turns a command code into the name of its enumerator. A lookup tries the table of codes shared
 * by the drivers first, then the table of the one module kind it was asked about, and falls back
 * to the number itself, so the caller gets a readable text for any byte. The tables are constant
 * and nothing is remembered between calls, so lookups can come in any order.
 */
#include "clicommandnames.h"

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"

namespace {

// The name points at a string literal made by the macro, so it lives as long as the program and a
// row owns nothing. Rows are brace-initialised, so an enumerator too large for a quint8 stops the
// build instead of being cut to a wrong code.
struct Named
{
    quint8 code;
    const char *name;
};

// Each name spelled once, from the enumerator itself.
#define CLI_NAMED(scope, enumerator)                                                               \
    {                                                                                              \
        scope::enumerator, #enumerator                                                             \
    }

// Searched for every kind, Kind::unknown included, and before the module tables: a code listed
// here hides the same code in either of them.
const Named common[] = {
    CLI_NAMED(AbstractDriver, cmdInit),
    CLI_NAMED(AbstractDriver, cmdGoToPark),
    CLI_NAMED(AbstractDriver, cmdListeningOff),
    CLI_NAMED(AbstractDriver, cmdGetStatus),
    CLI_NAMED(AbstractDriver, cmdGetLastError),
    CLI_NAMED(AbstractDriver, cmdGetUdid),
    CLI_NAMED(AbstractDriver, cmdGetDeviceType),
    CLI_NAMED(AbstractDriver, cmdGetModificationVersion),
    CLI_NAMED(AbstractDriver, cmdGetHardwareVersion),
    CLI_NAMED(AbstractDriver, cmdGetFirmwareVersion),
    CLI_NAMED(AbstractDriver, cmdGetDeviceDescription),
    CLI_NAMED(AbstractDriver, cmdRebootDevice),
    CLI_NAMED(AbstractDriver, cmdWriteEeprom),
};

// Reached only for Kind::sspd. Some names, such as cmdGetData and cmdGetEepromConst, also stand in
// the temperature table, but each comes from its own driver's enum, so a code has to be looked up
// under the kind of module it was sent to. A code without a row here is shown as a number.
const Named sspd[] = {
    CLI_NAMED(cKx7SdM0Driver, cmdGetData),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCurrent),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCurrent),
    CLI_NAMED(cKx7SdM0Driver, cmdGetVoltage),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCounts),
    CLI_NAMED(cKx7SdM0Driver, cmdGetDeviceStatus),
    CLI_NAMED(cKx7SdM0Driver, cmdSetDeviceStatus),
    CLI_NAMED(cKx7SdM0Driver, cmdSetShortEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdSetAmpEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdSetRfKeyEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCmpLatchEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCounterEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdSetAutoResetEnable),
    CLI_NAMED(cKx7SdM0Driver, cmdGetParams),
    CLI_NAMED(cKx7SdM0Driver, cmdSetParams),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCmpReferenceLevel),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCmpReferenceLevel),
    CLI_NAMED(cKx7SdM0Driver, cmdGetTimeConst),
    CLI_NAMED(cKx7SdM0Driver, cmdSetTimeConst),
    CLI_NAMED(cKx7SdM0Driver, cmdGetAutoResetThreshold),
    CLI_NAMED(cKx7SdM0Driver, cmdSetAutoResetThreshold),
    CLI_NAMED(cKx7SdM0Driver, cmdGetAutoResetTimeOut),
    CLI_NAMED(cKx7SdM0Driver, cmdSetAutoResetTimeOut),
    CLI_NAMED(cKx7SdM0Driver, cmdGetAutoResetAlarmsCounts),
    CLI_NAMED(cKx7SdM0Driver, cmdSetAutoResetAlarmsCounts),
    CLI_NAMED(cKx7SdM0Driver, cmdGetEepromConst),
    CLI_NAMED(cKx7SdM0Driver, cmdSetEepromConst),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCurrentAdcCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCurrentAdcCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdGetVoltageAdcCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdSetVoltageAdcCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCurrentDacCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCurrentDacCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdGetCmpReferenceCoeff),
    CLI_NAMED(cKx7SdM0Driver, cmdSetCmpReferenceCoeff),
};

// The same arrangement for Kind::temperature; row order matters only if two rows hold the same
// code, when the earlier one wins.
const Named temperature[] = {
    CLI_NAMED(cKx7TdM0Driver, cmdGetData),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTemperature),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressure),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTempSensorCurrent),
    CLI_NAMED(cKx7TdM0Driver, cmdSetTempSensorCurrent),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTempSensorVoltage),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressSensorVoltageP),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressSensorVoltageN),
    CLI_NAMED(cKx7TdM0Driver, cmdGetCommutatorOn),
    CLI_NAMED(cKx7TdM0Driver, cmdSetCommutatorOn),
    CLI_NAMED(cKx7TdM0Driver, cmdGetEepromConst),
    CLI_NAMED(cKx7TdM0Driver, cmdSetEepromConst),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTempSensorCurrentAdcCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetTempSensorCurrentAdcCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTempSensorCurrentDacCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetTempSensorCurrentDacCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdGetTempSensorVoltageCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetTempSensorVoltageCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressSensorVoltagePCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetPressSensorVoltagePCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressSensorVoltageNCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetPressSensorVoltageNCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdGetPressSensorCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdSetPressSensorCoeff),
    CLI_NAMED(cKx7TdM0Driver, cmdReadTempTable),
    CLI_NAMED(cKx7TdM0Driver, cmdWriteTempTable),
};

#undef CLI_NAMED

// The array's length is deduced from the argument, so a table can gain or lose rows with no count
// to keep in step.
template <size_t n> const char *find(const Named (&table)[n], quint8 code)
{
    for (const Named &row : table) {
        if (row.code == code)
            return row.name;
    }
    // Null is how name() learns that it should go on to the next table or to the number.
    return nullptr;
}

} // namespace

namespace cliCommandNames {

QString name(Kind kind, quint8 code)
{
    // For a code that only the sspd table has, this gives null, and the result then depends on
    // kind: Kind::sspd finds the name, while Kind::temperature goes on to its own table and
    // Kind::unknown straight to the number.
    const char *found = find(common, code);
    if (!found && kind == Kind::sspd)
        found = find(sspd, code);
    if (!found && kind == Kind::temperature)
        found = find(temperature, code);
    // The quint8 is formatted as a decimal number, not as a character.
    return found ? QString::fromLatin1(found) : QStringLiteral("code %1").arg(code);
}

} // namespace cliCommandNames
