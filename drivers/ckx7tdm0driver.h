#ifndef CKX7TDM0DRIVER_H
#define CKX7TDM0DRIVER_H

#include "drivers/adriver.h"

#include <cstddef>

// The temperature/pressure module's records, byte for byte its frame data (little-endian).

struct KX7TDM0V1_Data_t
{
    float temperature = 0.0f; // K
    float pressure = 0.0f;    // mbar
    float tempSensorCurrent = 0.0f;
    float tempSensorVoltage = 0.0f;   // V
    float pressSensorVoltageP = 0.0f; // V; the sensor signal is P - N
    float pressSensorVoltageN = 0.0f; // V
    quint8 commutatorOn = 0;          // 1 while the sensors are connected
    std::array<quint8, 3> padding{};
};
static_assert(sizeof(KX7TDM0V1_Data_t) == 28, "KX7TDM0V1_Data_t is 28 bytes");
static_assert(offsetof(KX7TDM0V1_Data_t, pressure) == 4 &&
                  offsetof(KX7TDM0V1_Data_t, tempSensorCurrent) == 8 &&
                  offsetof(KX7TDM0V1_Data_t, tempSensorVoltage) == 12 &&
                  offsetof(KX7TDM0V1_Data_t, pressSensorVoltageP) == 16 &&
                  offsetof(KX7TDM0V1_Data_t, pressSensorVoltageN) == 20 &&
                  offsetof(KX7TDM0V1_Data_t, commutatorOn) == 24 &&
                  offsetof(KX7TDM0V1_Data_t, padding) == 25,
              "KX7TDM0V1_Data_t field offsets");

struct KX7TDM0V1_EEPROM_Const_t
{
    cuFloatPair tempSensorCurrentAdcCoeff;
    cuFloatPair tempSensorCurrentDacCoeff;
    cuFloatPair tempSensorVoltageCoeff;
    cuFloatPair pressSensorVoltagePCoeff;
    cuFloatPair pressSensorVoltageNCoeff;
    cuFloatPair pressSensorCoeff;
};
static_assert(sizeof(KX7TDM0V1_EEPROM_Const_t) == 48, "KX7TDM0V1_EEPROM_Const_t is 48 bytes");
static_assert(offsetof(KX7TDM0V1_EEPROM_Const_t, tempSensorCurrentDacCoeff) == 8 &&
                  offsetof(KX7TDM0V1_EEPROM_Const_t, tempSensorVoltageCoeff) == 16 &&
                  offsetof(KX7TDM0V1_EEPROM_Const_t, pressSensorVoltagePCoeff) == 24 &&
                  offsetof(KX7TDM0V1_EEPROM_Const_t, pressSensorVoltageNCoeff) == 32 &&
                  offsetof(KX7TDM0V1_EEPROM_Const_t, pressSensorCoeff) == 40,
              "KX7TDM0V1_EEPROM_Const_t field offsets");

template <> struct cuRecordLayout<KX7TDM0V1_Data_t>
{
    using R = KX7TDM0V1_Data_t;
    static constexpr auto fields = std::make_tuple(
        &R::temperature, &R::pressure, &R::tempSensorCurrent, &R::tempSensorVoltage,
        &R::pressSensorVoltageP, &R::pressSensorVoltageN, &R::commutatorOn, &R::padding);
};

template <> struct cuRecordLayout<KX7TDM0V1_EEPROM_Const_t>
{
    using R = KX7TDM0V1_EEPROM_Const_t;
    static constexpr auto fields = std::make_tuple(
        &R::tempSensorCurrentAdcCoeff, &R::tempSensorCurrentDacCoeff, &R::tempSensorVoltageCoeff,
        &R::pressSensorVoltagePCoeff, &R::pressSensorVoltageNCoeff, &R::pressSensorCoeff);
};

// Drives one temperature/pressure sensor module: measured data, sensor current,
// commutator, calibration constants and the 100-entry temperature table.
class cKx7TdM0Driver : public AbstractDriver
{
    Q_OBJECT
public:
    // The module's own codes. A writable cell is read with cmdGetX and written with
    // cmdSetX, one higher; the temperature table moves in chunks of its own.
    enum Command : quint8
    {
        cmdGetData = 16,
        cmdGetTemperature = 17,
        cmdGetPressure = 18,
        cmdGetTempSensorCurrent = 19,
        cmdSetTempSensorCurrent = 20,
        cmdGetTempSensorVoltage = 21,
        cmdGetPressSensorVoltageP = 22,
        cmdGetPressSensorVoltageN = 23,
        cmdGetCommutatorOn = 24,
        cmdSetCommutatorOn = 25,
        cmdGetEepromConst = 26,
        cmdSetEepromConst = 27,
        cmdGetTempSensorCurrentAdcCoeff = 28,
        cmdSetTempSensorCurrentAdcCoeff = 29,
        cmdGetTempSensorCurrentDacCoeff = 30,
        cmdSetTempSensorCurrentDacCoeff = 31,
        cmdGetTempSensorVoltageCoeff = 32,
        cmdSetTempSensorVoltageCoeff = 33,
        cmdGetPressSensorVoltagePCoeff = 34,
        cmdSetPressSensorVoltagePCoeff = 35,
        cmdGetPressSensorVoltageNCoeff = 36,
        cmdSetPressSensorVoltageNCoeff = 37,
        cmdGetPressSensorCoeff = 38,
        cmdSetPressSensorCoeff = 39,
        cmdReadTempTable = 40,
        cmdWriteTempTable = 41
    };
    static constexpr int tempTableSize = 100;
    static constexpr int tempTableChunkEntries = 10;
    static constexpr int tempTableEntryWireSize = cuValueCodec<cuFloatPair>::wireSize;
    // A transfer gives up at the unanswered attempt after this many.
    static constexpr int maxTempTableFailures = 5;

    explicit cKx7TdM0Driver(QObject *parent = nullptr);
    ~cKx7TdM0Driver() override;

    cuDeviceParam<KX7TDM0V1_Data_t> *deviceData() const { return m_deviceData.get(); }
    cuDeviceParam<float> *temperature() const { return m_temperature.get(); }
    cuDeviceParam<float> *pressure() const { return m_pressure.get(); }
    cuWritableDeviceParam<float> *tempSensorCurrent() const { return m_tempSensorCurrent.get(); }
    cuDeviceParam<float> *tempSensorVoltage() const { return m_tempSensorVoltage.get(); }
    cuDeviceParam<float> *pressSensorVoltageP() const { return m_pressSensorVoltageP.get(); }
    cuDeviceParam<float> *pressSensorVoltageN() const { return m_pressSensorVoltageN.get(); }
    cuWritableDeviceParam<quint8> *commutatorOn() const { return m_commutatorOn.get(); }
    cuWritableDeviceParam<KX7TDM0V1_EEPROM_Const_t> *eepromConst() const
    {
        return m_eepromConst.get();
    }
    cuWritableDeviceParam<cuFloatPair> *tempSensorCurrentAdcCoeff() const
    {
        return m_tempSensorCurrentAdcCoeff.get();
    }
    cuWritableDeviceParam<cuFloatPair> *tempSensorCurrentDacCoeff() const
    {
        return m_tempSensorCurrentDacCoeff.get();
    }
    cuWritableDeviceParam<cuFloatPair> *tempSensorVoltageCoeff() const
    {
        return m_tempSensorVoltageCoeff.get();
    }
    cuWritableDeviceParam<cuFloatPair> *pressSensorVoltagePCoeff() const
    {
        return m_pressSensorVoltagePCoeff.get();
    }
    cuWritableDeviceParam<cuFloatPair> *pressSensorVoltageNCoeff() const
    {
        return m_pressSensorVoltageNCoeff.get();
    }
    cuWritableDeviceParam<cuFloatPair> *pressSensorCoeff() const
    {
        return m_pressSensorCoeff.get();
    }

    // One request with the byte 1 or 0, one attempt; true when answered in time. The
    // commutatorOn cell is left as it is.
    bool commutatorTurnOn(bool on);

    // Whole-table transfers in chunks of ten entries. A chunk advances once its own
    // request is answered (for a read, with all its entries); the sixth attempt of a
    // transfer that does not end so ends it with false. True means the module sent or
    // took every entry. A transfer asked for while one runs is refused (false).
    bool receiveTempTable();
    bool sendTempTable();
    // Entry 0 of the driver's copy; tempTableSize entries, filled in place.
    cuFloatPair *tempTable() { return m_tempTable.data(); }

    // Where the last transfer stands: its current chunk, tempTableSize once complete.
    quint8 getTempTableCursor() const { return tempTableCursor; }
    quint8 getTempTableChunkSize() const { return tempTableChunkSize; }

signals:
    void dataUpdated(KX7TDM0V1_Data_t data);
    void eepromConstUpdated(KX7TDM0V1_EEPROM_Const_t eepromConst);
    void valueSetted();
    void eepromConstSetted();

private:
    // The table transfer's codes, outside the cells.
    static constexpr std::array<quint8, 2> tempTableCommands{{cmdReadTempTable, cmdWriteTempTable}};

    bool transferTempTable(quint8 command);
    void storeTempTableChunk(const quint8 *data, int dataLength);

    ownedCell<KX7TDM0V1_Data_t> m_deviceData;
    ownedCell<float> m_temperature;
    ownedCell<float> m_pressure;
    ownedWritableCell<float> m_tempSensorCurrent;
    ownedCell<float> m_tempSensorVoltage;
    ownedCell<float> m_pressSensorVoltageP;
    ownedCell<float> m_pressSensorVoltageN;
    ownedWritableCell<quint8> m_commutatorOn;
    ownedWritableCell<KX7TDM0V1_EEPROM_Const_t> m_eepromConst;
    ownedWritableCell<cuFloatPair> m_tempSensorCurrentAdcCoeff;
    ownedWritableCell<cuFloatPair> m_tempSensorCurrentDacCoeff;
    ownedWritableCell<cuFloatPair> m_tempSensorVoltageCoeff;
    ownedWritableCell<cuFloatPair> m_pressSensorVoltagePCoeff;
    ownedWritableCell<cuFloatPair> m_pressSensorVoltageNCoeff;
    ownedWritableCell<cuFloatPair> m_pressSensorCoeff;

    std::array<cuFloatPair, tempTableSize> m_tempTable{};
    quint8 tempTableCursor = 0;
    quint8 tempTableChunkSize = 0;
    // A chunk reply is stored only while a transfer runs, and only as the answer to
    // the chunk's own request: cursor and size alone cannot tell a stray one.
    bool m_transferRunning = false;
    bool m_chunkStored = false;
};

#endif // CKX7TDM0DRIVER_H
