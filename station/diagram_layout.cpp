/*
 * Turns named phasors and the modules' readings into screen geometry, angles, powers and colours
 * for a phasor diagram. LayOutDiagram first fixes the two circle radii from the area, then derives
 * one scale for voltages and one for currents from the longest of each, and only then places the
 * arrow tips with those scales. VectorRgb is separate from the layout and depends on the name
 * alone.
 */
#include "station/diagram_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Room left around the circles for the labels.
constexpr double kMarginShare = 0.78;

bool IsVoltage(TPhasorKind kind) {
    return kind != TPhasorKind::Current;
}

double LongestOf(const std::vector<TNamedPhasor>& phasors, bool voltages) {
    double longest = 0;
    for (const TNamedPhasor& phasor : phasors) {
        if (IsVoltage(phasor.kind) == voltages) {
            longest = std::max(longest, PhasorAbs(phasor.value));
        }
    }
    return longest;
}

// std::remainder gives -180 to 180 with both ends possible, so the lower end is moved to 180 to
// give each direction one value. A voltage at 170 and a current at -170 differ by 340, which
// becomes -20.
double Normalised(double degrees) {
    double value = std::remainder(degrees, 360.0);
    return value <= -180 ? value + 360 : value;
}

TDiagramElement Element(int module, const TModuleValues& values, const char* voltage, const char* current) {
    TDiagramElement element;
    element.module = module;
    element.voltage = QString::fromLatin1(voltage);
    element.current = QString::fromLatin1(current);
    element.voltage_degrees = PhasorDegrees(values.u);
    element.current_degrees = PhasorDegrees(values.i);
    element.angle_degrees = Normalised(element.voltage_degrees - element.current_degrees);
    element.p = values.p;
    element.q = values.q;
    return element;
}

// The phase a vector belongs to, by the first phase letter of its name: Uab and Ia are A, Ucb and Ic are C.
std::uint32_t PhaseRgbOf(const QString& name) {
    constexpr std::uint32_t kPhaseColours[] = {0xC09000, 0x008000, 0xC00000};
    // The first character names the quantity and is skipped. In "Ucb" the search meets c first, at
    // index 2, so the third colour is taken; the colours must stay in the order of "abc".
    for (const QChar c : name.mid(1)) {
        const auto index = QStringLiteral("abc").indexOf(c.toLower());
        if (index >= 0) {
            return kPhaseColours[index];
        }
    }
    return 0x000000;
}

} // namespace

std::uint32_t VectorRgb(const QString& name) {
    struct TNamedColour {
        const char* name;
        std::uint32_t rgb;
    };
    static const TNamedColour kColours[] = {
        {"Uab", 0xC09000}, {"Ubc", 0x008000}, {"Uca", 0xC00000}, {"Ucb", 0x800080}, {"Ua", 0xE06000},
        {"Ub", 0x009090},  {"Uc", 0x905020},  {"Ia", 0x0040D0},  {"Ib", 0x606060},  {"Ic", 0xD00090},
    };
    // The match is exact and case-sensitive, and it comes before the phase rule: "Ucb" gets its
    // own 0x800080 here, where PhaseRgbOf would give 0xC00000.
    for (const TNamedColour& entry : kColours) {
        if (name == QLatin1String(entry.name)) {
            return entry.rgb;
        }
    }
    return PhaseRgbOf(name);
}

double PhasorDegrees(const Phasor& value) {
    return PhasorToPolar(value).angle * 180 / std::numbers::pi;
}

TDiagramLayout LayOutDiagram(const std::vector<TNamedPhasor>& phasors, const std::vector<TModuleValues>& modules,
                             QSizeF area) {
    TDiagramLayout layout;
    layout.centre = QPointF(area.width() / 2, area.height() / 2);
    // The shorter side decides, so both circles fit. An area of 400 by 300 gives a voltage radius
    // of 150 * 0.78 = 117 pixels and a current radius of 117 * 0.7 = 81.9.
    layout.voltage_radius = std::min(area.width(), area.height()) / 2 * kMarginShare;
    layout.current_radius = layout.voltage_radius * kCurrentCircleShare;
    const double longest_voltage = LongestOf(phasors, true);
    const double longest_current = LongestOf(phasors, false);
    layout.volts_per_pixel = longest_voltage > 0 ? longest_voltage / layout.voltage_radius : 0;
    layout.amperes_per_pixel = longest_current > 0 ? longest_current / layout.current_radius : 0;

    for (const TNamedPhasor& phasor : phasors) {
        TDiagramArrow arrow;
        arrow.name = QString::fromStdString(phasor.name);
        arrow.kind = phasor.kind;
        arrow.magnitude = PhasorAbs(phasor.value);
        arrow.degrees = PhasorDegrees(phasor.value);
        const double per_pixel = IsVoltage(phasor.kind) ? layout.volts_per_pixel : layout.amperes_per_pixel;
        // With a longest voltage of 234 and a radius of 117 the scale is 2 volts per pixel, so 117
        // volts take 58.5 pixels. A zero scale means all phasors of that kind are zero, and their
        // tips stay at the centre.
        const double length = per_pixel > 0 ? arrow.magnitude / per_pixel : 0;
        const double radians = arrow.degrees * std::numbers::pi / 180;
        // The sine is negated because screen y grows downwards, so positive angles turn
        // counterclockwise.
        arrow.tip = layout.centre + QPointF(length * std::cos(radians), -length * std::sin(radians));
        layout.arrows.push_back(arrow);
    }

    // With fewer than two modules there are no elements and the totals stay 0. The sums follow the
    // two-wattmeter method, where Uab with Ia and Ucb with Ic together give the three-phase power.
    if (modules.size() >= 2) {
        layout.elements.push_back(Element(1, modules[0], "Uab", "Ia"));
        layout.elements.push_back(Element(2, modules[1], "Ucb", "Ic"));
        layout.total_p = modules[0].p + modules[1].p;
        layout.total_q = modules[0].q + modules[1].q;
    }
    return layout;
}
