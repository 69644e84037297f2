#include <cstdio>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QPointer>

#include "app/form_simulator.h"
#include "app/language.h"
#include "app/window_control.h"
#include "base/message_language.h"
#include "control/automation.h"
#include "platform/desktop/profile_lock.h"
#include "platform/desktop/settings_store.h"
#include "platform/error_guard.h"
#include "platform/signal_stop.h"
#include "platform/usage_answer.h"
#include "talven_version.h"

namespace {

// A start that cannot go on: the text on the error output and in an error box; the exit code of its kind.
int Refuse(const TError& error) {
    const QString text = QString::fromStdString(error.text);
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    QMessageBox::critical(nullptr, QCoreApplication::translate("TFormSimulator", "Имитатор Тальвен"), text);
    return ExitCodeOf(error.kind);
}

int Refuse(TErrorKind kind, const QString& text) {
    return Refuse(MakeError(kind, text.toStdString()));
}

// --help and --version print and exit before any window opens, yet QApplication needs a display to start. With no
// display at all (a console, an ssh session on a rack PC) they run on Qt's minimal platform instead of aborting.
void AnswerHelpWithoutDisplay(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        return;
    }
    for (int k = 1; k < argc; ++k) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[k], option) == 0) {
                qputenv("QT_QPA_PLATFORM", "minimal");
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    AnswerHelpWithoutDisplay(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TALVEN_VERSION));
    // The window speaks Russian, ports and profiles included, until --language or the settings ask for English.
    SetMessageLanguage(TMessageLanguage::Russian);

    // SIGTERM and SIGINT (a logout, systemctl, Ctrl+C in the terminal) close the window as its close button does,
    // so that the settings are saved as on any close, and end the program. Caught from the start: one that comes
    // while an error box of the start-up is open ends the box, and the start-up's exit code stands.
    TSignalStop signal_stop;
    QPointer<QWidget> window;
    QObject::connect(&signal_stop, &TSignalStop::StopRequested, &application, [&window](int) {
        if (window) {
            window->close();
        }
        QCoreApplication::exit(0); // also leaves the loop of an error box open meanwhile
    });

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulator Talven: two emulated measuring modules of a three-phase meter on serial ports."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption language_option(
        QStringLiteral("language"),
        QStringLiteral("The window's language: ru (the default) or en. Without it, a value Language=en in the "
                       "settings chooses English."),
        QStringLiteral("code"));
    parser.addOption(language_option);
    AddAutomationOptions(parser);
    // A bad command line (an unknown option, an option without its value) is refused with exit code 2, as by the
    // program without a window; process() would end with 1. It then only answers --help and --version.
    if (!parser.parse(QCoreApplication::arguments())) {
        return Refuse(TErrorKind::BadInput, parser.errorText());
    }
    AnswerHelpOrVersion(parser);
    parser.process(application);
    std::optional<TWindowLanguage> language;
    if (parser.isSet(language_option)) {
        language = WindowLanguageOfCode(parser.value(language_option));
        if (!language) {
            return Refuse(
                TErrorKind::BadInput,
                QStringLiteral("--language: unknown language \"%1\" (ru or en)").arg(parser.value(language_option)));
        }
    }
    const auto options = ReadAutomationOptions(parser);
    if (!options) {
        return Refuse(options.Error());
    }
    try {
        TSettingsStore::UseProfile(options.Value().profile);
    } catch (const std::exception& error) {
        return Refuse(TErrorKind::BadInput, QString::fromUtf8(error.what())); // a profile name that is none
    }
    // The command line's language before the profile's settings; the settings only read, never written here.
    if (!InstallLanguage(language ? *language : SettingsLanguage().value_or(TWindowLanguage::Russian))) {
        std::fprintf(stderr, "the English translation could not be loaded; the window stays Russian\n");
    }
    // Two programs on one profile would fight over its ports and overwrite each other's settings.
    TProfileLock profile_lock;
    if (const std::optional<QString> refusal = profile_lock.Take()) {
        return Refuse(TErrorKind::Failed, *refusal);
    }

    TFormSimulator FormSimulator;
    window = &FormSimulator;
    FormSimulator.ShowProfile(options.Value().profile); // before the control takes the title as the window's own
    if (const auto& folder = options.Value().log_dir) {
        // A folder that cannot be written is shown in the error box; the simulator goes on without log files.
        if (const TResult<void> kept = FormSimulator.Bench().SetLogFolder(*folder); !kept) {
            ReportError(&FormSimulator, QString::fromStdString(kept.Error().text));
        }
    }
    TWindowControl control(FormSimulator);
    TAutomation automation(control);
    if (const TResult<void> prepared = automation.Prepare(options.Value()); !prepared) {
        return Refuse(prepared.Error());
    }
    // A scenario's exit closes the window as its close button does; after a failed step the exit code says so.
    bool step_failed = false;
    bool exit_requested = false;
    QObject::connect(&automation, &TAutomation::ExitRequested, &FormSimulator, [&FormSimulator, &exit_requested] {
        exit_requested = true;
        FormSimulator.close();
    });
    QObject::connect(&automation, &TAutomation::StepFailed, &FormSimulator,
                     [&control, &step_failed](const QString& text) {
                         step_failed = true;
                         control.ShowStep(text.toStdString());
                     });
    // The ready file is written the first time both modules are open; one that cannot be written is an error box.
    QObject::connect(&automation, &TAutomation::ReadyFileFailed, &FormSimulator,
                     [&FormSimulator](const QString& text) { ReportError(&FormSimulator, text); });
    FormSimulator.show();
    automation.Begin();
    const int exit_code = application.exec();
    return exit_code == 0 && exit_requested && step_failed ? kExitStepFailed : exit_code;
}
