#ifndef PLOTITEM_H
#define PLOTITEM_H

#include "app/plotsource.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QStaticText>
#include <QString>

// A line plot of one PlotSource, painted with QPainter so it draws on every scene
// graph, the software one included. The x range is the source's last span units (or
// all of it); the y axis scales itself to the points shown, linear or logarithmic.
// Each pixel column draws the least and greatest value of its points, so a day of
// points costs a screenful of lines. Points without a value, and points not joined
// to the one before, break the line; a point alone between breaks is drawn as a dot.
class PlotItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(PlotSource *source READ source WRITE setSource NOTIFY sourceChanged)
    // The width of the x range ending at the last point; 0 for everything.
    Q_PROPERTY(double span READ span WRITE setSpan NOTIFY appearanceChanged)
    // x is a time in ms since the epoch, labelled as local clock time.
    Q_PROPERTY(bool timeAxis READ timeAxis WRITE setTimeAxis NOTIFY appearanceChanged)
    Q_PROPERTY(QString xUnit READ xUnit WRITE setXUnit NOTIFY appearanceChanged)
    Q_PROPERTY(QString yUnit READ yUnit WRITE setYUnit NOTIFY appearanceChanged)
    Q_PROPERTY(bool logScale READ logScale WRITE setLogScale NOTIFY appearanceChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY appearanceChanged)
    // Shown while the range holds no value.
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText NOTIFY appearanceChanged)

public:
    explicit PlotItem(QQuickItem *parent = nullptr);

    PlotSource *source() const { return m_source; }
    void setSource(PlotSource *source);
    double span() const { return m_span; }
    void setSpan(double span);
    bool timeAxis() const { return m_timeAxis; }
    void setTimeAxis(bool on);
    QString xUnit() const { return m_xUnit; }
    void setXUnit(const QString &unit);
    QString yUnit() const { return m_yUnit; }
    void setYUnit(const QString &unit);
    bool logScale() const { return m_logScale; }
    void setLogScale(bool on);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor &color);
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString &text);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void appearanceChanged();

private:
    // Text laid out once and drawn from then on: the labels repeat from paint to paint.
    void label(QPainter *painter, const QString &text, const QRectF &box, Qt::Alignment align);

    const QFont m_font;
    const QFontMetrics m_metrics;
    QHash<QString, QStaticText> m_labels;
    QPointer<PlotSource> m_source; // not owned
    double m_span = 0.0;
    bool m_timeAxis = false;
    QString m_xUnit;
    QString m_yUnit;
    bool m_logScale = false;
    QColor m_lineColor = QColor(0x1f, 0x5f, 0xbf);
    QString m_emptyText;
};

#endif // PLOTITEM_H
