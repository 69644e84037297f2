// The phasor diagram as SVG, drawn by the rules of the monitor window (app/monitor/phasor_diagram.cpp) from the
// layout the control interface gives (GET /api/v1/diagram, the same LayOutDiagram as the window): the circles and
// axes, each element's arc, the voltages' lines, the currents' over them with a white outline, every arrowhead on
// top, a label beyond each tip and the legend above the circles.

import { diagram as texts } from "./texts.js";
import { fixed, general } from "./numbers.js";

const SVG = "http://www.w3.org/2000/svg";
const FONT = "13px sans-serif";
const LINE = 16; // the height of a line of text
export const LEGEND_LINES = 7; // the legend takes the top lines; the circles sit below it

// Pens by the kind of vector: width and dashes (Qt's dash patterns are multiples of the pen's width).
const PENS = {
    line_voltage: { width: 2.5, dashes: null },
    phase_voltage: { width: 1.5, dashes: [4, 2] },
    current: { width: 2.0, dashes: [4, 2, 1, 2] },
};

function element(name, attributes = {}, text = null) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) {
        node.setAttribute(key, String(value));
    }
    if (text !== null) {
        node.textContent = text;
    }
    return node;
}

function dashArray(pen) {
    return pen.dashes ? pen.dashes.map((d) => d * pen.width).join(" ") : "none";
}

// QColor::darker(130): the same hue and saturation at 100/130 of the value.
function darker(colour) {
    const n = parseInt(colour.slice(1), 16);
    const channel = (shift) => Math.round((((n >> shift) & 0xff) * 100) / 130);
    return `rgb(${channel(16)}, ${channel(8)}, ${channel(0)})`;
}

let measure = null;
function textWidth(text) {
    if (!measure) {
        measure = document.createElement("canvas").getContext("2d");
        measure.font = FONT;
    }
    return measure.measureText(text).width;
}

export function labelOf(arrow) {
    const unit = arrow.kind === "current" ? texts.amperes : texts.volts;
    return `${arrow.name} ${general(arrow.magnitude)} ${unit} ∠${fixed(arrow.degrees, 1)}°`;
}

export function legendOf(layout) {
    const drawn = (kind) => layout.arrows.some((a) => a.kind === kind);
    const styles = [];
    if (drawn("line_voltage")) styles.push(texts.lineVoltages);
    if (drawn("phase_voltage")) styles.push(texts.phaseVoltages);
    if (drawn("current")) styles.push(texts.currents);
    // The vector the angles count from: the first voltage at 0°, else any vector there.
    const atZero = (a) => Math.abs(a.degrees) < 0.05;
    const reference = layout.arrows.find((a) => a.kind !== "current" && atZero(a)) || layout.arrows.find(atZero);
    if (reference) styles.push(texts.reference(reference.name));
    const lines = [
        texts.outer(general(layout.volts_per_pixel * layout.voltage_radius)),
        texts.inner(general(layout.amperes_per_pixel * layout.current_radius)),
        styles.join("   "),
    ];
    for (const e of layout.elements) {
        lines.push(texts.element(e.module, e.voltage, e.current, fixed(e.angle_degrees, 1), fixed(e.p, 1), fixed(e.q, 1)));
    }
    if (layout.elements.length > 0) {
        lines.push(texts.total(fixed(layout.total_p, 1), fixed(layout.total_q, 1)));
    }
    return lines;
}

function drawCircles(g, layout) {
    const c = layout.centre;
    const pen = { stroke: "#b0b0b0", "stroke-width": 1, "stroke-dasharray": "1 2", fill: "none" };
    g.append(element("circle", { cx: c.x, cy: c.y, r: layout.voltage_radius, ...pen }));
    g.append(element("circle", { cx: c.x, cy: c.y, r: layout.current_radius, ...pen }));
    const reach = layout.voltage_radius * 1.05;
    g.append(element("line", { x1: c.x - reach, y1: c.y, x2: c.x + reach, y2: c.y, ...pen }));
    g.append(element("line", { x1: c.x, y1: c.y - reach, x2: c.x, y2: c.y + reach, ...pen }));
}

function pointAt(centre, radius, degrees) {
    const r = (degrees * Math.PI) / 180;
    return { x: centre.x + radius * Math.cos(r), y: centre.y - radius * Math.sin(r) };
}

// The arc from an element's current to its voltage, at a radius of its own, and its name at the middle.
function drawArc(g, e, layout, colourOf) {
    const radius = layout.current_radius * (e.module === 1 ? 0.25 : 0.38);
    const from = pointAt(layout.centre, radius, e.current_degrees);
    const to = pointAt(layout.centre, radius, e.current_degrees + e.angle_degrees);
    const large = Math.abs(e.angle_degrees) > 180 ? 1 : 0;
    const sweep = e.angle_degrees > 0 ? 0 : 1; // counter-clockwise on the screen for a positive angle
    g.append(
        element("path", {
            class: "arc",
            "data-module": e.module,
            d: `M ${from.x} ${from.y} A ${radius} ${radius} 0 ${large} ${sweep} ${to.x} ${to.y}`,
            stroke: colourOf(e.current),
            "stroke-width": 1.2,
            fill: "none",
        }),
    );
    const at = pointAt(layout.centre, radius + 4, e.current_degrees + e.angle_degrees / 2);
    g.append(element("text", { x: at.x, y: at.y, fill: colourOf(e.current) }, `φ${e.module}`));
}

function drawLine(g, arrow, centre) {
    const pen = PENS[arrow.kind];
    const coordinates = { x1: centre.x, y1: centre.y, x2: arrow.tip.x, y2: arrow.tip.y };
    if (arrow.kind === "current") {
        // A white outline under the current sets it apart from a voltage it runs along.
        g.append(element("line", { ...coordinates, stroke: "#ffffff", "stroke-width": pen.width + 3 }));
    }
    g.append(
        element("line", {
            ...coordinates,
            class: "vector",
            "data-name": arrow.name,
            "data-kind": arrow.kind,
            "data-degrees": arrow.degrees,
            stroke: arrow.colour,
            "stroke-width": pen.width,
            "stroke-dasharray": dashArray(pen),
        }),
    );
}

function drawHead(g, arrow, centre) {
    const dx = arrow.tip.x - centre.x;
    const dy = arrow.tip.y - centre.y;
    const length = Math.hypot(dx, dy);
    if (length < 1) return;
    const ux = dx / length;
    const uy = dy / length;
    const nx = -uy;
    const ny = ux;
    const size = 10;
    const t = arrow.tip;
    const points = [
        [t.x, t.y],
        [t.x - ux * size + nx * size * 0.4, t.y - uy * size + ny * size * 0.4],
        [t.x - ux * size - nx * size * 0.4, t.y - uy * size - ny * size * 0.4],
    ];
    g.append(
        element("polygon", {
            class: "head",
            points: points.map((p) => p.join(",")).join(" "),
            stroke: arrow.colour,
            "stroke-width": PENS[arrow.kind].width,
            fill: arrow.kind === "current" ? "#ffffff" : arrow.colour,
        }),
    );
}

// A label just beyond its vector's tip; one that would cover a label already placed moves down a line at a time.
function drawLabel(g, arrow, centre, taken) {
    const ax = arrow.tip.x - centre.x;
    const ay = arrow.tip.y - centre.y;
    const length = Math.hypot(ax, ay);
    const ox = length > 0 ? (ax / length) * 8 : 0;
    const oy = length > 0 ? (ay / length) * 8 : 0;
    const label = labelOf(arrow);
    const box = { x: arrow.tip.x + ox, y: arrow.tip.y + oy - LINE / 2, w: textWidth(label), h: LINE };
    if (ax < -1) box.x -= box.w;
    const covers = (o) => o.x < box.x + box.w && box.x < o.x + o.w && o.y < box.y + box.h && box.y < o.y + o.h;
    for (let tries = 0; tries < 12 && taken.some(covers); ++tries) {
        box.y += LINE;
    }
    taken.push({ ...box });
    g.append(element("rect", { x: box.x, y: box.y, width: box.w, height: box.h, fill: "rgba(255, 255, 255, 0.82)" }));
    g.append(
        element(
            "text",
            { class: "label", x: box.x, y: box.y + LINE / 2, "dominant-baseline": "central", fill: darker(arrow.colour) },
            label,
        ),
    );
}

// Draws the layout into a new <svg> of the layout's width and the legend's height more.
export function drawDiagram(layout) {
    const width = layout.width;
    const height = layout.height + LEGEND_LINES * LINE;
    const svg = element("svg", {
        xmlns: SVG,
        class: "diagram",
        width,
        height,
        viewBox: `0 0 ${width} ${height}`,
        "font-family": "sans-serif",
        "font-size": 13,
    });
    svg.append(element("title", {}, texts.title));
    svg.append(element("rect", { x: 0, y: 0, width, height, fill: "#ffffff" }));
    if (!layout.arrows || layout.arrows.length === 0) {
        svg.append(
            element("text", { x: width / 2, y: height / 2, "text-anchor": "middle", fill: "#000000" }, texts.none),
        );
        return svg;
    }
    const colourOf = (name) => (layout.arrows.find((a) => a.name === name) || { colour: "#000000" }).colour;
    const g = element("g", { transform: `translate(0, ${LEGEND_LINES * LINE})` });
    drawCircles(g, layout);
    for (const e of layout.elements) drawArc(g, e, layout, colourOf);
    for (const currents of [false, true]) {
        for (const a of layout.arrows) if ((a.kind === "current") === currents) drawLine(g, a, layout.centre);
    }
    for (const currents of [false, true]) {
        for (const a of layout.arrows) if ((a.kind === "current") === currents) drawHead(g, a, layout.centre);
    }
    const taken = [];
    for (const a of layout.arrows) drawLabel(g, a, layout.centre, taken);
    svg.append(g);
    legendOf(layout).forEach((line, k) => {
        svg.append(element("text", { class: "legend", x: 8, y: (k + 1) * LINE, fill: "#000000" }, line));
    });
    return svg;
}
