/*
 * Turns a snapshot of the bench into Prometheus text. BenchMetricsText copies the modules' states
 * and latencies out of the bench, and MetricsText then formats these copies without asking the
 * bench again. The text grows by appending to one buffer: making a TFamily writes the family's
 * header at once, and its samples go straight after it. The format wants a family's lines
 * together, so a family must be finished before the next TFamily is made.
 */
#include "control/metrics_text.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include "module/fault_kind.h"
#include "station/bench.h"
#include "talven_version.h"

namespace {

// Taken while the program starts up (static initialisation, before main), not at the first scrape.
const double kStartTimeSeconds = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count()) /
                                 1000.0;

// The samples of one family, after its HELP and TYPE lines.
class TFamily {
public:
    // The header is written on construction, so a family without samples still shows its HELP and
    // TYPE. The help goes out unescaped and must hold no backslash or line feed.
    TFamily(QByteArray& text, const char* name, const char* type, const char* help) : out(text), family(name) {
        out += QByteArrayLiteral("# HELP ") + family + ' ' + help + '\n';
        out += QByteArrayLiteral("# TYPE ") + family + ' ' + type + '\n';
    }

    // A sample of the family itself or of one of its series (suffix "_bucket", "_sum", "_count").
    void Sample(const QByteArray& labels, const QByteArray& value, const char* suffix = "") {
        out += family + suffix;
        // A sample without labels is written without braces, as in "talven_up 1"; otherwise the
        // caller passes the pairs already escaped and joined by commas.
        if (!labels.isEmpty()) {
            out += '{' + labels + '}';
        }
        out += ' ' + value + '\n';
    }

private:
    // Held by reference: the buffer must outlive the family, and a sample lands wherever the
    // buffer ends at that moment.
    QByteArray& out;
    QByteArray family;
};

// A label value with the three characters the format escapes.
QByteArray Escaped(const QString& value) {
    // Going byte by byte works for UTF-8, since the bytes of a multi-byte character all lie above
    // 0x7F and cannot match the three ASCII characters. Example: a"b goes out as a\"b.
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The value goes in as it is, so free text has to pass through Escaped first.
QByteArray Label(const char* name, const QByteArray& value) {
    return QByteArray(name) + "=\"" + value + '"';
}

QByteArray ModuleLabel(int module) {
    return Label("module", QByteArray::number(module));
}

QByteArray Number(std::uint64_t value) {
    return QByteArray::number(static_cast<qulonglong>(value));
}

// For values that can be negative, such as pulse sums; Number would turn -1 into
// 18446744073709551615.
QByteArray Signed(qint64 value) {
    return QByteArray::number(value);
}

// Seventeen significant digits let a reader get back exactly the same double. The price is text
// such as 0.10000000000000001 for 0.1, so the bucket bounds, whose text identifies a series, go
// through Seconds instead.
QByteArray Real(double value) {
    return QByteArray::number(value, 'g', 17);
}

QByteArray Flag(bool value) {
    return value ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// A bucket bound in seconds written exactly from its microseconds: "0.00005", "0.25", "1".
QByteArray Seconds(std::uint64_t micros) {
    QByteArray text = Number(micros / 1000000);
    // The padding keeps the place value: 50 microseconds give "000050", trimmed to "00005" and
    // joined as "0.00005". Unpadded, "50" would be trimmed to "5" and read as half a second.
    QByteArray fraction = QByteArray::number(static_cast<qulonglong>(micros % 1000000)).rightJustified(6, '0');
    while (fraction.endsWith('0')) {
        fraction.chop(1);
    }
    // For whole seconds the trimming takes all six zeros, and the point is left out too: 1000000
    // gives "1".
    return fraction.isEmpty() ? text : text + '.' + fraction;
}

void ProgramFamilies(QByteArray& out, const TProgramMetrics& program) {
    TFamily(out, "talven_up", "gauge", "1 while the simulator runs and answers its control interface.")
        .Sample({}, QByteArrayLiteral("1"));
    TFamily(out, "talven_build_info", "gauge", "The simulator's version, as a label; the value is always 1.")
        .Sample(Label("version", Escaped(program.version)), QByteArrayLiteral("1"));
    TFamily(out, "talven_start_time_seconds", "gauge", "When the simulator started, in seconds since the Unix epoch.")
        .Sample({}, Real(program.start_time_seconds));
    TFamily(out, "talven_running", "gauge", "1 while the modules are started (both ports open), 0 while stopped.")
        .Sample({}, Flag(program.running));
    // Without a scenario its families are missing from the text altogether instead of reading 0,
    // so a scenario without steps can be told from no scenario.
    if (!program.scenario) {
        return;
    }
    const QJsonObject& scenario = *program.scenario;
    TFamily(out, "talven_scenario_active", "gauge", "1 while the scenario has steps left to run.")
        .Sample({}, Flag(scenario.value(QStringLiteral("active")).toBool()));
    TFamily(out, "talven_scenario_steps", "gauge", "Steps in the scenario file.")
        .Sample({}, Signed(scenario.value(QStringLiteral("steps")).toInteger()));
    // Steps are numbered from 1, which leaves 0 free: toInteger(0) gives it when next_step is
    // missing or not a number, such as null.
    TFamily(out, "talven_scenario_step", "gauge",
            "The number in the file (from 1) of the step to run next; 0 when none is left.")
        .Sample({}, Signed(scenario.value(QStringLiteral("next_step")).toInteger(0)));
    TFamily(out, "talven_scenario_steps_run_total", "counter", "Scenario steps run, over all rounds.")
        .Sample({}, Signed(scenario.value(QStringLiteral("steps_run")).toInteger()));
    TFamily(out, "talven_scenario_failed_steps_total", "counter", "Scenario steps that failed.")
        .Sample({}, Signed(scenario.value(QStringLiteral("failed_steps")).toInteger()));
}

// One family with a sample per module, the value taken from each module's counters.
template <typename TValue>
void PerModule(QByteArray& out, const std::vector<TModuleMetrics>& modules, const char* name, const char* type,
               const char* help, TValue value) {
    // The callable returns finished text, so the caller picks Number, Signed or Flag to suit the
    // field.
    TFamily family(out, name, type, help);
    for (const TModuleMetrics& m : modules) {
        family.Sample(ModuleLabel(m.module), value(m));
    }
}

void Requests(QByteArray& out, const std::vector<TModuleMetrics>& modules) {
    TFamily family(out, "talven_module_requests_total", "counter",
                   "Requests by outcome: answered with a short or a full reply, or ignored for the reason named "
                   "(ignored_timeout: nothing whole came within the assembly time-out).");
    for (const TModuleMetrics& m : modules) {
        const TModuleCounters& c = m.state.counters;
        // All eight outcomes are written even while they are 0, so a first rise from 0 can be
        // seen. The words identify the series: renaming one starts a new series.
        const std::pair<const char*, std::uint64_t> outcomes[] = {
            {"short", c.short_replies},
            {"full", c.full_replies},
            {"ignored_address", c.ignored_address},
            {"ignored_function", c.ignored_function},
            {"ignored_length", c.ignored_length},
            {"ignored_crc", c.ignored_crc},
            {"ignored_more_than_one_request", c.ignored_multiple},
            {"ignored_timeout", c.ignored_timeout},
        };
        for (const auto& [outcome, count] : outcomes) {
            family.Sample(ModuleLabel(m.module) + ',' + Label("outcome", outcome), Number(count));
        }
    }
}

void Faults(QByteArray& out, const std::vector<TModuleMetrics>& modules) {
    TFamily family(out, "talven_module_faults_injected_total", "counter",
                   "Faults injected by the fault rules, by kind.");
    for (const TModuleMetrics& m : modules) {
        for (const TFaultKindNames& names : kFaultKinds) {
            family.Sample(ModuleLabel(m.module) + ',' +
                              Label("kind", QByteArray(names.word.data(), static_cast<qsizetype>(names.word.size()))),
                          Number(m.state.counters.Faults(names.kind)));
        }
    }
}

// The index k ties a count in events_dropped to its word in kEventDropWords, so the two must keep
// the same order; if they differed, counts would appear under the wrong reason.
void EventsDropped(QByteArray& out, const std::vector<TModuleMetrics>& modules) {
    TFamily family(out, "talven_module_events_dropped_total", "counter",
                   "Events given up without a full reply carrying them, by reason (short_reply: the next reply was "
                   "short; no_request_time: the request carried no time; replaced: a newer event; apply: an Apply; "
                   "restart: a restart fault).");
    for (const TModuleMetrics& m : modules) {
        for (std::size_t k = 0; k < kEventDropCount; ++k) {
            family.Sample(ModuleLabel(m.module) + ',' +
                              Label("reason", QByteArray(kEventDropWords[k].data(),
                                                         static_cast<qsizetype>(kEventDropWords[k].size()))),
                          Number(m.state.counters.events_dropped[k]));
        }
    }
}

void Latency(QByteArray& out, const std::vector<TModuleMetrics>& modules) {
    TFamily family(out, "talven_module_reply_latency_seconds", "histogram",
                   "Time from the read of a request's last byte to the write of its reply, per reply written.");
    for (const TModuleMetrics& m : modules) {
        const QByteArray module = ModuleLabel(m.module);
        std::uint64_t cumulative = 0;
        for (std::size_t k = 0; k < TLatencyHistogram::kBoundsMicros.size(); ++k) {
            // The stored counts are per bucket, while the format wants for a bound everything up
            // to it, hence the running sum: counts of 3, 2 and 0 go out as 3, 5 and 5.
            cumulative += m.latency.counts[k];
            family.Sample(module + ',' + Label("le", Seconds(TLatencyHistogram::kBoundsMicros[k])), Number(cumulative),
                          "_bucket");
        }
        // One count serves both the +Inf bucket and _count, which the format requires to be equal.
        // A reply slower than the last bound belongs to no finite bucket.
        const std::uint64_t count = m.latency.Count();
        family.Sample(module + ',' + Label("le", QByteArrayLiteral("+Inf")), Number(count), "_bucket");
        // Nanoseconds become seconds, the unit of the name and the bounds: 2500000 ns is 0.0025 s.
        // The conversion to double is exact up to 2^53 ns, about 104 days of summed latency.
        family.Sample(module, Real(static_cast<double>(m.latency.sum_nanos) / 1e9), "_sum");
        family.Sample(module, Number(count), "_count");
    }
}

// The loop over the modules lies inside a family, not around the families: going module by module
// would split a family's lines.
void ModuleFamilies(QByteArray& out, const std::vector<TModuleMetrics>& modules) {
    PerModule(out, modules, "talven_module_port_open", "gauge", "1 while the module's serial port is open.",
              [](const TModuleMetrics& m) { return Flag(m.state.open); });
    {
        // A sample value can only be a number, so the device's name travels as a label beside a
        // constant 1 and can be joined to other series by the module label.
        TFamily family(out, "talven_module_info", "gauge",
                       "The device of the module's port, as a label; the value is always 1.");
        for (const TModuleMetrics& m : modules) {
            family.Sample(ModuleLabel(m.module) + ',' + Label("device", Escaped(m.state.device)),
                          QByteArrayLiteral("1"));
        }
    }
    PerModule(out, modules, "talven_module_address", "gauge", "The address the module answers.",
              [](const TModuleMetrics& m) { return Number(std::uint64_t{m.state.address}); });
    Requests(out, modules);
    PerModule(out, modules, "talven_module_received_bytes_total", "counter",
              "Bytes received on the module's line, full-reply markers included.",
              [](const TModuleMetrics& m) { return Number(m.state.counters.bytes_in); });
    PerModule(out, modules, "talven_module_sent_bytes_total", "counter", "Bytes of the replies written.",
              [](const TModuleMetrics& m) { return Number(m.state.counters.bytes_out); });
    PerModule(out, modules, "talven_module_breaks_total", "counter", "Breaks on the line (each asks for a full reply).",
              [](const TModuleMetrics& m) { return Number(m.state.counters.breaks); });
    PerModule(out, modules, "talven_module_event_records_sent_total", "counter",
              "Full replies that carried an event record.",
              [](const TModuleMetrics& m) { return Number(m.state.counters.events_sent); });
    PerModule(out, modules, "talven_module_failed_writes_total", "counter", "Replies that could not be written.",
              [](const TModuleMetrics& m) { return Number(m.state.counters.failed_writes); });
    // A gauge, not a counter, because the signed sum can fall: Prometheus takes a falling counter
    // for a restart and would compute a false rate.
    PerModule(out, modules, "talven_module_active_pulses", "gauge",
              "Signed sum of the active energy pulse counts reported to the master (negative for energy sent back).",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.active_pulses); });
    PerModule(out, modules, "talven_module_reactive_pulses", "gauge",
              "Signed sum of the reactive energy pulse counts reported to the master.",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.reactive_pulses); });
    PerModule(out, modules, "talven_module_delivered_active_pulses", "gauge",
              "Signed sum of the active pulse counts in replies that reached the line whole and intact: what the "
              "master can have registered.",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.delivered_active_pulses); });
    PerModule(out, modules, "talven_module_delivered_reactive_pulses", "gauge",
              "Signed sum of the reactive pulse counts in replies that reached the line whole and intact.",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.delivered_reactive_pulses); });
    PerModule(out, modules, "talven_module_lost_active_pulses", "gauge",
              "Signed sum of the active pulse counts in replies a fault dropped, changed, cut or held and never sent.",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.lost_active_pulses); });
    PerModule(out, modules, "talven_module_lost_reactive_pulses", "gauge",
              "Signed sum of the reactive pulse counts in replies a fault dropped, changed, cut or held and never "
              "sent.",
              [](const TModuleMetrics& m) { return Signed(m.state.counters.lost_reactive_pulses); });
    PerModule(out, modules, "talven_module_events_armed_total", "counter",
              "Events armed on the module (each is sent, dropped or still pending).",
              [](const TModuleMetrics& m) { return Number(m.state.counters.events_armed); });
    EventsDropped(out, modules);
    Faults(out, modules);
    Latency(out, modules);
}

} // namespace

QByteArray MetricsText(const TProgramMetrics& program, const std::vector<TModuleMetrics>& modules) {
    QByteArray out;
    out.reserve(qsizetype{16} * 1024);
    ProgramFamilies(out, program);
    ModuleFamilies(out, modules);
    return out;
}

// Asks the modules one after the other, so the waits for their states can add up to kModules times
// the limit for one.
QByteArray BenchMetricsText(TBench& bench, std::optional<QJsonObject> scenario) {
    TProgramMetrics program{QStringLiteral(TALVEN_VERSION), ProgramStartTimeSeconds(), bench.Running(),
                            std::move(scenario)};
    std::vector<TModuleMetrics> modules;
    for (int k = 0; k < TBench::kModules; ++k) {
        // The counters before the latencies: a reply written in between shows in the histogram, never a histogram
        // behind the replies it counts.
        TModuleState state = bench.ModuleState(k);
        // The bench counts modules from 0, the labels from 1: k = 0 becomes module="1".
        modules.push_back(TModuleMetrics{k + 1, std::move(state), bench.ReplyLatency(k)});
    }
    return MetricsText(program, modules);
}

// The value stays the same for the life of the process, so a change between scrapes shows a
// restart. A call from another file's static initialisation could get 0, since the constant may
// not be set yet.
double ProgramStartTimeSeconds() {
    return kStartTimeSeconds;
}
