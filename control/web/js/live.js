// The page's live part: the bench's state and both modules' new log lines as they come. Pushed over the WebSocket
// /api/v1/live when the program offers it (the token is its first message; 4401 means a wrong token); otherwise,
// and whenever the socket closes, GET /api/v1/state and the logs with from=N are polled at most four times a second.

import { askForToken, get, token } from "./api.js";

const POLL_MSECS = 250;
const RECONNECT_MSECS = 5000;

export class TLive {
    // onState(state) for every new state; onLog(module, answer) for new lines, as GET /modules/{n}/log answers.
    constructor(onState, onLog) {
        this.onState = onState;
        this.onLog = onLog;
        this.next = [0, 0]; // the next log line of each module
        this.socket = null;
        this.polling = null;
        this.mode = "";
    }

    start() {
        this.connect();
    }

    connect() {
        let opened = false;
        let socket;
        try {
            socket = new WebSocket(`ws://${location.host}/api/v1/live`);
        } catch {
            this.poll();
            return;
        }
        this.socket = socket;
        socket.addEventListener("open", () => {
            opened = true;
            socket.send(JSON.stringify({ token: token() }));
            this.stopPolling();
            this.mode = "push";
        });
        socket.addEventListener("message", (event) => this.take(JSON.parse(event.data)));
        socket.addEventListener("close", async (event) => {
            this.socket = null;
            if (event.code === 4401) {
                await askForToken(token() !== "");
                this.connect();
                return;
            }
            this.poll();
            if (opened) {
                setTimeout(() => this.reconnect(), RECONNECT_MSECS);
            }
        });
    }

    reconnect() {
        if (!this.socket) this.connect();
    }

    take(message) {
        if (message.type === "state") {
            this.onState(message.state);
        } else if (message.type === "log") {
            this.takeLog(message.module, message);
        }
    }

    takeLog(module, answer) {
        this.next[module - 1] = answer.next;
        if (answer.lines.length > 0 || answer.next < answer.from) this.onLog(module, answer);
    }

    stopPolling() {
        if (this.polling) {
            clearTimeout(this.polling);
            this.polling = null;
        }
    }

    poll() {
        if (this.polling) return;
        this.mode = "poll";
        const round = async () => {
            try {
                const state = await get("state");
                if (state.status === 200) {
                    this.onState(state.body);
                    for (const m of state.body.modules) {
                        if (m.log_lines !== this.next[m.module - 1]) {
                            const log = await get(`modules/${m.module}/log?from=${this.next[m.module - 1]}`);
                            if (log.status === 200) this.takeLog(m.module, log.body);
                        }
                    }
                }
            } catch {
                // the program is away for a moment; the next round asks again
            }
            if (this.polling !== null) this.polling = setTimeout(round, POLL_MSECS);
        };
        this.polling = setTimeout(round, 0);
    }
}
