/*
 * Builds the expected cell values and the data tables for DriverFixture's shared test bodies. The
 * functions act on the Qt Test table of the _data function that calls them, so a column function
 * has to run before the row functions that fill it. Each row streams its values in the order in
 * which the columns were added.
 */
#include "driverfixture.h"

Cells applied(Cells cells, const Cells &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // insert() would quietly add a misspelt cell name; in builds with assertions this stops
        // the test there instead.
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

void recordReplies(int code, const char *tag, const char *record, const QByteArray &data,
                   const QString &signal, const QList<RecordField> &fields)
{
    Cells all{{record, data}};
    for (const RecordField &f : fields)
        all.insert(f.cell, data.mid(f.offset, f.value.size()));
    QTest::addRow("%d %s", code, tag) << code << data << all << signal << data;
    for (const RecordField &f : fields) {
        // The field's reply comes without the record's before it, so the expected record has the
        // value at its offset and zeros around it.
        const QByteArray placed = wire::placed(data.size(), f.offset, f.value);
        QTest::addRow("%d %s", f.code, f.cell)
            << f.code << f.value << Cells{{record, placed}, {f.cell, f.value}} << signal << placed;
    }
}

void acknowledgements(const QList<int> &codes, const QByteArray &data, const QString &signal)
{
    for (int code : codes)
        QTest::addRow("%d acknowledged", code) << code << data << Cells() << signal << QByteArray();
}

void fieldAfterRecord(const char *tag, int code, const char *record, const QByteArray &data,
                      const RecordField &field)
{
    QByteArray changed = data;
    // Replaces as many bytes as the value has, so the record keeps its length: 01 02 03 04 with aa
    // bb at offset 2 becomes 01 02 aa bb.
    changed.replace(field.offset, field.value.size(), field.value);
    QTest::newRow(tag) << code << data << field.code << field.value
                       << Cells{{record, changed}, {field.cell, field.value}} << QString(record);
}

} // namespace driverRows
