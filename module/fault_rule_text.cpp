#include "module/fault_rule_text.h"

#include <cmath>
#include <cstdio>

namespace {

// %g drops trailing zeros and keeps six significant digits: 1.5 gives "1,5", 2.0 gives "2", and
// 86399.999 is rounded to "86400".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    std::string result = text;
    for (char& c : result) {
        if (c == '.') {
            c = ','; // the operator's decimal comma
        }
    }
    return result;
}

std::string KindText(const TFaultRule& rule) {
    std::string text(FaultKindNames(rule.kind).operator_name);
    switch (rule.kind) {
    case TFaultKind::Delay:
        text += " " + std::to_string(rule.delay_msecs) + " мс";
        if (rule.jitter_msecs > 0) {
            text += " (+ до " + std::to_string(rule.jitter_msecs) + " мс)";
        }
        break;
    case TFaultKind::Split:
        text += " через " + std::to_string(rule.gap_msecs) + " мс";
        if (rule.bytes != 0) {
            text += ", первая " + std::to_string(rule.bytes) + " байт";
        }
        break;
    case TFaultKind::Truncate:
        text += " до " + std::to_string(rule.bytes) + " байт";
        break;
    case TFaultKind::Noise:
        text += " " + std::to_string(rule.bytes) +
                (rule.place == TNoisePlace::Before ? " байт перед ответом" : " байт после ответа");
        break;
    case TFaultKind::Silent:
        text += " " + Number(rule.silent_msecs / 1000.0) + " с";
        break;
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return text;
}

std::string SelectorText(const TFaultRule& rule) {
    switch (rule.selector) {
    case TFaultSelector::Every:
        return rule.count == 1 ? "каждый ответ" : "каждый " + std::to_string(rule.count) + "-й ответ";
    case TFaultSelector::Next:
        return "следующие " + std::to_string(rule.count);
    case TFaultSelector::Probability:
        return "с вероятностью " + Number(rule.probability);
    }
    return "";
}

std::string RepliesText(TFaultReplies replies) {
    switch (replies) {
    case TFaultReplies::Short:
        return ", только короткие";
    case TFaultReplies::Full:
        return ", только полные";
    case TFaultReplies::Both:
        break;
    }
    return "";
}

} // namespace

std::string FaultRuleText(const TFaultRule& rule) {
    // RepliesText brings its own comma, so an empty result leaves no stray mark at the end.
    return KindText(rule) + ": " + SelectorText(rule) + RepliesText(rule.replies);
}
