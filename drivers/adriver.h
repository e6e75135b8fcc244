#ifndef ADRIVER_H
#define ADRIVER_H

#include "drivers/cudeviceparam.h"
#include "io/cuiodeviceimpl.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

class QTimer;

// The request/answer protocol every module speaks: one request at a time, a single-shot
// timer, and a wait that keeps the event loop running until the module answers or the
// timer expires. The answer is the reply with the module's address and the request's
// own code, in time; any other frame of the module, a late answer among them, changes
// nothing. Holds the commands and the self-description all modules share, and the
// reply table through which a driver's cells are filled.
class AbstractDriver : public cuIODeviceImpl
{
    Q_OBJECT
public:
    // The codes every module type shares, 0 to 12 in this order.
    enum CommonCommand : quint8
    {
        cmdInit = 0,
        cmdGoToPark,
        cmdListeningOff,
        cmdGetStatus,
        cmdGetLastError,
        cmdGetUdid,
        cmdGetDeviceType,
        cmdGetModificationVersion,
        cmdGetHardwareVersion,
        cmdGetFirmwareVersion,
        cmdGetDeviceDescription,
        cmdRebootDevice,
        cmdWriteEeprom
    };
    static_assert(cmdWriteEeprom == 12, "common codes 0 to 12");
    // Codes from here on belong to the module type.
    static constexpr quint8 firstModuleCommand = 16;
    static constexpr int defaultDriverTimeOut = 500;
    static constexpr int anyLength = -1; // the data are not read, or have no fixed size

    explicit AbstractDriver(QObject *parent = nullptr);
    ~AbstractDriver() override;

    // True when the module answered the last request before the time-out; false at once
    // when nothing was ever sent. A request made on this driver inside the wait ends it
    // too: true only if the outer request's own answer had come by then.
    bool waitingAnswer();
    // Of the last request: its answer's data length (-1 while none came in time), and
    // how many milliseconds after sending its answer came when it came after the
    // time-out (-1 while none did).
    int answerLength() const { return m_answerLength; }
    int lateAnswerMs() const { return m_lateAnswerMs; }
    // Late answers noted since the driver was made, and how late the last one was: a
    // late answer may come after the next request went out, which clears lateAnswerMs.
    int lateAnswers() const { return m_lateAnswers; }
    int lastLateAnswerMs() const { return m_lastLateAnswerMs; }
    // The code of the last request, which its answer carries.
    quint8 awaitedCommand() const { return m_awaitedCommand; }
    // The data length the reply table wants for a code; anyLength when it takes any or
    // does not know the code.
    int replyLength(quint8 command) const;

    // Each sends its code without data and returns at once; waitingAnswer() waits.
    void init() { sendMsg(cmdInit, 0, nullptr); }
    void goToPark() { sendMsg(cmdGoToPark, 0, nullptr); }
    void listeningOff() { sendMsg(cmdListeningOff, 0, nullptr); }
    void getStatus() { sendMsg(cmdGetStatus, 0, nullptr); }
    void getLastError() { sendMsg(cmdGetLastError, 0, nullptr); }
    void rebootDevice() { sendMsg(cmdRebootDevice, 0, nullptr); }
    void writeEeprom() { sendMsg(cmdWriteEeprom, 0, nullptr); }

    // Reads the six self-description cells, one attempt each; false at the first
    // unanswered one, whose followers are not requested.
    bool getDeviceInfo();

    int getDriverTimeOut() const { return driverTimeOut; }
    // Takes effect at the next request; a running wait keeps its duration.
    void setDriverTimeOut(int timeOutMs) { driverTimeOut = timeOutMs; }

    cuDeviceParam<QString> *getDeviceType() const { return deviceType.get(); }
    cuDeviceParam<QString> *getModificationVersion() const { return modificationVersion.get(); }
    cuDeviceParam<QString> *getHardwareVersion() const { return hardwareVersion.get(); }
    cuDeviceParam<QString> *getFirmwareVersion() const { return firmwareVersion.get(); }
    cuDeviceParam<QString> *getDeviceDescription() const { return deviceDescription.get(); }
    cuDeviceParam<cuUdid> *getUDID() const { return udid.get(); }

    // One attempt of an exchange (named by cuIOInterface::newExchange()), sent and waited
    // for as sendMsg does: every attempt of one exchange is the same request again, and
    // a reply to any of them answers it.
    void sendAttempt(quint64 exchange, quint8 command, quint8 dataLength, quint8 *data);

signals:
    void eepromConstWrited();

public slots:
    // Sends a request that is an exchange of its own, then arms the wait (timer
    // restarted, both flags cleared): the time-out runs from when the frame was written.
    void sendMsg(quint8 command, quint8 dataLength, quint8 *data) override;

protected:
    // A driver owns its cells for its whole life and hands out plain pointers; a cell
    // is made once, in the constructor, and never replaced.
    template <typename T> using ownedCell = std::unique_ptr<cuDeviceParam<T>>;
    template <typename T> using ownedWritableCell = std::unique_ptr<cuWritableDeviceParam<T>>;
    // Creates the cell of whatever kind the member it initialises is: m_x(newCell(code)).
    struct NewCell
    {
        AbstractDriver *driver;
        quint8 command;
        template <typename Cell> operator std::unique_ptr<Cell>() const
        {
            return std::make_unique<Cell>(driver, command);
        }
    };
    NewCell newCell(quint8 command) { return {this, command}; }

    // Notes the answer to the last request and hands it to the reply table: false (not
    // consumed) for a frame of another address or an answer with a code the table does
    // not hold. A late answer is noted (lateAnswerMs) and stores nothing. The module's
    // acknowledgement of writeEeprom is signalled and left unconsumed, since it stores
    // nothing.
    bool pMsgReceived(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

    // A driver's cells as data: each cell with the member that owns it and its codes.
    // A writable cell is written with its read code + 1, which its row names again so
    // that a table can be checked against the driver's list of codes.
    static constexpr int noCommand = -1;
    template <typename Driver, typename Cell> struct CellRow
    {
        std::unique_ptr<Cell> Driver::*member;
        quint8 readCommand;
        int writeCommand;
    };
    template <typename Driver, typename Cell>
    static constexpr CellRow<Driver, Cell> cellRow(std::unique_ptr<Cell> Driver::*member,
                                                   quint8 readCommand, int writeCommand = noCommand)
    {
        return {member, readCommand, writeCommand};
    }
    // A record's cell and the cells of its leading fields in the order of its layout
    // (see addRecordReplies), with the signal that carries the record after every stored
    // reply and the one that acknowledges a write.
    template <typename Driver, typename RecordCell, typename... FieldCells> struct RecordRows
    {
        CellRow<Driver, RecordCell> record;
        void (Driver::*updated)(typename RecordCell::ValueType);
        void (Driver::*setted)();
        std::tuple<CellRow<Driver, FieldCells>...> fields;
    };
    template <typename Driver, typename RecordCell, typename... FieldCells>
    static constexpr RecordRows<Driver, RecordCell, FieldCells...>
    recordRows(CellRow<Driver, RecordCell> record,
               void (Driver::*updated)(typename RecordCell::ValueType), void (Driver::*setted)(),
               CellRow<Driver, FieldCells>... fields)
    {
        return {record, updated, setted, std::make_tuple(fields...)};
    }
    // Makes every cell of a table of RecordRows and registers the replies of each record.
    template <typename... Records> void addCellTable(const std::tuple<Records...> &table);

    // True when the table's read and write codes and the extra codes together are every
    // code from first to last, each once, and when a row names a write code exactly for
    // a writable cell, one above its read code. For a static_assert over a driver's table.
    template <typename... Records, std::size_t N>
    static constexpr bool coversExactly(const std::tuple<Records...> &table,
                                        const std::array<quint8, N> &extra, int first, int last);

    // The reply table: per command code, the data length a reply must have and what
    // it does. A reply of another length is consumed without effect.
    static_assert(cuValueCodec<QString>::wireSize == anyLength, "text takes any length");
    using ReplyAction = std::function<void(const quint8 *data, int dataLength)>;

    void addReply(quint8 code, int expectedLength, ReplyAction action);
    // A reply with the cell's read code stores into the cell.
    template <typename Cell> void addValueReply(Cell *cell);
    // A record cell and its field cells hold the same values twice; the field cells
    // come in the order of the record's layout (cuRecordLayout), one per leading field.
    // Registers the record's read code and each field cell's read code: every such
    // reply stores the whole record and mirrors it into all field cells, so both stay
    // in step, then emits updated with the record. The write codes of the writable
    // cells among them are acknowledged with setted.
    template <typename Driver, typename RecordCell, typename... FieldCells>
    void addRecordReplies(RecordCell *record,
                          void (Driver::*updated)(typename RecordCell::ValueType),
                          void (Driver::*setted)(), FieldCells *...fieldCells);
    // A reply that only acknowledges: its data are not read.
    template <typename Driver> void addAcknowledgement(quint8 code, void (Driver::*setted)());

    // A frame with the single byte 1 or 0.
    void sendFlag(quint8 command, bool on);
    // True while the reply table handles the frame that answers the last request.
    bool handlingAnswer() const { return m_handlingAnswer; }

private slots:
    void waitingTimerTimeOut();

private:
    template <typename Driver, typename RecordCell, std::size_t... I, typename... FieldCells>
    void addRecordReplies(std::index_sequence<I...>, RecordCell *record,
                          void (Driver::*updated)(typename RecordCell::ValueType),
                          void (Driver::*setted)(), FieldCells *...fieldCells);
    template <typename Driver, typename Cell>
    void addWriteAcknowledgement(Cell *cell, void (Driver::*setted)());
    template <typename Driver, typename RecordCell, typename... FieldCells>
    void addRecordCells(const RecordRows<Driver, RecordCell, FieldCells...> &rows);
    template <typename Driver, typename Cell> Cell *makeCell(const CellRow<Driver, Cell> &row);
    template <typename Driver, typename Cell>
    static constexpr bool countCodes(std::array<int, 256> &uses, const CellRow<Driver, Cell> &row);
    template <typename Driver, typename RecordCell, typename... FieldCells>
    static constexpr bool countCodes(std::array<int, 256> &uses,
                                     const RecordRows<Driver, RecordCell, FieldCells...> &rows);

    struct ReplyRow
    {
        bool known = false;
        int expectedLength = anyLength;
        ReplyAction action;
        cuDeviceParamBase *cell = nullptr; // not owned: the cell whose read code this is
    };
    // The reply with the cell's read code answers the cell: storing it marks the cell.
    void storesInto(cuDeviceParamBase *cell);
    bool handleReply(quint8 command, quint8 dataLength, const quint8 *data);

    // Of the last request: answered in time, timed out (both false while waiting).
    bool answerReceived = false;
    bool answerTimedOut = false;
    int driverTimeOut = defaultDriverTimeOut;
    QTimer *waitingTimer; // owned (QObject child)
    quint8 m_awaitedCommand = 0;
    quint32 m_request = 0;  // the last request's number, from 1
    quint32 m_answered = 0; // the number of the last request answered in time
    int m_answerLength = -1;
    int m_lateAnswerMs = -1;
    int m_lateAnswers = 0;
    int m_lastLateAnswerMs = -1;
    bool m_handlingAnswer = false;
    QElapsedTimer m_sentAt;
    ownedCell<QString> deviceType;
    ownedCell<QString> modificationVersion;
    ownedCell<QString> hardwareVersion;
    ownedCell<QString> firmwareVersion;
    ownedCell<QString> deviceDescription;
    ownedCell<cuUdid> udid;

    std::array<ReplyRow, 256> m_replies; // indexed by command code
};

template <typename Cell> void AbstractDriver::addValueReply(Cell *cell)
{
    using T = typename Cell::ValueType;
    Q_ASSERT(cell->driver() == this);
    cuDeviceParam<T> *target = cell;
    addReply(cell->command(), cuValueCodec<T>::wireSize,
             [target](const quint8 *data, int dataLength) {
                 if constexpr (cuHasFixedSize<T>) {
                     Q_UNUSED(dataLength)
                     target->setCurrentValue(cuValueCodec<T>::decode(data));
                 } else {
                     target->setCurrentValue(cuValueCodec<T>::decode(data, dataLength));
                 }
             });
    storesInto(cell);
}

template <typename Driver, typename RecordCell, typename... FieldCells>
void AbstractDriver::addRecordReplies(RecordCell *record,
                                      void (Driver::*updated)(typename RecordCell::ValueType),
                                      void (Driver::*setted)(), FieldCells *...fieldCells)
{
    addRecordReplies(std::index_sequence_for<FieldCells...>{}, record, updated, setted,
                     fieldCells...);
}

template <typename Driver, typename RecordCell, std::size_t... I, typename... FieldCells>
void AbstractDriver::addRecordReplies(std::index_sequence<I...>, RecordCell *record,
                                      void (Driver::*updated)(typename RecordCell::ValueType),
                                      void (Driver::*setted)(), FieldCells *...fieldCells)
{
    using Record = typename RecordCell::ValueType;
    using Layout = cuRecordLayout<Record>;
    static_assert(sizeof...(I) <= cuRecordFieldCount<Record>, "one cell per field at most");
    static_assert(
        (std::is_same<cuRecordFieldType<Record, I>, typename FieldCells::ValueType>::value && ...),
        "each field cell holds its field's type, in layout order");
    Q_ASSERT(record->driver() == this);
    Q_ASSERT(((fieldCells->driver() == this) && ...));
    Driver *driver = static_cast<Driver *>(this);
    cuDeviceParam<Record> *recordCell = record;
    const std::tuple<cuDeviceParam<typename FieldCells::ValueType> *...> fields(fieldCells...);

    // The record is the one source: field cells are only ever written from it.
    auto store = [driver, updated, recordCell, fields](const Record &value) {
        recordCell->setCurrentValue(value);
        (std::get<I>(fields)->setCurrentValue(value.*std::get<I>(Layout::fields)), ...);
        (driver->*updated)(value);
    };
    addReply(record->command(), cuValueCodec<Record>::wireSize,
             [store](const quint8 *data, int) { store(cuValueCodec<Record>::decode(data)); });
    storesInto(record);
    (addReply(fieldCells->command(), cuValueCodec<cuRecordFieldType<Record, I>>::wireSize,
              [recordCell, store](const quint8 *data, int) {
                  Record value = recordCell->currentValue();
                  value.*std::get<I>(Layout::fields) =
                      cuValueCodec<cuRecordFieldType<Record, I>>::decode(data);
                  store(value);
              }),
     ...);
    (storesInto(fieldCells), ...);

    addWriteAcknowledgement(record, setted);
    (addWriteAcknowledgement(fieldCells, setted), ...);
}

template <typename Driver, typename Cell>
void AbstractDriver::addWriteAcknowledgement(Cell *cell, void (Driver::*setted)())
{
    if constexpr (Cell::writable)
        addAcknowledgement(quint8(cell->command() + 1), setted);
}

template <typename... Records>
void AbstractDriver::addCellTable(const std::tuple<Records...> &table)
{
    std::apply([this](const auto &...records) { (this->addRecordCells(records), ...); }, table);
}

template <typename Driver, typename RecordCell, typename... FieldCells>
void AbstractDriver::addRecordCells(const RecordRows<Driver, RecordCell, FieldCells...> &rows)
{
    RecordCell *record = makeCell(rows.record);
    std::apply(
        [&](const auto &...fields) {
            addRecordReplies(record, rows.updated, rows.setted, makeCell(fields)...);
        },
        rows.fields);
}

template <typename Driver, typename Cell>
Cell *AbstractDriver::makeCell(const CellRow<Driver, Cell> &row)
{
    std::unique_ptr<Cell> &owner = static_cast<Driver *>(this)->*row.member;
    Q_ASSERT(!owner);
    owner = std::make_unique<Cell>(this, row.readCommand);
    return owner.get();
}

template <typename Driver, typename Cell>
constexpr bool AbstractDriver::countCodes(std::array<int, 256> &uses,
                                          const CellRow<Driver, Cell> &row)
{
    ++uses[row.readCommand];
    if (Cell::writable != (row.writeCommand != noCommand))
        return false;
    if (Cell::writable) {
        if (row.writeCommand != row.readCommand + 1)
            return false;
        ++uses[std::size_t(row.writeCommand)];
    }
    return true;
}

template <typename Driver, typename RecordCell, typename... FieldCells>
constexpr bool AbstractDriver::countCodes(std::array<int, 256> &uses,
                                          const RecordRows<Driver, RecordCell, FieldCells...> &rows)
{
    return countCodes(uses, rows.record) &&
           std::apply([&uses](const auto &...fields) { return (countCodes(uses, fields) && ...); },
                      rows.fields);
}

template <typename... Records, std::size_t N>
constexpr bool AbstractDriver::coversExactly(const std::tuple<Records...> &table,
                                             const std::array<quint8, N> &extra, int first,
                                             int last)
{
    std::array<int, 256> uses{};
    const bool rowsFit = std::apply(
        [&uses](const auto &...records) { return (countCodes(uses, records) && ...); }, table);
    for (quint8 code : extra)
        ++uses[code];
    for (int code = 0; code < 256; ++code) {
        if (uses[std::size_t(code)] != (code >= first && code <= last ? 1 : 0))
            return false;
    }
    return rowsFit;
}

template <typename Driver>
void AbstractDriver::addAcknowledgement(quint8 code, void (Driver::*setted)())
{
    Driver *driver = static_cast<Driver *>(this);
    addReply(code, anyLength, [driver, setted](const quint8 *, int) { (driver->*setted)(); });
}

#endif // ADRIVER_H
