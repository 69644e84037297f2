/*
 * Turns the command line's automation options into working parts. AddAutomationOptions declares
 * them and ReadAutomationOptions collects them once the parser has run. Prepare then makes the
 * ready file, the scenario runner and the control server, in that order, since the server's
 * progress callback needs the runner. Begin sets the runner going and polls the bench until the
 * ready file can be written. Errors keep their kind all the way up, because ExitCodeOf derives the
 * program's exit code from it.
 */
#include "control/automation.h"

#include "base/message_language.h"
#include "base/time_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

#include "control/control_options.h"
#include "control/control_server.h"
#include "control/json/wtf8_text.h"
#include "control/ready_file.h"
#include "control/scenario/scenario_runner.h"
#include "platform/clock.h"

namespace {

const QString kProfile = QStringLiteral("profile");
const QString kControl = QStringLiteral("control");
const QString kControlToken = QStringLiteral("control-token");
const QString kScenario = QStringLiteral("scenario");
const QString kLogDir = QStringLiteral("log-dir");
const QString kSeed = QStringLiteral("seed");
const QString kReadyFile = QStringLiteral("ready-file");

// How often the program asks whether its modules are open while its ready file waits for them.
constexpr int kReadyWatchMsecs = 100;

// Keeps an option left out apart from one given an empty value: value() alone returns an empty
// text for both. Prepare tests these optionals to decide which parts to make, so an empty
// --control still reaches ParseControlEndpoint.
std::optional<QString> ValueIfSet(const QCommandLineParser& parser, const QString& name) {
    return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
}

// An absent option is a success that holds an empty optional, so a caller tests the result for an
// error first and the optional for a seed afterwards.
TResult<std::optional<std::uint64_t>> ReadSeed(const QCommandLineParser& parser) {
    if (!parser.isSet(kSeed)) {
        return std::optional<std::uint64_t>();
    }
    const QString text = parser.value(kSeed);
    // Ten characters hold at most 9999999999, which fits in 64 bits, so toULongLong cannot
    // overflow and the range test below sees the true number. Leading zeros count towards the
    // length: eleven characters are refused even when their value is small.
    bool whole = !text.isEmpty() && text.size() <= 10;
    for (const QChar c : text) {
        // isDigit() also accepts the decimal digits of other scripts; the bound 0x80 leaves just
        // ASCII ones. A sign, a space or a decimal point clears the flag as well.
        whole = whole && c.isDigit() && c.unicode() < 0x80;
    }
    // The 0 taken for a malformed text is a filler. The test of whole on the next line keeps it
    // from passing as a given seed of 0.
    const std::uint64_t seed = whole ? text.toULongLong() : 0;
    if (!whole || seed > TBench::kMaxFaultSeed) {
        return MakeError(TErrorKind::BadInput, QStringLiteral("--seed: \"%1\" is not a whole number from 0 to %2")
                                                   .arg(text)
                                                   .arg(TBench::kMaxFaultSeed)
                                                   .toStdString());
    }
    return std::optional<std::uint64_t>(seed);
}

// {"active", "steps", "steps_run", "failed_steps", "next_step", "next_round", "next_at"}: the next step's time as
// an ISO 8601 local time; nulls when nothing is left to run.
QJsonObject ProgressToJson(const TScenarioRunner::TProgress& progress) {
    // The three next_ keys start as nulls, so the object has the same keys whether or not a step
    // is left. insert() replaces the value of a key that is already there.
    QJsonObject object{{QStringLiteral("active"), progress.active},
                       {QStringLiteral("steps"), progress.steps},
                       {QStringLiteral("steps_run"), static_cast<qint64>(progress.steps_run)},
                       {QStringLiteral("failed_steps"), progress.failed_steps},
                       {QStringLiteral("next_step"), QJsonValue()},
                       {QStringLiteral("next_round"), QJsonValue()},
                       {QStringLiteral("next_at"), QJsonValue()}};
    if (progress.next_step) {
        object.insert(QStringLiteral("next_step"), *progress.next_step);
        object.insert(QStringLiteral("next_round"), static_cast<qint64>(progress.next_round));
        // The progress tells the wait in milliseconds, not a clock time, so the time is worked out
        // at each call. A next step without a known wait is treated as due in 0 ms.
        object.insert(QStringLiteral("next_at"),
                      QString::fromStdString(IsoDateTimeText(LocalTimeIn(progress.next_in_msecs.value_or(0)))));
    }
    return object;
}

// The master's end of a module's line, when the bench made the line itself.
QString MasterPathOf(const TModuleState& state) {
    return state.master_path;
}

// Each module as the ready file names it: the port as given, the address and device the module opened.
std::vector<TReadyModule> ReadyModules(const TBenchView& view) {
    // view.ports runs parallel to view.modules, so index k must be valid in both. Module numbers
    // count from 1: index 0 becomes module 1.
    std::vector<TReadyModule> modules;
    for (std::size_t k = 0; k < view.modules.size(); ++k) {
        const TModuleState& state = view.modules[k];
        modules.push_back({static_cast<int>(k) + 1, state.address, view.ports[k], state.device, MasterPathOf(state)});
    }
    return modules;
}

// The error with the program's sentence in place of its own, of the same kind.
TError Restated(const TError& error, const QString& text) {
    // The kind has to survive the new wording: with another kind the program would end with
    // another exit code.
    return MakeError(error.kind, text.toStdString());
}

} // namespace

int ExitCodeOf(TErrorKind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. The return after the switch serves a value that matches no label.
    switch (kind) {
    case TErrorKind::BadInput:
        return kExitBadUse;
    case TErrorKind::Refused:
    case TErrorKind::Busy:
    case TErrorKind::NotFound:
    case TErrorKind::Failed:
    case TErrorKind::MethodFailed:
    case TErrorKind::Unauthenticated:
    case TErrorKind::Forbidden:
    case TErrorKind::WrongMethod:
    case TErrorKind::TooLarge:
    case TErrorKind::Unexpected:
        return kExitFailed;
    }
    return kExitFailed;
}

// Call this before the parser processes the arguments, as it recognises just the options it has
// been given. Each option has a value name, which makes QCommandLineParser expect a value after
// it.
void AddAutomationOptions(QCommandLineParser& parser) {
    parser.addOption(
        {kProfile, QStringLiteral("Keep this instance's settings under their own name."), QStringLiteral("name")});
    parser.addOption({kControl,
                      QStringLiteral("Serve the control interface (HTTP, JSON) on [ADDRESS:]PORT; the address is "
                                     "127.0.0.1 unless given. PORT 0 takes a free port the system picks, named in "
                                     "the ready file (--ready-file) and, without a window, in the ready line."),
                      QStringLiteral("[address:]port")});
    parser.addOption({kControlToken,
                      QStringLiteral("Token every control request must carry (Authorization: Bearer TOKEN); needed "
                                     "on any address but loopback. Also from %1.")
                          .arg(QLatin1String(kControlTokenVariable)),
                      QStringLiteral("token")});
    parser.addOption({kScenario, QStringLiteral("Run the steps of a scenario file (JSON)."), QStringLiteral("file")});
    parser.addOption({kLogDir,
                      QStringLiteral("Keeps the exchange log of each module in this folder (made when missing): one "
                                     "file per module per day, module1-YYYY-MM-DD.log and module2-YYYY-MM-DD.log, "
                                     "appended to, written at most a second after each line."),
                      QStringLiteral("folder")});
    parser.addOption({kSeed,
                      QStringLiteral("Seed of the random choices of the fault rules that give no seed of their own, 0 "
                                     "to 4294967295 (drawn at random otherwise): the same seed repeats the same "
                                     "faults on the same requests."),
                      QStringLiteral("N")});
    parser.addOption({kReadyFile,
                      QStringLiteral("Once both modules are open and the control interface listens, write one JSON "
                                     "object to this file (through a temporary file in its folder, renamed): "
                                     "{\"pid\", \"control\" (the interface's URL or null), \"modules\": "
                                     "[{\"module\", \"address\", \"port\", \"device\"}, ...]}; removed when "
                                     "the program ends. Its folder must exist."),
                      QStringLiteral("file")});
}

// Checks what can be judged from the options alone: the form of the seed, and a token given
// without an interface. The endpoint's text and the scenario's content are judged later, in
// Prepare.
TResult<TAutomationOptions> ReadAutomationOptions(const QCommandLineParser& parser) {
    TAutomationOptions options;
    options.profile = parser.value(kProfile);
    options.control = ValueIfSet(parser, kControl);
    options.control_token = ValueIfSet(parser, kControlToken);
    options.scenario_file = ValueIfSet(parser, kScenario);
    options.log_dir = ValueIfSet(parser, kLogDir);
    options.ready_file = ValueIfSet(parser, kReadyFile);
    auto seed = ReadSeed(parser);
    if (!seed) {
        return seed.Error();
    }
    options.seed = seed.Value();
    // A token given without --control has no server to go to. The error is of kind BadInput, so
    // ExitCodeOf makes it exit code 2.
    if (options.control_token && !options.control) {
        return MakeError(TErrorKind::BadInput, "--control-token needs --control.");
    }
    return options;
}

// The bench control is held by reference and not owned, so it must outlive this object.
TAutomation::TAutomation(TBenchControl& controlled, QObject* parent) : QObject(parent), control(controlled) {}

// Defined here and not in the header, where the server, the runner and the ready file are just
// declared: unique_ptr needs the complete types to delete them.
TAutomation::~TAutomation() = default;

// Each step returns at its first error and leaves in place what earlier steps made. The interface
// listens last, so a scenario that is unreadable or invalid ends the call before a port is taken.
TResult<void> TAutomation::Prepare(const TAutomationOptions& options) {
    if (options.ready_file) {
        if (const TResult<void> usable = CheckReadyFilePath(*options.ready_file); !usable) {
            return usable.Error();
        }
        ready_file = std::make_unique<TReadyFile>(*options.ready_file);
    }
    if (options.seed) {
        control.Bench().SetFaultSeed(*options.seed);
    }
    if (options.scenario_file) {
        QFile file(*options.scenario_file);
        if (!file.open(QIODevice::ReadOnly)) {
            return MakeError(TErrorKind::Failed, QStringLiteral("Cannot read the scenario %1: %2")
                                                     .arg(*options.scenario_file, file.errorString())
                                                     .toStdString());
        }
        TResult<TScenario> parsed = ParseScenario(file.readAll(), QLocale());
        if (!parsed) {
            return Restated(parsed.Error(), QStringLiteral("The scenario %1 is not valid: %2")
                                                .arg(*options.scenario_file, FromWtf8(parsed.Error().text)));
        }
        TScenario& scenario = parsed.Value();
        // The steps are looked through before the runner is made, because std::move hands the
        // scenario over there and its steps cannot be relied on afterwards.
        for (const TScenarioStep& step : scenario.steps) {
            scenario_starts = scenario_starts || step.op == TStepOp::Start;
        }
        runner = std::make_unique<TScenarioRunner>(std::move(scenario), control);
        connect(runner.get(), &TScenarioRunner::StepDone, this,
                [this](int step, qint64, const QString& op, bool ok, const QString& error) {
                    if (!ok) {
                        // The last arg() takes both texts in one call, so a "%3" inside op is not
                        // mistaken for the place of the error.
                        emit StepFailed(
                            InMessageLanguage(QStringLiteral("step %1 (%2): %3"), QStringLiteral("шаг %1 (%2): %3"))
                                .arg(step)
                                .arg(op, error));
                    }
                });
        // ShowStep comes before either signal, so a slot connected directly to ExitRequested runs
        // when the shown step has already been replaced. Each Finished leads to exactly one of the
        // two signals.
        connect(runner.get(), &TScenarioRunner::Finished, this, [this](bool exit_requested) {
            control.ShowStep(std::string());
            if (exit_requested) {
                emit ExitRequested();
            } else {
                emit ScenarioFinished();
            }
        });
    }
    if (options.control) {
        const auto endpoint = ParseControlEndpoint(*options.control);
        if (!endpoint) {
            return Restated(endpoint.Error(),
                            QStringLiteral("--control: %1").arg(QString::fromStdString(endpoint.Error().text)));
        }
        server = std::make_unique<TControlServer>(control);
        const TControlEndpoint& where = endpoint.Value();
        const TResult<quint16> listening =
            server->Listen(where.address, where.port, ControlToken(options.control_token));
        if (!listening) {
            return Restated(listening.Error(),
                            QStringLiteral("--control: %1").arg(QString::fromStdString(listening.Error().text)));
        }
        // The port comes from Listen's result and not from the endpoint: with port 0 asked for,
        // where.port is still 0, while ControlBaseUrl and the ready file need the port in use.
        control_address = where.address;
        control_port = listening.Value();
        if (runner) {
            // The callback asks the runner anew at each call, so an answer shows the progress of
            // that moment. Without a scenario no callback is set.
            server->SetScenarioProgress([this] { return ProgressToJson(runner->Progress()); });
        }
    }
    return {};
}

std::optional<QString> TAutomation::ControlBaseUrl() const {
    if (!server) {
        return std::nullopt;
    }
    QString host = control_address.toString();
    // An IPv6 address contains colons itself; the brackets keep it apart from the colon before the
    // port.
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("http://%1:%2").arg(host).arg(control_port);
}

// Call it after a Prepare that succeeded. The watch is a timer, so it needs a running event loop;
// no timer is made when the file was written before this call.
void TAutomation::Begin() {
    if (ready_file && !ready_file->Written()) {
        ready_watch = new QTimer(this);
        connect(ready_watch, &QTimer::timeout, this, [this] {
            if (control.Bench().Running()) {
                ModulesReady();
            }
        });
        ready_watch->start(kReadyWatchMsecs);
    }
    if (runner) {
        runner->Start();
    }
}

// Reached from the watch timer and, being public, from the program itself. Whichever comes first
// writes the file, and a later call returns at the Written() test.
void TAutomation::ModulesReady() {
    if (!ready_file || ready_file->Written()) {
        return;
    }
    // The watch stops before the write, so a write that fails is reported once and not again at
    // each tick of 100 ms.
    if (ready_watch) {
        ready_watch->stop();
    }
    const QByteArray json =
        ReadyFileJson(QCoreApplication::applicationPid(), ControlBaseUrl(), ReadyModules(control.PublishedView()));
    if (const TResult<void> written = ready_file->Write(json); !written) {
        emit ReadyFileFailed(QString::fromStdString(written.Error().text));
    }
}
