#include "plotitem.h"

#include "app/plotsource.h"
#include "app/siformat.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

const int leftMargin = 56;
const int rightMargin = 8;
const int topMargin = 22;
const int bottomMargin = 18;
const int spanStrip = 4;

// 1, 2 or 5 times a power of ten, the first at least raw.
double niceStep(double raw)
{
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw * 0.999999)
            return factor * power;
    }
    return 10.0 * power;
}

// Steps of a clock-time axis, in seconds.
const double timeSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                            600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

struct Range
{
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool empty() const { return !(low <= high); }
    void add(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

// Decimals that tell ticks step apart, under a prefix's factor.
int decimalsFor(double step, double factor)
{
    return std::max(0, int(-std::floor(std::log10(step / factor) + 1e-9)));
}

} // namespace

PlotItem::PlotItem(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_font([] {
          QFont font;
          font.setPixelSize(11);
          return font;
      }()),
      m_metrics(m_font)
{
    setOpaquePainting(true);
    connect(this, &PlotItem::appearanceChanged, this, [this] { update(); });
}

void PlotItem::setSource(PlotSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &PlotSource::changed, this, [this] { update(); });
    emit sourceChanged();
    update();
}

#define PLOT_SETTER(name, member, type)                                                            \
    void PlotItem::name(type value)                                                                \
    {                                                                                              \
        if (member == value)                                                                       \
            return;                                                                                \
        member = value;                                                                            \
        emit appearanceChanged();                                                                  \
    }

PLOT_SETTER(setSpan, m_span, double)
PLOT_SETTER(setTimeAxis, m_timeAxis, bool)
PLOT_SETTER(setXUnit, m_xUnit, const QString &)
PLOT_SETTER(setYUnit, m_yUnit, const QString &)
PLOT_SETTER(setLogScale, m_logScale, bool)
PLOT_SETTER(setLineColor, m_lineColor, const QColor &)
PLOT_SETTER(setEmptyText, m_emptyText, const QString &)

#undef PLOT_SETTER

void PlotItem::label(QPainter *painter, const QString &text, const QRectF &box, Qt::Alignment align)
{
    auto found = m_labels.find(text);
    if (found == m_labels.end()) {
        if (m_labels.size() > 500) // the clock's labels move on: keep the recent ones
            m_labels.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.prepare(QTransform(), painter->font());
        found = m_labels.insert(text, laidOut);
    }
    const QSizeF size = found->size();
    double x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - size.width();
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - size.width() / 2.0;
    const double y = box.center().y() - size.height() / 2.0;
    painter->drawStaticText(QPointF(x, y), *found);
}

void PlotItem::paint(QPainter *painter)
{
    const QRectF whole(0, 0, width(), height());
    painter->fillRect(whole, Qt::white);
    const QRectF plot(leftMargin, topMargin, width() - leftMargin - rightMargin,
                      height() - topMargin - bottomMargin);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    painter->setFont(m_font);
    const QFontMetrics &metrics = m_metrics;
    const QColor axisColor(0x60, 0x60, 0x60);
    const QColor gridColor(0xe4, 0xe4, 0xe4);

    const PlotSource *source = m_source;
    const int count = source ? source->count() : 0;
    // A source whose x goes back and forth is shown whole, its points in their order.
    const bool ordered = !source || source->ascending();
    double xEnd = count > 0 ? source->x(count - 1) : 0.0;
    double xStart = count > 0 ? (m_span > 0.0 ? xEnd - m_span : source->x(0)) : 0.0;
    if (!ordered) {
        Range xs;
        for (int i = 0; i < count; ++i)
            xs.add(source->x(i));
        // A mark beyond the points (a latch on the way to the next one) is shown too.
        if (count > 0) {
            const double all = std::numeric_limits<double>::infinity();
            for (const PlotSource::Span &span : source->spans(-all, all)) {
                xs.add(span.from);
                xs.add(span.to);
            }
        }
        xStart = xs.empty() ? 0.0 : xs.low;
        xEnd = xs.empty() ? 0.0 : xs.high;
        // A little room at either end, so that a point or a mark there stands clear of
        // the frame.
        const double room = (xEnd - xStart) * 0.03;
        xStart -= room;
        xEnd += room;
        if (!(xEnd > xStart)) {
            // One value of x: a tenth of it to either side.
            const double half = xEnd != 0.0 ? std::fabs(xEnd) * 0.1 : 0.5;
            xStart = xEnd - half;
            xEnd += half;
        }
    }
    if (!(xEnd > xStart)) {
        // One point, or none: a range around it of the span, or of a unit.
        const double width = m_span > 0.0 ? m_span : (m_timeAxis ? 60000.0 : 1.0);
        xStart = xEnd - width;
    }
    const int begin = count > 0 && ordered ? std::max(0, source->lowerBound(xStart) - 1) : 0;

    // The y range of the values shown, from the source's summary. On a log scale the
    // values of 0 and below lie off its foot, which starts three decades below the top
    // when the summary's least value is one of them.
    Range values;
    const PlotSource::Summary inView =
        source ? source->summary(begin, count) : PlotSource::Summary();
    if (inView.values > 0 && (!m_logScale || inView.high > 0.0)) {
        values.add(inView.high);
        values.add(m_logScale && inView.low <= 0.0 ? inView.high / 1e3 : inView.low);
    }
    double yLow = 0.0;
    double yHigh = 1.0;
    if (m_logScale) {
        yLow = 1.0;
        yHigh = 10.0;
        if (!values.empty()) {
            yLow = std::pow(10.0, std::floor(std::log10(values.low)));
            yHigh = std::pow(10.0, std::ceil(std::log10(values.high)));
            if (yHigh <= yLow)
                yHigh = yLow * 10.0;
        }
    } else if (!values.empty()) {
        const double spread = values.high - values.low;
        const double pad =
            spread > 0.0 ? 0.08 * spread : std::max(std::fabs(values.high) * 0.05, 1e-12);
        yLow = values.low - pad;
        yHigh = values.high + pad;
    }

    const double xScale = plot.width() / (xEnd - xStart);
    auto px = [&](double x) { return plot.left() + (x - xStart) * xScale; };
    auto py = [&](double y) {
        if (m_logScale)
            y = std::max(y, yLow);
        const double share =
            m_logScale ? (std::log10(y) - std::log10(yLow)) / (std::log10(yHigh) - std::log10(yLow))
                       : (y - yLow) / (yHigh - yLow);
        return plot.bottom() - share * plot.height();
    };

    // Grid and y labels.
    painter->setPen(axisColor);
    const siFormat::Prefix yPrefix =
        siFormat::prefixFor(std::max(std::fabs(yLow), std::fabs(yHigh)));
    QString yTitle =
        m_logScale ? m_yUnit + tr(" (log)") : QString::fromUtf8(yPrefix.symbol) + m_yUnit;
    label(painter, yTitle, QRectF(0, 0, width() - rightMargin, 14), Qt::AlignLeft);
    auto yLabel = [&](double y, const QString &text) {
        const double at = py(y);
        painter->fillRect(QRectF(plot.left(), std::floor(at), plot.width(), 1), gridColor);
        label(painter, text, QRectF(0, at - 8, leftMargin - 4, 16), Qt::AlignRight);
    };
    if (m_logScale) {
        const int decades = int(std::lround(std::log10(yHigh / yLow)));
        const int every = std::max(1, decades / 4);
        for (int k = 0; k <= decades; k += every) {
            const double y = yLow * std::pow(10.0, k);
            yLabel(y, siFormat::text(y, QString(), 3).trimmed());
        }
    } else {
        const double step = niceStep((yHigh - yLow) / 4.0);
        const int decimals = decimalsFor(step, yPrefix.factor);
        for (double y = std::ceil(yLow / step) * step; y <= yHigh + step * 1e-9; y += step) {
            double shown = y / yPrefix.factor;
            if (std::fabs(shown) < 1e-9 * step / yPrefix.factor)
                shown = 0.0;
            yLabel(y, QString::number(shown, 'f', decimals));
        }
    }

    // x labels.
    auto xLabel = [&](double x, const QString &text) {
        const double at = px(x);
        painter->fillRect(QRectF(std::floor(at), plot.top(), 1, plot.height()), gridColor);
        const int textWidth = metrics.horizontalAdvance(text);
        const double left = std::min(std::max(at - textWidth / 2.0, 0.0), width() - textWidth);
        label(painter, text, QRectF(left, plot.bottom() + 2, textWidth, metrics.height()),
              Qt::AlignLeft);
    };
    // A source shown whole has no x range before its first point.
    const bool xLabels = ordered || count > 0;
    const int labelRoom = 70;
    const double wanted = std::max(1.0, plot.width() / labelRoom);
    if (xLabels && m_timeAxis) {
        const double seconds = (xEnd - xStart) / 1000.0;
        double step = timeSteps[std::size(timeSteps) - 1];
        for (double candidate : timeSteps) {
            if (seconds / candidate <= wanted) {
                step = candidate;
                break;
            }
        }
        const double stepMs = step * 1000.0;
        const double offset = QDateTime::fromMSecsSinceEpoch(qint64(xEnd)).offsetFromUtc() * 1000.0;
        const QString format = step < 60 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
        for (double x = std::ceil((xStart + offset) / stepMs) * stepMs - offset; x <= xEnd;
             x += stepMs)
            // The clock time by arithmetic: a time zone lookup per label costs more
            // than the rest of the plot.
            xLabel(x, QTime::fromMSecsSinceStartOfDay(
                          int(std::fmod(std::fmod(x + offset, 86400e3) + 86400e3, 86400e3)))
                          .toString(format));
    } else if (xLabels) {
        const double step = niceStep((xEnd - xStart) / wanted);
        const siFormat::Prefix xPrefix =
            siFormat::prefixFor(std::max(std::fabs(xStart), std::fabs(xEnd)));
        const int decimals = decimalsFor(step, xPrefix.factor);
        for (double x = std::ceil(xStart / step) * step; x <= xEnd + step * 1e-9; x += step)
            xLabel(x,
                   QString::number(x / xPrefix.factor, 'f', decimals) +
                       (x + step > xEnd ? QString::fromUtf8(xPrefix.symbol) + m_xUnit : QString()));
    }

    painter->save();
    painter->setClipRect(plot);
    // Marked stretches: a light band over the plot, a strip of full colour at its foot.
    QVector<PlotSource::Span> legend;
    if (source) {
        for (const PlotSource::Span &span : source->spans(xStart, xEnd)) {
            if (std::none_of(legend.cbegin(), legend.cend(), [&](const PlotSource::Span &known) {
                    return known.label == span.label;
                }))
                legend.append(span);
            if (!(span.to > span.from)) {
                // A mark at one x (a latch): a line of full colour across the plot.
                const double at = std::floor(px(span.from));
                painter->fillRect(QRectF(at - 1.0, plot.top(), 2.0, plot.height()), span.color);
                continue;
            }
            const double from = std::max(px(span.from), plot.left());
            const double to = std::max(px(span.to), from + 1.0);
            QColor light = span.color;
            light.setAlpha(40);
            painter->fillRect(QRectF(from, plot.top(), to - from, plot.height()), light);
            painter->fillRect(QRectF(from, plot.bottom() - spanStrip, to - from, spanStrip),
                              span.color);
        }
    }

    // The line, per pixel column the least and greatest value of its points, from
    // the source's summary of them: the cost is the columns', not the points'. A
    // column whose points break the line ends its run; a run of one point is a dot.
    QPainterPath path;
    QVector<QPointF> dots;
    const bool sparse = count - begin <= plot.width() / 4.0;
    auto valid = [&](double y) { return std::isfinite(y) && (!m_logScale || y > 0.0); };
    int runPoints = 0;
    QPointF runStart;
    auto closeRun = [&] {
        if (runPoints == 1)
            dots.append(runStart);
        runPoints = 0;
    };
    // A column of points [from, end) at pixel x.
    auto column = [&](int from, int end, double x) {
        if (from >= end)
            return; // no poll falls here: the line goes on across
        const PlotSource::Summary points = source->summary(from, end);
        const double first = source->y(from);
        const bool logBreak = m_logScale && points.low <= 0.0;
        if (points.values == 0 || (m_logScale && points.high <= 0.0)) {
            closeRun();
            return;
        }
        const QPointF entry(x, py(valid(first) ? first : points.low));
        if (runPoints > 0 && valid(first) && source->joined(from)) {
            path.lineTo(entry);
        } else {
            closeRun();
            path.moveTo(entry);
            runStart = entry;
        }
        if (points.high != points.low) {
            path.lineTo(x, py(points.low));
            path.lineTo(x, py(points.high));
        }
        const double last = source->y(end - 1);
        if (valid(last))
            path.lineTo(x, py(last));
        runPoints += points.values;
        if (sparse) {
            for (int i = from; i < end; ++i) {
                if (valid(source->y(i)))
                    dots.append(QPointF(x, py(source->y(i))));
            }
        }
        if (points.breaks || logBreak)
            closeRun();
    };
    if (count > 0 && !ordered) {
        for (int i = 0; i < count; ++i) {
            const double value = source->y(i);
            if (!valid(value)) {
                closeRun();
                continue;
            }
            const QPointF at(px(source->x(i)), py(value));
            if (runPoints > 0 && source->joined(i)) {
                path.lineTo(at);
            } else {
                closeRun();
                path.moveTo(at);
                runStart = at;
            }
            ++runPoints;
            dots.append(at);
        }
    } else if (count > 0) {
        // The point before the range, so the line enters from the left edge.
        const int inRange = source->lowerBound(xStart);
        if (inRange > begin)
            column(begin, inRange, px(source->x(begin)));
        int from = inRange;
        const int columns = int(std::ceil(plot.width()));
        for (int c = 0; c < columns && from < count; ++c) {
            const int end =
                c == columns - 1 ? count : source->lowerBound(xStart + (c + 1) / xScale);
            column(from, end, plot.left() + c + 0.5);
            from = end;
        }
    }
    closeRun();
    // A smooth hairline, and points as small squares: the raster engine draws these
    // many times faster than wide or round ones, and the plot is drawn at every poll.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(m_lineColor, 0));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    for (const QPointF &dot : dots)
        painter->fillRect(QRectF(std::floor(dot.x()) - 1, std::floor(dot.y()) - 1, 3, 3),
                          m_lineColor);
    painter->restore();

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(axisColor);
    const double frameRight = std::floor(plot.right());
    const double frameBottom = std::floor(plot.bottom());
    for (const QRectF &edge : {QRectF(plot.left(), plot.top(), plot.width(), 1),
                               QRectF(plot.left(), frameBottom, plot.width(), 1),
                               QRectF(plot.left(), plot.top(), 1, plot.height()),
                               QRectF(frameRight, plot.top(), 1, plot.height())})
        painter->fillRect(edge, axisColor);
    if (values.empty() && !m_emptyText.isEmpty())
        painter->drawText(plot, Qt::AlignCenter, m_emptyText);

    // The legend of the marks shown, at the top right.
    double right = width() - rightMargin;
    for (auto it = legend.crbegin(); it != legend.crend(); ++it) {
        const int textWidth = metrics.horizontalAdvance(it->label);
        right -= textWidth;
        painter->setPen(axisColor);
        label(painter, it->label, QRectF(right, 0, textWidth, 14), Qt::AlignLeft);
        right -= 12;
        painter->fillRect(QRectF(right, 3, 8, 8), it->color);
        right -= 10;
    }
}
