#pragma once

#include <cstdint>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "model/method_result.h"

// Where the phasor diagram puts each vector: screen coordinates (y grows downwards) in an area of a given size.
// Voltages and currents have scales of their own: the longest voltage reaches the outer circle, the longest
// current the inner one.
struct TDiagramArrow {
    QString name;
    TPhasorKind kind = TPhasorKind::LineVoltage;
    QPointF tip;          // the vector starts at the centre
    double magnitude = 0; // volts or amperes
    double degrees = 0;   // above -180 up to 180
};

// One measuring element: the voltage and current its module reports, the angle from the current to the voltage,
// and its powers.
struct TDiagramElement {
    int module = 1;
    QString voltage, current;
    double voltage_degrees = 0, current_degrees = 0;
    double angle_degrees = 0; // of the voltage from the current, above -180 up to 180
    double p = 0, q = 0;
};

struct TDiagramLayout {
    QPointF centre;
    double voltage_radius = 0; // pixels the longest voltage takes
    double current_radius = 0;
    double volts_per_pixel = 0; // 0 when there is no voltage
    double amperes_per_pixel = 0;
    std::vector<TDiagramArrow> arrows;
    std::vector<TDiagramElement> elements;
    double total_p = 0, total_q = 0;
};

// The current circle's share of the voltage circle.
inline constexpr double kCurrentCircleShare = 0.7;

double PhasorDegrees(const Phasor& value);

// The colour of a vector by its name, as 0xRRGGBB: each of the diagram's vectors a colour of its own (Ua and Ia
// differ, so that a current along a voltage of the same angle stays apart from it); any other name takes the colour
// of its first phase letter, black without one.
std::uint32_t VectorRgb(const QString& name);

// The elements are module 1 (Uab with Ia) and module 2 (Ucb with Ic), taken from the modules' values.
TDiagramLayout LayOutDiagram(const std::vector<TNamedPhasor>& phasors, const std::vector<TModuleValues>& modules,
                             QSizeF area);
