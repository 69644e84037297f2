/*
 * Reads a scenario file into a TScenario, or gives the first error found, with the place where it
 * lies. The work goes from the outside in: the JSON text, the fields of the file, each step with
 * its body, then the rules that tie steps to each other and to the repeat. Inner functions report
 * errors without the step, and the callers that know its number put it in front through At. The
 * order matters at the end: the check of the round relies on a list of steps that is not empty and
 * already in order of time.
 */
#include "control/scenario/scenario_file.h"

#include <cmath>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "control/json/control_json.h"
#include "control/json/fault_json.h"
#include "control/json/json_fields.h"
#include "control/json/wtf8_text.h"
#include "model/math_error.h"
#include "model/number_text.h"

namespace {

// The texts in Msecs spell this limit out as 1000000000, so the two must change together.
constexpr double kLongestSeconds = 1e9;
constexpr std::int64_t kMostRounds = 1000000000;

// The position of a name is the value of its TStepOp: ReadStep casts the index found here to the
// enum and StepOpName goes the other way. A new op must take the same place in both lists.
const char* const kOpNames[] = {"network", "event", "start", "stop", "exit", "faults"};

QStringList OpNames() {
    QStringList names;
    for (const char* name : kOpNames) {
        names << QLatin1String(name);
    }
    return names;
}

TError FileError(const QString& text) {
    return MakeError(TErrorKind::BadInput, ToWtf8(text));
}

// The error with the place it was found ahead of it ("step 3 ("event"): ").
TError At(const QString& where, TError error) {
    // The place is put ahead of the text alone; the kind of the error stays as it was.
    error.text = ToWtf8(where) + error.text;
    return error;
}

QString StepPlace(int number, const QString& op) {
    // The op may be any text from the file, so it is filled in last: a "%1" inside it is then not
    // taken for a placeholder.
    return op.isEmpty() ? QStringLiteral("step %1: ").arg(number)
                        : QStringLiteral("step %1 (\"%2\"): ").arg(number).arg(op);
}

QString SecondsText(std::int64_t msecs) {
    // Twelve digits show every time below the limit to the millisecond, up to 999999999.999; 1500
    // gives "1.5 s".
    return QString::number(static_cast<double>(msecs) / 1000, 'g', 12) + QStringLiteral(" s");
}

// A time in seconds, kept in whole milliseconds.
TResult<std::int64_t> Msecs(const TJsonFields& fields, const QString& name, std::int64_t least_msecs) {
    const QString range = QStringLiteral("must be a number of seconds from %1 to 1000000000")
                              .arg(QString::number(static_cast<double>(least_msecs) / 1000));
    const QJsonValue value = fields.Value(name);
    // A missing field and one of the wrong type get different errors.
    if (!value.isDouble()) {
        return value.isUndefined() ? fields.Missing(name) : fields.Wrong(name, range);
    }
    const double seconds = value.toDouble();
    // The range is tested ahead of the rounding, so that llround gets at most 1e12. The least
    // value is compared after rounding: with a least of 1 ms, 0.0004 s becomes 0 and is refused,
    // while 0.0006 s becomes 1 and is taken.
    if (!(seconds >= 0 && seconds <= kLongestSeconds) || std::llround(seconds * 1000) < least_msecs) {
        return fields.Wrong(name, range);
    }
    return std::llround(seconds * 1000);
}

TResult<QJsonObject> ReadDocument(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        const QByteArray before = json.left(error.offset);
        const auto line = before.count('\n') + 1;
        const auto column = error.offset - (before.lastIndexOf('\n') + 1) + 1;
        return FileError(QStringLiteral("The file is not valid JSON: %1 at line %2, column %3.")
                             .arg(error.errorString())
                             .arg(line)
                             .arg(column));
    }
    if (!document.isObject()) {
        return FileError(QStringLiteral("The file must hold one JSON object: {\"steps\": [...]}."));
    }
    return document.object();
}

// {"module": 1|2, "seed": n, "rules": [...]}: the module, and the rest as the faults operation takes it.
TResult<TFaultStep> ReadFaultStep(QJsonObject body) {
    const TJsonFields fields(body);
    const auto module = fields.WholeNumber(QStringLiteral("module"), 1, 2);
    if (!module) {
        return fields.Has(QStringLiteral("module")) ? module.Error() : fields.Missing(QStringLiteral("module"));
    }
    TFaultStep step;
    step.module = static_cast<int>(module.Value());
    // Noted from the body itself, so that a step which gives a seed can be told from one that
    // leaves it out.
    step.seed_given = body.contains(QStringLiteral("seed"));
    // The module belongs to the step and not to the plan, so it is taken out of this function's
    // own copy before the plan is parsed.
    body.remove(QStringLiteral("module"));
    auto plan = ParseFaultPlan(body, 0);
    if (!plan) {
        return plan.Error();
    }
    step.plan = std::move(plan).Value();
    return step;
}

// A scenario runs unattended: a cell text that the method would not read as a number is an error before anything
// runs, not a default taken in the night; so is a number beyond the range of a double, on which the method would
// stop with an overflow (the reading raises it).
TResult<void> CheckCellNumbers(const TNetworkChange& change, const QLocale& locale) {
    // Stops at the first bad cell. A text that reads as a number goes on to the next one; both
    // other outcomes, no number and a TMathError, set the reason and meet at the error below.
    for (const auto& [cell, text] : change.cells) {
        QString why;
        try {
            if (OperatorNumber(text, locale.decimalPoint().toStdString())) {
                continue;
            }
            why = QStringLiteral("which is not a number");
        } catch (const TMathError&) {
            why = QStringLiteral("a number beyond the range the method takes");
        }
        const TCellPlace& place = PlaceOf(cell);
        const QString path =
            QStringLiteral("%1.%2")
                .arg(place.method == TNetworkInputs::kLoadMethod ? QStringLiteral("load") : QStringLiteral("current"))
                .arg(QString::fromLatin1(place.name.data(), static_cast<qsizetype>(place.name.size())));
        // The path joins the method and the cell with a dot, and the text is quoted as given, so
        // that it can be found in the file.
        return FieldError(path, QStringLiteral("is \"%1\", %2").arg(QString::fromStdString(text), why));
    }
    return {};
}

TResult<void> ReadBody(const TJsonFields& fields, TScenarioStep& step, const QLocale& locale) {
    const QString name = QStringLiteral("body");
    const QJsonValue body = fields.Value(name);
    if (step.op != TStepOp::Network && step.op != TStepOp::Event && step.op != TStepOp::Faults) {
        // A null body counts as present and is refused, as is any object with a field in it.
        if (!body.isUndefined() && !(body.isObject() && body.toObject().isEmpty())) {
            return fields.Wrong(name,
                                QStringLiteral("must be absent or {}: \"%1\" takes no body").arg(StepOpName(step.op)));
        }
        return {};
    }
    if (!body.isObject()) {
        return body.isUndefined() ? fields.Missing(name) : fields.Wrong(name, QStringLiteral("must be an object"));
    }
    if (step.op == TStepOp::Network) {
        auto network = ParseNetworkChange(body.toObject(), locale);
        if (!network) {
            return network.Error();
        }
        step.network = std::move(network).Value();
        // The parsed change is checked once more because its cells are still texts at this point.
        return CheckCellNumbers(step.network, locale);
    }
    if (step.op == TStepOp::Faults) {
        auto faults = ReadFaultStep(body.toObject());
        if (!faults) {
            return faults.Error();
        }
        step.faults = std::move(faults).Value();
        return {};
    }
    // Network and Faults have returned by now and the ops without a body before them, so what is
    // left is Event. An op added with a body needs its own branch above.
    auto event = ParseEventRequest(body.toObject());
    if (!event) {
        return event.Error();
    }
    step.event = std::move(event).Value();
    return {};
}

// A step's fields once its op is known; the errors without the step's place.
TResult<void> ReadStepFields(const TJsonFields& fields, TScenarioStep& step, const QLocale& locale) {
    // Unknown fields are refused before the values are read, so a misspelt name is reported as
    // such and not as a missing field.
    if (auto known = fields.OnlyKnown({QStringLiteral("at"), QStringLiteral("op"), QStringLiteral("body")}); !known) {
        return known;
    }
    const auto at = Msecs(fields, QStringLiteral("at"), 0);
    if (!at) {
        return at.Error();
    }
    step.at_msecs = at.Value();
    return ReadBody(fields, step, locale);
}

TResult<TScenarioStep> ReadStep(const QJsonValue& value, int number, const QLocale& locale) {
    if (!value.isObject()) {
        return FileError(StepPlace(number, QString()) +
                         QStringLiteral("A step must be an object {\"at\", \"op\", \"body\"}."));
    }
    const TJsonFields fields(value.toObject());
    const QJsonValue op_value = fields.Value(QStringLiteral("op"));
    // The op is looked at ahead of the other fields, so that their errors can name it: "step 3
    // ("event"): ". An op that is not known is quoted too, cut to 40 characters; one that is not a
    // text leaves just the number.
    const QString where = StepPlace(number, op_value.isString() ? op_value.toString().left(40) : QString());
    const auto op = fields.OneOf(QStringLiteral("op"), OpNames());
    if (!op) {
        return At(where, op.Error());
    }
    TScenarioStep step;
    step.op = static_cast<TStepOp>(op.Value());
    if (auto read = ReadStepFields(fields, step, locale); !read) {
        return At(where, read.Error());
    }
    return step;
}

// The index counts from 0 and the number shown from 1.
QString Where(const std::vector<TScenarioStep>& steps, std::size_t index) {
    return StepPlace(static_cast<int>(index) + 1, StepOpName(steps[index].op));
}

TResult<void> CheckOrder(const std::vector<TScenarioStep>& steps) {
    // Comparing neighbours is enough to prove the whole list in order; equal times pass and keep
    // the order of the file.
    for (std::size_t k = 1; k < steps.size(); ++k) {
        if (steps[k].at_msecs < steps[k - 1].at_msecs) {
            // The index k of the later step is also the number of the step before it: for k = 2
            // the error is placed at step 3 and compares it with step 2.
            return At(Where(steps, k),
                      FieldError(QStringLiteral("at"),
                                 QStringLiteral("is %1, earlier than the %2 of step %3; steps come in order of time")
                                     .arg(SecondsText(steps[k].at_msecs), SecondsText(steps[k - 1].at_msecs))
                                     .arg(k)));
        }
    }
    // Written as k + 1 < size and not k < size - 1, which would wrap around for an empty list.
    for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
        if (steps[k].op == TStepOp::Exit) {
            return At(Where(steps, k),
                      FieldError(QStringLiteral("op"), QStringLiteral("is \"exit\", which may only be the last step")));
        }
    }
    return {};
}

TResult<std::vector<TScenarioStep>> ReadSteps(const TJsonFields& file, const QLocale& locale) {
    const QString name = QStringLiteral("steps");
    const QJsonValue value = file.Value(name);
    if (!value.isArray()) {
        return value.isUndefined() ? file.Missing(name) : file.Wrong(name, QStringLiteral("must be a list of steps"));
    }
    const QJsonArray list = value.toArray();
    // An empty list is refused here, and CheckRound counts on at least one step.
    if (list.isEmpty()) {
        return file.Wrong(name, QStringLiteral("has no step"));
    }
    std::vector<TScenarioStep> steps;
    for (qsizetype k = 0; k < list.size(); ++k) {
        auto step = ReadStep(list.at(k), static_cast<int>(k) + 1, locale);
        if (!step) {
            return step.Error();
        }
        steps.push_back(std::move(step).Value());
    }
    // Runs once all steps are read, so an error inside a step is reported ahead of one in their
    // order.
    if (auto order = CheckOrder(steps); !order) {
        return order.Error();
    }
    return steps;
}

// Expects the repeat to be set and the steps to have passed CheckOrder.
TResult<void> CheckRound(const TScenario& scenario) {
    const int round = scenario.RoundSteps();
    // A file whose single step is "exit" has nothing to repeat; returning here also keeps the
    // index below from going under 0.
    if (round == 0) {
        return FieldError(QStringLiteral("repeat"),
                          QStringLiteral("needs a step to repeat besides the final \"exit\""));
    }
    // The steps are in order of time, so the last one of the round has the largest "at". With
    // steps at 0, 60 and 120 and an exit at 125, the round has 3 steps and "every" must be at
    // least 120; the exit's own time is not compared.
    const std::int64_t last_at = scenario.steps[static_cast<std::size_t>(round) - 1].at_msecs;
    if (scenario.repeat->every_msecs < last_at) {
        return FieldError(QStringLiteral("repeat.every"),
                          QStringLiteral("is %1, shorter than the \"at\" of step %2 (%3); rounds would overlap")
                              .arg(SecondsText(scenario.repeat->every_msecs))
                              .arg(round)
                              .arg(SecondsText(last_at)));
    }
    if (!scenario.repeat->times && scenario.EndsWithExit()) {
        return At(Where(scenario.steps, scenario.steps.size() - 1),
                  FieldError(QStringLiteral("op"), QStringLiteral("is \"exit\", which never comes: \"repeat\" has no "
                                                                  "\"times\", so the rounds never end")));
    }
    return {};
}

TResult<TScenarioRepeat> ReadRepeatFields(const TJsonFields& repeat) {
    if (auto known = repeat.OnlyKnown({QStringLiteral("every"), QStringLiteral("times")}); !known) {
        return known.Error();
    }
    TScenarioRepeat read;
    // At least one millisecond, since a round of no length would put all rounds at the same
    // moment.
    const auto every = Msecs(repeat, QStringLiteral("every"), 1);
    if (!every) {
        return every.Error();
    }
    read.every_msecs = every.Value();
    // Without "times" the optional stays empty, which stands for rounds without end.
    if (repeat.Has(QStringLiteral("times"))) {
        const auto times = repeat.WholeNumber(QStringLiteral("times"), 1, kMostRounds);
        if (!times) {
            return times.Error();
        }
        read.times = times.Value();
    }
    return read;
}

TResult<std::optional<TScenarioRepeat>> ReadRepeat(const TJsonFields& file) {
    const QString name = QStringLiteral("repeat");
    if (!file.Has(name)) {
        // The empty optional is a success: the steps run once.
        return std::optional<TScenarioRepeat>();
    }
    if (!file.Value(name).isObject()) {
        return file.Wrong(name, QStringLiteral("must be an object {\"every\": seconds, \"times\": n}"));
    }
    // The path goes along as a prefix, so that errors inside name "repeat.every" and not just
    // "every".
    auto repeat = ReadRepeatFields(TJsonFields(file.Value(name).toObject(), file.Path(name) + QLatin1Char('.')));
    if (!repeat) {
        return repeat.Error();
    }
    return std::optional<TScenarioRepeat>(std::move(repeat).Value());
}

TResult<QString> ReadDescription(const TJsonFields& file) {
    const QJsonValue value = file.Value(QStringLiteral("description"));
    if (!value.isUndefined() && !value.isString()) {
        return file.Wrong(QStringLiteral("description"), QStringLiteral("must be a text"));
    }
    // A missing description becomes an empty text.
    return value.toString();
}

TResult<TScenario> ReadScenario(const QJsonObject& object, const QLocale& locale) {
    const TJsonFields file(object);
    if (auto known = file.OnlyKnown({QStringLiteral("description"), QStringLiteral("steps"), QStringLiteral("repeat")});
        !known) {
        return known.Error();
    }
    TScenario scenario;
    auto description = ReadDescription(file);
    if (!description) {
        return description.Error();
    }
    scenario.description = std::move(description).Value();
    auto steps = ReadSteps(file, locale);
    if (!steps) {
        return steps.Error();
    }
    scenario.steps = std::move(steps).Value();
    auto repeat = ReadRepeat(file);
    if (!repeat) {
        return repeat.Error();
    }
    scenario.repeat = std::move(repeat).Value();
    // CheckRound reads through the optional, and it needs the steps as well, so it comes after
    // both are in place.
    if (scenario.repeat) {
        if (auto round = CheckRound(scenario); !round) {
            return round.Error();
        }
    }
    return scenario;
}

} // namespace

// Five steps with an exit at the end make a round of 4; without the exit, all 5 count.
int TScenario::RoundSteps() const {
    return static_cast<int>(steps.size()) - (EndsWithExit() ? 1 : 0);
}

// Text that is not valid JSON fails with a line and a column; from there on errors name the field,
// and the step where there is one.
TResult<TScenario> ParseScenario(const QByteArray& json, const QLocale& locale) {
    const auto document = ReadDocument(json);
    if (!document) {
        return document.Error();
    }
    return ReadScenario(document.Value(), locale);
}

// The op must be one of the enum's values, as it is used as an index without a check.
QString StepOpName(TStepOp op) {
    return QLatin1String(kOpNames[static_cast<int>(op)]);
}
