// Draws the images the project ships:
//   zentrivo-makeicons [DIR]            the step buttons' images (default qml/png):
//                                       add.png (green disc, white plus) and delete.png
//                                       (red disc, white minus), 32 x 32 RGBA
//   zentrivo-makeicons --app-icon DIR   the application icon as a hicolor theme tree:
//                                       DIR/NxN/apps/zentrivo.png and
//                                       DIR/scalable/apps/zentrivo.svg
#include "app/appicon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace {

// Passes ok through unchanged, so callers can print the outcome and return or test it in one
// expression.
bool report(const QString &path, bool ok)
{
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << "\n";
    return ok;
}

bool drawIcon(const QString &path, const QColor &disc, bool plus)
{
    // The alpha channel keeps the corners outside the disc transparent.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    painter.setBrush(Qt::white);
    // The bar spans x 8 to 24 and y 14 to 18, so it is centred on the disc's middle at (16, 16);
    // the upright bar below swaps the axes.
    painter.drawRoundedRect(QRectF(8, 14, 16, 4), 1.5, 1.5);
    if (plus)
        painter.drawRoundedRect(QRectF(14, 8, 4, 16), 1.5, 1.5);
    // Painting has to be finished before the image is saved.
    painter.end();
    return report(path, image.save(path, "PNG"));
}

// Stops at the first failure and leaves the files already written in place.
bool writeAppIcon(const QDir &dir)
{
    for (int size : appIcon::sizes()) {
        // Both %1 markers take the same number, so 48 would give "48x48/apps".
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = dir.filePath(folder + QStringLiteral("/zentrivo.png"));
        if (!QDir().mkpath(dir.filePath(folder)) ||
            !report(path, appIcon::image(size).save(path, "PNG")))
            return false;
    }
    const QString path = dir.filePath(QStringLiteral("scalable/apps/zentrivo.svg"));
    QFile file(path);
    const QByteArray svg = appIcon::svg();
    // The && order matters: the folder must exist before the file is opened, and a short write
    // counts as failure.
    return report(path, QDir().mkpath(dir.filePath(QStringLiteral("scalable/apps"))) &&
                            file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                            file.write(svg) == svg.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--app-icon")
        return writeAppIcon(QDir(QString::fromLocal8Bit(argv[2]))) ? 0 : 1;
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qml/png"));
    QDir().mkpath(dir.path());
    // If add.png fails, delete.png is not attempted.
    const bool ok =
        drawIcon(dir.filePath(QStringLiteral("add.png")), QColor(0x43, 0xa0, 0x47), true) &&
        drawIcon(dir.filePath(QStringLiteral("delete.png")), QColor(0xe5, 0x39, 0x35), false);
    return ok ? 0 : 1;
}
