#include "control/json/fault_json.h"

#include <cmath>
#include <utility>

#include <QJsonValue>
#include <QStringList>

#include "control/json/json_fields.h"
#include "module/fault_rule_text.h"

namespace {

const QStringList kReplies = {QStringLiteral("both"), QStringLiteral("short"), QStringLiteral("full")};
const QStringList kPositions = {QStringLiteral("after"), QStringLiteral("before")};
const QStringList kSelectorNames = {QStringLiteral("every"), QStringLiteral("next"), QStringLiteral("probability")};
constexpr double kMaxSilentSeconds = fault_limits::kMaxSilentMsecs / 1000.0;

QString Word(TFaultKind kind) {
    const std::string_view word = FaultKindNames(kind).word;
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

QStringList KindWords() {
    QStringList words;
    for (const TFaultKindNames& names : kFaultKinds) {
        words << Word(names.kind);
    }
    return words;
}

// The fields a rule of the kind may carry beside its kind and selector.
QStringList ParameterNames(TFaultKind kind) {
    switch (kind) {
    case TFaultKind::Delay:
        return {QStringLiteral("ms"), QStringLiteral("jitter_ms")};
    case TFaultKind::Split:
        return {QStringLiteral("gap_ms"), QStringLiteral("at")};
    case TFaultKind::Truncate:
        return {QStringLiteral("bytes")};
    case TFaultKind::Noise:
        return {QStringLiteral("bytes"), QStringLiteral("position")};
    case TFaultKind::Silent:
        return {QStringLiteral("seconds")};
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return {};
}

// A whole number in range; absent gives the default when there is one, "is missing" otherwise.
template <typename T>
TResult<void> ReadWhole(const TJsonFields& fields, const QString& name, std::int64_t least, std::int64_t most, T& into,
                        bool needed) {
    if (!fields.Has(name)) {
        return needed ? TResult<void>(fields.Missing(name)) : TResult<void>();
    }
    const auto value = fields.WholeNumber(name, least, most);
    if (!value) {
        return value.Error();
    }
    into = static_cast<T>(value.Value());
    return {};
}

TResult<void> ReadSelector(const TJsonFields& fields, TFaultRule& rule) {
    QString given;
    for (int k = 0; k < kSelectorNames.size(); ++k) {
        const QString& name = kSelectorNames[k];
        if (!fields.Has(name)) {
            continue;
        }
        if (!given.isEmpty()) {
            return fields.Wrong(name, QStringLiteral("cannot stand beside \"%1\": a rule has one of \"every\", "
                                                     "\"next\" and \"probability\"")
                                          .arg(given));
        }
        given = name;
        rule.selector = static_cast<TFaultSelector>(k);
    }
    if (rule.selector == TFaultSelector::Probability) {
        const QJsonValue value = fields.Value(given);
        const double p = value.toDouble(-1);
        if (!value.isDouble() || !(p >= 0 && p <= 1)) {
            return fields.Wrong(given, QStringLiteral("must be a number from 0 to 1"));
        }
        rule.probability = p;
        return {};
    }
    return given.isEmpty() ? TResult<void>() : ReadWhole(fields, given, 1, fault_limits::kMaxCount, rule.count, true);
}

TResult<void> ReadSeconds(const TJsonFields& fields, TFaultRule& rule) {
    const QString name = QStringLiteral("seconds");
    const QJsonValue value = fields.Value(name);
    const double seconds = value.toDouble(-1);
    if (!value.isDouble() || !(seconds > 0 && seconds <= kMaxSilentSeconds) || std::llround(seconds * 1000) < 1) {
        return value.isUndefined()
                   ? fields.Missing(name)
                   : fields.Wrong(name, QStringLiteral("must be a number of seconds from 0.001 to 86400"));
    }
    rule.silent_msecs = static_cast<std::int32_t>(std::llround(seconds * 1000));
    return {};
}

TResult<void> ReadParameters(const TJsonFields& fields, TFaultRule& rule) {
    using namespace fault_limits;
    switch (rule.kind) {
    case TFaultKind::Delay:
        if (auto ms = ReadWhole(fields, QStringLiteral("ms"), 0, kMaxDelayMsecs, rule.delay_msecs, true); !ms) {
            return ms;
        }
        return ReadWhole(fields, QStringLiteral("jitter_ms"), 0, kMaxJitterMsecs, rule.jitter_msecs, false);
    case TFaultKind::Split:
        if (auto gap = ReadWhole(fields, QStringLiteral("gap_ms"), 1, kMaxGapMsecs, rule.gap_msecs, true); !gap) {
            return gap;
        }
        return ReadWhole(fields, QStringLiteral("at"), 1, kMaxReplyBytes, rule.bytes, false);
    case TFaultKind::Truncate:
        return ReadWhole(fields, QStringLiteral("bytes"), 1, kMaxReplyBytes, rule.bytes, true);
    case TFaultKind::Noise: {
        if (auto bytes = ReadWhole(fields, QStringLiteral("bytes"), 1, kMaxNoiseBytes, rule.bytes, true); !bytes) {
            return bytes;
        }
        if (!fields.Has(QStringLiteral("position"))) {
            return {};
        }
        const auto place = fields.OneOf(QStringLiteral("position"), kPositions);
        if (!place) {
            return place.Error();
        }
        rule.place = static_cast<TNoisePlace>(place.Value());
        return {};
    }
    case TFaultKind::Silent:
        return ReadSeconds(fields, rule);
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return {};
}

TResult<TFaultRule> ReadRule(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) {
        return FieldError(path, QStringLiteral("must be an object {\"kind\": ...}"));
    }
    const TJsonFields fields(value.toObject(), path + QLatin1Char('.'));
    TFaultRule rule;
    const auto kind = fields.OneOf(QStringLiteral("kind"), KindWords());
    if (!kind) {
        return kind.Error();
    }
    rule.kind = static_cast<TFaultKind>(kind.Value());
    QStringList known = {QStringLiteral("kind"), QStringLiteral("replies")};
    known << kSelectorNames << ParameterNames(rule.kind);
    if (auto only = fields.OnlyKnown(known); !only) {
        return only.Error();
    }
    if (fields.Has(QStringLiteral("replies"))) {
        const auto replies = fields.OneOf(QStringLiteral("replies"), kReplies);
        if (!replies) {
            return replies.Error();
        }
        rule.replies = static_cast<TFaultReplies>(replies.Value());
    }
    if (auto selector = ReadSelector(fields, rule); !selector) {
        return selector.Error();
    }
    if (auto parameters = ReadParameters(fields, rule); !parameters) {
        return parameters.Error();
    }
    return rule;
}

TResult<std::vector<TFaultRule>> ReadRules(const TJsonFields& plan) {
    const QString name = QStringLiteral("rules");
    const QJsonValue value = plan.Value(name);
    if (!value.isArray()) {
        return value.isUndefined() ? plan.Missing(name) : plan.Wrong(name, QStringLiteral("must be a list of rules"));
    }
    const QJsonArray list = value.toArray();
    if (list.size() > static_cast<qsizetype>(fault_limits::kMaxRules)) {
        return plan.Wrong(name, QStringLiteral("holds %1 rules; at most %2 may stand at once")
                                    .arg(list.size())
                                    .arg(fault_limits::kMaxRules));
    }
    std::vector<TFaultRule> rules;
    for (qsizetype k = 0; k < list.size(); ++k) {
        auto rule = ReadRule(list.at(k), plan.Path(name) + QStringLiteral("[%1]").arg(k));
        if (!rule) {
            return rule.Error();
        }
        rules.push_back(std::move(rule).Value());
    }
    return rules;
}

QJsonObject RuleToJson(const TFaultRule& rule) {
    QJsonObject object{{QStringLiteral("kind"), Word(rule.kind)},
                       {QStringLiteral("replies"), kReplies[static_cast<int>(rule.replies)]}};
    const QString& selector = kSelectorNames[static_cast<int>(rule.selector)];
    if (rule.selector == TFaultSelector::Probability) {
        object.insert(selector, rule.probability);
    } else {
        object.insert(selector, static_cast<qint64>(rule.count));
    }
    switch (rule.kind) {
    case TFaultKind::Delay:
        object.insert(QStringLiteral("ms"), rule.delay_msecs);
        object.insert(QStringLiteral("jitter_ms"), rule.jitter_msecs);
        break;
    case TFaultKind::Split:
        object.insert(QStringLiteral("gap_ms"), rule.gap_msecs);
        if (rule.bytes != 0) {
            object.insert(QStringLiteral("at"), static_cast<qint64>(rule.bytes));
        }
        break;
    case TFaultKind::Truncate:
        object.insert(QStringLiteral("bytes"), static_cast<qint64>(rule.bytes));
        break;
    case TFaultKind::Noise:
        object.insert(QStringLiteral("bytes"), static_cast<qint64>(rule.bytes));
        object.insert(QStringLiteral("position"), kPositions[static_cast<int>(rule.place)]);
        break;
    case TFaultKind::Silent:
        object.insert(QStringLiteral("seconds"), rule.silent_msecs / 1000.0);
        break;
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return object;
}

} // namespace

TResult<TFaultPlan> ParseFaultPlan(const QJsonObject& object, std::uint64_t default_seed, const QString& prefix) {
    const TJsonFields plan(object, prefix);
    if (auto known = plan.OnlyKnown({QStringLiteral("seed"), QStringLiteral("rules")}); !known) {
        return known.Error();
    }
    TFaultPlan read;
    read.seed = default_seed;
    if (auto seed = ReadWhole(plan, QStringLiteral("seed"), 0, 4294967295LL, read.seed, false); !seed) {
        return seed.Error();
    }
    auto rules = ReadRules(plan);
    if (!rules) {
        return rules.Error();
    }
    read.rules = std::move(rules).Value();
    return read;
}

QJsonArray FaultRulesToJson(const TFaultPlan& plan) {
    QJsonArray rules;
    for (const TFaultRule& rule : plan.rules) {
        rules.append(RuleToJson(rule));
    }
    return rules;
}

QJsonObject InjectedToJson(const TModuleCounters& counters) {
    QJsonObject injected;
    for (const TFaultKindNames& names : kFaultKinds) {
        injected.insert(Word(names.kind), static_cast<qint64>(counters.Faults(names.kind)));
    }
    injected.insert(QStringLiteral("total"), static_cast<qint64>(counters.FaultsTotal()));
    return injected;
}

QJsonObject FaultStateToJson(int module, const TFaultPlan& plan, const TModuleCounters& counters) {
    QJsonArray texts;
    for (const TFaultRule& rule : plan.rules) {
        texts.append(QString::fromStdString(FaultRuleText(rule)));
    }
    return QJsonObject{{QStringLiteral("module"), module},
                       {QStringLiteral("seed"), static_cast<qint64>(plan.seed)},
                       {QStringLiteral("rules"), FaultRulesToJson(plan)},
                       {QStringLiteral("rule_texts"), texts},
                       {QStringLiteral("injected"), InjectedToJson(counters)}};
}
