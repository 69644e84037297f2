/*
 * Ties the main window to the monitor, the fault dialog and the log files. InstallMonitorEntries
 * passes each panel's reports to the monitor under the panel's index, 0 or 1, and the same index
 * reaches the fault dialog from that panel's log box. The context menus are built anew at each
 * request, so their texts follow the current language and the current log folder. The handlers
 * keep a reference to the form, which must therefore outlive the widgets connected here.
 */
#include "app/monitor_entries.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableWidget>

#include "app/faults/fault_dialog.h"
#include "app/monitor/monitor_window.h"
#include "app/panel/frame_simulator.h"
#include "app/window_operations.h"
#include "platform/error_guard.h"

namespace {

// Translated when a menu opens: the language is chosen after this file's constants are made.
const char* const kContext = "TFormSimulator";
// The macro only marks a text for the translation tools. Its context must equal kContext, or Text
// finds no translation and returns the source text.
const char* const kOpenMonitor = QT_TRANSLATE_NOOP("TFormSimulator", "Монитор стенда…");
const char* const kStartLogFiles = QT_TRANSLATE_NOOP("TFormSimulator", "Записывать журналы обмена в папку…");
const char* const kStopLogFiles = QT_TRANSLATE_NOOP("TFormSimulator", "Не записывать журналы обмена на диск");
const char* const kOpenFaults = QT_TRANSLATE_NOOP("TFormSimulator", "Неисправности…");

QString Text(const char* source) {
    return QCoreApplication::translate(kContext, source);
}

QAction* AddMonitorEntry(QMenu& menu, TWindowOperations& form) {
    QAction* action = menu.addAction(Text(kOpenMonitor), &form.Window(), [&form] { form.OpenMonitor(); });
    // Shows the key beside the entry. This action lives no longer than its menu, so the lasting
    // key is the QShortcut made in InstallMonitorEntries.
    action->setShortcut(kMonitorShortcut);
    return action;
}

void ChooseLogFolder(TWindowOperations& form) {
    const QString folder = QFileDialog::getExistingDirectory(
        &form.Window(), QCoreApplication::translate("TFormSimulator", "Папка для журналов обмена"), QString());
    // An empty path means that the dialog was cancelled. It must not reach SetLogFolder, where
    // AddLogFileEntry uses an empty path to stop the logging.
    if (!folder.isEmpty()) {
        // A folder that cannot be written is refused with its reason in the error box; logging stays off.
        if (const TResult<void> kept = form.Bench().SetLogFolder(folder); !kept) {
            ReportError(&form.Window(), QString::fromStdString(kept.Error().text));
        }
    }
}

// Offers either start or stop, by whether the bench has a log folder at the moment the menu opens.
void AddLogFileEntry(QMenu& menu, TWindowOperations& form) {
    const QString folder = form.Bench().LogFolder();
    if (folder.isEmpty()) {
        menu.addAction(Text(kStartLogFiles), &form.Window(), [&form] { ChooseLogFolder(form); });
    } else {
        menu.addAction(Text(kStopLogFiles) + QStringLiteral(" (") + folder + QStringLiteral(")"), &form.Window(),
                       [&form] { static_cast<void>(form.Bench().SetLogFolder(QString())); });
    }
}

// The fault window of the module whose log box the menu belongs to.
void AddFaultEntry(QMenu& menu, TWindowOperations& form, int index) {
    menu.addAction(Text(kOpenFaults), &form.Window(),
                   [&form, index] { OpenFaultDialog(form.Window(), form.Bench(), index); });
}

// The log box keeps its own menu (copy, select all) with the bench's entries below it, its module's faults among
// them.
void ExtendLogBoxMenu(TWindowOperations& form, QPlainTextEdit* box, int index) {
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(box, &QWidget::customContextMenuRequested, box, [&form, box, index](const QPoint& at) {
        // The caller owns the standard menu. popup() returns at once, so the menu must live on the
        // heap and delete itself on closing.
        QMenu* menu = box->createStandardContextMenu(at);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        AddMonitorEntry(*menu, form);
        AddFaultEntry(*menu, form, index);
        AddLogFileEntry(*menu, form);
        // A scroll area reports the position in its viewport's coordinates, so the viewport maps
        // it to the screen.
        menu->popup(box->viewport()->mapToGlobal(at));
    });
}

void ExtendResultsMenu(TWindowOperations& form, QTableWidget* table) {
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [&form, table](const QPoint& at) {
        auto* menu = new QMenu(table);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        AddMonitorEntry(*menu, form);
        menu->popup(table->viewport()->mapToGlobal(at));
    });
}

} // namespace

// The monitor, both panels and the results table must exist before this call, and a second call
// would connect everything twice.
void InstallMonitorEntries(TWindowOperations& form) {
    TMonitorWindow* monitor = form.Monitor();
    const TFrame_Simulator* panels[] = {form.Widgets().Frame_Simulator_1, form.Widgets().Frame_Simulator_2};
    for (int k = 0; k < 2; ++k) {
        // With the monitor as context object, the connection ends when the monitor is destroyed.
        QObject::connect(panels[k], &TFrame_Simulator::Reported, monitor,
                         [monitor, k](const THostReport& report) { monitor->TakeReport(k, report); });
        ExtendLogBoxMenu(form, panels[k]->MemoProtocol, k);
    }
    ExtendResultsMenu(form, form.Widgets().ListElectro);
    auto* shortcut = new QShortcut(kMonitorShortcut, &form.Window());
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &form.Window(), [&form] { form.OpenMonitor(); });
}
