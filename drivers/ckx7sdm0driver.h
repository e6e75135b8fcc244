/*
 * Describes the module's three records and declares the driver that exposes them as cells. Each
 * record is a fixed-size struct, its size and offsets asserted at compile time, with a
 * cuRecordLayout specialisation that lists its fields for the shared record code. The driver holds
 * one cell for each whole record and one for each of its meaningful fields, so a value can be
 * reached through either. Command codes tie these cells to the module, and signals report updated
 * records and acknowledged writes. The six switches stand apart: they are set through slots and
 * their state is read back as bits of the status byte.
 */
#ifndef CKX7SDM0DRIVER_H
#define CKX7SDM0DRIVER_H

#include "drivers/adriver.h"

#include <cstddef>

// The SSPD bias module's records, byte for byte its frame data (little-endian).

struct KX7SDM0V1_Data_t
{
    float current = 0.0f; // bias current, A
    float voltage = 0.0f; // bias voltage, V
    float counts = 0.0f;
    quint8 status = 0; // see cKx7SdM0Driver::StatusBit
    // Fills bytes 13 to 15, so that the tail the compiler would add anyway is a named field that
    // the layout below can list.
    std::array<quint8, 3> padding{};
};
// Three 4-byte floats, the status byte and three bytes of padding: 12 + 1 + 3 = 16.
static_assert(sizeof(KX7SDM0V1_Data_t) == 16, "KX7SDM0V1_Data_t is 16 bytes");
// The size alone would not notice two fields trading places; the offsets pin each one to its
// position in the frame.
static_assert(offsetof(KX7SDM0V1_Data_t, voltage) == 4 && offsetof(KX7SDM0V1_Data_t, counts) == 8 &&
                  offsetof(KX7SDM0V1_Data_t, status) == 12 &&
                  offsetof(KX7SDM0V1_Data_t, padding) == 13,
              "KX7SDM0V1_Data_t field offsets");

// Five 4-byte fields, which leave no gaps, so no padding field is needed.
struct KX7SDM0V1_Param_t
{
    float cmpReferenceLevel = 0.0f;  // V
    float timeConst = 0.0f;          // s
    float autoResetThreshold = 0.0f; // V
    float autoResetTimeOut = 0.0f;   // s
    // An integer among floats of the same width: changing its type to float would pass the size
    // and offset asserts and still misread the frame.
    qint32 autoResetAlarmsCounts = 0;
};
static_assert(sizeof(KX7SDM0V1_Param_t) == 20, "KX7SDM0V1_Param_t is 20 bytes");
static_assert(offsetof(KX7SDM0V1_Param_t, timeConst) == 4 &&
                  offsetof(KX7SDM0V1_Param_t, autoResetThreshold) == 8 &&
                  offsetof(KX7SDM0V1_Param_t, autoResetTimeOut) == 12 &&
                  offsetof(KX7SDM0V1_Param_t, autoResetAlarmsCounts) == 16,
              "KX7SDM0V1_Param_t field offsets");

// Four coefficient pairs of 8 bytes each, 32 bytes in all.
struct KX7SDM0V1_EEPROM_Const_t
{
    cuFloatPair currentAdcCoeff;
    cuFloatPair voltageAdcCoeff;
    cuFloatPair currentDacCoeff;
    cuFloatPair cmpReferenceCoeff;
};
static_assert(sizeof(KX7SDM0V1_EEPROM_Const_t) == 32, "KX7SDM0V1_EEPROM_Const_t is 32 bytes");
static_assert(offsetof(KX7SDM0V1_EEPROM_Const_t, voltageAdcCoeff) == 8 &&
                  offsetof(KX7SDM0V1_EEPROM_Const_t, currentDacCoeff) == 16 &&
                  offsetof(KX7SDM0V1_EEPROM_Const_t, cmpReferenceCoeff) == 24,
              "KX7SDM0V1_EEPROM_Const_t field offsets");

// The fields stand in declaration order, padding included, so that together they account for all
// 16 bytes. A field added to the struct has to be added here as well.
template <> struct cuRecordLayout<KX7SDM0V1_Data_t>
{
    using R = KX7SDM0V1_Data_t;
    static constexpr auto fields =
        std::make_tuple(&R::current, &R::voltage, &R::counts, &R::status, &R::padding);
};

// Same order as the struct, with the integer last; five fields of 4 bytes cover the 20.
template <> struct cuRecordLayout<KX7SDM0V1_Param_t>
{
    using R = KX7SDM0V1_Param_t;
    static constexpr auto fields =
        std::make_tuple(&R::cmpReferenceLevel, &R::timeConst, &R::autoResetThreshold,
                        &R::autoResetTimeOut, &R::autoResetAlarmsCounts);
};

// Each pair is listed as one field, matching the cells, which also read and write a pair as a
// unit.
template <> struct cuRecordLayout<KX7SDM0V1_EEPROM_Const_t>
{
    using R = KX7SDM0V1_EEPROM_Const_t;
    static constexpr auto fields = std::make_tuple(&R::currentAdcCoeff, &R::voltageAdcCoeff,
                                                   &R::currentDacCoeff, &R::cmpReferenceCoeff);
};

// Drives one SSPD bias module: bias current and voltage, counter, comparator,
// auto-reset, calibration constants and six switches.
class cKx7SdM0Driver : public AbstractDriver
{
    Q_OBJECT
public:
    // The module's own codes. A writable cell is read with cmdGetX and written with
    // cmdSetX, one higher; each switch takes one byte, 1 or 0.
    enum Command : quint8
    {
        // The lowest module code. The constructor's table check starts from firstModuleCommand and
        // covers the range up to cmdSetCmpReferenceCoeff, so the values here must stay contiguous.
        cmdGetData = 16,
        cmdGetCurrent = 17,
        cmdSetCurrent = 18,
        // Read-only, like cmdGetCounts: the next number is another read, not a write.
        cmdGetVoltage = 19,
        cmdGetCounts = 20,
        cmdGetDeviceStatus = 21,
        // Writes the whole status byte at once, while the six codes that follow each change one
        // switch. It is also the base from which the switch codes are counted.
        cmdSetDeviceStatus = 22,
        // The switches have no read codes; their state comes with the status byte, through
        // cmdGetDeviceStatus or cmdGetData.
        cmdSetShortEnable = 23,
        cmdSetAmpEnable = 24,
        cmdSetRfKeyEnable = 25,
        cmdSetCmpLatchEnable = 26,
        cmdSetCounterEnable = 27,
        cmdSetAutoResetEnable = 28,
        cmdGetParams = 29,
        cmdSetParams = 30,
        cmdGetCmpReferenceLevel = 31,
        cmdSetCmpReferenceLevel = 32,
        cmdGetTimeConst = 33,
        cmdSetTimeConst = 34,
        cmdGetAutoResetThreshold = 35,
        cmdSetAutoResetThreshold = 36,
        cmdGetAutoResetTimeOut = 37,
        cmdSetAutoResetTimeOut = 38,
        cmdGetAutoResetAlarmsCounts = 39,
        cmdSetAutoResetAlarmsCounts = 40,
        cmdGetEepromConst = 41,
        cmdSetEepromConst = 42,
        cmdGetCurrentAdcCoeff = 43,
        cmdSetCurrentAdcCoeff = 44,
        cmdGetVoltageAdcCoeff = 45,
        cmdSetVoltageAdcCoeff = 46,
        cmdGetCurrentDacCoeff = 47,
        cmdSetCurrentDacCoeff = 48,
        cmdGetCmpReferenceCoeff = 49,
        cmdSetCmpReferenceCoeff = 50
    };
    // Bit numbers in KX7SDM0V1_Data_t::status; bits 0 and 7 are kept as the module sends
    // them.
    enum StatusBit : quint8
    {
        // Starts at 1 because bit 0 is not a switch; the others follow as 2 to 6. Reordering them
        // breaks the assert on the switch codes below.
        shortEnableBit = 1,
        ampEnableBit,
        rfKeyEnableBit,
        cmpLatchEnableBit,
        counterEnableBit,
        autoResetEnableBit
    };
    // Turns a bit number into a mask for testing or changing the status byte: ampEnableBit is 2,
    // so its mask is 4. The highest, bit 6, gives 64, so the cast back to one byte loses nothing.
    static constexpr quint8 statusMask(StatusBit bit) { return quint8(1u << bit); }
    // A switch's code is the status write's code plus the switch's bit.
    static_assert(cmdSetShortEnable == cmdSetDeviceStatus + shortEnableBit &&
                      cmdSetAmpEnable == cmdSetDeviceStatus + ampEnableBit &&
                      cmdSetRfKeyEnable == cmdSetDeviceStatus + rfKeyEnableBit &&
                      cmdSetCmpLatchEnable == cmdSetDeviceStatus + cmpLatchEnableBit &&
                      cmdSetCounterEnable == cmdSetDeviceStatus + counterEnableBit &&
                      cmdSetAutoResetEnable == cmdSetDeviceStatus + autoResetEnableBit,
                  "switch codes follow the status bits");

    explicit cKx7SdM0Driver(QObject *parent = nullptr);
    ~cKx7SdM0Driver() override;

    // This and the accessors below lend out a pointer to a cell the driver owns: callers must not
    // delete it or keep it beyond the driver's life. The return type tells whether the cell can be
    // written.
    cuDeviceParam<KX7SDM0V1_Data_t> *deviceData() const { return m_deviceData.get(); }
    cuWritableDeviceParam<float> *current() const { return m_current.get(); }
    cuDeviceParam<float> *voltage() const { return m_voltage.get(); }
    cuDeviceParam<float> *counts() const { return m_counts.get(); }
    // Holds all the switch bits in one byte. To change one switch, the slots below spare the
    // caller from combining its bit with the rest.
    cuWritableDeviceParam<quint8> *deviceStatus() const { return m_deviceStatus.get(); }
    cuWritableDeviceParam<KX7SDM0V1_Param_t> *deviceParams() const { return m_deviceParams.get(); }
    cuWritableDeviceParam<float> *cmpReferenceLevel() const { return m_cmpReferenceLevel.get(); }
    cuWritableDeviceParam<float> *timeConst() const { return m_timeConst.get(); }
    cuWritableDeviceParam<float> *autoResetThreshold() const { return m_autoResetThreshold.get(); }
    cuWritableDeviceParam<float> *autoResetTimeOut() const { return m_autoResetTimeOut.get(); }
    cuWritableDeviceParam<qint32> *autoResetAlarmsCounts() const
    {
        return m_autoResetAlarmsCounts.get();
    }
    cuWritableDeviceParam<KX7SDM0V1_EEPROM_Const_t> *eepromConst() const
    {
        return m_eepromConst.get();
    }
    cuWritableDeviceParam<cuFloatPair> *currentAdcCoeff() const { return m_currentAdcCoeff.get(); }
    cuWritableDeviceParam<cuFloatPair> *voltageAdcCoeff() const { return m_voltageAdcCoeff.get(); }
    cuWritableDeviceParam<cuFloatPair> *currentDacCoeff() const { return m_currentDacCoeff.get(); }
    cuWritableDeviceParam<cuFloatPair> *cmpReferenceCoeff() const
    {
        return m_cmpReferenceCoeff.get();
    }

signals:
    void dataUpdated(KX7SDM0V1_Data_t data);
    void paramsUpdated(KX7SDM0V1_Param_t params);
    void eepromConstUpdated(KX7SDM0V1_EEPROM_Const_t eepromConst);
    // Carries no hint of what was written. For a switch, switchSetted follows and names the bit.
    void valueSetted();
    // The module acknowledged the switch of this status bit (one of its switch
    // commands), after valueSetted().
    void switchSetted(cKx7SdM0Driver::StatusBit bit);
    void paramsSetted();
    void eepromConstSetted();

public slots:
    // One frame with one byte (1 or 0) each; they do not wait for the answer.
    void setShortEnable(bool value) { sendFlag(cmdSetShortEnable, value); }
    // As an example of the full path, setAmpEnable(true) sends code 24 with the byte 1. When the
    // module acknowledges code 24, the handler from the constructor emits valueSetted() and then
    // switchSetted(ampEnableBit). The slot does not touch the status cell.
    void setAmpEnable(bool value) { sendFlag(cmdSetAmpEnable, value); }
    void setRfKeyEnable(bool value) { sendFlag(cmdSetRfKeyEnable, value); }
    void setCmpLatchEnable(bool value) { sendFlag(cmdSetCmpLatchEnable, value); }
    void setCounterEnable(bool value) { sendFlag(cmdSetCounterEnable, value); }
    void setAutoResetEnable(bool value) { sendFlag(cmdSetAutoResetEnable, value); }

private:
    // The switches' codes, acknowledged with valueSetted.
    static constexpr std::array<quint8, 6> switchCommands{
        {cmdSetShortEnable, cmdSetAmpEnable, cmdSetRfKeyEnable, cmdSetCmpLatchEnable,
         cmdSetCounterEnable, cmdSetAutoResetEnable}};

    // The constructor's tables name these members as template arguments. A cell with a write code
    // is an ownedWritableCell, one without is an ownedCell, and its value type is that of the
    // record or field it stands for.
    ownedCell<KX7SDM0V1_Data_t> m_deviceData;
    ownedWritableCell<float> m_current;
    ownedCell<float> m_voltage;
    ownedCell<float> m_counts;
    ownedWritableCell<quint8> m_deviceStatus;
    ownedWritableCell<KX7SDM0V1_Param_t> m_deviceParams;
    ownedWritableCell<float> m_cmpReferenceLevel;
    ownedWritableCell<float> m_timeConst;
    ownedWritableCell<float> m_autoResetThreshold;
    ownedWritableCell<float> m_autoResetTimeOut;
    ownedWritableCell<qint32> m_autoResetAlarmsCounts;
    ownedWritableCell<KX7SDM0V1_EEPROM_Const_t> m_eepromConst;
    ownedWritableCell<cuFloatPair> m_currentAdcCoeff;
    ownedWritableCell<cuFloatPair> m_voltageAdcCoeff;
    ownedWritableCell<cuFloatPair> m_currentDacCoeff;
    ownedWritableCell<cuFloatPair> m_cmpReferenceCoeff;
};

#endif // CKX7SDM0DRIVER_H
