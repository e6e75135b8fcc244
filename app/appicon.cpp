/*
 * Builds the icon once as a list of vector shapes and renders that list in two ways: painted into
 * a square image of a given size, or written out as SVG path elements. Both take the shapes in
 * list order, so a later one covers an earlier one, and both use round caps and joins and the
 * odd-even fill. The window icon gathers the painted images for the listed sizes.
 */
#include "app/appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

#include <cmath>

namespace appIcon {

namespace {

// Every shape is drawn on a 256 x 256 square.
constexpr qreal iconSide = 256.0;

struct Shape
{
    QPainterPath path;
    QColor fill;   // invalid: not filled
    QColor stroke; // invalid: no outline
    qreal width;
};

// A detector's meandering nanowire, its two contact pads, and a photon (a wave in
// the panel's green) coming in on it, on a dark blue tile.
QVector<Shape> shapes()
{
    QPainterPath tile;
    tile.addRoundedRect(QRectF(16, 16, 224, 224), 44, 44);

    // The rows lie at y = 96, 123, 150, 177 and 204, centred on the tile's middle at 150 only in
    // the third; pads and wire ends are derived from top, rows and pitch, so they follow a change
    // of these.
    const qreal left = 72, right = 184, top = 96, pitch = 27;
    const int rows = 5;
    QPainterPath wire;
    wire.moveTo(48, top);
    for (int row = 0; row < rows; ++row) {
        const qreal y = top + row * pitch;
        const bool rightwards = row % 2 == 0;
        wire.lineTo(rightwards ? right : left, y);
        if (row + 1 < rows) {
            // A half turn to the next row, on the side the row ended.
            const QRectF turn(rightwards ? right - pitch / 2 : left - pitch / 2, y, pitch, pitch);
            // The square's top centre is the row's end, where the arc starts (90 degrees), and its
            // bottom centre is the next row's start. After row 0 that is from (184, 96) to (184,
            // 123), bulging right; the sign of the sweep makes it bulge left on the other side.
            wire.arcTo(turn, 90, rightwards ? -180 : 180);
        }
    }
    // An odd number of rows ends on the right, beside the second pad; with an even number this
    // line would run back across the last row.
    wire.lineTo(208, top + (rows - 1) * pitch);

    // Each pad is centred on its row's height and reaches over a wire end: x = 48 lies within 30
    // to 58, x = 208 within 198 to 226.
    QPainterPath pads;
    pads.addRoundedRect(QRectF(30, top - 14, 28, 28), 6, 6);
    pads.addRoundedRect(QRectF(198, top + (rows - 1) * pitch - 14, 28, 28), 6, 6);

    // The photon's wave along a line from the top right corner towards the wire.
    const QPointF from(206, 34), to(150, 86);
    const QPointF along = to - from;
    const qreal length = std::hypot(along.x(), along.y());
    // The unit vector at right angles to the line, so the factors 9 and 12 below are distances on
    // the 256 square.
    const QPointF across(-along.y() / length, along.x() / length);
    QPainterPath wave;
    const int samples = 40;
    for (int i = 0; i <= samples; ++i) {
        const qreal t = qreal(i) / samples;
        // Three full periods: the sine is zero at t = 0 and t = 1, so the wave starts at from and
        // ends at to, the middle of the head's base.
        const QPointF p = from + t * along + across * (9 * std::sin(t * 3 * 2 * M_PI));
        if (i == 0)
            wave.moveTo(p);
        else
            wave.lineTo(p);
    }
    QPainterPath head;
    head.moveTo(to + along / length * 16);
    head.lineTo(to + across * 12);
    head.lineTo(to - across * 12);
    head.closeSubpath();

    const QColor tileBlue(0x1a, 0x23, 0x7e), wireGold(0xff, 0xca, 0x28), padGrey(0xcf, 0xd8, 0xdc),
        photonGreen(0x66, 0xbb, 0x6a);
    // The tile comes first, or it would hide the rest; the pads follow the wire to cover its ends.
    return {
        {tile, tileBlue, QColor(), 0},    {wire, QColor(), wireGold, 10},
        {pads, padGrey, QColor(), 0},     {wave, QColor(), photonGreen, 8},
        {head, photonGreen, QColor(), 0},
    };
}

QString number(qreal value)
{
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    return QString::number(value, 'f', 2).remove(trailingZeros);
}

// Arcs and rounded corners are already cubic curves in a QPainterPath, and closing a subpath adds
// a line back to its start, so M, L and C are enough.
QString pathData(const QPainterPath &path)
{
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            parts << QStringLiteral("M%1 %2").arg(number(e.x), number(e.y));
            break;
        case QPainterPath::LineToElement:
            parts << QStringLiteral("L%1 %2").arg(number(e.x), number(e.y));
            break;
        case QPainterPath::CurveToElement: {
            // A curve takes three elements: this one is the first control point, the next two are
            // the second control point and the end. Skipping them below keeps them from being
            // visited on their own.
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            parts << QStringLiteral("C%1 %2 %3 %4 %5 %6")
                         .arg(number(e.x), number(e.y), number(c2.x), number(c2.y), number(end.x),
                              number(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

const QVector<int> &sizes()
{
    static const QVector<int> list = {16, 32, 48, 64, 128, 256};
    return list;
}

QImage image(int size)
{
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 64 the factor is 0.25, so the wire's width of 10 becomes 2.5 pixels.
    painter.scale(size / iconSide, size / iconSide);
    for (const Shape &s : shapes()) {
        // Pen and brush stay set from one shape to the next, so an absent outline or fill must be
        // switched off explicitly.
        painter.setPen(s.stroke.isValid()
                           ? QPen(s.stroke, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                           : QPen(Qt::NoPen));
        painter.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        painter.drawPath(s.path);
    }
    painter.end();
    return picture.convertToFormat(QImage::Format_ARGB32);
}

QByteArray svg()
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" "
                                 "height=\"256\" viewBox=\"0 0 256 256\">\n");
    for (const Shape &s : shapes()) {
        out +=
            QStringLiteral("  <path d=\"%1\" fill=\"%2\" fill-rule=\"evenodd\"")
                .arg(pathData(s.path), s.fill.isValid() ? s.fill.name() : QStringLiteral("none"));
        // Without a stroke attribute SVG draws no outline, as NoPen does in image().
        if (s.stroke.isValid())
            out += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" "
                                  "stroke-linejoin=\"round\"")
                       .arg(s.stroke.name(), number(s.width));
        out += QStringLiteral("/>\n");
    }
    out += QStringLiteral("</svg>\n");
    return out.toUtf8();
}

// QPixmap needs a QGuiApplication, so this is called only once that exists; image() and svg() make
// no pixmap.
QIcon icon()
{
    QIcon result;
    for (int size : sizes())
        result.addPixmap(QPixmap::fromImage(image(size)));
    return result;
}

} // namespace appIcon
