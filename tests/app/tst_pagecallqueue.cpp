// The pages' call queue: what runs when, around a call that waits for its module as
// AppCore's calls do (in a nested event loop that delivers events meanwhile).
#include "app/pagecallqueue.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

// What a user may do while a call waits: queue a call, poll, choose, drop the choice.
enum class Action
{
    call,
    poll,
    choose,
    chooseOther,
    drop
};

struct Recorder
{
    QStringList ran;
    int inside = 0;
    int deepest = 0;

    // Work that notes its name, and whether it ran inside another.
    PageCallQueue::Work work(const QString &name, const std::function<void()> &body = {})
    {
        return [this, name, body] {
            deepest = std::max(deepest, ++inside);
            ran << name;
            if (body)
                body();
            ran << QLatin1Char('/') + name;
            --inside;
        };
    }
};

// A wait for a module: events are delivered until the wait ends; inInput runs as an
// event delivered inside it.
void waitForModule(const std::function<void()> &inInput)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        inInput();
        // What that event posted is delivered inside the wait, as it would be.
        QCoreApplication::sendPostedEvents();
        loop.quit();
    });
    loop.exec(QEventLoop::WaitForMoreEvents);
}

} // namespace

Q_DECLARE_METATYPE(QVector<Action>)

class tst_PageCallQueue : public QObject
{
    Q_OBJECT

private slots:
    void callsRunAfterTheHandlerInOrder();
    void nothingRunsInsideARunningCall_data();
    void nothingRunsInsideARunningCall();
    void callQueuedFromACallRunsAfterIt();
    void idleIsSignalledWithoutFlicker();
    void heldQueueRunsNothingUntilReleased();
    void scriptFunctions();
};

// An input handler queues three calls: none runs before the handler returns, and
// they run in the order they came.
void tst_PageCallQueue::callsRunAfterTheHandlerInOrder()
{
    PageCallQueue queue;
    Recorder record;
    QObject handler;
    QTimer::singleShot(0, &handler, [&] {
        for (const char *name : {"a", "b", "c"})
            queue.call(record.work(QString::fromLatin1(name)));
        QCOMPARE(record.ran, QStringList());
        QVERIFY(!queue.isIdle());
    });
    QTRY_VERIFY(queue.isIdle() && !record.ran.isEmpty());
    QCOMPARE(record.ran, QStringList({"a", "/a", "b", "/b", "c", "/c"}));
    QCOMPARE(record.deepest, 1);
}

// While call A waits for its module, the user acts: nothing runs inside A's wait;
// what waits runs after A, calls first and the choice last; a poll is skipped.
void tst_PageCallQueue::nothingRunsInsideARunningCall_data()
{
    QTest::addColumn<QVector<Action>>("actions");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<bool>("polled");

    QTest::newRow("a call waits for it")
        << QVector<Action>{Action::call} << QStringList{"A", "/A", "B", "/B"} << false;
    QTest::newRow("a poll is skipped")
        << QVector<Action>{Action::poll} << QStringList{"A", "/A"} << false;
    // A drawer choice while a call waits: it opens its page once the call is over,
    // after a call that came after it.
    QTest::newRow("a choice runs after the calls")
        << QVector<Action>{Action::choose, Action::call}
        << QStringList{"A", "/A", "B", "/B", "C", "/C"} << false;
    QTest::newRow("a later choice replaces one not run")
        << QVector<Action>{Action::choose, Action::chooseOther} << QStringList{"A", "/A", "D", "/D"}
        << false;
    QTest::newRow("a dropped choice does not run")
        << QVector<Action>{Action::choose, Action::drop} << QStringList{"A", "/A"} << false;
}

void tst_PageCallQueue::nothingRunsInsideARunningCall()
{
    QFETCH(QVector<Action>, actions);
    QFETCH(QStringList, ran);
    QFETCH(bool, polled);
    PageCallQueue queue;
    Recorder record;
    bool pollRan = false;
    const auto act = [&] {
        for (const Action action : actions) {
            switch (action) {
            case Action::call:
                queue.call(record.work(QStringLiteral("B")));
                break;
            case Action::poll:
                pollRan = queue.poll(record.work(QStringLiteral("P")));
                break;
            case Action::choose:
                queue.choose(record.work(QStringLiteral("C")));
                break;
            case Action::chooseOther:
                queue.choose(record.work(QStringLiteral("D")));
                break;
            case Action::drop:
                queue.dropChoice();
                break;
            }
        }
    };
    queue.call(record.work(QStringLiteral("A"), [&] {
        QVERIFY(queue.isRunning());
        waitForModule(act);
    }));
    QTRY_VERIFY(queue.isIdle() && record.ran.contains(QStringLiteral("/A")));
    QCOMPARE(record.ran, ran);
    QCOMPARE(pollRan, polled);
    QCOMPARE(record.deepest, 1);
}

// A call that queues another (a temperature page switching its sensor on again after
// the poll that found it off): the second runs after the first has returned, and a
// poll runs once all is done.
void tst_PageCallQueue::callQueuedFromACallRunsAfterIt()
{
    PageCallQueue queue;
    Recorder record;
    QVERIFY(queue.poll(record.work(QStringLiteral("poll"), [&] {
        queue.call(record.work(QStringLiteral("B"), [&] { waitForModule([] {}); }));
        waitForModule([] {});
    })));
    QCOMPARE(record.ran, QStringList({"poll", "/poll"}));
    QVERIFY(!queue.isIdle());
    QVERIFY(!queue.poll(record.work(QStringLiteral("skipped"))));
    QTRY_VERIFY(queue.isIdle());
    QCOMPARE(record.ran, QStringList({"poll", "/poll", "B", "/B"}));
    QVERIFY(queue.poll(record.work(QStringLiteral("next"))));
    QCOMPARE(record.deepest, 1);
}

// The busy sign and the tests follow idle: it goes false when a call is queued and
// true once the last has run, never true in between while the next is taken up.
void tst_PageCallQueue::idleIsSignalledWithoutFlicker()
{
    PageCallQueue queue;
    Recorder record;
    QStringList states;
    connect(&queue, &PageCallQueue::idleChanged, this, [&] {
        states << QStringLiteral("%1%2%3")
                      .arg(queue.isIdle() ? "idle" : "busy")
                      .arg(queue.isRunning() ? "+running" : "")
                      .arg(queue.choicePending() ? "+choice" : "");
    });
    queue.call(record.work(QStringLiteral("a")));
    queue.call(record.work(QStringLiteral("b")));
    queue.choose(record.work(QStringLiteral("c")));
    QTRY_VERIFY(queue.isIdle());
    QCOMPARE(record.ran, QStringList({"a", "/a", "b", "/b", "c", "/c"}));
    QCOMPARE(states, QStringList({"busy", "busy+choice", "busy+running+choice", "busy+choice",
                                  "busy+running+choice", "busy+choice", "busy+running", "idle"}));
}

// While a sweep drives the module step by step, the queue is held: a call and a choice
// made meanwhile wait, a poll is skipped, and nothing runs at all until the release,
// after which what waited runs in order.
void tst_PageCallQueue::heldQueueRunsNothingUntilReleased()
{
    PageCallQueue queue;
    Recorder record;
    queue.setHeld(true);
    QVERIFY(!queue.isIdle());
    QVERIFY(!queue.poll(record.work(QStringLiteral("poll"))));
    queue.call(record.work(QStringLiteral("a")));
    queue.choose(record.work(QStringLiteral("c")));
    // A later call, queued after the held ones have had every chance to run.
    bool later = false;
    QTimer::singleShot(0, &queue, [&] {
        queue.call(record.work(QStringLiteral("b")));
        later = true;
    });
    QTRY_VERIFY(later);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(record.ran, QStringList());

    QSignalSpy changed(&queue, &PageCallQueue::idleChanged);
    queue.setHeld(false);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(record.ran, QStringList()); // not inside the release either
    QTRY_VERIFY(queue.isIdle());
    QCOMPARE(record.ran, QStringList({"a", "/a", "b", "/b", "c", "/c"}));
    QVERIFY(queue.poll(record.work(QStringLiteral("poll"))));
}

// The pages hand in script functions: they run as C++ work does, and one that throws
// is said in the log as the engine would say it, without stopping the queue.
void tst_PageCallQueue::scriptFunctions()
{
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("ran"), engine.newArray());
    const QJSValue push = engine.evaluate(QStringLiteral("(function() { ran.push('a') })"));
    const QJSValue thrower = engine.evaluate(QStringLiteral("(function() {\n"
                                                            "  throw new Error('boom')\n"
                                                            "})"),
                                             QStringLiteral("page.qml"));
    PageCallQueue queue;
    queue.call(thrower);
    queue.call(push);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("page\\.qml:2: Error: boom$")));
    QTRY_VERIFY(queue.isIdle());
    QCOMPARE(engine.evaluate(QStringLiteral("ran.join()")).toString(), QStringLiteral("a"));
    QVERIFY(queue.poll(push));
    QCOMPARE(engine.evaluate(QStringLiteral("ran.join()")).toString(), QStringLiteral("a,a"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not a function")));
    queue.call(QJSValue(42));
    QTRY_VERIFY(queue.isIdle());
}

QTEST_MAIN(tst_PageCallQueue)
#include "tst_pagecallqueue.moc"
