#ifndef CUDEVICEPARAM_H
#define CUDEVICEPARAM_H

#include "drivers/cuvaluecodec.h"

#include <array>

class AbstractDriver;

// What every cell does whatever its value type: it reads through its driver. Compiled
// once, and the only part of a cell that needs the driver's full declaration.
class cuDeviceParamBase
{
public:
    cuDeviceParamBase(const cuDeviceParamBase &) = delete;
    cuDeviceParamBase &operator=(const cuDeviceParamBase &) = delete;

    AbstractDriver *driver() const { return m_driver; }
    quint8 command() const { return m_command; }

    // Sends the read request (no data), an exchange of its own; the driver's reply
    // handler stores the answer.
    void requestValue();
    // Up to attempts requests, each followed by the driver's answer wait; true at the
    // first answered one. The answer is the module's reply with the read code, in time,
    // whatever its length (replyStored() says whether it was stored). The attempts are
    // one exchange: a reply to any of them answers it.
    bool readValueSync(int attempts);
    // One attempt of the read exchange named exchange (cuIOInterface::newExchange()):
    // the request and the driver's answer wait.
    bool readAttempt(quint64 exchange);

    // Whether the answer to the cell's last request (the reply with its read code that
    // ended the wait) came at the length the reply table wants and was stored. Each
    // request the cell makes, read or write, clears it; a write's acknowledgement
    // stores nothing, and neither marks a stray reply with the same code.
    bool replyStored() const { return m_replyStored; }

protected:
    cuDeviceParamBase(AbstractDriver *driver, quint8 command);
    ~cuDeviceParamBase() = default;

    void sendWriteRequest(quint64 exchange, quint8 dataLength, quint8 *data);
    bool waitForAnswer();
    static quint64 newExchange();

private:
    friend class AbstractDriver; // its reply table marks the stored reply

    AbstractDriver *const m_driver; // not owned: the driver owns its cells
    const quint8 m_command;
    bool m_replyStored = false;
};

// A read-only cell: one value of the module and the code that reads it. Only the
// owning driver's reply handling (AbstractDriver) stores into currentValue.
template <typename T> class cuDeviceParam : public cuDeviceParamBase
{
public:
    using ValueType = T;
    static constexpr bool writable = false;

    cuDeviceParam(AbstractDriver *driver, quint8 command) : cuDeviceParamBase(driver, command) {}

    // The value last received, zero (empty) until a reply came.
    const T &currentValue() const { return m_currentValue; }

private:
    friend class AbstractDriver;
    void setCurrentValue(const T &value) { m_currentValue = value; }

    T m_currentValue{};
};

// A writable cell: written with the read code + 1 and the value's bytes. The module's
// acknowledgement carries nothing back; the written value shows at the next read.
template <typename T> class cuWritableDeviceParam : public cuDeviceParam<T>
{
    static_assert(cuHasFixedSize<T>, "only values of a fixed size can be written");
    static_assert(cuValueCodec<T>::wireSize <= 255, "a value must fit into one frame");

public:
    static constexpr bool writable = true;

    cuWritableDeviceParam(AbstractDriver *driver, quint8 command)
        : cuDeviceParam<T>(driver, command)
    {
    }

    quint8 writeCommand() const { return quint8(this->command() + 1); }
    // The value of the last write request, answered or not.
    const T &requestedValue() const { return m_requestedValue; }
    // True until the first write request; nothing sets it again.
    bool upToDate() const { return m_upToDate; }

    // A write request that is an exchange of its own.
    void writeValue(const T &value) { writeValue(value, this->newExchange()); }

    // The attempts are one exchange, each the same value: a reply to any of them
    // acknowledges it.
    bool writeValueSync(const T &value, int attempts)
    {
        const quint64 exchange = this->newExchange();
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (writeAttempt(value, exchange))
                return true;
        }
        return false;
    }

    // One attempt of the write exchange named exchange: the request and the answer wait.
    bool writeAttempt(const T &value, quint64 exchange)
    {
        writeValue(value, exchange);
        if (!this->waitForAnswer())
            return false;
        // A write started inside the wait may have recorded another value.
        m_requestedValue = value;
        m_upToDate = false;
        return true;
    }

private:
    void writeValue(const T &value, quint64 exchange)
    {
        std::array<quint8, cuValueCodec<T>::wireSize> bytes;
        cuValueCodec<T>::encode(value, bytes.data());
        this->sendWriteRequest(exchange, quint8(bytes.size()), bytes.data());
        m_requestedValue = value;
        m_upToDate = false;
    }

    T m_requestedValue{};
    bool m_upToDate = true;
};

#endif // CUDEVICEPARAM_H
