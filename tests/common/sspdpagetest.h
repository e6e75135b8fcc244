#ifndef SSPDPAGETEST_H
#define SSPDPAGETEST_H

#include "tests/common/windowtest.h"

#include <QByteArray>
#include <QString>

class PageCallQueue;
class QQuickItem;

// Base of the tests of the SSPD page in the real main window: the page, the work
// screen's call queue and the rows as a user sees them.
class SspdPageTest : public WindowTest
{
    Q_OBJECT

protected:
    // The SSPD module's data and parameter records as a module sends them.
    static QByteArray dataRecord(float current, float voltage, float counts, quint8 status);
    static QByteArray paramsRecord(float cmpLevel);

    QObject *page() const { return m_window->find(QStringLiteral("sspdPage")); }
    // The page's step buttons' presses: the repeat timer's steps.
    QObject *stepper() const { return m_window->find(QStringLiteral("stepper")); }
    QObject *work() const { return m_window->find(QStringLiteral("workScreen")); }
    // The work screen's queue of calls into AppCore.
    PageCallQueue *calls() const;
    // No call into AppCore runs or waits to run.
    bool workIdle() const;
    // A call into AppCore runs (and may be waiting for its module).
    bool workBusy() const;
    // A part of a row by objectName, the row brought into view first.
    QQuickItem *rowPart(const QString &row, const QString &part) const;
    // What a row shows: the text of its input, its value text, or its switch (on/off).
    QString rowText(const QString &row) const;
};

#endif // SSPDPAGETEST_H
