#pragma once

#include <vector>

#include <QColor>
#include <QStringList>
#include <QWidget>

#include "model/method_result.h"

class QPainter;
struct TDiagramLayout;

// The colour of a vector by its name, each of the diagram's vectors a colour of its own (Ua and Ia differ, so that
// a current along a voltage of the same angle stays apart from it).
QColor VectorColour(const QString& name);
// The legend's lines: the circles' scales, the line styles of the kinds of vector drawn (no phase voltages where
// there are none), the reference vector at 0°, and the measuring elements.
QStringList DiagramLegend(const TDiagramLayout& layout);

// The phasors of the last successful computation drawn to scale: the line voltages (and, from the load method,
// the phase voltages), the three currents on a scale of their own drawn over the voltages with a white outline, and the
// two measuring elements with the angle between their voltage and current and their powers.
class TPhasorDiagram : public QWidget {
    Q_OBJECT

public:
    explicit TPhasorDiagram(QWidget* parent = nullptr);

    void ShowNetwork(const std::vector<TNamedPhasor>& phasors, const std::vector<TModuleValues>& modules);
    const std::vector<TNamedPhasor>& Phasors() const { return phasors; }

    // Draws the diagram into any device: the widget, an image, an SVG file.
    void Paint(QPainter& painter, QSize size) const;
    // False with the reason when the file cannot be written.
    bool ExportPng(const QString& path, QString* error) const;
#ifdef TALVEN_HAVE_SVG
    bool ExportSvg(const QString& path, QString* error) const;
#endif

    QSize sizeHint() const override { return {640, 640}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TNamedPhasor> phasors;
    std::vector<TModuleValues> modules;
};
