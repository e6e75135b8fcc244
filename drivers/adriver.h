#ifndef ADRIVER_H
#define ADRIVER_H

#include "drivers/cudeviceparam.h"
#include "io/cuiodeviceimpl.h"

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <type_traits>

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

    // A driver's cells as plain tables, one per record: the record's own cell, then
    // the cells that mirror its fields, each bound to its field by name. A writable cell
    // is written with its read code + 1, which its row names again, so that a table
    // reads as the module's list of codes and can be checked against it.
    static constexpr int noCommand = -1;
    struct CellCodes
    {
        quint8 readCommand;
        int writeCommand; // noCommand for a read-only cell
        bool writable;    // of the cell's type
        bool wholeRecord; // the record's own cell
    };
    // With what the driver does for the row: make the cell into its member, decode a
    // reply with the read code (wireSize bytes) into its place in the record, and set
    // the cell from the record.
    template <typename Driver, typename Record> struct CellRow : CellCodes
    {
        int wireSize;
        cuDeviceParamBase *(*make)(Driver &driver, quint8 command);
        void (*decode)(Record &record, const quint8 *bytes);
        void (*mirror)(cuDeviceParamBase *cell, const Record &record);
    };
    // The row of a record's own cell (&Driver::m_x) and of a cell bound to a record's
    // field (&Driver::m_x, &Record::x).
    template <auto cell>
    static constexpr auto recordCell(quint8 readCommand, int writeCommand = noCommand);
    template <auto cell, auto field>
    static constexpr auto fieldCell(quint8 readCommand, int writeCommand = noCommand);

    // Makes the cells of a record's table and registers their replies: a reply with any
    // of their read codes stores into the record, mirrors the record into every cell of
    // the table, then emits updated with it. Their write codes are acknowledged with
    // setted. The table lives as long as the program (a static constexpr array).
    template <typename Driver, typename Record, std::size_t N>
    void addRecordCells(const CellRow<Driver, Record> (&rows)[N], void (Driver::*updated)(Record),
                        void (Driver::*setted)());

    // For static_asserts over a driver's tables. The record's own cell comes first, then
    // its fields' cells in the order of their codes.
    template <typename Row, std::size_t N> static constexpr bool inCodeOrder(const Row (&rows)[N]);
    // A writable cell names the write code one above its read code, a read-only one none.
    template <typename Row, std::size_t N>
    static constexpr bool writeCodesFit(const Row (&rows)[N]);
    // The tables' read and write codes and the extra codes are every code from first to
    // last, each once, and no other.
    template <std::size_t N, typename... Tables>
    static constexpr bool coversExactly(int first, int last, const std::array<quint8, N> &extra,
                                        const Tables &...tables);

    // The reply table: per command code, the data length a reply must have and what
    // it does. A reply of another length is consumed without effect.
    static_assert(cuValueCodec<QString>::wireSize == anyLength, "text takes any length");
    using ReplyAction = std::function<void(const quint8 *data, int dataLength)>;

    void addReply(quint8 code, int expectedLength, ReplyAction action);
    // A command sent without waiting for its reply (a switch): the reply is taken
    // whenever it is read, after the wait or behind later requests, once per sending,
    // until the command goes to the module again.
    void addOneShot(quint8 code, ReplyAction action);
    // A reply with the cell's read code stores into the cell.
    template <typename Cell> void addValueReply(Cell *cell);
    // A reply that only acknowledges: its data are not read.
    template <typename Driver> void addAcknowledgement(quint8 code, void (Driver::*setted)());

    // A frame with the single byte 1 or 0.
    void sendFlag(quint8 command, bool on);
    // True while the reply table handles the frame that answers the last request.
    bool handlingAnswer() const { return m_handlingAnswer; }

private slots:
    void waitingTimerTimeOut();

private:
    template <auto cell>
    static cuDeviceParamBase *makeCell(typename cuMemberOf<decltype(cell)>::ClassType &driver,
                                       quint8 command);

    struct ReplyRow
    {
        bool known = false;
        int expectedLength = anyLength;
        bool oneShot = false;
        ReplyAction action;
        cuDeviceParamBase *cell = nullptr; // not owned: the cell whose read code this is
    };
    // The reply with the cell's read code answers the cell: storing it marks the cell.
    void storesInto(cuDeviceParamBase *cell);
    bool handleReply(quint8 command, quint8 dataLength, const quint8 *data);
    // Takes the reply of a one-shot command sent to this module and not yet answered.
    void takeOneShotReply(quint8 address, quint8 command, quint8 dataLength, const quint8 *data);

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
    std::bitset<256> m_oneShotsOwed; // one-shot codes sent to m_oneShotAddress, unanswered
    quint8 m_oneShotAddress = 0;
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

template <auto cell> constexpr auto AbstractDriver::recordCell(quint8 readCommand, int writeCommand)
{
    using Driver = typename cuMemberOf<decltype(cell)>::ClassType;
    using Cell = typename cuMemberOf<decltype(cell)>::Type::element_type;
    using Record = typename Cell::ValueType;
    return CellRow<Driver, Record>{
        {readCommand, writeCommand, Cell::writable, true},
        cuValueCodec<Record>::wireSize,
        &makeCell<cell>,
        [](Record &record, const quint8 *bytes) { record = cuValueCodec<Record>::decode(bytes); },
        [](cuDeviceParamBase *base, const Record &record) {
            static_cast<cuDeviceParam<Record> *>(base)->setCurrentValue(record);
        }};
}

template <auto cell, auto field>
constexpr auto AbstractDriver::fieldCell(quint8 readCommand, int writeCommand)
{
    using Driver = typename cuMemberOf<decltype(cell)>::ClassType;
    using Cell = typename cuMemberOf<decltype(cell)>::Type::element_type;
    using Record = typename cuMemberOf<decltype(field)>::ClassType;
    using Field = typename cuMemberOf<decltype(field)>::Type;
    static_assert(std::is_same<typename Cell::ValueType, Field>::value,
                  "a cell holds the type of the field it is bound to");
    const auto decode = [](Record &record, const quint8 *bytes) {
        record.*field = cuValueCodec<Field>::decode(bytes);
    };
    const auto mirror = [](cuDeviceParamBase *base, const Record &record) {
        static_cast<cuDeviceParam<Field> *>(base)->setCurrentValue(record.*field);
    };
    return CellRow<Driver, Record>{{readCommand, writeCommand, Cell::writable, false},
                                   cuValueCodec<Field>::wireSize,
                                   &makeCell<cell>,
                                   decode,
                                   mirror};
}

template <auto cell>
cuDeviceParamBase *AbstractDriver::makeCell(typename cuMemberOf<decltype(cell)>::ClassType &driver,
                                            quint8 command)
{
    using Cell = typename cuMemberOf<decltype(cell)>::Type::element_type;
    auto &owner = driver.*cell;
    Q_ASSERT(!owner);
    owner = std::make_unique<Cell>(&driver, command);
    return owner.get();
}

template <typename Driver, typename Record, std::size_t N>
void AbstractDriver::addRecordCells(const CellRow<Driver, Record> (&rows)[N],
                                    void (Driver::*updated)(Record), void (Driver::*setted)())
{
    Driver *driver = static_cast<Driver *>(this);
    std::array<cuDeviceParamBase *, N> cells;
    for (std::size_t i = 0; i < N; ++i)
        cells[i] = rows[i].make(*driver, rows[i].readCommand);
    Q_ASSERT(rows[0].wholeRecord);
    const auto *record = static_cast<const cuDeviceParam<Record> *>(cells[0]);
    const CellRow<Driver, Record> *table = rows;
    for (std::size_t i = 0; i < N; ++i) {
        // The record is the one source: the field cells are only ever written from it.
        const auto decode = rows[i].decode;
        addReply(rows[i].readCommand, rows[i].wireSize,
                 [driver, updated, record, table, cells, decode](const quint8 *data, int) {
                     Record value = record->currentValue();
                     decode(value, data);
                     for (std::size_t j = 0; j < N; ++j)
                         table[j].mirror(cells[j], value);
                     (driver->*updated)(value);
                 });
        storesInto(cells[i]);
        if (rows[i].writable)
            addAcknowledgement(quint8(rows[i].writeCommand), setted);
    }
}

template <typename Row, std::size_t N>
constexpr bool AbstractDriver::inCodeOrder(const Row (&rows)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].wholeRecord != (i == 0))
            return false;
        if (i > 0 && rows[i].readCommand <= rows[i - 1].readCommand)
            return false;
    }
    return true;
}

template <typename Row, std::size_t N>
constexpr bool AbstractDriver::writeCodesFit(const Row (&rows)[N])
{
    for (const CellCodes &row : rows) {
        if (row.writeCommand != (row.writable ? row.readCommand + 1 : noCommand))
            return false;
    }
    return true;
}

template <std::size_t N, typename... Tables>
constexpr bool AbstractDriver::coversExactly(int first, int last,
                                             const std::array<quint8, N> &extra,
                                             const Tables &...tables)
{
    std::array<int, 256> uses{};
    for (quint8 code : extra)
        ++uses[code];
    const auto count = [&uses](const auto &rows) {
        for (const CellCodes &row : rows) {
            ++uses[row.readCommand];
            if (row.writeCommand != noCommand)
                ++uses[std::size_t(quint8(row.writeCommand))];
        }
    };
    (count(tables), ...);
    for (int code = 0; code < 256; ++code) {
        if (uses[std::size_t(code)] != (code >= first && code <= last ? 1 : 0))
            return false;
    }
    return true;
}

template <typename Driver>
void AbstractDriver::addAcknowledgement(quint8 code, void (Driver::*setted)())
{
    Driver *driver = static_cast<Driver *>(this);
    addReply(code, anyLength, [driver, setted](const quint8 *, int) { (driver->*setted)(); });
}

#endif // ADRIVER_H
