// The window's own texts that the page shows, exactly as the window has them (Russian), each from where it lives:
// the main window (app/form_simulator.cpp), the module panel (app/panel/frame_simulator.cpp), the input grids'
// captions (StartUpInputs in station/bench.cpp), the results table (model/result_rows.h), the event kinds
// (module/event_kind.h), the fault kinds (module/fault_kind.h), the monitor (app/monitor/) and the fault window
// (app/faults/fault_dialog.cpp).

export const title = "Имитатор Тальвен";

// The main window's texts on what the page builds as it runs; its fixed controls carry theirs in index.html.
export const form = {
    lineVoltages: "Линейные напряжения:",
    loads: "Нагрузки:",
    currents: "Токи:",
    indicator: "Показатель",
    port: "Com-порт:",
    address: "Номер:",
};

// The input grids: the captions the window's grids hold, and the control interface's name of each editable cell.
export const grids = {
    load: [
        {
            caption: form.lineVoltages,
            head: ["фаза", "значение", "угол"],
            rows: [
                ["AB", "u_ab", "u_ab_angle"],
                ["BC", "u_bc", "u_bc_angle"],
                ["CA", "u_ca", "u_ca_angle"],
            ],
        },
        {
            caption: form.loads,
            head: ["фаза", "значение", "угол"],
            rows: [
                ["A", "z_a", "z_a_angle"],
                ["B", "z_b", "z_b_angle"],
                ["C", "z_c", "z_c_angle"],
            ],
        },
    ],
    current: [
        {
            caption: form.lineVoltages,
            head: null,
            rows: [
                ["Uab", "u_ab"],
                ["Ubc", "u_bc"],
                ["угол UabUbc", "angle_uab_ubc"],
            ],
        },
        {
            caption: form.currents,
            head: null,
            rows: [
                ["Ia", "i_a"],
                ["Ic", "i_c"],
                ["угол IсIа", "angle_ic_ia"],
                ["угол IaUab", "angle_ia_uab"],
            ],
        },
    ],
};

// The page's own (the window shows no such warning): an Apply's warning on a cell whose text the method did not read
// as a number, beside the cell and as its tooltip.
export const unreadCell = {
    note: (value) => `использовано: ${value}`,
    title: (text, value) => `«${text}» — не число; метод использовал значение ${value}`,
};

export const resultColumns = ["сумма", "фаза A (AB)", "фаза C (BC)", "фаза B (CA)"];

// Event kinds: the operator's name and the control interface's word; the window chooses "Провал" first.
export const eventKinds = [
    ["Отключение", "outage"],
    ["Провал", "sag"],
    ["Перенапряжение", "overvoltage"],
];

export const faultKinds = {
    silent: "Молчание",
    restart: "Перезапуск",
    deaf: "Запрос не услышан",
    drop: "Ответ потерян",
    address: "Чужой адрес",
    function: "Чужой код функции",
    crc: "Неверная CRC",
    truncate: "Ответ обрезан",
    noise: "Шум",
    split: "Ответ в две части",
    delay: "Задержка",
};

export const panel = {
    status: ["статус GPS", "статус RTC", "время"],
};

export const monitor = {
    diagram: "Диаграмма",
    exchange: "Обмен",
    energy: "Энергия",
    module: (k) => `Модуль ${k}`,
    exchangeColumns: [
        "Время",
        "GPS",
        "RTC",
        "Время устройства",
        "Ответ",
        "P, Вт",
        "Q, вар",
        "U, В",
        "I, А",
        "F, Гц",
        "Имп. A",
        "Имп. R",
        "φU, °",
        "φI, °",
        "Событие, причина",
    ],
    replyShort: "короткий",
    replyFull: "полный",
    replyFullBreak: "полный (break)",
    replyFault: "неисправность",
    replyNone: "нет ответа",
    yes: "да",
    no: "нет",
    noData: "нет данных",
    word: (hex) => `слово ${hex}`,
    event: (kind, phase, duration, extremum, time) => `${kind} ${phase}, ${duration} пер., ${extremum} В, ${time}`,
    counters: (c) =>
        `Ответов: короткие ${c.short_replies}, полные ${c.full_replies}, с событием ${c.events_sent}; ` +
        `break: ${c.breaks}; байт принято ${c.bytes_in}, передано ${c.bytes_out}; ` +
        `импульсы A ${c.active_pulses}, R ${c.reactive_pulses}; не записано ответов: ${c.failed_writes}.\n` +
        `Без ответа: чужой адрес ${c.ignored.address}, код функции ${c.ignored.function}, ` +
        `байт длины ${c.ignored.length}, CRC ${c.ignored.crc}, ` +
        `несколько запросов ${c.ignored.more_than_one_request}, тайм-аут ${c.ignored.timeout}.`,
    faultCounts: (list) => `\nНеисправности: ${list}.`,
    totalsColumns: ["A, имп.", "R, имп.", "кВт·ч", "квар·ч", "Доставлено A / R, имп.", "Потеряно A / R, имп."],
    totalsRows: ["Модуль 1", "Модуль 2", "Сумма"],
    historyColumns: ["С", "Постоянная", "Модуль 1: A", "Модуль 1: R", "Модуль 2: A", "Модуль 2: R", "кВт·ч", "квар·ч"],
    constantNow: (c) => `С момента пуска; постоянная сейчас: ${c} имп./кВт·ч (квар·ч)`,
    constantHistory: "Постоянная счётчика по времени:",
    energyNote:
        "Импульсы, переданные модулями с момента пуска. Энергия строки = импульсы / постоянная, действовавшая при их " +
        "передаче; итог складывает строки. Доставлено: в ответах, ушедших в линию целыми; потеряно: в ответах, " +
        "которые неисправность потеряла, исказила, обрезала или задержала и не отправила.",
};

export const diagram = {
    none: "Нет успешного вычисления",
    amperes: "А",
    volts: "В",
    outer: (v) => `Внешняя окружность: ${v} В`,
    inner: (v) => `Внутренняя окружность: ${v} А`,
    lineVoltages: "━ линейные напряжения",
    phaseVoltages: "╌ фазные напряжения",
    currents: "─·─ токи",
    reference: (name) => `опорный вектор (0°): ${name}`,
    element: (k, u, i, angle, p, q) => `Модуль ${k} (${u}, ${i}): φ${k} = ${angle}°, P = ${p} Вт, Q = ${q} вар`,
    total: (p, q) => `Сумма: P = ${p} Вт, Q = ${q} вар`,
    title: "Векторная диаграмма",
};

export const faults = {
    ofModule: (k) => `Неисправности модуля ${k}`,
    rules: "Правила модуля:",
    injected: (n) => `Внесено неисправностей: ${n}`,
    none: "правил нет",
    seed: ". Зерно в силе: ",
    apply: "Применить",
    removeAll: "Убрать все",
    newRule: "Новое правило",
    kind: "Неисправность:",
    delay: "задержка",
    jitter: "+ до",
    gap: "пауза",
    firstPart: "первая часть",
    half: "половина",
    kept: "оставить",
    addBytes: "добавить",
    places: ["после ответа", "перед ответом"],
    silent: "молчать",
    which: "Какие запросы:",
    selectors: ["каждый N-й", "следующие K", "с вероятностью p"],
    replies: "ответы:",
    replyChoices: ["все", "короткие", "полные"],
    add: "Добавить",
    remove: "Удалить",
    seedCaption: "Зерно случайных выборов:",
    seedHint: "Целое число от 0 до 4294967295",
    msecs: " мс",
    bytes: " байт",
    seconds: " с",
};
