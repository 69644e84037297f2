/*
 * Draws named phasors as an arrow diagram with a legend, on the widget or into a PNG or SVG file.
 * ShowNetwork stores the data and requests a repaint; the widget and both exports then go through
 * Paint, so that screen and file show the same picture. Paint lays the vectors out afresh for the
 * size it is given and draws from the back to the front: circles, element arcs, lines, arrowheads,
 * labels. The helpers set the pen they need themselves, as each leaves its own on the painter.
 */
#include "app/monitor/phasor_diagram.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#ifdef TALVEN_HAVE_SVG
#include <QSvgGenerator>
#endif

#include "app/monitor/monitor_texts.h"
#include "station/diagram_layout.h"

namespace {

QColor ColourOf(const QString& name) {
    return VectorColour(name);
}

QPen PenOf(const TDiagramArrow& arrow) {
    QPen pen(ColourOf(arrow.name));
    // A flat cap ends the line exactly at the tip; Qt's default square cap would run half the
    // pen's width past it.
    pen.setCapStyle(Qt::FlatCap);
    switch (arrow.kind) {
    case TPhasorKind::LineVoltage:
        pen.setWidthF(2.5);
        break;
    case TPhasorKind::PhaseVoltage:
        pen.setWidthF(1.5);
        pen.setStyle(Qt::DashLine);
        break;
    case TPhasorKind::Current:
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashDotLine);
        break;
    }
    return pen;
}

QString Number(double value, int decimals) {
    return MonitorNumber(value, 'f', decimals);
}

QString Magnitude(double value) {
    // Six significant digits without trailing zeros: 57.7350269 reads 57.735 and 5 stays 5, with
    // the locale's separator.
    return MonitorNumber(value, 'g', 6);
}

QString Unit(TPhasorKind kind) {
    // The second argument tells translators which unit the single letter stands for.
    return kind == TPhasorKind::Current ? TPhasorDiagram::tr("А", "amperes") : TPhasorDiagram::tr("В", "volts");
}

QString LabelOf(const TDiagramArrow& arrow) {
    return QStringLiteral("%1 %2 %3 ∠%4°")
        .arg(arrow.name, Magnitude(arrow.magnitude), Unit(arrow.kind), Number(arrow.degrees, 1));
}

void DrawHead(QPainter& painter, QPointF from, QPointF tip, bool filled) {
    const QPointF direction = tip - from;
    const double length = std::hypot(direction.x(), direction.y());
    // An arrow shorter than a pixel has no usable direction, and dividing by a length of zero must
    // be avoided.
    if (length < 1) {
        return;
    }
    const QPointF unit = direction / length;
    const QPointF normal(-unit.y(), unit.x());
    const double size = 10;
    QPainterPath head;
    head.moveTo(tip);
    // The two back corners lie 10 pixels behind the tip and 4 to either side: for an arrow from
    // (0, 0) to (100, 0) they are (90, 4) and (90, -4).
    head.lineTo(tip - unit * size + normal * size * 0.4);
    head.lineTo(tip - unit * size - normal * size * 0.4);
    head.closeSubpath();
    QPen pen = painter.pen();
    // The outline is solid even for dashed vectors, whose pattern would leave gaps in so small a
    // shape.
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(pen.color()) : QBrush(Qt::white));
    painter.drawPath(head);
}

void DrawCircles(QPainter& painter, const TDiagramLayout& layout) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1, Qt::DotLine));
    painter.drawEllipse(layout.centre, layout.voltage_radius, layout.voltage_radius);
    painter.drawEllipse(layout.centre, layout.current_radius, layout.current_radius);
    // The axes run 5 % past the outer circle: 210 pixels for a radius of 200.
    const double reach = layout.voltage_radius * 1.05;
    painter.drawLine(layout.centre - QPointF(reach, 0), layout.centre + QPointF(reach, 0));
    painter.drawLine(layout.centre - QPointF(0, reach), layout.centre + QPointF(0, reach));
}

void DrawLine(QPainter& painter, const TDiagramArrow& arrow, QPointF centre) {
    if (arrow.kind == TPhasorKind::Current) {
        // A white outline under the current sets it apart from a voltage it runs along.
        QPen outline(Qt::white, PenOf(arrow).widthF() + 3);
        outline.setCapStyle(Qt::FlatCap);
        // The current's pen is 2 wide, so the outline is 5 and leaves 1.5 of white on each side.
        // It is solid, which keeps the gaps of the dash-dot line white as well.
        painter.setPen(outline);
        painter.drawLine(centre, arrow.tip);
    }
    painter.setPen(PenOf(arrow));
    painter.drawLine(centre, arrow.tip);
}

void DrawArrowHead(QPainter& painter, const TDiagramArrow& arrow, QPointF centre) {
    painter.setPen(PenOf(arrow));
    DrawHead(painter, centre, arrow.tip, arrow.kind != TPhasorKind::Current);
}

// A label just beyond its vector's tip; one that would cover a label already placed moves down a line at a time
// (vectors of the same direction, such as Ua and Ia, end close together).
void DrawLabel(QPainter& painter, const TDiagramArrow& arrow, QPointF centre, std::vector<QRectF>& taken) {
    const QPointF away = arrow.tip - centre;
    const double length = std::hypot(away.x(), away.y());
    // The label starts 8 pixels beyond the tip along the vector; a vector of zero length has no
    // direction and gets no offset.
    const QPointF offset = length > 0 ? away / length * 8 : QPointF();
    const QString label = LabelOf(arrow);
    const QFontMetricsF metrics(painter.font());
    QRectF box(QPointF(), QSizeF(metrics.horizontalAdvance(label), metrics.height()));
    QPointF corner = arrow.tip + offset - QPointF(0, metrics.height() / 2);
    // A label on the left side ends at its vector instead of starting there, so that it does not
    // run back over the diagram. The margin of one pixel keeps labels of vertical vectors on the
    // right despite rounding.
    if (away.x() < -1) {
        corner.rx() -= box.width();
    }
    box.moveTopLeft(corner);
    const auto covers = [&box](const QRectF& other) { return other.intersects(box); };
    // Labels placed earlier stay put and only the new one moves. After 12 lines it stays where it
    // is even if it still covers another, so the loop always ends.
    for (int tries = 0; tries < 12 && std::any_of(taken.begin(), taken.end(), covers); ++tries) {
        box.translate(0, metrics.height());
    }
    taken.push_back(box);
    // The backing is mostly opaque: the text stays readable over lines, which still show faintly
    // through it.
    painter.fillRect(box, QColor(255, 255, 255, 210));
    painter.setPen(ColourOf(arrow.name).darker(130));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
}

// The arc from an element's current to its voltage, at a radius of its own.
void DrawElementArc(QPainter& painter, const TDiagramElement& element, const TDiagramLayout& layout) {
    // The modules get different radii so that their arcs do not run over each other: with a
    // current radius of 100 they are 25 for module 1 and 38 for the other.
    const double radius = layout.current_radius * (element.module == 1 ? 0.25 : 0.38);
    const QRectF box(layout.centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    painter.setPen(QPen(ColourOf(element.current), 1.2));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. A current at
    // -30° with an angle of 30° gives a start of -480 and a span of 480, ending at the voltage at
    // 0°.
    const int start = static_cast<int>(std::lround(element.current_degrees * 16));
    const int span = static_cast<int>(std::lround(element.angle_degrees * 16));
    painter.drawArc(box, start, span);
    const double middle = (element.current_degrees + element.angle_degrees / 2) * std::numbers::pi / 180;
    // The mark sits 4 pixels outside the middle of the arc. The sine is negated because y grows
    // downwards on the screen while angles grow anticlockwise.
    const QPointF at = layout.centre + QPointF(std::cos(middle), -std::sin(middle)) * (radius + 4);
    painter.drawText(at, QStringLiteral("φ%1").arg(element.module));
}

void DrawLegend(QPainter& painter, const TDiagramLayout& layout) {
    painter.setPen(Qt::black);
    const int step = painter.fontMetrics().height();
    // drawText takes the baseline, so the first line starts one line height down; at 0 it would be
    // cut off by the top edge.
    int y = step;
    for (const QString& line : DiagramLegend(layout)) {
        painter.drawText(QPointF(8, y), line);
        y += step;
    }
}

} // namespace

QColor VectorColour(const QString& name) {
    return QColor::fromRgb(VectorRgb(name));
}

QStringList DiagramLegend(const TDiagramLayout& layout) {
    const auto drawn = [&layout](TPhasorKind kind) {
        return std::any_of(layout.arrows.begin(), layout.arrows.end(),
                           [kind](const TDiagramArrow& arrow) { return arrow.kind == kind; });
    };
    QStringList styles;
    if (drawn(TPhasorKind::LineVoltage)) {
        styles << TPhasorDiagram::tr("━ линейные напряжения");
    }
    if (drawn(TPhasorKind::PhaseVoltage)) {
        styles << TPhasorDiagram::tr("╌ фазные напряжения");
    }
    if (drawn(TPhasorKind::Current)) {
        styles << TPhasorDiagram::tr("─·─ токи");
    }
    // The vector the angles count from: the first voltage at 0°, else any vector there.
    const auto at_zero = [](const TDiagramArrow& arrow) { return std::abs(arrow.degrees) < 0.05; };
    // An angle below 0.05 is shown as 0.0 with one decimal, so it counts as zero. Voltages are
    // searched first, and a current is named only when no voltage lies there; with no vector at
    // zero the entry is left out.
    auto reference = std::find_if(layout.arrows.begin(), layout.arrows.end(), [&](const TDiagramArrow& arrow) {
        return arrow.kind != TPhasorKind::Current && at_zero(arrow);
    });
    if (reference == layout.arrows.end()) {
        reference = std::find_if(layout.arrows.begin(), layout.arrows.end(), at_zero);
    }
    if (reference != layout.arrows.end()) {
        styles << TPhasorDiagram::tr("опорный вектор (0°): %1").arg(reference->name);
    }
    QStringList lines;
    // Scale times radius is the value a vector reaching the circle would have: 0.5 V per pixel and
    // a radius of 200 pixels give 100 V.
    lines
        << TPhasorDiagram::tr("Внешняя окружность: %1 В").arg(Magnitude(layout.volts_per_pixel * layout.voltage_radius))
        << TPhasorDiagram::tr("Внутренняя окружность: %1 А")
               .arg(Magnitude(layout.amperes_per_pixel * layout.current_radius))
        << styles.join(QStringLiteral("   "));
    for (const TDiagramElement& element : layout.elements) {
        // The first arg fills both places of %1, the module's number and the index of φ; the
        // second call then fills %2 to %6 in order.
        lines << TPhasorDiagram::tr("Модуль %1 (%2, %3): φ%1 = %4°, P = %5 Вт, Q = %6 вар")
                     .arg(element.module)
                     .arg(element.voltage, element.current, Number(element.angle_degrees, 1), Number(element.p, 1),
                          Number(element.q, 1));
    }
    if (!layout.elements.empty()) {
        lines << TPhasorDiagram::tr("Сумма: P = %1 Вт, Q = %2 вар")
                     .arg(Number(layout.total_p, 1), Number(layout.total_q, 1));
    }
    return lines;
}

TPhasorDiagram::TPhasorDiagram(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PhasorDiagram"));
    setMinimumSize(320, 320);
}

void TPhasorDiagram::ShowNetwork(const std::vector<TNamedPhasor>& new_phasors,
                                 const std::vector<TModuleValues>& new_modules) {
    // Both lists are copied, so the caller's may go away before the repaint, which update() only
    // schedules.
    phasors = new_phasors;
    modules = new_modules;
    update();
}

void TPhasorDiagram::Paint(QPainter& painter, QSize size) const {
    // The fill is needed for the PNG export too, as a new QImage starts with undefined pixels.
    painter.fillRect(QRect(QPoint(), size), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    if (phasors.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(), size), Qt::AlignCenter, TPhasorDiagram::tr("Нет успешного вычисления"));
        return;
    }
    // The legend takes the top lines; the circles sit below it.
    const int legend = painter.fontMetrics().height() * 7;
    // Two elements make six legend lines (two scales, the styles, one for each element, the sum),
    // and the seven reserved leave one spare. The height is kept at 1 or more for a picture lower
    // than the legend.
    const QSizeF area(size.width(), std::max(1, size.height() - legend));
    TDiagramLayout layout = LayOutDiagram(phasors, modules, area);
    painter.save();
    // The layout is made for an area starting at (0, 0), so the origin moves below the legend;
    // restore() takes it back before the legend is drawn at the top.
    painter.translate(0, legend);
    DrawCircles(painter, layout);
    for (const TDiagramElement& element : layout.elements) {
        DrawElementArc(painter, element, layout);
    }
    // The lines of the voltages, the currents' over them, then every arrowhead: a voltage that a current of the same
    // angle covers (Ua under Ia) still shows its head where it ends.
    for (const bool currents : {false, true}) {
        for (const TDiagramArrow& arrow : layout.arrows) {
            if ((arrow.kind == TPhasorKind::Current) == currents) {
                DrawLine(painter, arrow, layout.centre);
            }
        }
    }
    for (const bool currents : {false, true}) {
        for (const TDiagramArrow& arrow : layout.arrows) {
            if ((arrow.kind == TPhasorKind::Current) == currents) {
                DrawArrowHead(painter, arrow, layout.centre);
            }
        }
    }
    // Collects the label boxes of this one drawing. Labels come after all the arrows, so no line
    // crosses their text.
    std::vector<QRectF> taken;
    for (const TDiagramArrow& arrow : layout.arrows) {
        DrawLabel(painter, arrow, layout.centre, taken);
    }
    painter.restore();
    DrawLegend(painter, layout);
}

void TPhasorDiagram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, size());
}

bool TPhasorDiagram::ExportPng(const QString& path, QString* error) const {
    // At least the size hint in each direction: a widget of 320 by 900 is saved as 640 by 900.
    QImage image(size().expandedTo(sizeHint()), QImage::Format_ARGB32);
    {
        // The block ends the painter before the image is saved, so that the drawing is finished by
        // then.
        QPainter painter(&image);
        Paint(painter, image.size());
    }
    if (!image.save(path, "PNG")) {
        *error = TPhasorDiagram::tr("Не удалось записать файл %1").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    return true;
}

#ifdef TALVEN_HAVE_SVG
bool TPhasorDiagram::ExportSvg(const QString& path, QString* error) const {
    const QSize picture = size().expandedTo(sizeHint());
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(picture);
    // A view box equal to the size makes one unit of the painter one unit of the picture, so Paint
    // needs no scaling.
    generator.setViewBox(QRect(QPoint(), picture));
    generator.setTitle(TPhasorDiagram::tr("Векторная диаграмма"));
    QPainter painter;
    // begin() is called explicitly because its result tells whether the generator could open the
    // file.
    if (!painter.begin(&generator)) {
        *error = TPhasorDiagram::tr("Не удалось записать файл %1").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    Paint(painter, picture);
    // Finishes the SVG document before success is reported.
    painter.end();
    return true;
}
#endif
