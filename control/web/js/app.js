// The bench in a browser: what the window shows and does, through the public control interface only. The state and
// the logs come live (live.js); the decoded exchange, the energy, the faults and the diagram are asked for again
// when the state shows that they moved.

import { get, post } from "./api.js";
import { drawDiagram } from "./diagram.js";
import { $, make, showError } from "./dom.js";
import { buildFaults, showFaults } from "./faults.js";
import { TLive } from "./live.js";
import { dateTime, fixed, general, setDecimalSeparator, timeOfDay } from "./numbers.js";
import * as texts from "./texts.js";

const ROWS_SHOWN = 500; // the newest log lines and exchange rows each module's views keep
const DIAGRAM_WIDTH = 640;
const DIAGRAM_HEIGHT = 520;

// ---- What the page remembers of the bench

const page = {
    state: null,
    running: false,
    method: "load",
    edited: new Set(), // inputs typed into since the last Apply: the state does not overwrite them
    shownResultKey: null, // the state's result the page shows; an Apply's answer shows its own until it changes
    diagramKey: null,
    counters: ["", ""],
    faultsKey: ["", ""],
    rowsNext: [0, 0],
    busy: new Set(), // the views being fetched now
};

// ---- The network inputs

function input(id, name) {
    const field = make("input", { id, type: "text", autocomplete: "off", spellcheck: "false" });
    field.dataset.name = name;
    field.addEventListener("input", () => page.edited.add(field));
    return field;
}

function buildGrid(method, grid, index) {
    const table = make("table", { class: "grid", id: `grid-${method}-${index}` });
    if (grid.head) {
        table.append(make("tr", {}, ...grid.head.map((caption) => make("th", { text: caption }))));
    }
    for (const [caption, ...cells] of grid.rows) {
        const row = make("tr", {}, make("th", { text: caption }));
        for (const cell of cells) {
            row.append(make("td", {}, input(`cell-${method}-${cell}`, cell)));
        }
        table.append(row);
    }
    return make("div", { class: "grid-box" }, make("div", { class: "caption", text: grid.caption }), table);
}

function buildNetwork() {
    for (const method of ["load", "current"]) {
        const pageBox = $(`page-${method}`);
        texts.grids[method].forEach((grid, index) => pageBox.append(buildGrid(method, grid, index)));
        $(`tab-${method}`).addEventListener("click", () => {
            page.method = method;
            page.methodEdited = true;
            showMethod();
        });
    }
    for (const id of ["f-whole", "f-hundredths", "constant"]) {
        $(id).addEventListener("input", () => page.edited.add($(id)));
    }
    $("no-phase-data").addEventListener("change", () => page.edited.add($("no-phase-data")));
    $("apply").addEventListener("click", apply);
    const head = $("results-head");
    head.append(make("th", { text: texts.form.indicator }), ...texts.resultColumns.map((c) => make("th", { text: c })));
}

function showMethod() {
    for (const method of ["load", "current"]) {
        $(`page-${method}`).hidden = method !== page.method;
        $(`tab-${method}`).classList.toggle("chosen", method === page.method);
        $(`tab-${method}`).setAttribute("aria-selected", String(method === page.method));
    }
}

function fillInputs(state) {
    const set = (field, value) => {
        if (!page.edited.has(field) && document.activeElement !== field) field.value = value;
    };
    for (const method of ["load", "current"]) {
        for (const [name, text] of Object.entries(state.inputs[method])) {
            set($(`cell-${method}-${name}`), text);
        }
    }
    set($("f-whole"), state.frequency.whole);
    set($("f-hundredths"), state.frequency.hundredths);
    set($("constant"), state.constant);
    if (!page.edited.has($("no-phase-data"))) $("no-phase-data").checked = state.no_phase_data;
    if (!page.methodEdited) {
        page.method = state.method;
        showMethod();
    }
}

function showResult(result) {
    $("parameter-log").value = (result.parameter_log || []).join("\n");
    const body = $("results-body");
    body.replaceChildren();
    const rows = page.state ? page.state.result_rows : [];
    rows.forEach((row, r) => {
        const cells = result.results && result.results[r] ? result.results[r] : [];
        const tr = make("tr", {}, make("th", { text: row.label }));
        for (let c = 0; c < texts.resultColumns.length; ++c) tr.append(make("td", { text: cells[c] || "" }));
        body.append(tr);
    });
}

// Everything typed goes with the Apply, as the window's controls hold it.
async function apply() {
    const body = { method: page.method, load: {}, current: {} };
    for (const method of ["load", "current"]) {
        for (const field of document.querySelectorAll(`#page-${method} input`)) {
            body[method][field.dataset.name] = field.value;
        }
    }
    body.frequency = { whole: $("f-whole").value, hundredths: $("f-hundredths").value };
    body.constant = $("constant").value;
    body.no_phase_data = $("no-phase-data").checked;
    $("apply").disabled = true;
    try {
        const answer = await post("network", body);
        if (answer.status === 200 || answer.status === 422) {
            if (answer.status === 200) {
                // Applied: the bench holds what was typed. A failed method leaves the typing in place to mend.
                page.edited.clear();
                page.methodEdited = false;
            }
            // The answer's log and table stay in view until the bench's own result changes.
            page.shownResultKey = page.state ? resultKey(page.state) : null;
            showResult(answer.body);
            showError($("apply-error"), answer.body.error);
            showWarnings(answer.body.warnings || []);
            refreshDiagram();
        } else {
            showError($("apply-error"), answer.body.error);
        }
    } finally {
        $("apply").disabled = false;
    }
}

// The cells an Apply's answer names in its warnings (a text the method did not read as a number) are marked, each
// with the value the method took instead; a cell it does not name loses its mark.
function showWarnings(warnings) {
    const named = new Map();
    for (const warning of warnings) {
        const [method, name] = String(warning.cell).split(".");
        const field = $(`cell-${method}-${name}`);
        if (field) named.set(field, warning);
    }
    for (const field of document.querySelectorAll(".method-page input")) {
        const warning = named.get(field);
        const noteId = `${field.id}-warning`;
        let note = $(noteId);
        field.classList.toggle("unread", Boolean(warning));
        if (!warning) {
            if (note) note.remove();
            field.removeAttribute("title");
            field.removeAttribute("aria-invalid");
            field.removeAttribute("aria-describedby");
            continue;
        }
        const value = general(warning.value_used);
        if (!note) {
            note = make("span", { id: noteId, class: "cell-warning" });
            field.after(note);
        }
        note.textContent = texts.unreadCell.note(value);
        field.title = texts.unreadCell.title(warning.text, value);
        field.setAttribute("aria-invalid", "true");
        field.setAttribute("aria-describedby", noteId);
    }
}

function resultKey(state) {
    return JSON.stringify([state.parameter_log, state.results, state.error]);
}

// ---- Run controls, ports, event

function buildBench() {
    $("start").addEventListener("click", async () => {
        $("start").disabled = true;
        const answer = await post("start", {});
        showError($("bench-error"), answer.status === 200 ? "" : answer.body.error);
    });
    $("stop").addEventListener("click", async () => {
        $("stop").disabled = true;
        const answer = await post("stop", {});
        showError($("bench-error"), answer.status === 200 ? "" : answer.body.error);
    });
    const kinds = $("event-kind");
    texts.eventKinds.forEach(([name, word]) => kinds.append(make("option", { value: word, text: name })));
    kinds.selectedIndex = 1;
    for (const id of ["event-kind", "event-phase", "event-duration", "event-extremum"]) {
        $(id).addEventListener("input", checkEvent);
    }
    $("event-raise").addEventListener("click", raiseEvent);
}

function wholeNumber(text) {
    return /^[0-9]+$/.test(text) && Number(text) <= 2147483647 ? Number(text) : null;
}

// The rule of the window's event button: while running, with a whole duration of 1 or more and an extremum of 0 or
// more.
function checkEvent() {
    const duration = wholeNumber($("event-duration").value);
    const extremum = wholeNumber($("event-extremum").value);
    $("event-raise").disabled = !(page.running && duration !== null && duration >= 1 && extremum !== null);
}

async function raiseEvent() {
    const answer = await post("event", {
        kind: $("event-kind").value,
        phase: $("event-phase").value,
        duration: wholeNumber($("event-duration").value),
        extremum: wholeNumber($("event-extremum").value),
    });
    const box = $("event-message");
    box.textContent = answer.status === 200 ? answer.body.warning || "" : answer.body.error;
    box.classList.toggle("error", answer.status !== 200);
}

// ---- The modules

function buildModules() {
    const host = $("modules");
    for (const k of [1, 2]) {
        const status = make("table", { class: "status", id: `status-${k}` });
        texts.panel.status.forEach((caption) =>
            status.append(make("tr", {}, make("th", { text: caption }), make("td", { text: "" }))),
        );
        const exchangeHead = make("tr", {}, ...texts.monitor.exchangeColumns.map((c) => make("th", { text: c })));
        const section = make(
            "section",
            { class: "module", id: `module-${k}` },
            make("h2", { text: texts.monitor.module(k) }),
            make(
                "div",
                { class: "port" },
                make("span", { text: texts.form.port }),
                make("span", { id: `port-${k}`, class: "value" }),
                make("span", { text: texts.form.address }),
                make("span", { id: `address-${k}`, class: "value" }),
            ),
            status,
            make("pre", { id: `counters-${k}`, class: "counters" }),
            make("pre", { id: `log-${k}`, class: "log", tabindex: "0" }),
            make("h3", { text: texts.monitor.exchange }),
            make(
                "div",
                { class: "exchange-box", id: `exchange-box-${k}` },
                make("table", { class: "exchange", id: `exchange-${k}` }, make("thead", {}, exchangeHead), make("tbody")),
            ),
            buildFaults(k),
        );
        host.append(section);
    }
}

function counterText(c) {
    const injected = Object.entries(c.faults || {})
        .filter(([word, n]) => word !== "total" && n > 0)
        .map(([word, n]) => `${texts.faultKinds[word] || word} ${n}`);
    return texts.monitor.counters(c) + (injected.length ? texts.monitor.faultCounts(injected.join(", ")) : "");
}

function showModules(state) {
    for (const m of state.modules) {
        const k = m.module;
        $(`port-${k}`).textContent = m.port;
        $(`address-${k}`).textContent = String(m.address);
        const cells = $(`status-${k}`).querySelectorAll("td");
        m.status.forEach((text, r) => (cells[r].textContent = text));
        const counters = JSON.stringify(m.counters);
        if (counters !== page.counters[k - 1]) {
            page.counters[k - 1] = counters;
            $(`counters-${k}`).textContent = counterText(m.counters);
            refreshRows(k);
            refreshEnergy();
        }
        const faultsKey = JSON.stringify(m.counters.faults);
        if (faultsKey !== page.faultsKey[k - 1]) {
            page.faultsKey[k - 1] = faultsKey;
            refreshFaults(k);
        }
    }
}

function following(box) {
    return box.scrollHeight - box.scrollTop - box.clientHeight < 24;
}

function showLog(module, answer) {
    const box = $(`log-${module}`);
    const follow = following(box);
    if (answer.next < answer.from) box.textContent = ""; // the log began anew
    const lines = box.textContent ? box.textContent.split("\n") : [];
    lines.push(...answer.lines);
    box.textContent = lines.slice(-ROWS_SHOWN).join("\n");
    if (follow) box.scrollTop = box.scrollHeight;
}

// Runs a fetch of a view once at a time; a change meanwhile runs it once more when it is done.
async function once(name, work) {
    if (page.busy.has(name)) {
        page.busy.add(`${name}+again`);
        return;
    }
    page.busy.add(name);
    try {
        await work();
    } finally {
        page.busy.delete(name);
        if (page.busy.delete(`${name}+again`)) once(name, work);
    }
}

function eventText(e) {
    const kind = e.kind ? texts.eventKinds.find(([, word]) => word === e.kind)[0] : texts.monitor.word(e.word.toString(16).padStart(4, "0"));
    return texts.monitor.event(kind, e.phase || "", e.duration, e.extremum, dateTime(e.request_time));
}

function replyText(row) {
    switch (row.reply) {
        case "short":
            return texts.monitor.replyShort;
        case "full":
            return row.after_break ? texts.monitor.replyFullBreak : texts.monitor.replyFull;
        case "fault":
            return texts.monitor.replyFault;
        default:
            return texts.monitor.replyNone;
    }
}

// The cells of a row as the monitor's table writes them (TExchangeTable::CellText).
function rowCells(row) {
    const r = row.request;
    const b = row.block;
    const angle = (v) => (v === null ? texts.monitor.noData : fixed(v, 2));
    const event = row.reply === "ignored" || row.reply === "fault" ? row.reason : b && b.event ? eventText(b.event) : "";
    return [
        timeOfDay(row.time),
        r ? (r.gps ? texts.monitor.yes : texts.monitor.no) : "",
        r ? (r.rtc ? texts.monitor.yes : texts.monitor.no) : "",
        r ? dateTime(r.device_time) : "",
        replyText(row),
        b ? fixed(b.p, 1) : "",
        b ? fixed(b.q, 1) : "",
        b ? fixed(b.u, 0) : "",
        b ? fixed(b.i, 4) : "",
        b ? fixed(b.f, 2) : "",
        b ? String(b.active_pulses) : "",
        b ? String(b.reactive_pulses) : "",
        b ? angle(b.voltage_degrees) : "",
        b ? angle(b.current_degrees) : "",
        event,
    ];
}

function refreshRows(k) {
    once(`rows-${k}`, async () => {
        const answer = await get(`modules/${k}/exchange?from=${page.rowsNext[k - 1]}`);
        if (answer.status !== 200) return;
        const box = $(`exchange-box-${k}`);
        const follow = following(box);
        const body = $(`exchange-${k}`).tBodies[0];
        if (answer.body.next < page.rowsNext[k - 1] || answer.body.first > page.rowsNext[k - 1]) body.replaceChildren();
        for (const row of answer.body.rows) {
            const tr = make("tr", { "data-number": String(row.number), "data-reply": row.reply });
            for (const text of rowCells(row)) tr.append(make("td", { text }));
            body.append(tr);
        }
        while (body.rows.length > ROWS_SHOWN) body.deleteRow(0);
        page.rowsNext[k - 1] = answer.body.next;
        if (follow) box.scrollTop = box.scrollHeight;
    });
}

// ---- Faults

function refreshFaults(k) {
    once(`faults-${k}`, async () => {
        const answer = await get(`modules/${k}/faults`);
        if (answer.status === 200) showFaults(k, answer.body);
    });
}

// ---- Energy

function buildEnergy() {
    const totals = $("energy-totals");
    totals.append(make("tr", {}, make("th"), ...texts.monitor.totalsColumns.map((c) => make("th", { text: c }))));
    $("energy-history-head").append(...texts.monitor.historyColumns.map((c) => make("th", { text: c })));
    $("energy-history-caption").textContent = texts.monitor.constantHistory;
    $("energy-note").textContent = texts.monitor.energyNote;
}

// The active and reactive pulses of a share in one cell: "120 / -4".
function pulsePair(share) {
    return share ? `${share.active_pulses} / ${share.reactive_pulses}` : "";
}

function energyRow(caption, e) {
    return make(
        "tr",
        {},
        make("th", { text: caption }),
        ...[
            String(e.active_pulses),
            String(e.reactive_pulses),
            fixed(e.kwh, 6),
            fixed(e.kvarh, 6),
            pulsePair(e.delivered),
            pulsePair(e.lost_to_faults),
        ].map((t) => make("td", { text: t })),
    );
}

function refreshEnergy() {
    once("energy", async () => {
        const answer = await get("energy");
        if (answer.status !== 200) return;
        const energy = answer.body;
        $("energy-constant").textContent = texts.monitor.constantNow(energy.constant);
        const totals = $("energy-totals");
        while (totals.rows.length > 1) totals.deleteRow(1);
        energy.modules.forEach((m, k) => totals.append(energyRow(texts.monitor.totalsRows[k], m)));
        totals.append(energyRow(texts.monitor.totalsRows[2], energy.total));
        const history = $("energy-history-body");
        history.replaceChildren();
        for (const line of energy.history) {
            const cells = [
                line.since ? dateTime(line.since) : "",
                String(line.constant),
                String(line.active[0]),
                String(line.reactive[0]),
                String(line.active[1]),
                String(line.reactive[1]),
                fixed(line.kwh, 6),
                fixed(line.kvarh, 6),
            ];
            history.append(make("tr", {}, ...cells.map((text) => make("td", { text }))));
        }
    });
}

// ---- Diagram

function refreshDiagram() {
    once("diagram", async () => {
        const answer = await get(`diagram?width=${DIAGRAM_WIDTH}&height=${DIAGRAM_HEIGHT}`);
        if (answer.status === 200) $("diagram").replaceChildren(drawDiagram(answer.body));
    });
}

// ---- The state as it comes

function takeState(state) {
    const first = page.state === null;
    page.state = state;
    setDecimalSeparator(state.decimal_separator);
    page.running = state.running;
    $("run-state").textContent = state.running ? "работает" : "остановлен";
    $("run-state").classList.toggle("running", state.running);
    $("start").disabled = state.running;
    $("stop").disabled = !state.running;
    checkEvent();
    fillInputs(state);
    const key = resultKey(state);
    if (first || key !== page.shownResultKey) {
        page.shownResultKey = key;
        showResult(state);
        showError($("apply-error"), state.error);
    }
    // The diagram is of the last successful Apply: it changes only when a result without error comes.
    if (!state.error && key !== page.diagramKey) {
        page.diagramKey = key;
        refreshDiagram();
    }
    showModules(state);
    document.body.dataset.ready = "1";
}

function main() {
    document.title = texts.title;
    buildBench();
    buildNetwork();
    buildModules();
    buildEnergy();
    const live = new TLive(takeState, showLog);
    live.start();
    setInterval(() => {
        $("live-state").textContent = live.mode === "push" ? "WebSocket" : live.mode === "poll" ? "опрос" : "";
    }, 1000);
}

main();
