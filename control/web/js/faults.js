// The faults of a module as the window's fault window has them: the rules in force, each in the window's words with
// a button that removes it; a new rule composed and added; every rule removed; the seed applied. Each change goes to
// the module at once, as it does there. The plan may also be edited whole as JSON ({"seed", "rules"}).

import { del, put } from "./api.js";
import { $, make, showError } from "./dom.js";
import * as texts from "./texts.js";

const plans = {}; // the plan each module last answered with: {seed, rules}

// The parameters each kind takes, as the window's parameter pages: [field, caption, unit, default, step].
const PARAMETERS = {
    delay: [
        ["ms", texts.faults.delay, texts.faults.msecs, 200, 1],
        ["jitter_ms", texts.faults.jitter, texts.faults.msecs, 0, 1],
    ],
    split: [
        ["gap_ms", texts.faults.gap, texts.faults.msecs, 100, 1],
        ["at", texts.faults.firstPart, texts.faults.bytes, 0, 1],
    ],
    truncate: [["bytes", texts.faults.kept, texts.faults.bytes, 5, 1]],
    noise: [["bytes", texts.faults.addBytes, texts.faults.bytes, 3, 1]],
    silent: [["seconds", texts.faults.silent, texts.faults.seconds, 5, 0.001]],
};
const SELECTORS = ["every", "next", "probability"];
const REPLIES = ["both", "short", "full"];
const PLACES = ["after", "before"];

function numberField(id, value, step) {
    return make("input", { id, type: "number", value: String(value), step: String(step), class: "number" });
}

function select(id, captions, values) {
    const box = make("select", { id });
    captions.forEach((caption, i) => box.append(make("option", { value: values[i], text: caption })));
    return box;
}

function parameterGroup(k, kind) {
    const group = make("span", { class: "fault-parameters", "data-kind": kind });
    for (const [field, caption, unit, value, step] of PARAMETERS[kind] || []) {
        group.append(
            make("label", { text: caption }),
            numberField(`fault-${kind}-${field}-${k}`, value, step),
            make("span", { text: unit }),
        );
    }
    if (kind === "split") {
        group.append(make("span", { class: "hint", text: `(0: ${texts.faults.half})` }));
    }
    if (kind === "noise") {
        group.append(select(`fault-noise-position-${k}`, texts.faults.places, PLACES));
    }
    return group;
}

function showKindParameters(k) {
    const kind = $(`fault-kind-${k}`).value;
    for (const group of $(`fault-compose-${k}`).querySelectorAll(".fault-parameters")) {
        group.hidden = group.dataset.kind !== kind;
    }
}

function showSelectorValue(k) {
    const probability = $(`fault-selector-${k}`).value === "probability";
    $(`fault-count-${k}`).hidden = probability;
    $(`fault-probability-${k}`).hidden = !probability;
}

// The rule the composer holds, in the interface's form.
function composedRule(k) {
    const kind = $(`fault-kind-${k}`).value;
    const selector = $(`fault-selector-${k}`).value;
    const rule = { kind, replies: $(`fault-replies-${k}`).value };
    rule[selector] = Number(selector === "probability" ? $(`fault-probability-${k}`).value : $(`fault-count-${k}`).value);
    for (const [field] of PARAMETERS[kind] || []) {
        const value = Number($(`fault-${kind}-${field}-${k}`).value);
        if (!(kind === "split" && field === "at" && value === 0)) rule[field] = value;
    }
    if (kind === "noise") rule.position = $(`fault-noise-position-${k}`).value;
    return rule;
}

export function buildFaults(k) {
    const kinds = Object.keys(texts.faultKinds);
    const compose = make(
        "fieldset",
        { id: `fault-compose-${k}`, class: "fault-compose" },
        make("legend", { text: texts.faults.newRule }),
        make(
            "div",
            {},
            make("label", { text: texts.faults.kind }),
            select(`fault-kind-${k}`, Object.values(texts.faultKinds), kinds),
            ...kinds.filter((kind) => PARAMETERS[kind] || kind === "noise").map((kind) => parameterGroup(k, kind)),
        ),
        make(
            "div",
            {},
            make("label", { text: texts.faults.which }),
            select(`fault-selector-${k}`, texts.faults.selectors, SELECTORS),
            numberField(`fault-count-${k}`, 1, 1),
            numberField(`fault-probability-${k}`, 0.1, 0.01),
            make("label", { text: texts.faults.replies }),
            select(`fault-replies-${k}`, texts.faults.replyChoices, REPLIES),
        ),
        make(
            "div",
            { class: "buttons" },
            make("button", { id: `fault-add-${k}`, type: "button", text: texts.faults.add }),
            make("button", { id: `faults-clear-${k}`, type: "button", text: texts.faults.removeAll }),
        ),
    );
    const section = make(
        "div",
        { class: "faults", id: `faults-${k}` },
        make("h3", { text: texts.faults.ofModule(k) }),
        make("div", { id: `faults-injected-${k}`, class: "injected" }),
        make("div", { class: "caption", text: texts.faults.rules }),
        make("ol", { id: `faults-list-${k}`, class: "fault-list" }),
        compose,
        make(
            "div",
            { class: "seed" },
            make("label", { text: texts.faults.seedCaption }),
            make("input", { id: `faults-seed-${k}`, type: "text", inputmode: "numeric", title: texts.faults.seedHint }),
            make("button", { id: `faults-seed-apply-${k}`, type: "button", text: texts.faults.apply }),
        ),
        make(
            "details",
            {},
            make("summary", { text: "JSON" }),
            make("textarea", { id: `faults-plan-${k}`, rows: "4", spellcheck: "false" }),
            make(
                "div",
                { class: "buttons" },
                make("button", { id: `faults-apply-${k}`, type: "button", text: texts.faults.apply }),
            ),
        ),
        make("div", { id: `faults-error-${k}`, class: "error", hidden: "" }),
    );
    queueMicrotask(() => wire(k));
    return section;
}

function wire(k) {
    $(`fault-kind-${k}`).addEventListener("change", () => showKindParameters(k));
    $(`fault-selector-${k}`).addEventListener("change", () => showSelectorValue(k));
    showKindParameters(k);
    showSelectorValue(k);
    const plan = () => plans[k] || { seed: 0, rules: [] };
    $(`fault-add-${k}`).addEventListener("click", () =>
        change(k, { seed: plan().seed, rules: [...plan().rules, composedRule(k)] }),
    );
    $(`faults-clear-${k}`).addEventListener("click", () => change(k, null));
    $(`faults-seed-apply-${k}`).addEventListener("click", () => {
        const text = $(`faults-seed-${k}`).value.trim();
        change(k, { seed: /^[0-9]{1,10}$/.test(text) ? Number(text) : text, rules: plan().rules });
    });
    const box = $(`faults-plan-${k}`);
    box.addEventListener("input", () => (box.dataset.edited = "1"));
    $(`faults-apply-${k}`).addEventListener("click", () => {
        try {
            change(k, JSON.parse(box.value));
        } catch (error) {
            showError($(`faults-error-${k}`), error.message);
        }
    });
}

// PUT of a whole plan, or DELETE of every rule (the seed stays); the answer is shown as it comes.
async function change(k, plan) {
    const answer = plan ? await put(`modules/${k}/faults`, plan) : await del(`modules/${k}/faults`);
    showError($(`faults-error-${k}`), answer.status === 200 ? "" : answer.body.error);
    if (answer.status === 200) {
        delete $(`faults-plan-${k}`).dataset.edited;
        showFaults(k, answer.body);
    }
}

export function showFaults(k, state) {
    plans[k] = { seed: state.seed, rules: state.rules };
    const kinds = Object.entries(state.injected)
        .filter(([word, n]) => word !== "total" && n > 0)
        .map(([word, n]) => `${texts.faultKinds[word] || word} — ${n}`);
    let text = texts.faults.injected(state.injected.total);
    if (kinds.length) text += ` (${kinds.join(", ")})`;
    const seed = state.rules.length === 0 ? texts.faults.none : String(state.seed);
    $(`faults-injected-${k}`).textContent = `${text}${texts.faults.seed}${seed}.`;

    // The list is made again only when the rules changed: a count that moves must not swap a button from under the
    // operator's pointer.
    const list = $(`faults-list-${k}`);
    const rulesKey = JSON.stringify([state.seed, state.rules, state.rule_texts]);
    if (list.dataset.rules === rulesKey) return showSeedAndPlan(k, state);
    list.dataset.rules = rulesKey;
    list.replaceChildren(
        ...(state.rule_texts || []).map((line, i) => {
            const remove = make("button", { type: "button", class: "remove", text: texts.faults.remove });
            remove.addEventListener("click", () =>
                change(k, { seed: state.seed, rules: state.rules.filter((_, j) => j !== i) }),
            );
            return make("li", {}, make("span", { text: line }), remove);
        }),
    );
    showSeedAndPlan(k, state);
}

function showSeedAndPlan(k, state) {
    const seedBox = $(`faults-seed-${k}`);
    if (document.activeElement !== seedBox) seedBox.value = String(state.seed);
    const box = $(`faults-plan-${k}`);
    if (!box.dataset.edited && document.activeElement !== box) {
        box.value = JSON.stringify({ seed: state.seed, rules: state.rules }, null, 1).replace(/\n\s*/g, " ");
    }
}
