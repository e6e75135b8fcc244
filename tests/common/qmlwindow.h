#ifndef QMLWINDOW_H
#define QMLWINDOW_H

#include <QPoint>
#include <QQmlApplicationEngine>
#include <QString>
#include <memory>

class AppCore;
class QQuickItem;
class QQuickWindow;

// The real main window: qrc:/main.qml in a QQmlApplicationEngine with the real
// AppCore singleton, as the program runs it.
class QmlWindow
{
public:
    QmlWindow();
    ~QmlWindow();

    // Loads the root document; returns once its start-up connection attempt is over.
    bool load();

    QQuickWindow *window() const;
    QObject *root() const;
    AppCore *appCore() const;

    // Any item or object below the window with this objectName, popups included.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    // The same, below one object (a delegate's parts share their names).
    static QObject *findIn(QObject *object, const QString &objectName);
    static QQuickItem *itemIn(QObject *object, const QString &objectName);

    // The screen the root document shows: "welcomeScreen", "tcpIpConnectScreen", "workScreen".
    QString screenState() const;

    void click(QQuickItem *item, QPoint offset = QPoint(-1, -1));
    void press(QQuickItem *item);
    void release(QQuickItem *item);

    // Opens the work screen's drawer with its menu button; false if it did not open.
    bool openDrawer();
    // Opens the drawer and chooses its entry at index; returns once the choice is
    // handled (a page's start-up runs inside the click) and the drawer has closed.
    bool chooseEntry(int index);

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

#endif // QMLWINDOW_H
