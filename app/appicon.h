#ifndef APPICON_H
#define APPICON_H

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QVector>

// The application's icon, drawn from one list of shapes: the window icon at run time,
// and the theme's PNG sizes and scalable SVG that zentrivo-makeicons writes for the
// package, so all of them are the same picture.
namespace appIcon {

// The theme sizes in pixels, the window icon's too.
const QVector<int> &sizes();

QImage image(int size);
QByteArray svg();
QIcon icon();

} // namespace appIcon

#endif // APPICON_H
