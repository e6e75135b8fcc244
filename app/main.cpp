#include "app/appcore.h"
#include "app/appicon.h"
#include "app/panelhistory.h"
#include "app/panelinfo.h"
#include "app/panelsignals.h"
#include "app/panelstate.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <csignal>
#include <cstdio>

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
    // Said where the panel was started from too, not only on the pages that cannot log.
    if (!options.logDir.isEmpty() && !QFileInfo(options.logDir).isDir())
        std::fprintf(stderr,
                     "zentrivo: --log-dir: the directory %s does not exist: no page logs until it "
                     "does\n",
                     QFile::encodeName(
                         QDir::toNativeSeparators(QFileInfo(options.logDir).absoluteFilePath()))
                         .constData());

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    panelInfo::catchWindowSystemFailure(true);
    QGuiApplication app(argc, argv);
    panelInfo::catchWindowSystemFailure(false);
    // The installed desktop entry's name and the theme icon's picture.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirtavo.zentrivo"));
    QGuiApplication::setWindowIcon(appIcon::icon());
    chooseSceneGraph();

    // SIGTERM, SIGHUP and SIGINT end the panel as a window close does, the bias put back
    // first.
    PanelSignals signalsHeard;
    QObject::connect(&signalsHeard, &PanelSignals::finished, &app, &QCoreApplication::exit);

    const int appCoreType = qmlRegisterSingletonType<AppCore>(
        "AppCore", 1, 0, "AppCore",
        [&options, &signalsHeard](QQmlEngine *, QJSEngine *) -> QObject * {
            auto *core = new AppCore();
            signalsHeard.watch(core->sspdMeasure());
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
