/*
 * Builds binary records for a page test and reads back what the page shows. The record helpers
 * join field values in wire order, workIdle and workBusy look at the page's call queue, and
 * rowText reads a settings row through rowPart, which scrolls the list first.
 */
#include "sspdpagetest.h"

#include "app/pagecallqueue.h"
#include "tests/common/wire.h"

#include <QQuickItem>

QByteArray SspdPageTest::dataRecord(float current, float voltage, float counts, quint8 status)
{
    return wire::f32(current) + wire::f32(voltage) + wire::f32(counts) + wire::u8(status) +
           QByteArray(3, '\0');
}

QByteArray SspdPageTest::paramsRecord(float cmpLevel)
{
    // Only the first field varies; the others are fixed.
    return wire::f32(cmpLevel) + wire::f32(1.0f) + wire::f32(0.02f) + wire::f32(0.5f) +
           QByteArray(4, '\0');
}

PageCallQueue *SspdPageTest::calls() const
{
    return qobject_cast<PageCallQueue *>(m_window->find(QStringLiteral("pageCalls")));
}

bool SspdPageTest::workIdle() const
{
    PageCallQueue *queue = calls();
    // Without a queue both this and workBusy return false, so one is not simply the opposite of
    // the other.
    return queue && queue->isIdle();
}

bool SspdPageTest::workBusy() const
{
    PageCallQueue *queue = calls();
    return queue && queue->isRunning();
}

QQuickItem *SspdPageTest::rowPart(const QString &row, const QString &part) const
{
    // The list is longer than the page.
    static const QStringList rows{"current",      "voltage",   "short",   "amplifier",
                                  "cmp",          "cmp_on",    "counter", "counter_timeOut",
                                  "autoreset_on", "threshold", "timeOut"};
    // A ListView creates delegates only around its visible part, so the row is scrolled in before
    // the search. The names must stand in the list's own order: "cmp" scrolls to index 4.
    if (QObject *list = m_window->find(QStringLiteral("settingsList")))
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, int(rows.indexOf(row))),
                                  Q_ARG(int, 4 /* ListView.Contain */));
    QObject *found = m_window->find(QStringLiteral("row_") + row);
    return found ? QmlWindow::itemIn(found, part) : nullptr;
}

QString SspdPageTest::rowText(const QString &row) const
{
    if (QQuickItem *input = rowPart(row, QStringLiteral("textInput"));
        input && input->parentItem()->isVisible())
        return input->property("text").toString();
    if (QQuickItem *value = rowPart(row, QStringLiteral("value_") + row);
        value && value->isVisible())
        return value->property("text").toString();
    // Reached when neither an input nor a value is visible. A missing switch also reads as "off".
    QQuickItem *toggle = rowPart(row, QStringLiteral("switch_") + row);
    return toggle && toggle->property("checked").toBool() ? QStringLiteral("on")
                                                          : QStringLiteral("off");
}
