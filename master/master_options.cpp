/*
 * Turns the program's argument list into one TCommand value or an error of kind BadInput.
 * ParseCommandLine looks at the first word after the program's name, takes a known command out of
 * the list and hands the rest to a parser built for it. RunParser answers syntax errors, help and
 * version first, and only then calls the command's own reader, which checks the values and fills
 * an options struct. Help and version texts travel back as values too, so the caller decides where
 * they are printed and how the program ends.
 */
#include "master/master_options.h"

#include <functional>

#include <QCommandLineParser>

namespace {

// 16777215 is 2^24 - 1, the largest value that fits in three bytes. The help texts of --address1
// and --address2 spell the number out, so they change together with this one.
constexpr std::uint32_t kLargestAddress = 16777215;

// Used both at the head of poll's own help and in the command list of the top-level help.
const QString kPollDescription = QStringLiteral(
    "Polls one or both measuring modules on their serial ports (57600 baud, 8N1) as the meter's main unit would, "
    "checks every reply and shows what the modules report.");
const QString kDecodeDescription = QStringLiteral(
    "Decodes frames of the link: each argument, or each line of standard input when there is none, as hex bytes "
    "(blanks optional) or as a line of the simulator's exchange log.");

// Gives the error as a plain TError, which converts to whatever TResult the calling function
// returns; so the same call serves readers of numbers, modes and whole commands.
TError OptionError(const QString& text) {
    return MakeError(TErrorKind::BadInput, text.toStdString());
}

// One row of the table in ReadPollNumbers. The name is written without its dashes, as the parser
// knows it; both bounds are themselves allowed values.
struct TNumberOption {
    const char* name;
    qint64 lowest;
    qint64 highest;
};

// A whole number in range, or the message that names the option.
TResult<qint64> ReadNumber(const QCommandLineParser& parser, const TNumberOption& option) {
    const QString name = QString::fromLatin1(option.name);
    const QString text = parser.value(name);
    bool ok = false;
    // Blanks around the number are allowed. Base 10 is fixed, so "0x10" is refused and "010" is
    // ten. Empty text, a fraction or a value beyond 64 bits leaves ok false and ends in the same
    // message as a value out of range.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < option.lowest || value > option.highest) {
        return OptionError(QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                               .arg(name, text)
                               .arg(option.lowest)
                               .arg(option.highest));
    }
    return value;
}

// Only declares the options. The ranges and defaults in these texts are prose: the ranges are
// enforced by ReadPollNumbers and the defaults come from the initial values of the settings, so a
// change there needs one here. No default is registered with the parser, which is why the readers
// ask isSet before they take a value.
void AddPollOptions(QCommandLineParser& parser) {
    // For options that take a value: the third text is the placeholder shown in the help. Options
    // added without one, such as --json, are plain switches.
    const auto add = [&parser](const char* name, const char* description, const char* value) {
        parser.addOption({QString::fromLatin1(name), QString::fromUtf8(description), QString::fromLatin1(value)});
    };
    add("port1", "Serial port of module 1 (ttyUSB0, /dev/ttyS1, COM3, a pseudo-terminal).", "device");
    add("port2", "Serial port of module 2.", "device");
    add("address1", "Address of module 1, 1 to 16777215 (default 1).", "number");
    add("address2", "Address of module 2, 1 to 16777215 (default 2).", "number");
    add("interval", "Milliseconds from one round of requests to the next, 10 to 86400000 (default 1000).", "ms");
    // Two names of one option: whichever was typed, the parser finds it under "timeout", the only
    // name ReadPollNumbers looks up.
    parser.addOption({{QStringLiteral("timeout"), QStringLiteral("reply-timeout")},
                      QStringLiteral("Reply time-out: milliseconds from a request to the last byte of its reply, "
                                     "1 to 60000 (default 200). A reply not complete by then is a time-out."),
                      QStringLiteral("ms")});
    add("inter-byte",
        "Inter-byte time-out: once a reply has begun, milliseconds each next byte may take, 1 to 60000 (default: "
        "off, only the reply time-out applies). A reply that falls silent longer is broken off there and counts "
        "as an inter-byte time-out; whatever comes of it later is dropped.",
        "ms");
    add("full",
        "How to ask for a full reply: marker (a 00 byte ahead of the request, default), break (a break on "
        "the line before it) or never.",
        "mode");
    add("full-every", "Only every Nth request asks for a full reply (default 1: every one).", "N");
    add("status", "Status bits of the requests, 0 to 3: bit 0 GPS, bit 1 RTC (default 3).", "bits");
    add("constant",
        "Meter constant in pulses per kWh (kvarh) for the energy, 1 to 1000000 (default 500). It must match the "
        "constant the bench runs at: at any other the energy is off by their ratio (twice too much at 500 against "
        "a bench at 1000). The table and the summary show the constant in force.",
        "N");
    add("count", "Ends after N rounds (otherwise at Ctrl-C).", "N");
    parser.addOption({QStringLiteral("long"), QStringLiteral("Sends the 20-byte form of the request.")});
    parser.addOption({QStringLiteral("strict"),
                      QStringLiteral("Ends with exit code 1 when any reply was invalid: a time-out (a request still "
                                     "awaiting its reply at Ctrl-C included), an inter-byte time-out, a CRC error, a "
                                     "wrong address, length or function code.")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("One JSON object per reply or failure, one a line. A full reply names module "
                                     "1's voltage and current u_ab_v and i_a_a (Uab, Ia), module 2's u_cb_v and i_c_a "
                                     "(Ucb, Ic); u_v and i_a, the same values under the keys of earlier versions, "
                                     "are deprecated and will be dropped in the next version.")});
}

// The match is exact and case-sensitive, so "Marker" is refused. Call it only when --full is set:
// without the option the value is empty and would end in the error.
TResult<TFullRequestMode> ReadFullMode(const QCommandLineParser& parser) {
    const QString text = parser.value(QStringLiteral("full"));
    if (text == QLatin1String("marker")) {
        return TFullRequestMode::Marker;
    }
    if (text == QLatin1String("break")) {
        return TFullRequestMode::Break;
    }
    if (text == QLatin1String("never")) {
        return TFullRequestMode::Never;
    }
    return OptionError(QStringLiteral("--full: \"%1\" is not one of marker, break, never").arg(text));
}

// Each number option that is set, read into its place; the first error ends it.
TResult<void> ReadPollNumbers(const QCommandLineParser& parser, TPollOptions& options) {
    TPollSettings& settings = options.settings;
    // Ties an option's range to the place its value goes. The ranges are checked before a setter
    // runs, so the narrowing casts lose nothing: 2147483647 is the largest 32-bit int, and an
    // address fits its 32 bits. A wider range needs a look at its cast. The setters hold
    // references to options and must not outlive this call.
    const std::pair<TNumberOption, std::function<void(qint64)>> numbers[] = {
        {{"address1", 1, kLargestAddress}, [&](qint64 v) { options.addresses[0] = static_cast<std::uint32_t>(v); }},
        {{"address2", 1, kLargestAddress}, [&](qint64 v) { options.addresses[1] = static_cast<std::uint32_t>(v); }},
        {{"interval", 10, 86400000}, [&](qint64 v) { settings.interval_msecs = static_cast<int>(v); }},
        {{"timeout", 1, 60000}, [&](qint64 v) { settings.request.timeout_msecs = static_cast<int>(v); }},
        {{"inter-byte", 1, 60000}, [&](qint64 v) { settings.request.inter_byte_msecs = static_cast<int>(v); }},
        {{"full-every", 1, 1000000}, [&](qint64 v) { settings.full_every = static_cast<int>(v); }},
        {{"status", 0, 3}, [&](qint64 v) { settings.request.status = static_cast<unsigned char>(v); }},
        {{"constant", 1, 1000000}, [&](qint64 v) { settings.constant = v; }},
        {{"count", 1, 2147483647}, [&](qint64 v) { settings.rounds = static_cast<int>(v); }},
    };
    // The table's order, not the order typed, decides which mistake is named: with --count 0
    // --address1 0 the message is about address1.
    for (const auto& [option, store] : numbers) {
        // An option not given leaves the default of TPollOptions or its settings in place.
        if (!parser.isSet(QString::fromLatin1(option.name))) {
            continue;
        }
        const auto value = ReadNumber(parser, option);
        if (!value) {
            return value.Error();
        }
        store(value.Value());
    }
    return {};
}

TResult<TCommand> ReadPollOptions(const QCommandLineParser& parser) {
    // The word "poll" was taken out by ParseCommandLine, so whatever is left without dashes is a
    // stray word, for example a device typed without --port1.
    if (!parser.positionalArguments().isEmpty()) {
        return OptionError(QStringLiteral("poll: unexpected argument \"%1\"").arg(parser.positionalArguments()[0]));
    }
    TPollOptions options;
    if (const auto numbers = ReadPollNumbers(parser, options); !numbers) {
        return numbers.Error();
    }
    // Without --full the mode keeps its default from TRequestSettings, Marker.
    if (parser.isSet(QStringLiteral("full"))) {
        const auto mode = ReadFullMode(parser);
        if (!mode) {
            return mode.Error();
        }
        options.settings.request.full_mode = mode.Value();
    }
    // Index 0 is module 1 and reads --port1, index 1 is module 2 and reads --port2. A port not
    // given stays an empty optional, which later means that the module is not polled.
    for (std::size_t k = 0; k < options.ports.size(); ++k) {
        const QString name = QStringLiteral("port%1").arg(k + 1);
        if (parser.isSet(name)) {
            options.ports[k] = parser.value(name);
        }
    }
    // One port is enough: --port2 alone polls module 2 by itself.
    if (!options.ports[0] && !options.ports[1]) {
        return OptionError(QStringLiteral("--port1, --port2: at least one port is needed"));
    }
    options.settings.request.long_form = parser.isSet(QStringLiteral("long"));
    options.json = parser.isSet(QStringLiteral("json"));
    options.strict = parser.isSet(QStringLiteral("strict"));
    return TCommand(options);
}

// The parser of one command, with --help and --version; the words after the command are parsed by it.
TResult<TCommand> RunParser(QCommandLineParser& parser, const QStringList& arguments, const QString& version,
                            const std::function<TResult<TCommand>(const QCommandLineParser&)>& read) {
    // This call also registers --help-all, which is why that name can be asked for below without
    // being added here.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version_option = parser.addVersionOption();
    // parse() hands errors back, whereas process() would print them and end the program itself. An
    // unknown option therefore wins over help: "poll --bogus --help" gives the error.
    if (!parser.parse(arguments)) {
        return OptionError(parser.errorText());
    }
    // --help-all would list Qt's own options as well; a QCoreApplication has none to add, so both print the same.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        return TCommand(TInfoText{parser.helpText()});
    }
    if (parser.isSet(version_option)) {
        return TCommand(TInfoText{QStringLiteral("talven_master %1\n").arg(version)});
    }
    // Only a line that parsed and asks for neither text gets here; the checks that belong to one
    // command are made in its reader.
    return read(parser);
}

// What poll --help says of the summary beyond the overview of the commands.
const QString kPollSummaryDescription = QStringLiteral(
    "The summary at the end counts each module's requests, valid replies and failures of each kind, and its pulse "
    "fallbacks: full replies after failed exchanges that carried clearly fewer pulses than the module's rate "
    "before predicts for the time since the last full reply. A fallback means that the module restarted, or that "
    "a full reply carrying pulses was lost on the line; the counts alone cannot tell which. It also counts the "
    "events each module reported and names the meter constant the energy was read at. At Ctrl-C (SIGINT) or "
    "SIGTERM a request still awaiting its reply counts as a time-out, its line printed before the summary.");

TResult<TCommand> ParsePoll(const QStringList& arguments, const QString& version) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kPollDescription + QStringLiteral("\n\n") + kPollSummaryDescription);
    // Declared for the usage line of the help only: the parser does not insist on positional
    // arguments, and the word itself is no longer in the list it parses.
    parser.addPositionalArgument(QStringLiteral("poll"), QStringLiteral("The command."), QStringLiteral("poll"));
    AddPollOptions(parser);
    return RunParser(parser, arguments, version, ReadPollOptions);
}

TResult<TCommand> ParseDecode(const QStringList& arguments, const QString& version) {
    QCommandLineParser parser;
    parser.setApplicationDescription(kDecodeDescription);
    parser.addPositionalArgument(QStringLiteral("decode"), QStringLiteral("The command."), QStringLiteral("decode"));
    parser.addPositionalArgument(QStringLiteral("frame"),
                                 QStringLiteral("A frame: \"01 00 00 19 02 93 91\", \"0100001902 9391\" or "
                                                "\"(12:00:00.123) Send: 01 00 00 19 02 93 91\"."),
                                 QStringLiteral("[frame...]"));
    // The frames are passed on as typed, without a look at their contents. An empty list is a
    // valid result here, not an error.
    return RunParser(parser, arguments, version, [](const QCommandLineParser& read) -> TResult<TCommand> {
        return TCommand(TDecodeOptions{read.positionalArguments()});
    });
}

// Shared by ParseCommandLine and ParseTop so that a mistyped command is reported in the same words
// on both ways.
TError UnknownCommand(const QString& word) {
    return OptionError(QStringLiteral("Unknown command '%1'; the commands are poll and decode.").arg(word));
}

// Handles a line that does not begin with a command. It never yields poll or decode options: the
// result is the help or version text, or an error.
TResult<TCommand> ParseTop(const QStringList& arguments, const QString& version) {
    QCommandLineParser parser;
    // Both descriptions go into one arg call, which fills %1 and %2 in a single pass.
    parser.setApplicationDescription(
        QStringLiteral("A bench master for Simulator Talven and the meter's measuring modules.\n\n"
                       "poll    %1\ndecode  %2\n\n`talven_master COMMAND --help` lists the options of a command.")
            .arg(kPollDescription, kDecodeDescription));
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("poll or decode."),
                                 QStringLiteral("command"));
    return RunParser(parser, arguments, version, [](const QCommandLineParser& read) -> TResult<TCommand> {
        if (read.positionalArguments().isEmpty()) {
            return OptionError(QStringLiteral("a command is needed: poll or decode (talven_master --help)"));
        }
        return UnknownCommand(read.positionalArguments().front());
    });
}

} // namespace

TResult<TCommand> ParseCommandLine(const QStringList& arguments, const QString& version) {
    // The first entry is the program's name, so the command is the second; a bare call gives an
    // empty word and falls through to ParseTop.
    const QString command = arguments.size() > 1 ? arguments[1] : QString();
    QStringList rest = arguments;
    if (command == QLatin1String("poll")) {
        // Only the command word is removed. The program's name must stay in front because the
        // parser skips the first entry: {talven_master, poll, --port1, COM3} becomes
        // {talven_master, --port1, COM3}.
        rest.removeAt(1);
        return ParsePoll(rest, version);
    }
    if (command == QLatin1String("decode")) {
        rest.removeAt(1);
        return ParseDecode(rest, version);
    }
    // A first word that is no option is the command, whatever follows it: "pol --port1 x" is a mistyped command,
    // not an unknown option.
    if (!command.isEmpty() && !command.startsWith(QLatin1Char('-'))) {
        return UnknownCommand(command);
    }
    // What is left is a line without words or one that starts with an option, such as --version.
    auto top = ParseTop(arguments, version);
    const QStringList rest_words = arguments.mid(1);
    // For "--port1 COM3 poll" the top-level parser fails on port1, which it does not know, and the
    // word poll later in the line brings the hint. "--version poll" parses, so its text is
    // returned unchanged.
    if (!top && (rest_words.contains(QStringLiteral("poll")) || rest_words.contains(QStringLiteral("decode")))) {
        // Options of a command typed ahead of it: say where they belong.
        return OptionError(QString::fromStdString(top.Error().text) +
                           QStringLiteral(" The options of a command follow the command: talven_master poll "
                                          "--port1 DEVICE ..."));
    }
    return top;
}
