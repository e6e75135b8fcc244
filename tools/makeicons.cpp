// Draws the step buttons' images: qml/png/add.png (green disc, white plus) and
// qml/png/delete.png (red disc, white minus), 32 x 32 RGBA.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace {

bool drawIcon(const QString &path, const QColor &disc, bool plus)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(8, 14, 16, 4), 1.5, 1.5);
    if (plus)
        painter.drawRoundedRect(QRectF(14, 8, 4, 16), 1.5, 1.5);
    painter.end();
    const bool ok = image.save(path, "PNG");
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << "\n";
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qml/png"));
    QDir().mkpath(dir.path());
    const bool ok =
        drawIcon(dir.filePath(QStringLiteral("add.png")), QColor(0x43, 0xa0, 0x47), true) &&
        drawIcon(dir.filePath(QStringLiteral("delete.png")), QColor(0xe5, 0x39, 0x35), false);
    return ok ? 0 : 1;
}
