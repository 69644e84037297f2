#pragma once

#include <vector>

#include <QWidget>

#include "model/method_result.h"

class QPainter;

// The phasors of the last successful computation drawn to scale: the line voltages (and, from the load method,
// the phase voltages), the three currents on a scale of their own, and the two measuring elements with the angle
// between their voltage and current and their powers.
class TPhasorDiagram : public QWidget {
    Q_OBJECT

public:
    explicit TPhasorDiagram(QWidget* parent = nullptr);

    void ShowNetwork(const std::vector<TNamedPhasor>& phasors, const std::vector<TModuleValues>& modules);
    bool HasNetwork() const { return !phasors.empty(); }
    const std::vector<TNamedPhasor>& Phasors() const { return phasors; }

    // Draws the diagram into any device: the widget, an image, an SVG file.
    void Paint(QPainter& painter, QSize size) const;
    // False with the reason when the file cannot be written.
    bool ExportPng(const QString& path, QString* error) const;
    bool ExportSvg(const QString& path, QString* error) const;

    QSize sizeHint() const override { return {640, 640}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TNamedPhasor> phasors;
    std::vector<TModuleValues> modules;
};
