#include "driverfixture.h"

Cells applied(Cells cells, const Cells &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        Q_ASSERT(cells.contains(it.key()));
        cells.insert(it.key(), it.value());
    }
    return cells;
}

namespace driverRows {

void replyColumns()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Cells>("changes");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("payload");
}

void fieldReplyColumns()
{
    QTest::addColumn<int>("primeCode");
    QTest::addColumn<QByteArray>("primeData");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Cells>("changes");
    QTest::addColumn<QString>("record");
}

void codesOutsideTheTable(const QList<int> &codes)
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("signalNames");
    for (int code : codes)
        QTest::addRow("%d", code) << code << QStringList();
    QTest::newRow("12 is the base's") << 12 << QStringList{"eepromConstWrited"};
}

} // namespace driverRows
