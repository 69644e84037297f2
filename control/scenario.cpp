/*
 * Reads a scenario file into checked steps and then runs them against the bench at their times.
 * Reading goes from ReadScenario down through the steps and the repeat rule; the first fault is
 * thrown as a TFault and becomes a TScenarioError in ParseScenario, so a scenario is either whole
 * or refused before anything runs. The runner keeps a position of step and round, works out the
 * deadline of that position from the start time, and lets one single-shot timer wake RunDue.
 * RunDue runs what is due, then arms the timer again or finishes. Failed steps are counted and
 * reported but do not end the run.
 */
#include "control/scenario.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include "control/control_json.h"
#include "module/event_kind.h"
#include "platform/clock.h"

namespace {

// 1e9 seconds are 1e12 milliseconds, which a 64-bit integer holds with much room to spare.
constexpr double kLongestSeconds = 1e9;
constexpr double kMostRounds = 1e9;
// A wait longer than this is cut short: the runner wakes, finds nothing due and waits again.
constexpr std::int64_t kLongestTimerMsecs = 3600 * 1000;

// The order must be that of TStepOp: ReadStep casts an index of this list to the enum, and
// StepOpName goes the other way. kOps has to follow the length, or a name at the end is not
// recognised.
const char* const kOpNames[] = {"network", "event", "start", "stop", "exit"};
constexpr int kOps = 5;

// What stops the reading of a file; caught once, at the top.
struct TFault {
    QString text;
};

// "where" is either empty or a place that ends in a colon and a space, so the result reads: step 3
// ("event"): The field "at" is missing.
[[noreturn]] void Fail(const QString& where, const QString& field, const QString& what) {
    throw TFault{QStringLiteral("%1The field \"%2\" %3.").arg(where, field, what)};
}

QString StepPlace(int number, const QString& op) {
    return op.isEmpty() ? QStringLiteral("step %1: ").arg(number)
                        : QStringLiteral("step %1 (\"%2\"): ").arg(number).arg(op);
}

QString SecondsText(std::int64_t msecs) {
    // Twelve digits keep long times readable: 1234567 s would turn into 1.23457e+06 with the
    // default six. 1500 ms gives "1.5 s".
    return QString::number(static_cast<double>(msecs) / 1000, 'g', 12) + QStringLiteral(" s");
}

// The prefix serves the message only; the keys are compared without it.
void CheckKnown(const QJsonObject& object, const QStringList& allowed, const QString& where, const QString& prefix) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key())) {
            throw TFault{QStringLiteral("%1The field \"%2%3\" is not known here; known fields: %4.")
                             .arg(where, prefix, it.key(), allowed.join(QStringLiteral(", ")))};
        }
    }
}

// A time in seconds, kept in whole milliseconds.
std::int64_t Msecs(const QJsonValue& value, const QString& where, const QString& field, std::int64_t least_msecs) {
    const QString range = QStringLiteral("must be a number of seconds from %1 to 1000000000")
                              .arg(QString::number(static_cast<double>(least_msecs) / 1000));
    if (!value.isDouble()) {
        Fail(where, field, value.isUndefined() ? QStringLiteral("is missing") : range);
    }
    const double seconds = value.toDouble();
    // The range is tested before llround, so a huge number is not rounded into an integer that
    // cannot hold it. The lower bound is tested after rounding: with a least of 1 ms, 0.0004 s
    // rounds to 0 and is refused, while 0.0006 s becomes 1 ms.
    if (!(seconds >= 0 && seconds <= kLongestSeconds) || std::llround(seconds * 1000) < least_msecs) {
        Fail(where, field, range);
    }
    return std::llround(seconds * 1000);
}

QJsonObject ReadDocument(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // Turns the parser's byte offset into a place. With offset 8 and the only line break at
        // byte 5, the line is 2 and the column 8 - 6 + 1 = 3. On the first line lastIndexOf gives
        // -1, so the column is the offset plus 1. Columns count bytes, not characters.
        const QByteArray before = json.left(error.offset);
        const auto line = before.count('\n') + 1;
        const auto column = error.offset - (before.lastIndexOf('\n') + 1) + 1;
        throw TFault{QStringLiteral("The file is not valid JSON: %1 at line %2, column %3.")
                         .arg(error.errorString())
                         .arg(line)
                         .arg(column)};
    }
    if (!document.isObject()) {
        throw TFault{QStringLiteral("The file must hold one JSON object: {\"steps\": [...]}.")};
    }
    return document.object();
}

int OpIndex(const QJsonValue& value) {
    for (int k = 0; k < kOps; ++k) {
        // A value that is not text reads as empty, matches no name and ends as -1.
        if (value.toString() == QLatin1String(kOpNames[k])) {
            return k;
        }
    }
    return -1;
}

QString OpChoices() {
    QStringList names;
    for (const char* name : kOpNames) {
        names << QStringLiteral("\"%1\"").arg(QLatin1String(name));
    }
    return names.join(QStringLiteral(", "));
}

template <typename T> T BodyOrFail(std::variant<T, TBodyError> parsed, const QString& where) {
    // Joins the body parsers, which return their errors, to the throwing style used here, and puts
    // the step's place before their text.
    if (auto* error = std::get_if<TBodyError>(&parsed)) {
        throw TFault{where + error->text};
    }
    return std::get<T>(std::move(parsed));
}

void ReadBody(const QJsonObject& object, TScenarioStep& step, const QString& where, const QLocale& locale) {
    const QJsonValue body = object.value(QStringLiteral("body"));
    const QString field = QStringLiteral("body");
    // These steps take no settings, so a body with content is refused rather than silently
    // dropped.
    if (step.op != TStepOp::Network && step.op != TStepOp::Event) {
        if (!body.isUndefined() && !(body.isObject() && body.toObject().isEmpty())) {
            Fail(where, field, QStringLiteral("must be absent or {}: \"%1\" takes no body").arg(StepOpName(step.op)));
        }
        return;
    }
    if (!body.isObject()) {
        Fail(where, field, body.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("must be an object"));
    }
    // Bodies are parsed while the file is read, so a mistake in a late step shows at once and not
    // hours into the run.
    if (step.op == TStepOp::Network) {
        step.network = BodyOrFail(ParseNetworkChange(body.toObject(), locale), where);
    } else {
        step.event = BodyOrFail(ParseEventRequest(body.toObject()), where);
    }
}

TScenarioStep ReadStep(const QJsonValue& value, int number, const QLocale& locale) {
    if (!value.isObject()) {
        throw TFault{StepPlace(number, QString()) +
                     QStringLiteral("A step must be an object {\"at\", \"op\", \"body\"}.")};
    }
    const QJsonObject object = value.toObject();
    const QJsonValue op = object.value(QStringLiteral("op"));
    // Taken before the name is checked, so that even an unknown op is quoted in the message; the
    // cut to 40 characters keeps a long text from swamping it.
    const QString where = StepPlace(number, op.isString() ? op.toString().left(40) : QString());
    if (OpIndex(op) < 0) {
        Fail(where, QStringLiteral("op"),
             op.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("must be one of ") + OpChoices());
    }
    CheckKnown(object, {QStringLiteral("at"), QStringLiteral("op"), QStringLiteral("body")}, where, QString());
    TScenarioStep step;
    // The cast relies on the check above having ruled out -1.
    step.op = static_cast<TStepOp>(OpIndex(op));
    step.at_msecs = Msecs(object.value(QStringLiteral("at")), where, QStringLiteral("at"), 0);
    ReadBody(object, step, where, locale);
    return step;
}

QString Where(const std::vector<TScenarioStep>& steps, std::size_t index) {
    return StepPlace(static_cast<int>(index) + 1, StepOpName(steps[index].op));
}

void CheckOrder(const std::vector<TScenarioStep>& steps) {
    for (std::size_t k = 1; k < steps.size(); ++k) {
        // Equal times are allowed, and such steps run in the order of the file. As k counts from
        // 0, it is also the number from 1 of the earlier step: k = 2 compares the third step with
        // step 2.
        if (steps[k].at_msecs < steps[k - 1].at_msecs) {
            Fail(Where(steps, k), QStringLiteral("at"),
                 QStringLiteral("is %1, earlier than the %2 of step %3; steps come in order of time")
                     .arg(SecondsText(steps[k].at_msecs), SecondsText(steps[k - 1].at_msecs))
                     .arg(k));
        }
    }
    // The last step is left out of the loop, since there an exit is allowed.
    for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
        if (steps[k].op == TStepOp::Exit) {
            Fail(Where(steps, k), QStringLiteral("op"), QStringLiteral("is \"exit\", which may only be the last step"));
        }
    }
}

std::vector<TScenarioStep> ReadSteps(const QJsonObject& file, const QLocale& locale) {
    const QJsonValue value = file.value(QStringLiteral("steps"));
    if (!value.isArray()) {
        Fail(QString(), QStringLiteral("steps"),
             value.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("must be a list of steps"));
    }
    const QJsonArray list = value.toArray();
    if (list.isEmpty()) {
        Fail(QString(), QStringLiteral("steps"), QStringLiteral("has no step"));
    }
    std::vector<TScenarioStep> steps;
    for (qsizetype k = 0; k < list.size(); ++k) {
        steps.push_back(ReadStep(list.at(k), static_cast<int>(k) + 1, locale));
    }
    CheckOrder(steps);
    return steps;
}

std::optional<std::int64_t> ReadTimes(const QJsonObject& repeat) {
    const QJsonValue value = repeat.value(QStringLiteral("times"));
    // No "times" means rounds without end; the empty optional carries this to CheckRound and
    // Advance.
    if (value.isUndefined()) {
        return std::nullopt;
    }
    const double times = value.toDouble();
    if (!value.isDouble() || times != std::floor(times) || times < 1 || times > kMostRounds) {
        Fail(QString(), QStringLiteral("repeat.times"), QStringLiteral("must be a whole number from 1 to 1000000000"));
    }
    return static_cast<std::int64_t>(times);
}

void CheckRound(const TScenario& scenario) {
    // The final exit is not part of a round, so a file with nothing else has a round of 0 steps.
    // The test also keeps the index below from going under zero.
    const int round = scenario.RoundSteps();
    if (round == 0) {
        Fail(QString(), QStringLiteral("repeat"), QStringLiteral("needs a step to repeat besides the final \"exit\""));
    }
    // CheckOrder has put the steps in order of time, so the last step of the round is also its
    // latest.
    const std::int64_t last_at = scenario.steps[static_cast<std::size_t>(round) - 1].at_msecs;
    // A period equal to the last "at" passes: with steps at 0 and 10 s repeated every 10 s, the
    // last step of one round and the first of the next fall due together and run in that order.
    if (scenario.repeat->every_msecs < last_at) {
        Fail(QString(), QStringLiteral("repeat.every"),
             QStringLiteral("is %1, shorter than the \"at\" of step %2 (%3); rounds would overlap")
                 .arg(SecondsText(scenario.repeat->every_msecs))
                 .arg(round)
                 .arg(SecondsText(last_at)));
    }
    if (!scenario.repeat->times && scenario.EndsWithExit()) {
        Fail(Where(scenario.steps, scenario.steps.size() - 1), QStringLiteral("op"),
             QStringLiteral("is \"exit\", which never comes: \"repeat\" has no \"times\", so the rounds never end"));
    }
}

std::optional<TScenarioRepeat> ReadRepeat(const QJsonObject& file) {
    const QJsonValue value = file.value(QStringLiteral("repeat"));
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (!value.isObject()) {
        Fail(QString(), QStringLiteral("repeat"),
             QStringLiteral("must be an object {\"every\": seconds, \"times\": n}"));
    }
    const QJsonObject repeat = value.toObject();
    CheckKnown(repeat, {QStringLiteral("every"), QStringLiteral("times")}, QString(), QStringLiteral("repeat."));
    TScenarioRepeat read;
    // At least 1 ms, because rounds of no length would all be due at once.
    read.every_msecs = Msecs(repeat.value(QStringLiteral("every")), QString(), QStringLiteral("repeat.every"), 1);
    read.times = ReadTimes(repeat);
    return read;
}

QString ReadDescription(const QJsonObject& file) {
    const QJsonValue value = file.value(QStringLiteral("description"));
    if (!value.isUndefined() && !value.isString()) {
        Fail(QString(), QStringLiteral("description"), QStringLiteral("must be a text"));
    }
    return value.toString();
}

TScenario ReadScenario(const QByteArray& json, const QLocale& locale) {
    const QJsonObject file = ReadDocument(json);
    CheckKnown(file, {QStringLiteral("description"), QStringLiteral("steps"), QStringLiteral("repeat")}, QString(),
               QString());
    TScenario scenario;
    scenario.description = ReadDescription(file);
    scenario.steps = ReadSteps(file, locale);
    scenario.repeat = ReadRepeat(file);
    // Comes last, as it weighs the repeat rule against the finished list of steps.
    if (scenario.repeat) {
        CheckRound(scenario);
    }
    return scenario;
}

// The texts the operator sees.

std::string NetworkText(const TNetworkChange& change) {
    std::vector<std::string> parts;
    // A part is added only for a setting the change carries, so the text names what is being set
    // and not the whole network.
    if (change.method) {
        parts.push_back(*change.method == TNetworkInputs::kCurrentMethod ? "метод токов" : "метод нагрузки");
    }
    for (const auto& [cell, text] : change.cells) {
        parts.push_back(std::string(PlaceOf(cell).name) + " = " + text);
    }
    if (change.frequency_whole) {
        parts.push_back("частота, целые Гц = " + *change.frequency_whole);
    }
    if (change.frequency_hundredths) {
        parts.push_back("частота, сотые Гц = " + *change.frequency_hundredths);
    }
    if (change.constant) {
        parts.push_back("постоянная = " + *change.constant);
    }
    if (change.no_phase_data) {
        parts.push_back(*change.no_phase_data ? "без фазовых данных" : "с фазовыми данными");
    }
    std::string text = "сеть";
    // The first part follows a colon and the others a comma; a change that sets nothing leaves the
    // bare word.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        text += (k == 0 ? ": " : ", ") + parts[k];
    }
    return text;
}

std::string EventText(const TEventRequest& event) {
    return "событие " + std::string(EventKindNames(event.kind).operator_name) +
           (event.phase == TEventPhase::AB ? " AB" : " BC") + ", длительность " + event.duration + ", экстремум " +
           event.extremum + " В";
}

std::string OpText(const TScenarioStep& step) {
    switch (step.op) {
    case TStepOp::Network:
        return NetworkText(step.network);
    case TStepOp::Event:
        return EventText(step.event);
    case TStepOp::Start:
        return "Старт";
    case TStepOp::Stop:
        return "Стоп";
    case TStepOp::Exit:
        return "выход";
    }
    return std::string();
}

} // namespace

int TScenario::RoundSteps() const {
    // Start, stop and exit make a round of 2, while start and stop without an exit also make 2.
    return static_cast<int>(steps.size()) - (EndsWithExit() ? 1 : 0);
}

TParsedScenario ParseScenario(const QByteArray& json, const QLocale& locale) {
    try {
        // Only a TFault becomes an error result; any other exception goes on to the caller.
        return ReadScenario(json, locale);
    } catch (const TFault& fault) {
        return TScenarioError{fault.text};
    }
}

QString StepOpName(TStepOp op) {
    return QLatin1String(kOpNames[static_cast<int>(op)]);
}

std::string StepText(const TScenario& scenario, int step, std::int64_t round) {
    std::string text = "шаг " + std::to_string(step) + " из " + std::to_string(scenario.steps.size());
    if (scenario.repeat) {
        text += ", круг " + std::to_string(round);
        if (scenario.repeat->times) {
            text += " из " + std::to_string(*scenario.repeat->times);
        }
    }
    // Steps and rounds are counted from 1 here, so the index is step - 1; a number out of range
    // makes at() throw.
    return text + ": " + OpText(scenario.steps.at(static_cast<std::size_t>(step) - 1));
}

TScenarioRunner::TScenarioRunner(TScenario to_run, TBenchControl& controlled, QObject* parent)
    : QObject(parent), scenario(std::move(to_run)), control(controlled), clock(&MonotonicMsecs),
      timer(new QTimer(this)) {
    // Only a parsed scenario repeats; a round without steps or time would never let the runner rest.
    if (scenario.repeat && (scenario.repeat->every_msecs <= 0 || scenario.RoundSteps() == 0)) {
        scenario.repeat.reset();
    }
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &TScenarioRunner::RunDue);
}

TScenarioRunner::~TScenarioRunner() = default;

void TScenarioRunner::SetClock(TClock steady_clock) {
    // To be set before Start: the start time and the later readings have to come from the same
    // clock for the deadlines to mean anything.
    clock = std::move(steady_clock);
}

void TScenarioRunner::Start() {
    start_msecs = clock();
    next_step = 0;
    next_round = 0;
    failed_steps = 0;
    exit_reached = false;
    active = true;
    // Even a step at 0 runs from the event loop and not inside Start, so the caller can finish its
    // own work first.
    timer->start(0);
}

void TScenarioRunner::Cancel() {
    // Clearing the flag also ends the loop in RunDue when the call comes from within a step.
    // Finished is not emitted on this path.
    active = false;
    timer->stop();
}

std::optional<std::int64_t> TScenarioRunner::NextDeadline() const {
    if (!active || next_step >= static_cast<int>(scenario.steps.size())) {
        return std::nullopt;
    }
    // Deadlines are counted from the start and not from the previous step, so a late step does not
    // push back those after it. With rounds every 60 s, a step at 5 s in the third round
    // (next_round 2) is due 125 s after the start.
    const std::int64_t round_start = scenario.repeat ? next_round * scenario.repeat->every_msecs : 0;
    return start_msecs + round_start + scenario.steps[static_cast<std::size_t>(next_step)].at_msecs;
}

void TScenarioRunner::RunDue() {
    // If a step leads back into this method, the inner call leaves at once; the outer loop goes on
    // after the step, so steps do not nest.
    if (in_step) {
        return;
    }
    timer->stop();
    // All overdue steps run one after another in this loop: after a delay they are caught up with,
    // not skipped.
    while (active) {
        const std::optional<std::int64_t> deadline = NextDeadline();
        if (!deadline) {
            Finish();
            return;
        }
        if (*deadline > clock()) {
            ArmTimer(*deadline);
            return;
        }
        RunNext();
    }
}

void TScenarioRunner::RunNext() {
    // Kept before Advance moves the position on. While the step runs, the position already names
    // the following one, and the messages below need this step's own numbers.
    const int index = next_step;
    const std::int64_t round = next_round;
    const TScenarioStep& step = scenario.steps[static_cast<std::size_t>(index)];
    Advance();
    in_step = true;
    control.ShowStep(StepText(scenario, index + 1, round + 1));
    const QString error = RunStep(step);
    in_step = false;
    // Overwritten by each step, so when Finish reads it, it tells whether the last step run was
    // the exit.
    exit_reached = step.op == TStepOp::Exit;
    failed_steps += error.isEmpty() ? 0 : 1;
    // Emitted after in_step is cleared and the failure counted, so a receiver sees the runner's
    // figures up to date and may cancel it.
    emit StepDone(index + 1, round + 1, StepOpName(step.op), error.isEmpty(), error);
}

QString TScenarioRunner::RunStep(const TScenarioStep& step) {
    // Exceptions are turned into text here because RunDue is called from a timer's signal, and Qt
    // does not support exceptions thrown through its event loop.
    try {
        switch (step.op) {
        case TStepOp::Network:
            // This call returns its error as a text; the other operations report a failure by
            // throwing.
            return QString::fromStdString(control.SetNetwork(step.network).error);
        case TStepOp::Event:
            control.ArmEvent(step.event);
            break;
        case TStepOp::Start:
            control.Start();
            break;
        case TStepOp::Stop:
            control.Stop();
            break;
        case TStepOp::Exit:
            // The exit does nothing to the bench; it takes effect as the flag that Finished
            // carries.
            break;
        }
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("An unknown error.");
    }
    return QString();
}

void TScenarioRunner::Advance() {
    ++next_step;
    // With 3 times, next_round takes the values 0, 1 and 2, and 2 + 1 >= 3 marks the last round.
    const bool last_round = !scenario.repeat || (scenario.repeat->times && next_round + 1 >= *scenario.repeat->times);
    // In the last round the position is not turned back but runs on into the final exit, if there
    // is one. Steps A, B and exit with 2 times run as A, B, A, B, exit.
    if (next_step == scenario.RoundSteps() && !last_round) {
        next_step = 0;
        ++next_round;
    }
}

void TScenarioRunner::Finish() {
    // Done before the signal, so a receiver may call Start again without its new run being
    // switched off here.
    active = false;
    timer->stop();
    emit Finished(exit_reached);
}

void TScenarioRunner::ArmTimer(std::int64_t deadline) {
    // The clock may have passed the deadline since RunDue compared them, so a negative wait
    // becomes 0. The upper limit, 3600000 ms, also fits the int that the timer takes.
    const std::int64_t wait = std::clamp<std::int64_t>(deadline - clock(), 0, kLongestTimerMsecs);
    timer->start(static_cast<int>(wait));
}
