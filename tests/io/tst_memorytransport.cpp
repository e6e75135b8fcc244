/*
 * Sends requests through the in-memory transport, or pushes raw bytes into it, and compares what
 * its signal delivers with the frames expected. Each delivery is put back together as a whole
 * frame, so one list comparison covers address, code, length, data and order. Replies come from a
 * responder that is set before the first send, and arrive inside the send or later from the event
 * loop; pushed bytes need no request.
 */
#include "io/cumemoryiointerface.h"

#include <QtTest>

// The in-memory transport the driver tests stand on: if it answered otherwise than a
// unit does, they would test another path than the one the panel runs.
class tst_MemoryTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void repliesComeAsFromAUnit_data();
    void repliesComeAsFromAUnit();
    void bytesThatAreNoFrameAreNotDelivered_data();
    void bytesThatAreNoFrameAreNotDelivered();

private:
    std::unique_ptr<cuMemoryIOInterface> m_transport;
    // In order of arrival. One test object serves all tests and rows, so init empties it.
    QList<QByteArray> m_delivered; // each as its frame's bytes
};

void tst_MemoryTransport::init()
{
    m_transport = std::make_unique<cuMemoryIOInterface>();
    m_delivered.clear();
    // The transport is also the context object, so the connection ends when the next init replaces
    // it.
    connect(m_transport.get(), &cuIOInterface::msgReceived, m_transport.get(),
            [this](quint8 address, quint8 command, quint8 length, quint8 *data) {
                // Leaves only the lambda: a null pointer marks the test failed and the frame is
                // missing from the list.
                QVERIFY(data);
                m_delivered.append(cuMemoryIOInterface::frame(
                    address, command, QByteArray(reinterpret_cast<const char *>(data), length)));
            });
}

void tst_MemoryTransport::repliesComeAsFromAUnit_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("after the send returns") << false;
    QTest::newRow("inside the send") << true;
}

void tst_MemoryTransport::repliesComeAsFromAUnit()
{
    QFETCH(bool, atOnce);
    m_transport->setAnswersAtOnce(atOnce);
    // Two frames for the first request, one for the second, none for the third.
    m_transport->setResponder([](const QByteArray &request) {
        const quint8 command = quint8(request.at(1));
        QList<QByteArray> frames;
        // Code 16 gives 2 frames, 17 gives 1 and 18 gives 0. Each echoes the data behind the three
        // header bytes plus a letter, so "xyz" comes back as "xyza" and "xyzb", which shows their
        // order.
        for (int i = 0; i < 2 - (command - 16); ++i)
            frames.append(cuMemoryIOInterface::frame(quint8(request.at(0)), command,
                                                     request.mid(3) + char('a' + i)));
        return frames;
    });
    QByteArray data("xyz");
    QVERIFY(m_transport->sendMsg(3, 16, 3, reinterpret_cast<quint8 *>(data.data())));
    // No event loop has run yet, so a delayed reply cannot be in, while answers at once must both
    // be.
    QCOMPARE(m_delivered.size(), atOnce ? 2 : 0);
    QVERIFY(m_transport->sendMsg(4, 17, 0, nullptr));
    QVERIFY(m_transport->sendMsg(5, 18, 0, nullptr));
    const QList<QByteArray> expected{cuMemoryIOInterface::frame(3, 16, "xyza"),
                                     cuMemoryIOInterface::frame(3, 16, "xyzb"),
                                     cuMemoryIOInterface::frame(4, 17, "a")};
    QTRY_COMPARE(m_delivered, expected);
    // The request to 5 is recorded although nothing answers it.
    QCOMPARE(m_transport->requests(),
             (QList<QByteArray>{cuMemoryIOInterface::frame(3, 16, "xyz"),
                                cuMemoryIOInterface::frame(4, 17, QByteArray()),
                                cuMemoryIOInterface::frame(5, 18, QByteArray())}));
    // Data promised but not given are refused, as by the TCP transport.
    QVERIFY(!m_transport->sendMsg(3, 16, 1, nullptr));
    // The refused send leaves no trace among the requests.
    QCOMPARE(m_transport->requests().size(), 3);
}

void tst_MemoryTransport::bytesThatAreNoFrameAreNotDelivered_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two bytes") << QByteArray("\x03\x10", 2);
    // The length 2 asks for 3 + 2 = 5 bytes, but 4 are there.
    QTest::newRow("fewer data than the length says") << QByteArray("\x03\x10\x02x", 4);
    // The length 1 asks for 3 + 1 = 4 bytes, but 5 are there.
    QTest::newRow("more data than the length says") << QByteArray("\x03\x10\x01xy", 5);
}

void tst_MemoryTransport::bytesThatAreNoFrameAreNotDelivered()
{
    QFETCH(QByteArray, bytes);
    // Also a check: Qt Test fails the test if this warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a whole frame"));
    // The frame after it still comes.
    m_transport->push({bytes, cuMemoryIOInterface::frame(3, 16, "ok")});
    // Pushed items are not joined as a stream: after the bytes 3 and 16 alone, the next frame's
    // address 3 would otherwise be read as a length.
    QTRY_COMPARE(m_delivered, QList<QByteArray>{cuMemoryIOInterface::frame(3, 16, "ok")});
}

QTEST_GUILESS_MAIN(tst_MemoryTransport)
#include "tst_memorytransport.moc"
