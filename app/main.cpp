#include "app/appcore.h"
#include "app/appicon.h"
#include "app/panelhistory.h"
#include "app/panelinfo.h"
#include "app/panelstate.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <csignal>

// A platform without OpenGL (offscreen, or no GL driver at all) would make the
// default scene graph abort at the first frame: the panel draws in software there.
// A backend the user chose is left alone.
static void chooseSceneGraph()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        return;
    QOpenGLContext context;
    if (!context.create())
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

int main(int argc, char **argv)
{
    const panelInfo::Options options = panelInfo::parse(argc, argv);
    if (options.action != panelInfo::Options::Action::run)
        return panelInfo::answer(options);
    // The log goes to stderr, perhaps a pipe (zentrivo 2>&1 | head): once its reader
    // has gone, a line is dropped rather than the panel killed.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    panelInfo::catchWindowSystemFailure(true);
    QGuiApplication app(argc, argv);
    panelInfo::catchWindowSystemFailure(false);
    // The installed desktop entry's name and the theme icon's picture.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirtavo.zentrivo"));
    QGuiApplication::setWindowIcon(appIcon::icon());
    chooseSceneGraph();

    const int appCoreType = qmlRegisterSingletonType<AppCore>(
        "AppCore", 1, 0, "AppCore", [&options](QQmlEngine *, QJSEngine *) -> QObject * {
            auto *core = new AppCore();
            core->setStartAddress(options.address);
            if (!options.logDir.isEmpty())
                core->panelState()->history()->logEveryPage(options.logDir);
            return core;
        });
    PanelState::registerQmlType(appCoreType);

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return -1;
    return app.exec();
}
