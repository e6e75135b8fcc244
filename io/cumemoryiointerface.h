#ifndef CUMEMORYIOINTERFACE_H
#define CUMEMORYIOINTERFACE_H

#include "cuiointerfaceimpl.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>

// Frames to and from a unit that lives in the same process: every request is kept, in
// its wire bytes, and answered by a responder with whole frames. For the driver and
// endpoint tests and the fuzz harnesses, which test what the drivers make of frames,
// not how a stream is cut into them: no socket, no framing, nothing owed or matched.
//
// A reply comes as one from a unit does, after the send has returned, when the event
// loop next runs (the frames of one reply together, the replies in the order asked);
// with setAnswersAtOnce(true) it is delivered inside the send instead. Each frame's
// data are a block of exactly its length, valid while the frame is delivered, so a
// receiver that reads past them or keeps them is caught by the sanitizers.
class cuMemoryIOInterface : public cuIOInterfaceImpl
{
    Q_OBJECT
public:
    // The whole frames (address, code, length, data) that answer a request, given in
    // its wire bytes; none is silence.
    using Responder = std::function<QList<QByteArray>(const QByteArray &request)>;

    explicit cuMemoryIOInterface(QObject *parent = nullptr);

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    void setAnswersAtOnce(bool atOnce) { m_atOnce = atOnce; }

    // Every request sent, in its wire bytes, oldest first.
    QList<QByteArray> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Frames the unit sends unasked, delivered as a reply is.
    void push(const QList<QByteArray> &frames);
    // One frame delivered now, its data a block of exactly data's length.
    void deliver(quint8 address, quint8 command, const QByteArray &data);

    // The bytes of one frame: address, command, data length, data.
    static QByteArray frame(quint8 address, quint8 command, const QByteArray &data);

protected:
    bool pInitialize() override { return true; }
    bool pSendMsg(quint8 address, quint8 command, quint8 dataLength, quint8 *data) override;

private:
    void deliverNext();
    void deliverFrames(const QList<QByteArray> &frames);

    Responder m_responder;
    bool m_atOnce = false;
    QList<QByteArray> m_requests;
    std::deque<QList<QByteArray>> m_replies; // not yet delivered, oldest first
};

#endif // CUMEMORYIOINTERFACE_H
