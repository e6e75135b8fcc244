/*
 * Runs the application's QML window inside a test and drives it with simulated mouse input. load
 * builds the engine, and find locates objects by objectName through both the QObject tree and the
 * visual item tree. The click, drawer and entry helpers act on what find returns. The engine has
 * AppCore created when QML first uses it, and a file-wide pointer lets appCore reach it.
 */
#include "qmlwindow.h"

#include "app/appcore.h"
#include "app/panelstate.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Null until QML first asks for the singleton, and again after that object is destroyed.
AppCore *g_appCore = nullptr;

QObject *provideAppCore(QQmlEngine *, QJSEngine *)
{
    // The QML engine takes ownership of the object returned here and deletes it with itself, hence
    // the handler that clears the pointer.
    g_appCore = new AppCore();
    QObject::connect(g_appCore, &QObject::destroyed, [] { g_appCore = nullptr; });
    return g_appCore;
}

// Searches depth first, starting with the object itself, and returns the first match; a null
// object gives null.
QObject *findBelow(QObject *object, const QString &name)
{
    if (!object)
        return nullptr;
    if (object->objectName() == name)
        return object;
    for (QObject *child : object->children()) {
        if (QObject *found = findBelow(child, name))
            return found;
    }
    // Delegates and popup contents are visual children without being QObject children.
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems()) {
            // Items whose QObject parent is this object were already searched by the loop above.
            if (child->parent() != object) {
                if (QObject *found = findBelow(child, name))
                    return found;
            }
        }
    }
    return nullptr;
}

} // namespace

QmlWindow::QmlWindow()
{
    // QML types are registered for the whole process, so later windows must not register again.
    static bool registered = false;
    if (!registered) {
        PanelState::registerQmlType(
            qmlRegisterSingletonType<AppCore>("AppCore", 1, 0, "AppCore", provideAppCore));
        registered = true;
    }
}

QmlWindow::~QmlWindow()
{
    m_engine.reset();
}

bool QmlWindow::load()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    // The engine's load returns nothing; a document that failed to load shows as an empty root
    // list.
    if (m_engine->rootObjects().isEmpty())
        return false;
    return QTest::qWaitForWindowExposed(window());
}

QQuickWindow *QmlWindow::window() const
{
    return qobject_cast<QQuickWindow *>(root());
}

QObject *QmlWindow::root() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return m_engine->rootObjects().first();
}

AppCore *QmlWindow::appCore() const
{
    return g_appCore;
}

QObject *QmlWindow::find(const QString &objectName) const
{
    QQuickWindow *w = window();
    if (!w)
        return nullptr;
    if (QObject *found = findBelow(root(), objectName))
        return found;
    // The overlay (drawers, popups) hangs below the window's root item.
    QQuickItem *top = w->contentItem();
    while (top && top->parentItem())
        top = top->parentItem();
    return findBelow(top, objectName);
}

QObject *QmlWindow::findIn(QObject *object, const QString &objectName)
{
    return findBelow(object, objectName);
}

QQuickItem *QmlWindow::itemIn(QObject *object, const QString &objectName)
{
    return qobject_cast<QQuickItem *>(findBelow(object, objectName));
}

QQuickItem *QmlWindow::item(const QString &objectName) const
{
    return qobject_cast<QQuickItem *>(find(objectName));
}

QString QmlWindow::screenState() const
{
    QObject *process = find(QStringLiteral("mainProcess"));
    return process ? process->property("state").toString() : QString();
}

void QmlWindow::click(QQuickItem *item, QPoint offset)
{
    if (!item)
        return;
    // A negative x asks for the middle: on an 80 by 40 item the click lands at 40, 20. The y value
    // alone does not trigger this.
    if (offset.x() < 0)
        offset = QPoint(int(item->width() / 2), int(item->height() / 2));
    const QPointF at = item->mapToScene(QPointF(offset));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
}

namespace {
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
} // namespace

void QmlWindow::press(QQuickItem *item)
{
    if (item)
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

void QmlWindow::release(QQuickItem *item)
{
    // The centre is worked out anew, so if the item moved since the press, the release follows it.
    if (item)
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

bool QmlWindow::openDrawer()
{
    QObject *drawer = find(QStringLiteral("drawer"));
    if (!drawer)
        return false;
    click(item(QStringLiteral("menuButton")));
    // A popup's opened property turns true only after its enter transition, so the entries have
    // stopped moving before one is clicked.
    return QTest::qWaitFor([drawer] { return drawer->property("opened").toBool(); });
}

bool QmlWindow::chooseEntry(int index)
{
    if (!openDrawer())
        return false;
    // Looked up after the drawer has opened, so that entries created on opening can be found.
    QQuickItem *entry = item(QStringLiteral("deviceEntry%1").arg(index));
    if (!entry)
        return false;
    click(entry);
    // Until the drawer has gone, its overlay takes the clicks meant for the page.
    QObject *drawer = find(QStringLiteral("drawer"));
    return QTest::qWaitFor([drawer] { return !drawer->property("visible").toBool(); });
}
