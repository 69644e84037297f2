// The control interface as the page uses it: JSON over fetch on the page's own origin, with the control token as a
// Bearer header once the interface has asked for it (401). The token is asked for once, in the page's own form, and
// kept in sessionStorage: it goes when the tab closes.

const TOKEN_KEY = "talven-control-token";

let asking = null; // the promise of the token form while it is shown

export function token() {
    return sessionStorage.getItem(TOKEN_KEY) || "";
}

function headers(extra = {}) {
    const h = { ...extra };
    if (token()) h.Authorization = `Bearer ${token()}`;
    return h;
}

// Shows the token form and resolves once a token has been entered.
export function askForToken(wrong = false) {
    if (asking) return asking;
    const form = document.getElementById("token-form");
    const input = document.getElementById("token-input");
    document.getElementById("token-wrong").hidden = !wrong;
    form.hidden = false;
    input.value = "";
    input.focus();
    asking = new Promise((resolve) => {
        form.addEventListener(
            "submit",
            (event) => {
                event.preventDefault();
                sessionStorage.setItem(TOKEN_KEY, input.value.trim());
                form.hidden = true;
                asking = null;
                resolve();
            },
            { once: true },
        );
    });
    return asking;
}

// An answer: {status, body}; a 401 asks for the token and tries once more with it, as often as it is refused.
export async function request(method, path, body = undefined) {
    for (let wrong = false; ; wrong = true) {
        const init = { method, headers: headers(body === undefined ? {} : { "Content-Type": "application/json" }) };
        if (body !== undefined) init.body = JSON.stringify(body);
        const answer = await fetch(`/api/v1/${path}`, init);
        if (answer.status === 401) {
            await askForToken(wrong || token() !== "");
            continue;
        }
        let parsed = null;
        try {
            parsed = await answer.json();
        } catch {
            parsed = { error: `HTTP ${answer.status}` };
        }
        return { status: answer.status, body: parsed };
    }
}

export const get = (path) => request("GET", path);
export const post = (path, body) => request("POST", path, body);
export const put = (path, body) => request("PUT", path, body);
export const del = (path) => request("DELETE", path);
