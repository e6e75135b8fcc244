/*
 * Drives a stepper item with mouse and key events and checks its text, value, signals and repeat
 * timer. init() builds a fresh log and view before each test run and cleanup() takes them down, so
 * no data row sees state left by another. The tests go through the view's root object for
 * properties and signals and through part() for the inner items they click or read. A warning
 * logged from the loading of the item to the end of its view fails the run in cleanup().
 */
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

// The stand-alone stepper item, loaded from the resources into a window of its own.
class tst_ChangableItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clickStepsOnceBetweenBlockedAndChanged_data();
    void clickStepsOnceBetweenBlockedAndChanged();
    void heldButtonAccelerates();
    void pressEndsOnceHoweverItEnds_data();
    void pressEndsOnceHoweverItEnds();
    void typingFinishesWithEnter();
    void otherTypeIsInvisible();

private:
    QQuickItem *part(const char *name) const
    {
        return QmlWindow::itemIn(m_view->rootObject(), name);
    }
    void clickAt(QQuickItem *item);

    // Declared before m_view, so that implicit destruction also ends the view first and the log
    // last, the order cleanup() follows.
    std::unique_ptr<testSupport::MessageLog> m_log;
    std::unique_ptr<QQuickView> m_view;
};

void tst_ChangableItem::init()
{
    // The log has to exist before the source is set, or warnings from loading the QML would be
    // missed.
    m_log = std::make_unique<testSupport::MessageLog>();
    m_view = std::make_unique<QQuickView>();
    m_view->setSource(QUrl(QStringLiteral("qrc:/WorkForms/ChangableItem.qml")));
    // rootObject() is null unless the source loaded, so this check must come before the root is
    // used.
    QCOMPARE(m_view->status(), QQuickView::Ready);
    m_view->rootObject()->setWidth(200);
    m_view->resize(200, 30);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void tst_ChangableItem::cleanup()
{
    // The view goes first, while the log still exists, so that warnings from tearing down the
    // items count too. The check stands last because a failing QVERIFY2 returns at once and would
    // skip any step after it.
    m_view.reset();
    const QStringList warnings = m_log->warnings();
    m_log.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void tst_ChangableItem::clickAt(QQuickItem *item)
{
    // QTest wants window coordinates, which for a Qt Quick window are those of the scene, so the
    // item's centre is mapped there.
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
}

void tst_ChangableItem::clickStepsOnceBetweenBlockedAndChanged_data()
{
    // Both rows start at 0.3 with a step of 0.1. In binary 0.3 - 0.1 gives 0.19999999999999998, so
    // the text "0.2" also needs the rounding to one decimal.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");
    QTest::newRow("minus") << "minusButton"
                           << "0.2";
    QTest::newRow("plus") << "plusButton"
                          << "0.4";
}

void tst_ChangableItem::clickStepsOnceBetweenBlockedAndChanged()
{
    QFETCH(QString, button);
    QFETCH(QString, shown);
    QObject *item = m_view->rootObject();
    item->setProperty("value", 0.3);
    item->setProperty("fixed", 1);
    item->setProperty("step", 0.1);
    // The signals are declared in QML and have no C++ member to point to, hence the string form.
    QSignalSpy blocked(item, SIGNAL(blocked()));
    QSignalSpy changed(item, SIGNAL(changed()));
    QQuickItem *target = part(button.toLatin1());
    const QPoint at =
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    // Press and release are sent apart so that the counts can be read in between: the step and
    // blocked() belong to the press, changed() to the release.
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(blocked.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(part("textInput")->property("text").toString(), shown);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(item->property("text").toString(), shown);
}

void tst_ChangableItem::heldButtonAccelerates()
{
    // The repeat timer's expiries are driven by hand; its intervals give the steps' instants.
    QObject *item = m_view->rootObject();
    QObject *clickTimer = item->findChild<QObject *>(QStringLiteral("clickTimer"));
    QVERIFY(clickTimer);
    QQuickItem *plus = part("plusButton");
    const QPoint at = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    // Stopped so that no real expiry adds a step while the loop calls triggerTimer() itself.
    QMetaObject::invokeMethod(clickTimer, "stop");
    // The press is step 1 at instant 0, so the step numbered n is at index n - 1. The interval is
    // read before each trigger because it is the wait that leads up to that step.
    QList<int> instants{0};
    for (int step = 2; step <= 22; ++step) {
        instants << instants.last() + clickTimer->property("interval").toInt();
        QMetaObject::invokeMethod(item, "triggerTimer");
    }
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(instants.mid(0, 4), (QList<int>{0, 1000, 1200, 1400}));
    // Step 19 falls at 1000 + 17 * 200 = 4400 ms, step 20 at 4600 and step 21 at 4700.
    QCOMPARE(instants.at(19) - instants.at(18), 200);
    QCOMPARE(instants.at(20) - instants.at(19), 100); // every 100 ms from the 20th step on
    QCOMPARE(int(std::count_if(instants.begin(), instants.end(), [](int t) { return t <= 2500; })),
             9); // held for 2.5 s: nine steps, the last at 2.4 s
    // QCOMPARE allows doubles a small relative difference, which absorbs the rounding of repeated
    // additions.
    QCOMPARE(item->property("value").toDouble(), 22 * 0.1);
}

// The press ends at the release, or before it when the pointer leaves the button or
// the window loses focus: changed() once there, no more steps, nothing at the release.
void tst_ChangableItem::pressEndsOnceHoweverItEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("released") << "";
    QTest::newRow("pointer leaves the button") << "leave";
    QTest::newRow("window loses focus") << "focus";
}

void tst_ChangableItem::pressEndsOnceHoweverItEnds()
{
    QFETCH(QString, ending);
    QObject *item = m_view->rootObject();
    item->setProperty("value", 1.0);
    item->setProperty("fixed", 1);
    QObject *clickTimer = item->findChild<QObject *>(QStringLiteral("clickTimer"));
    QSignalSpy changed(item, SIGNAL(changed()));
    QQuickItem *plus = part("plusButton");
    const QPoint at = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
    m_view->requestActivate(); // a window manager would have
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(part("textInput")->property("text").toString(), QStringLiteral("1.1"));
    QPoint releaseAt = at;
    // Declared out here so that the window lives past the release; closed earlier, it could hand
    // the focus back.
    QWindow other;
    if (ending == QLatin1String("leave")) {
        // releaseAt moves along, ending 90 pixels left of the press, so the release below happens
        // where the pointer really is.
        for (int i = 0; i < 3; ++i)
            QTest::mouseMove(m_view.get(), releaseAt -= QPoint(30, 0), 16);
    } else if (ending == QLatin1String("focus")) {
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!m_view->isActive());
    }
    // In the "released" row the button is still down here, so only the early endings can be
    // checked yet.
    if (!ending.isEmpty()) {
        QCOMPARE(changed.count(), 1);
        QVERIFY(!clickTimer->property("running").toBool());
    }
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, releaseAt);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!clickTimer->property("running").toBool());
    QCOMPARE(item->property("value").toDouble(), 1.1);
}

void tst_ChangableItem::typingFinishesWithEnter()
{
    QObject *item = m_view->rootObject();
    item->setProperty("value", 1.5);
    item->setProperty("fixed", 2);
    QSignalSpy blocked(item, SIGNAL(blocked()));
    QSignalSpy changed(item, SIGNAL(changed()));
    QQuickItem *input = part("textInput");
    clickAt(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QCOMPARE(blocked.count(), 1);
    QVERIFY(m_log->contains(QStringLiteral("blocked")));
    // With everything selected the 7 replaces the old text instead of being inserted into it.
    QMetaObject::invokeMethod(input, "selectAll");
    QTest::keyClick(m_view.get(), '7');
    QTest::keyClick(m_view.get(), 'x'); // refused by the validator
    QCOMPARE(input->property("text").toString(), QStringLiteral("7"));
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_log->contains(QStringLiteral("changed")));
    QVERIFY(!input->hasActiveFocus());
    QCOMPARE(item->property("value").toDouble(), 1.5); // typing leaves the value alone
}

void tst_ChangableItem::otherTypeIsInvisible()
{
    QObject *item = m_view->rootObject();
    QVERIFY(item->property("visible").toBool());
    item->setProperty("type", QStringLiteral("unchangable"));
    QVERIFY(!item->property("visible").toBool());
}

QTEST_MAIN(tst_ChangableItem)
#include "tst_changableitem.moc"
