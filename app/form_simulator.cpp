/*
 * Builds the simulator's fixed-size main window in code and ties its controls to the TBench that
 * runs two modules. The constructor makes the bench, then the controls, their connections and the
 * monitor window, and FormCreate comes last to fill in defaults and settings and do a first Apply.
 * Apply gathers the grids and edits as texts, passes them to the bench and shows the log and table
 * that come back. Start, Stop and the network event go to the bench as well. BtnStop's enabled
 * state also serves as the running flag that CheckSagSwell reads, so the buttons must be switched
 * before that check.
 */
#include "app/form_simulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>

#include "app/button_images.h"
#include "app/error_box.h"
#include "app/model_texts.h"
#include "app/monitor/monitor_window.h"
#include "app/monitor_entries.h"
#include "app/panel/frame_simulator.h"
#include "app/port_discovery.h"
#include "app/text_grid.h"
#include "app/window_settings.h"
#include "model/result_rows.h"
#include "module/event_kind.h"
#include "module/event_record.h"
#include "platform/error_guard.h"
#include "platform/shell_open.h"
#include "platform/thread_priority.h"

namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools; tr(kTitle) looks it up at run
// time, in the constructor and in ShowProfile. Its context has to stay the class name.
const char* const kTitle = QT_TRANSLATE_NOOP("TFormSimulator", "Имитатор Тальвен");
constexpr int kClientWidth = 687;
// The bands fill this height without gaps: 185 + 144 + 24 + 40 + 48 + 191 + 83 = 715. A change to
// one height moves the top of each band below it, and those tops are written out as numbers.
constexpr int kClientHeight = 715;
constexpr int kResultRows = static_cast<int>(kResultRowCodes.size());
// Counts the value columns only; the table has one more in front for the name of the quantity.
constexpr int kResultCells = static_cast<int>(kResultColumnCaptions.size());

QFont WindowFont() {
    QFont font(QStringLiteral("Arial"));
    // A size in pixels keeps the text in proportion to the pixel coordinates used for the layout;
    // a size in points would grow with the screen's resolution setting.
    font.setPixelSize(13);
    return font;
}

QFrame* MakeBand(QWidget* parent, int top, int height) {
    auto* band = new QFrame(parent);
    band->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The frame line takes one pixel on each side. Contents that fill a band therefore start at 1,
    // 1 and are two pixels lower: the 185 pixel band holds frames of 183.
    band->setLineWidth(1);
    band->setGeometry(0, top, kClientWidth, height);
    return band;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, bool emphasised = false) {
    auto* label = new QLabel(text, parent);
    if (emphasised) {
        QFont font = label->font();
        font.setBold(true);
        font.setUnderline(true);
        label->setFont(font);
    }
    // No layout manages these labels, so they must size themselves. This comes after the font
    // change, since bold text is wider.
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLineEdit* MakeDigitEdit(QWidget* parent, const QRect& geometry, const QString& text, int max_length = 0) {
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(geometry);
    // The pattern also accepts an empty text, so code that reads such an edit has to expect one.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    // Zero leaves Qt's own length limit in place.
    if (max_length > 0) {
        edit->setMaxLength(max_length);
    }
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, TButtonImage image, const QRect& geometry) {
    auto* button = new QPushButton(MakeButtonImage(image), text, parent);
    button->setIconSize(QSize(16, 16));
    button->setGeometry(geometry);
    return button;
}

// An empty function means that the system opens the help file. Being a local static, it is made on
// first use and keeps its value between calls.
std::function<bool(const QString&)>& HelpLauncher() {
    static std::function<bool(const QString&)> launcher;
    return launcher;
}

// A label 8 pixels to the left of an edit, its baseline level with the edit's text.
void PlaceLabelLeftOf(QLabel* label, const QWidget* edit) {
    label->adjustSize();
    // For the edit at x 364, y 6 and 24 high, a label 130 wide and 16 high goes to x 364 - 8 - 130
    // = 226 and y 6 + (24 - 16) / 2 = 10.
    label->move(edit->x() - 8 - label->width(), edit->y() + (edit->height() - label->height()) / 2);
}

} // namespace

TFormSimulator::TFormSimulator(QWidget* parent, TBench::TThreads threads)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormSimulator"));
    setWindowTitle(tr(kTitle));
    setFont(WindowFont());
    setFixedSize(kClientWidth, kClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Set before the bench and the controls are made, so that errors reported from here on,
    // start-up included, have the message box to go to.
    SetProgramErrorSink(ShowErrorBox);
    // BuildPanelFrame takes the address of the bench's outboxes, so the bench has to come before
    // the bands.
    bench = new TBench(threads, this);
    if (threads == TBench::TThreads::Own) {
        YieldCurrentThreadToOthers(); // after the hosts' threads are made: they keep the normal priority
    }
    BuildBands();
    SetFocusOrder();
    // Connected before FormCreate, so text changes during start-up already run EditSagSwellChange;
    // the controls it reads exist by then.
    ConnectHandlers();
    // Made before FormCreate, whose first Apply hands its result to the monitor.
    monitor = new TMonitorWindow(this);
    InstallMonitorEntries(*this);
    RunGuarded(this, [this] { FormCreate(); });
}

TFormSimulator::~TFormSimulator() {
    // The settings are read from the child widgets, which still exist here: QWidget deletes its
    // children after this body has ended.
    RunGuarded(this, [this] { FormDestroy(); });
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

void TFormSimulator::BuildBands() {
    BuildPanelFrame();
    BuildPanelParam();
    BuildPanelTuning();
    BuildPanelControl();
    BuildMemoParam();
    BuildListElectro();
    BuildPanelSagSwell();
}

void TFormSimulator::BuildPanelFrame() {
    PanelFrame = MakeBand(this, 0, 185);
    Frame_Simulator_1 = new TFrame_Simulator(PanelFrame);
    Frame_Simulator_1->setObjectName(QStringLiteral("Frame_Simulator_1"));
    Frame_Simulator_1->setGeometry(1, 1, 336, 183);
    // The frame gets a pointer to the module's outbox and a callback for address changes. The
    // index, 0 here and 1 for the second frame, ties each frame to its module.
    Frame_Simulator_1->ShowModule(&bench->Outbox(0), [this](std::uint32_t address) { bench->SetAddress(0, address); });
    Frame_Simulator_2 = new TFrame_Simulator(PanelFrame);
    Frame_Simulator_2->setObjectName(QStringLiteral("Frame_Simulator_2"));
    Frame_Simulator_2->setGeometry(340, 1, 346, 183);
    Frame_Simulator_2->ShowModule(&bench->Outbox(1), [this](std::uint32_t address) { bench->SetAddress(1, address); });
    BtnHelp = MakeButton(PanelFrame, QString(), TButtonImage::Question, QRect(631, 22, 32, 25));
    BtnHelp->setToolTip(tr("Справка"));
    // The button lies within the second frame's area, x 631 to 662 against 340 to 685, so it must
    // be on top to be seen and clicked.
    BtnHelp->raise();
}

void TFormSimulator::BuildPanelParam() {
    PanelParam = MakeBand(this, 185, 144);
    PageParam = new QTabWidget(PanelParam);
    PageParam->setGeometry(1, 1, 558, 142);
    // The order of the two tabs matters: BtnSetClick and ApplyActivePage take the tab index as the
    // choice of method, 0 for loads and 1 for currents.
    BuildTabLoading();
    BuildTabCurrent();
    MakeLabel(PanelParam, tr("Частота:"), 582, 34, true);
    // The frequency is typed in two boxes around a comma, whole hertz and hundredths, and passed
    // on as two texts: 50 and 00 at the start.
    EditF_1 = MakeDigitEdit(PanelParam, QRect(581, 56, 32, 24), QStringLiteral("50"), 2);
    MakeLabel(PanelParam, QStringLiteral(","), 616, 66);
    EditF_2 = MakeDigitEdit(PanelParam, QRect(619, 56, 32, 24), QStringLiteral("00"), 2);
    MakeLabel(PanelParam, tr("Постоянная:"), 581, 82, true);
    EditConst = MakeDigitEdit(PanelParam, QRect(581, 104, 70, 24), QStringLiteral("500"), 4);
}

void TFormSimulator::BuildTabLoading() {
    // Made without a parent; addTab hands the page over to the tab widget, which then owns it.
    TabLoading = new QWidget;
    PageParam->addTab(TabLoading, tr("Метод нагрузки"));
    MakeLabel(TabLoading, tr("Линейные напряжения:"), 8, 10, true);
    MakeLabel(TabLoading, tr("Нагрузки:"), 290, 10, true);
    GridU = new TTextGrid(3, 4, 1, 1, 80, TabLoading);
    GridU->setGeometry(8, 32, 257, 73);
    GridR = new TTextGrid(3, 4, 1, 1, 80, TabLoading);
    GridR->setGeometry(290, 32, 257, 73);
}

void TFormSimulator::BuildTabCurrent() {
    TabCurrent = new QWidget;
    PageParam->addTab(TabCurrent, tr("Метод токов"));
    MakeLabel(TabCurrent, tr("Линейные напряжения:"), 8, 10, true);
    MakeLabel(TabCurrent, tr("Токи:"), 290, 10, true);
    GridU_1 = new TTextGrid(2, 3, 1, 0, 120, TabCurrent);
    GridU_1->setGeometry(8, 32, 257, 73);
    GridI_1 = new TTextGrid(2, 4, 1, 0, 120, TabCurrent);
    GridI_1->setGeometry(290, 32, 257, 73);
}

void TFormSimulator::BuildPanelTuning() {
    PanelTuning = MakeBand(this, 329, 24);
    CheckPhPps = new QCheckBox(tr("Нет данных Ph_PPS"), PanelTuning);
    CheckPhPps->setGeometry(8, 6, 153, 17);
}

void TFormSimulator::BuildPanelControl() {
    PanelControl = MakeBand(this, 353, 40);
    BtnStart = MakeButton(PanelControl, tr("Старт"), TButtonImage::Play, QRect(8, 6, 105, 25));
    BtnStop = MakeButton(PanelControl, tr("Стоп"), TButtonImage::Pause, QRect(128, 6, 105, 25));
    // One of the two buttons is enabled at a time, and the window begins in the stopped state.
    BtnStop->setEnabled(false);
    BtnSet = MakeButton(PanelControl, tr("Применить"), TButtonImage::Check, QRect(504, 6, 135, 25));
}

void TFormSimulator::BuildMemoParam() {
    MemoParam = new QPlainTextEdit(this);
    MemoParam->setGeometry(0, 393, kClientWidth, 48);
    // A bar that is always there keeps the wrapping width constant; lines would otherwise wrap
    // anew when it appeared.
    MemoParam->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoParam->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TFormSimulator::BuildListElectro() {
    ListElectro = new QTableWidget(0, 1 + kResultCells, this);
    ListElectro->setGeometry(0, 441, kClientWidth, 191);
    QStringList captions{tr("Показатель")};
    for (const char* caption : kResultColumnCaptions) {
        captions << ModelText(caption);
    }
    ListElectro->setHorizontalHeaderLabels(captions);
    // One width for the name column and one for each value column after it. They add up to 530 of
    // the 687 pixels, which leaves room for a scroll bar.
    const int widths[] = {180, 80, 90, 90, 90};
    for (int column = 0; column < 5; ++column) {
        ListElectro->setColumnWidth(column, widths[column]);
    }
    ListElectro->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A click on a header would select a whole column, while this table is meant to be selected by
    // rows.
    ListElectro->horizontalHeader()->setSectionsClickable(false);
    ListElectro->verticalHeader()->hide();
    ListElectro->verticalHeader()->setDefaultSectionSize(20);
    ListElectro->setShowGrid(true);
    ListElectro->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListElectro->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListElectro->setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFormSimulator::BuildPanelSagSwell() {
    PanelSagSwell = MakeBand(this, 632, 83);
    ComboSagSwell = new QComboBox(PanelSagSwell);
    ComboSagSwell->setGeometry(17, 6, 136, 24);
    // Filled in the order of kEventKinds, because BtnSagSwellClick uses the row as an index into
    // that array.
    for (const TEventKindNames& names : kEventKinds) {
        ComboSagSwell->addItem(ModelText(names.operator_name));
    }
    ComboSagSwell->setCurrentIndex(1);
    ComboPhase = new QComboBox(PanelSagSwell);
    ComboPhase->setGeometry(159, 6, 50, 24);
    // The row is cast to TEventPhase on a click, so these two texts must stay in the order of that
    // enum.
    ComboPhase->addItems({QStringLiteral("AB"), QStringLiteral("BC")});
    ComboPhase->setCurrentIndex(0);
    EditSagSwell = MakeDigitEdit(PanelSagSwell, QRect(364, 6, 78, 24), QString());
    PlaceLabelLeftOf(new QLabel(tr("Длительность (пер.):"), PanelSagSwell), EditSagSwell);
    EditExtremum = MakeDigitEdit(PanelSagSwell, QRect(561, 6, 78, 24), QString());
    PlaceLabelLeftOf(new QLabel(tr("Экстремум (В):"), PanelSagSwell), EditExtremum);
    BtnSagSwell = MakeButton(PanelSagSwell, tr("Сымитировать событие"), TButtonImage::Play, QRect(17, 46, 192, 25));
    // Stays off until CheckSagSwell finds the modules running and both numbers acceptable.
    BtnSagSwell->setEnabled(false);
}

// The chain runs between the focusable leaves (the tab bar stands for the page control): chaining a container
// in front of its own children would split the focus chain in two.
void TFormSimulator::SetFocusOrder() {
    // The grids of both tabs are in the chain; Qt passes over those on the page that is hidden.
    const QList<QWidget*> order = {Frame_Simulator_1->ComboPort,
                                   Frame_Simulator_1->SpinAddress,
                                   Frame_Simulator_2->ComboPort,
                                   Frame_Simulator_2->SpinAddress,
                                   BtnHelp,
                                   BtnStart,
                                   BtnStop,
                                   BtnSet,
                                   MemoParam,
                                   CheckPhPps,
                                   ListElectro,
                                   PageParam->tabBar(),
                                   GridU,
                                   GridR,
                                   GridU_1,
                                   GridI_1,
                                   EditF_1,
                                   EditF_2,
                                   EditConst,
                                   ComboSagSwell,
                                   ComboPhase,
                                   EditSagSwell,
                                   EditExtremum,
                                   BtnSagSwell};
    // Each call places one widget right after the one before it, so the pairs have to be linked
    // from the front of the list to its end.
    for (int k = 1; k < order.size(); ++k) {
        setTabOrder(order[k - 1], order[k]);
    }
}

void TFormSimulator::ConnectHandlers() {
    // Turns a handler without arguments into a slot run inside RunGuarded. The lambda takes no
    // parameters, so Qt drops those of the signal, and one wrapper suits clicks, index changes and
    // text changes alike.
    const auto guarded = [this](void (TFormSimulator::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(BtnSet, &QPushButton::clicked, this, guarded(&TFormSimulator::BtnSetClick));
    connect(BtnStart, &QPushButton::clicked, this, guarded(&TFormSimulator::BtnStartClick));
    connect(BtnStop, &QPushButton::clicked, this, guarded(&TFormSimulator::BtnStopClick));
    connect(BtnHelp, &QPushButton::clicked, this, guarded(&TFormSimulator::BtnHelpClick));
    connect(BtnSagSwell, &QPushButton::clicked, this, guarded(&TFormSimulator::BtnSagSwellClick));
    const auto change = guarded(&TFormSimulator::EditSagSwellChange);
    connect(ComboSagSwell, &QComboBox::currentIndexChanged, this, change);
    connect(ComboPhase, &QComboBox::currentIndexChanged, this, change);
    connect(EditSagSwell, &QLineEdit::textChanged, this, change);
    connect(EditExtremum, &QLineEdit::textChanged, this, change);
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up and exit

void TFormSimulator::FormCreate() {
    // The path is fixed at start-up, so a later change of the current directory does not move it.
    help_file = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/Simulator_Talven.html"));
    FillInputGrids();
    LoadPortList(*Frame_Simulator_1->ComboPort);
    LoadPortList(*Frame_Simulator_2->ComboPort);
    Frame_Simulator_2->SpinAddress->setValue(2);
    // Must follow the default grid texts, the port lists and the second address, which would
    // otherwise overwrite what is restored.
    RestoreSettings(Widgets());
    Frame_Simulator_1->Init();
    Frame_Simulator_2->Init();
    bench->Init();
    MemoParam->clear();
    // The rows must exist before the Apply below, because ShowApplyResult fills existing rows and
    // adds none.
    BuildResultRows();
    // Applies the page that is open, so the bench, the log and the table have values before the
    // user presses anything.
    BtnSetClick();
    CheckSagSwell();
}

void TFormSimulator::FormDestroy() {
    SaveSettings(Widgets());
    monitor->KeepGeometry();
}

void TFormSimulator::ShowProfile(const QString& profile) {
    // Starts from the plain title each time, so profiles do not pile up in the caption; an empty
    // profile brings the plain title back.
    const QString title = tr(kTitle);
    setWindowTitle(profile.isEmpty() ? title : title + QStringLiteral(" — ") + profile);
}

void TFormSimulator::OpenMonitor() {
    monitor->Open();
}

void TFormSimulator::FillInputGrids() {
    // The default numbers are written with the locale's decimal separator, the same one
    // NetworkInputs later names to the bench for reading them.
    const TNetworkInputs inputs = StartUpInputs(QLocale().decimalPoint().toStdString());
    // The texts are indexed by column first and then by row, and SetCell takes its arguments in
    // that order too.
    const auto fill = [](TTextGrid* grid, const TGridTexts& texts) {
        for (std::size_t column = 0; column < texts.size(); ++column) {
            for (std::size_t row = 0; row < texts[column].size(); ++row) {
                grid->SetCell(static_cast<int>(column), static_cast<int>(row),
                              QString::fromStdString(texts[column][row]));
            }
        }
    };
    fill(GridU, inputs.grid_u);
    fill(GridR, inputs.grid_r);
    fill(GridU_1, inputs.grid_u1);
    fill(GridI_1, inputs.grid_i1);
}

void TFormSimulator::BuildResultRows() {
    // Emptying the table first lets the method run again without doubling the rows.
    ListElectro->setRowCount(0);
    for (std::uint8_t code : kResultRowCodes) {
        const int row = ListElectro->rowCount();
        ListElectro->insertRow(row);
        ListElectro->setItem(row, 0, new QTableWidgetItem(ModelText(GetElectroParam(code))));
        for (int cell = 1; cell <= kResultCells; ++cell) {
            // Each value cell gets an item now, because item() returns null for a cell without one
            // and ShowApplyResult uses the pointer without a check.
            ListElectro->setItem(row, cell, new QTableWidgetItem);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Run controls

void TFormSimulator::BtnSetClick() {
    // Applies the page in view. With no current page the index is -1 and nothing happens.
    switch (PageParam->currentIndex()) {
    case 0:
        MethodLoading();
        break;
    case 1:
        MethodCurrent();
        break;
    default:
        break;
    }
}

void TFormSimulator::BtnStartClick() {
    if (bench->Starting()) {
        return; // a click while a Start waits out the reopen of a port asks for nothing more
    }
    // The callback may run well after this handler has returned. A failed start leaves the buttons
    // as they were, so Start can be pressed again.
    StartModules([this](const TResult<void>& started) {
        if (!started) {
            ReportError(this, QString::fromStdString(started.Error().text));
        }
    });
}

// Reports no error itself: the outcome goes to done on success and on failure, and the caller
// decides what to do with it.
void TFormSimulator::StartModules(TBench::TStartDone done) {
    // The ports open on the modules' threads; a module that waits out the reopen of its port finishes later, and the
    // window goes on meanwhile.
    bench->Start({Frame_Simulator_1->PortDevice(), Frame_Simulator_1->Address()},
                 {Frame_Simulator_2->PortDevice(), Frame_Simulator_2->Address()},
                 [this, done = std::move(done)](const TStartResult& started) {
                     // The buttons change before CheckSagSwell, which reads BtnStop to learn
                     // whether the modules run. done comes last, so the caller finds the window
                     // already in its new state.
                     if (started) {
                         BtnStart->setEnabled(false);
                         BtnStop->setEnabled(true);
                         CheckSagSwell();
                     }
                     done(started);
                 });
}

void TFormSimulator::BtnStopClick() {
    // If the stop fails, the buttons keep the running state and Stop can be pressed again.
    if (const TResult<void> stopped = bench->Stop(); !stopped) {
        ReportError(this, QString::fromStdString(stopped.Error().text));
        return;
    }
    BtnStart->setEnabled(true);
    BtnStop->setEnabled(false);
    // With BtnStop disabled this turns the event button off, whatever the two edits hold.
    CheckSagSwell();
}

// Prefers the copy from the start-up directory, then the installed one: for a program in
// /opt/sim/bin that is /opt/sim/share/simulator-talven/ plus the same file name. If neither exists
// it returns the first path, so the caller must still test the file.
QString ChooseHelpFile(const QString& start_up_copy, const QString& application_dir) {
    if (QFileInfo(start_up_copy).isFile()) {
        return start_up_copy;
    }
    const QString installed = QDir::cleanPath(application_dir + QStringLiteral("/../share/simulator-talven/") +
                                              QFileInfo(start_up_copy).fileName());
    return QFileInfo(installed).isFile() ? QDir::toNativeSeparators(installed) : start_up_copy;
}

namespace {

// The system's way of opening a document: the shell's "open" on Windows, the desktop's services elsewhere.
bool OpenDocument(const QString& path) {
#ifdef Q_OS_WIN
    return ShellOpen(path);
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

} // namespace

// Puts another function in place of the system's way of opening help; passing an empty one brings
// the system's back.
void SetHelpLauncher(std::function<bool(const QString&)> launcher) {
    HelpLauncher() = std::move(launcher);
}

void TFormSimulator::BtnHelpClick() {
    const QString path = ChooseHelpFile(help_file, QCoreApplication::applicationDirPath());
    // This test is needed because ChooseHelpFile returns a path even when it has found no file.
    if (!QFileInfo(path).isFile()) {
        return; // no help file beside the program: there is nothing to open
    }
    // Without a browser registered for HTML files the system opens nothing and says so only here.
    const bool opened = HelpLauncher() ? HelpLauncher()(path) : OpenDocument(path);
    if (!opened) {
        ReportError(this, tr("Не удалось открыть справку: %1").arg(path));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Network event

void TFormSimulator::CheckSagSwell() {
    // Turned off first, so the button stays off if the check below is left by an exception.
    BtnSagSwell->setEnabled(false);
    BtnSagSwell->setEnabled(EventButtonEnabled(BtnStop->isEnabled(), EditSagSwell->text().toStdString(),
                                               EditExtremum->text().toStdString()));
}

void TFormSimulator::EditSagSwellChange() {
    // Connected to both edits and both combo boxes. The check itself reads the edits and BtnStop,
    // so a new kind or phase leads to the same answer.
    CheckSagSwell();
}

void TFormSimulator::BtnSagSwellClick() {
    const auto phase = static_cast<TEventPhase>(ComboPhase->currentIndex());
    // With no row selected the index is -1, which becomes a huge unsigned number; at() then throws
    // instead of reading outside the array.
    const TEventKind kind = kEventKinds.at(static_cast<std::size_t>(ComboSagSwell->currentIndex())).kind;
    // toInt gives 0 for a text it cannot convert. The button can be pressed only after
    // EventButtonEnabled has accepted both texts.
    bench->ArmEvent(phase, kind, EditSagSwell->text().toInt(), EditExtremum->text().toInt());
}

// ---------------------------------------------------------------------------------------------------------------
// Computation

TNetworkInputs TFormSimulator::NetworkInputs(int method) const {
    // Takes the grids of both pages whatever the method is. The numbers stay texts, as typed, and
    // go along with the decimal separator needed to read them.
    TNetworkInputs inputs;
    inputs.method = method;
    inputs.grid_u = GridU->Texts();
    inputs.grid_r = GridR->Texts();
    inputs.grid_u1 = GridU_1->Texts();
    inputs.grid_i1 = GridI_1->Texts();
    inputs.frequency_whole = EditF_1->text().toStdString();
    inputs.frequency_hundredths = EditF_2->text().toStdString();
    inputs.constant = EditConst->text().toStdString();
    inputs.no_phase_data = CheckPhPps->isChecked();
    inputs.decimal_separator = QLocale().decimalPoint().toStdString();
    return inputs;
}

void TFormSimulator::MethodLoading() {
    ApplyNetwork(TNetworkInputs::kLoadMethod);
}

void TFormSimulator::MethodCurrent() {
    ApplyNetwork(TNetworkInputs::kCurrentMethod);
}

void TFormSimulator::ApplyNetwork(int method) {
    // The method's error ends the Apply where it arose (the log and the table show how far it came) and goes to the
    // error box.
    const TApplyResult result = ApplyAndShow(method);
    if (!result.error.empty()) {
        ReportError(this, QString::fromStdString(result.error));
    }
}

// Leaves the error in the result without reporting it. ApplyNetwork shows it in a box, while
// ApplyActivePage returns it to its caller.
TApplyResult TFormSimulator::ApplyAndShow(int method) {
    TApplyResult result = bench->Apply(NetworkInputs(method));
    ShowApplyResult(result);
    return result;
}

TApplyResult TFormSimulator::ApplyActivePage() {
    const int method = PageParam->currentIndex();
    // The tab index is used directly as the method, so the two constants have to equal the indexes
    // of their tabs. Any other index returns an empty result, with nothing applied or shown.
    if (method != TNetworkInputs::kLoadMethod && method != TNetworkInputs::kCurrentMethod) {
        return {};
    }
    return ApplyAndShow(method);
}

void TFormSimulator::ShowApplyResult(const TApplyResult& result) {
    // Line by line, as the log has always been written: the box then shows its last lines.
    MemoParam->clear();
    for (const std::string& line : result.log) {
        MemoParam->appendPlainText(QString::fromStdString(line));
    }
    // The first bound keeps within the result's rows, the second within the table's; before
    // BuildResultRows has run the table has none and nothing is written.
    for (int row = 0; row < kResultRows && row < ListElectro->rowCount(); ++row) {
        for (int cell = 0; cell < kResultCells; ++cell) {
            // Column 0 holds the name, so value 0 goes to column 1, value 1 to column 2 and so on.
            ListElectro->item(row, cell + 1)->setText(QString::fromStdString(result.cells[row][cell]));
        }
    }
    if (monitor) {
        // The monitor receives the same result object, so it and the table show one and the same
        // Apply.
        monitor->ShowApplied(result);
    }
}
