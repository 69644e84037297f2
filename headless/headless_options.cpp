#include "headless/headless_options.h"

#include <algorithm>

#include <QStringList>

#include "module/fault_kind.h"
#include "platform/line_address.h"
#include "platform/port_names.h"

namespace {

// Address's message spells this number out, so the two must change together.
constexpr std::uint32_t kLargestAddress = 16777215;

// Base 10 refuses "0x10" but reads " 007 " as 7. Text that is negative, empty or too large for 64
// bits clears ok.
TResult<std::uint32_t> Address(const QString& text, int module) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    if (!ok || value < 1 || value > kLargestAddress) {
        return MakeError(
            TErrorKind::BadInput,
            QStringLiteral("--address%1: \"%2\" is not a module address (a whole number from 1 to 16777215)")
                .arg(module)
                .arg(text)
                .toStdString());
    }
    return static_cast<std::uint32_t>(value);
}

// A port written as a network address must be a whole one: refused as written, naming the option and the module.
std::optional<TError> MalformedPort(const QString& port, std::size_t index) {
    const std::optional<QString> fault = MalformedAddressText(port);
    if (!fault) {
        return std::nullopt;
    }
    return MakeError(TErrorKind::BadInput,
                     QStringLiteral("--port%1 (module %1): %2").arg(index + 1).arg(*fault).toStdString());
}

} // namespace

TResult<THeadlessSetup> ResolveSetup(const THeadlessOptions& options, const TBenchSettings& settings) {
    THeadlessSetup setup;
    const std::optional<QString> saved_ports[] = {settings.port_1, settings.port_2};
    const std::optional<int> saved_addresses[] = {settings.address_1, settings.address_2};
    QStringList missing;
    for (std::size_t k = 0; k < setup.ports.size(); ++k) {
        const int module = static_cast<int>(k + 1);
        if (options.ports[k] && !options.ports[k]->trimmed().isEmpty()) {
            setup.ports[k] = *options.ports[k];
        } else if (saved_ports[k] && !saved_ports[k]->trimmed().isEmpty()) {
            setup.ports[k] = *saved_ports[k];
        } else {
            missing << QStringLiteral("--port%1").arg(module);
        }
        if (options.addresses[k]) {
            const auto address = Address(*options.addresses[k], module);
            if (!address) {
                return address.Error();
            }
            setup.addresses[k] = address.Value();
        } else if (saved_addresses[k]) {
            // As the window's address field takes a stored value: brought into range.
            setup.addresses[k] =
                static_cast<std::uint32_t>(std::clamp<qint64>(*saved_addresses[k], 1, kLargestAddress));
        } else {
            setup.addresses[k] = static_cast<std::uint32_t>(module);
        }
    }
    if (!missing.isEmpty()) {
        return MakeError(TErrorKind::BadInput,
                         QStringLiteral("No port for %1 given or saved: give %2 (the device of each module, e.g. "
                                        "--port1 /dev/ttyS0 --port2 /dev/ttyS1), or save them once with "
                                        "--save-settings.")
                             .arg(missing.size() == 1 ? QStringLiteral("module %1").arg(missing[0].right(1))
                                                      : QStringLiteral("the modules"),
                                  missing.join(QStringLiteral(" and ")))
                             .toStdString());
    }
    for (std::size_t k = 0; k < setup.ports.size(); ++k) {
        if (std::optional<TError> malformed = MalformedPort(setup.ports[k], k)) {
            return *malformed;
        }
    }
    if (SameLine(setup.ports[0].toStdString(), setup.ports[1].toStdString())) {
        return MakeError(TErrorKind::BadInput,
                         QStringLiteral("--port1 and --port2: both modules are on %1; each needs a port of its own.")
                             .arg(QString::fromStdString(PortDeviceName(setup.ports[0].toStdString())))
                             .toStdString());
    }
    setup.method = settings.method.value_or(TNetworkInputs::kLoadMethod);
    return setup;
}

TResult<TBenchSettings> SettingsToSave(const THeadlessOptions& options) {
    TBenchSettings settings;
    std::optional<QString>* ports[] = {&settings.port_1, &settings.port_2};
    std::optional<int>* addresses[] = {&settings.address_1, &settings.address_2};
    bool any = false;
    for (std::size_t k = 0; k < options.ports.size(); ++k) {
        if (options.ports[k]) {
            if (options.ports[k]->trimmed().isEmpty()) {
                return MakeError(TErrorKind::BadInput,
                                 QStringLiteral("--port%1: a port cannot be empty.").arg(k + 1).toStdString());
            }
            if (std::optional<TError> malformed = MalformedPort(*options.ports[k], k)) {
                return *malformed;
            }
            *ports[k] = options.ports[k];
            any = true;
        }
        if (options.addresses[k]) {
            const auto address = Address(*options.addresses[k], static_cast<int>(k + 1));
            if (!address) {
                return address.Error();
            }
            *addresses[k] = static_cast<int>(address.Value());
            any = true;
        }
    }
    if (!any) {
        return MakeError(TErrorKind::BadInput,
                         "--save-settings needs at least one of --port1, --port2, --address1, --address2.");
    }
    return settings;
}

namespace {

// " faults(crc=3 delay=2)": the kinds injected, none when no fault was.
QString FaultCounts(const TModuleCounters& c) {
    QStringList counts;
    for (const TFaultKindNames& names : kFaultKinds) {
        if (c.Faults(names.kind) > 0) {
            counts << QStringLiteral("%1=%2").arg(QLatin1String(names.word)).arg(c.Faults(names.kind));
        }
    }
    // The leading space belongs to the result, so CountersLine can append it directly and a run
    // without faults leaves no trailing blank.
    return counts.isEmpty() ? QString() : QStringLiteral(" faults(%1)").arg(counts.join(QLatin1Char(' ')));
}

} // namespace

QString CountersLine(int module, const TModuleCounters& c) {
    // Each arg fills the lowest-numbered marker left, so the order of the calls must follow the
    // numbers in the text.
    return QStringLiteral("module %1: short=%2 full=%3 ignored(address=%4 function=%5 length=%6 crc=%7 "
                          "more_than_one=%8 timeout=%9) breaks=%10 bytes_in=%11 bytes_out=%12 active_pulses=%13 "
                          "reactive_pulses=%14 events_sent=%15 failed_writes=%16")
               .arg(module)
               .arg(c.short_replies)
               .arg(c.full_replies)
               .arg(c.ignored_address)
               .arg(c.ignored_function)
               .arg(c.ignored_length)
               .arg(c.ignored_crc)
               .arg(c.ignored_multiple)
               .arg(c.ignored_timeout)
               .arg(c.breaks)
               .arg(c.bytes_in)
               .arg(c.bytes_out)
               .arg(c.active_pulses)
               .arg(c.reactive_pulses)
               .arg(c.events_sent)
               .arg(c.failed_writes) +
           FaultCounts(c);
}
