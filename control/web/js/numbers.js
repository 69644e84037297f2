// Numbers as the monitor window writes them (MonitorNumber): the program's decimal separator, no group separators,
// a fixed number of decimals ('f') or six significant digits without trailing zeros ('g').

let separator = ".";

// The separator the program's inputs use, from GET /state ("decimal_separator").
export function setDecimalSeparator(text) {
    if (typeof text === "string" && text.length > 0) {
        separator = text;
    }
}

function withSeparator(text) {
    return separator === "." ? text : text.replace(".", separator);
}

export function fixed(value, decimals) {
    return withSeparator(Number(value).toFixed(decimals));
}

// C's %g with the given precision, as Qt's QLocale writes it: the exponent with a sign and two digits at least.
export function general(value, precision = 6) {
    const v = Number(value);
    if (v === 0 || !Number.isFinite(v)) {
        return withSeparator(String(v === 0 ? 0 : v));
    }
    const exponent = Math.floor(Math.log10(Math.abs(Number(v.toPrecision(precision)))));
    if (exponent < -4 || exponent >= precision) {
        const [mantissa, power] = v.toExponential(precision - 1).split("e");
        const trimmed = mantissa.includes(".") ? mantissa.replace(/\.?0+$/, "") : mantissa;
        const sign = power.startsWith("-") ? "-" : "+";
        const digits = power.replace(/^[-+]/, "").padStart(2, "0");
        return withSeparator(trimmed) + "e" + sign + digits;
    }
    const text = v.toFixed(Math.max(0, precision - 1 - exponent));
    return withSeparator(text.includes(".") ? text.replace(/\.?0+$/, "") : text);
}

// "02.01.2000 00:00:00" (MonitorDateTime) from an ISO 8601 local time of the interface.
export function dateTime(iso) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso || "");
    return m ? `${m[3]}.${m[2]}.${m[1]} ${m[4]}:${m[5]}:${m[6]}` : "";
}

// "12:34:56.789", the time column of the decoded exchange.
export function timeOfDay(iso) {
    const m = /T(\d{2}:\d{2}:\d{2}\.\d{3})/.exec(iso || "");
    return m ? m[1] : "";
}
