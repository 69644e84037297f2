/*
 * Runs a window that edits one module's fault rules without keeping a copy of them. An edit takes
 * the current rules from the bench, changes that copy and hands the whole list back through
 * ApplyRules, together with the seed shown. The bench's FaultsChanged signal then rebuilds the
 * list on screen, so plans set here and plans set elsewhere are displayed by the same path. Rows
 * of the combo boxes are cast straight to enum values, so the order of their texts must follow the
 * enums. A timer renews the injected counts between the show and hide events.
 */
#include "app/faults/fault_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/model_texts.h"
#include "module/fault_rule_text.h"
#include "platform/error_guard.h"
#include "station/bench.h"

namespace {

// The object name is the key by which FindFaultDialog finds a window again, so the constructor and
// the lookup both take it from here. Index 0 gives FaultDialog1.
QString DialogName(int index) {
    return QStringLiteral("FaultDialog%1").arg(index + 1);
}

// The pages of the parameters' stack, one per kind that has parameters.
enum TParameterPage { kNoParameters, kDelayPage, kSplitPage, kTruncatePage, kNoisePage, kSilentPage };

// The kinds are listed one by one with no default, so that a compiler's switch warning can point
// at a kind added later. Kinds without parameters share the empty page.
TParameterPage PageOf(TFaultKind kind) {
    switch (kind) {
    case TFaultKind::Delay:
        return kDelayPage;
    case TFaultKind::Split:
        return kSplitPage;
    case TFaultKind::Truncate:
        return kTruncatePage;
    case TFaultKind::Noise:
        return kNoisePage;
    case TFaultKind::Silent:
        return kSilentPage;
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
    return kNoParameters;
}

QSpinBox* SpinBox(int lowest, int highest, int value, const QString& suffix = QString()) {
    auto* box = new QSpinBox;
    // The range goes first because QSpinBox clamps a value to the range it has at that moment, 0
    // to 99 by default: the delay of 200 would otherwise end up as 99.
    box->setRange(lowest, highest);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// Controls in one row, each after its label (if any).
QWidget* Page(const std::vector<std::pair<QString, QWidget*>>& fields) {
    auto* page = new QWidget;
    // The layout makes the page the parent of each label and field added to it. The page itself
    // has no parent until the caller puts it into a layout or a stack.
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    for (const auto& [label, field] : fields) {
        if (!label.isEmpty()) {
            row->addWidget(new QLabel(label));
        }
        row->addWidget(field);
    }
    // Takes up the spare width, so the controls stay together on the left when the window is
    // widened.
    row->addStretch();
    return page;
}

QComboBox* ComboBox(const QStringList& texts) {
    auto* box = new QComboBox;
    box->addItems(texts);
    return box;
}

// Kinds with a zero count are left out, and without any count the brackets go too. The total is
// asked of the counters, not added up here.
QString InjectedText(const TModuleCounters& counters) {
    QStringList kinds;
    for (const TFaultKindNames& names : kFaultKinds) {
        if (const std::uint64_t count = counters.Faults(names.kind); count != 0) {
            kinds << QStringLiteral("%1 — %2").arg(ModelText(names.operator_name)).arg(count);
        }
    }
    QString text = TFaultDialog::tr("Внесено неисправностей: %1").arg(counters.FaultsTotal());
    if (!kinds.isEmpty()) {
        text += QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    return text;
}

} // namespace

TFaultDialog::TFaultDialog(TBench& fault_bench, int module_index, QWidget* parent)
    : QDialog(parent), bench(fault_bench), index(module_index) {
    setObjectName(DialogName(index));
    setWindowTitle(TFaultDialog::tr("Неисправности модуля %1").arg(index + 1));
    setModal(false);

    // The list is made before the rows because BuildButtonRow connects to its signal. ShowRules
    // and RefreshCounts come after the rows, since they write to the buttons and the label.
    controls.rules = new QListWidget;
    controls.rules->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* compose = new QGroupBox(TFaultDialog::tr("Новое правило"));
    auto* compose_rows = new QVBoxLayout(compose);
    compose_rows->addWidget(BuildKindRow());
    compose_rows->addWidget(BuildSelectorRow());
    controls.injected = new QLabel;
    controls.injected->setWordWrap(true);

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(new QLabel(TFaultDialog::tr("Правила модуля:")));
    rows->addWidget(controls.rules, 1);
    rows->addWidget(compose);
    rows->addWidget(BuildButtonRow());
    rows->addWidget(BuildSeedRow());
    rows->addWidget(controls.injected);

    const TFaultPlan& plan = bench.Faults(index);
    // A plan without rules has no seed in force, so the bench's own seed is offered for the first
    // rule. Otherwise the plan's seed is shown, and adding a rule keeps it.
    controls.seed->setText(QString::number(plan.rules.empty() ? bench.FaultSeed() : plan.seed));
    ShowRules();
    RefreshCounts();

    // showEvent and hideEvent use the timer without a check, so it has to exist before the window
    // is first shown. It is not started here.
    refresh = new QTimer(this);
    refresh->setInterval(kRefreshMsecs);
    connect(refresh, &QTimer::timeout, this, &TFaultDialog::RefreshCounts);
    connect(&bench, &TBench::FaultsChanged, this, &TFaultDialog::FaultsChanged);
}

QWidget* TFaultDialog::BuildKindRow() {
    QStringList names;
    for (const TFaultKindNames& kind : kFaultKinds) {
        names << ModelText(kind.operator_name);
    }
    controls.kind = ComboBox(names);
    // The cast works as long as kFaultKinds lists the kinds in the order of the enum. The signal
    // is connected further down, once the stack has its pages; until then the handler would use a
    // stack that is not there yet.
    controls.kind->setCurrentIndex(static_cast<int>(TFaultKind::Drop));
    controls.parameters = new QStackedWidget;
    // The stack numbers its pages in the order they are added, from 0, so this sequence must match
    // TParameterPage: the delay page comes second and gets index 1, kDelayPage.
    controls.parameters->addWidget(new QWidget); // kNoParameters
    controls.parameters->addWidget(BuildDelayPage());
    controls.parameters->addWidget(BuildSplitPage());
    controls.parameters->addWidget(BuildTruncatePage());
    controls.parameters->addWidget(BuildNoisePage());
    controls.parameters->addWidget(BuildSilentPage());
    connect(controls.kind, &QComboBox::currentIndexChanged, this, &TFaultDialog::ShowKindParameters);
    ShowKindParameters();
    return Page({{TFaultDialog::tr("Неисправность:"), controls.kind}, {QString(), controls.parameters}});
}

QWidget* TFaultDialog::BuildDelayPage() {
    using namespace fault_limits;
    controls.delay_msecs = SpinBox(0, kMaxDelayMsecs, 200, TFaultDialog::tr(" мс"));
    controls.jitter_msecs = SpinBox(0, kMaxJitterMsecs, 0, TFaultDialog::tr(" мс"));
    return Page(
        {{TFaultDialog::tr("задержка"), controls.delay_msecs}, {TFaultDialog::tr("+ до"), controls.jitter_msecs}});
}

QWidget* TFaultDialog::BuildSplitPage() {
    using namespace fault_limits;
    controls.gap_msecs = SpinBox(1, kMaxGapMsecs, 100, TFaultDialog::tr(" мс"));
    controls.split_bytes = SpinBox(0, static_cast<int>(kMaxReplyBytes), 0, TFaultDialog::tr(" байт"));
    // Qt shows this text instead of the number while the box is at its minimum. The value stays 0
    // and goes into the rule as 0 bytes.
    controls.split_bytes->setSpecialValueText(TFaultDialog::tr("половина"));
    return Page(
        {{TFaultDialog::tr("пауза"), controls.gap_msecs}, {TFaultDialog::tr("первая часть"), controls.split_bytes}});
}

QWidget* TFaultDialog::BuildTruncatePage() {
    controls.kept_bytes = SpinBox(1, static_cast<int>(fault_limits::kMaxReplyBytes), 5, TFaultDialog::tr(" байт"));
    return Page({{TFaultDialog::tr("оставить"), controls.kept_bytes}});
}

QWidget* TFaultDialog::BuildNoisePage() {
    controls.noise_bytes = SpinBox(1, static_cast<int>(fault_limits::kMaxNoiseBytes), 3, TFaultDialog::tr(" байт"));
    controls.noise_place = ComboBox({TFaultDialog::tr("после ответа"), TFaultDialog::tr("перед ответом")});
    return Page({{TFaultDialog::tr("добавить"), controls.noise_bytes}, {QString(), controls.noise_place}});
}

QWidget* TFaultDialog::BuildSilentPage() {
    controls.silent_seconds = new QDoubleSpinBox;
    // Three decimals let the box step in whole milliseconds. With the default two, the lower bound
    // of 0.001 would be rounded to 0.
    controls.silent_seconds->setDecimals(3);
    // The limit is in milliseconds and the box in seconds; dividing by 1000.0 keeps the fraction
    // that an integer division would drop.
    controls.silent_seconds->setRange(0.001, fault_limits::kMaxSilentMsecs / 1000.0);
    controls.silent_seconds->setValue(5);
    controls.silent_seconds->setSuffix(TFaultDialog::tr(" с"));
    return Page({{TFaultDialog::tr("молчать"), controls.silent_seconds}});
}

QWidget* TFaultDialog::BuildSelectorRow() {
    controls.selector = ComboBox(
        {TFaultDialog::tr("каждый N-й"), TFaultDialog::tr("следующие K"), TFaultDialog::tr("с вероятностью p")});
    // The spin box works in int, so kMaxCount has to fit one.
    controls.count = SpinBox(1, static_cast<int>(fault_limits::kMaxCount), 1);
    controls.probability = new QDoubleSpinBox;
    controls.probability->setDecimals(4);
    controls.probability->setRange(0, 1);
    controls.probability->setSingleStep(0.01);
    controls.probability->setValue(0.1);
    controls.replies = ComboBox({TFaultDialog::tr("все"), TFaultDialog::tr("короткие"), TFaultDialog::tr("полные")});
    connect(controls.selector, &QComboBox::currentIndexChanged, this, &TFaultDialog::ShowSelectorValue);
    QWidget* row = Page({{TFaultDialog::tr("Какие запросы:"), controls.selector},
                         {QString(), controls.count},
                         {QString(), controls.probability},
                         {TFaultDialog::tr("ответы:"), controls.replies}});
    ShowSelectorValue(); // once the spin boxes sit in the row: shown before, they would open as windows of their own
    return row;
}

QWidget* TFaultDialog::BuildButtonRow() {
    controls.add = new QPushButton(TFaultDialog::tr("Добавить"));
    controls.remove = new QPushButton(TFaultDialog::tr("Удалить"));
    controls.clear = new QPushButton(TFaultDialog::tr("Убрать все"));
    // None of them is the dialog's default: Enter in the seed box must not add a rule.
    for (QPushButton* button : {controls.add, controls.remove, controls.clear}) {
        button->setAutoDefault(false);
    }
    connect(controls.add, &QPushButton::clicked, this, &TFaultDialog::AddRule);
    connect(controls.remove, &QPushButton::clicked, this, &TFaultDialog::RemoveRule);
    // Clearing passes through ApplyRules like other edits, so it too needs a readable seed in the
    // box.
    connect(controls.clear, &QPushButton::clicked, this, [this] { ApplyRules({}); });
    connect(controls.rules, &QListWidget::currentRowChanged, this,
            [this](int row) { controls.remove->setEnabled(row >= 0); });
    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(controls.add);
    buttons->addWidget(controls.remove);
    buttons->addWidget(controls.clear);
    buttons->addStretch();
    return row;
}

QWidget* TFaultDialog::BuildSeedRow() {
    controls.seed = new QLineEdit;
    // The validator limits the text to ten digits but not to the highest seed; ShownSeed checks
    // that.
    controls.seed->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,10}")), controls.seed));
    controls.seed->setToolTip(TFaultDialog::tr("Целое число от 0 до %1").arg(TBench::kMaxFaultSeed));
    controls.apply_seed = new QPushButton(TFaultDialog::tr("Применить"));
    controls.apply_seed->setAutoDefault(false);
    connect(controls.apply_seed, &QPushButton::clicked, this, &TFaultDialog::ApplySeed);
    // QLineEdit emits returnPressed only for text its validator accepts. Enter in an empty box
    // therefore does nothing, while the button goes on to ApplyRules and its error message.
    connect(controls.seed, &QLineEdit::returnPressed, this, &TFaultDialog::ApplySeed);
    return Page({{TFaultDialog::tr("Зерно случайных выборов:"), controls.seed}, {QString(), controls.apply_seed}});
}

void TFaultDialog::ShowKindParameters() {
    controls.parameters->setCurrentIndex(PageOf(static_cast<TFaultKind>(controls.kind->currentIndex())));
}

void TFaultDialog::ShowSelectorValue() {
    // The count box serves the other two selectors, every N-th and next K; the two boxes take
    // turns in the same place of the row.
    const bool probability = controls.selector->currentIndex() == static_cast<int>(TFaultSelector::Probability);
    controls.count->setVisible(!probability);
    controls.probability->setVisible(probability);
}

TFaultRule TFaultDialog::ComposedRule() const {
    TFaultRule rule;
    rule.kind = static_cast<TFaultKind>(controls.kind->currentIndex());
    rule.selector = static_cast<TFaultSelector>(controls.selector->currentIndex());
    // Only the value the selector uses is copied. The other keeps its default, for the same reason
    // as in FillParameters.
    if (rule.selector == TFaultSelector::Probability) {
        rule.probability = controls.probability->value();
    } else {
        rule.count = static_cast<std::uint32_t>(controls.count->value());
    }
    rule.replies = static_cast<TFaultReplies>(controls.replies->currentIndex());
    FillParameters(rule);
    return rule;
}

// Only the parameters of the rule's kind are set; the others keep their defaults, so that two rules that act
// alike compare equal.
void TFaultDialog::FillParameters(TFaultRule& rule) const {
    // The field bytes has a meaning that depends on the kind: the first part of a split reply, the
    // bytes kept of a cut one, or the noise bytes added. Each case therefore reads its own box.
    switch (rule.kind) {
    case TFaultKind::Delay:
        rule.delay_msecs = controls.delay_msecs->value();
        rule.jitter_msecs = controls.jitter_msecs->value();
        break;
    case TFaultKind::Split:
        rule.gap_msecs = controls.gap_msecs->value();
        rule.bytes = static_cast<std::uint32_t>(controls.split_bytes->value());
        break;
    case TFaultKind::Truncate:
        rule.bytes = static_cast<std::uint32_t>(controls.kept_bytes->value());
        break;
    case TFaultKind::Noise:
        rule.bytes = static_cast<std::uint32_t>(controls.noise_bytes->value());
        rule.place = static_cast<TNoisePlace>(controls.noise_place->currentIndex());
        break;
    case TFaultKind::Silent:
        // Seconds in binary floating point may give a product just below the whole number, and a
        // plain cast would then lose a millisecond. Rounding avoids that: 0.25 s becomes 250.
        rule.silent_msecs = static_cast<std::int32_t>(std::lround(controls.silent_seconds->value() * 1000));
        break;
    case TFaultKind::Restart:
    case TFaultKind::Deaf:
    case TFaultKind::Drop:
    case TFaultKind::Address:
    case TFaultKind::Function:
    case TFaultKind::Crc:
        break;
    }
}

std::optional<std::uint64_t> TFaultDialog::ShownSeed() const {
    bool ok = false;
    const qulonglong seed = controls.seed->text().toULongLong(&ok);
    // Empty text fails the conversion. Ten digits can reach 9999999999, more than 32 bits hold, so
    // the number is read as 64 bits before it is compared with the limit.
    if (!ok || seed > TBench::kMaxFaultSeed) {
        return std::nullopt;
    }
    return seed;
}

void TFaultDialog::AddRule() {
    // Works on a copy, so a refused plan leaves the bench's rules as they were. The new rule goes
    // to the end.
    std::vector<TFaultRule> rules = bench.Faults(index).rules;
    rules.push_back(ComposedRule());
    ApplyRules(std::move(rules));
}

void TFaultDialog::RemoveRule() {
    std::vector<TFaultRule> rules = bench.Faults(index).rules;
    const int row = controls.rules->currentRow();
    // A list row is also the rule's position, because ShowRules adds the rules in plan order. With
    // nothing selected the row is -1 and nothing is removed.
    if (row < 0 || row >= static_cast<int>(rules.size())) {
        return;
    }
    rules.erase(rules.begin() + row);
    ApplyRules(std::move(rules));
}

void TFaultDialog::ApplySeed() {
    // Sends the present rules back unchanged; what is new is the seed that ApplyRules reads from
    // the box.
    ApplyRules(bench.Faults(index).rules);
}

bool TFaultDialog::ApplyRules(std::vector<TFaultRule> rules) {
    // The seed is checked first, so an unusable one stops the change before the bench is touched.
    const std::optional<std::uint64_t> seed = ShownSeed();
    if (!seed) {
        ReportError(this, TFaultDialog::tr("Зерно должно быть целым числом от 0 до %1.").arg(TBench::kMaxFaultSeed));
        return false;
    }
    // Rules and seed travel in one plan and are accepted or refused together. The list is not
    // redrawn here; that is left to FaultsChanged.
    const TResult<void> set = bench.SetFaults(index, TFaultPlan{*seed, std::move(rules)});
    if (!set) {
        ReportError(this, TFaultDialog::tr("Правила модуля %1 не приняты: %2")
                              .arg(index + 1)
                              .arg(QString::fromStdString(set.Error().text)));
        return false;
    }
    return true;
}

// Rules set from anywhere (this window, the control interface, a scenario) replace the list; a plan with rules
// brings its seed along, an empty one leaves the seed shown for the next rule.
void TFaultDialog::FaultsChanged(int changed) {
    // The bench's signal carries the index of the module concerned, and a window for the other
    // module has to ignore it.
    if (changed != index) {
        return;
    }
    const TFaultPlan& plan = bench.Faults(index);
    if (!plan.rules.empty()) {
        controls.seed->setText(QString::number(plan.seed));
    }
    ShowRules();
    RefreshCounts();
}

void TFaultDialog::ShowRules() {
    // Clearing the list resets its current row, so the selection is remembered first.
    const int row = controls.rules->currentRow();
    controls.rules->clear();
    for (const TFaultRule& rule : bench.Faults(index).rules) {
        controls.rules->addItem(QString::fromStdString(FaultRuleText(rule)));
    }
    // Keeps the selection near its old place. If row 2 of three rules was removed, min(2, 1)
    // selects the new last row; an empty list gives -1, no selection.
    controls.rules->setCurrentRow(std::min(row, controls.rules->count() - 1));
    // Set directly because currentRowChanged is not emitted when the row stays the same, as when
    // an empty list is shown at the start.
    controls.remove->setEnabled(controls.rules->currentRow() >= 0);
    controls.clear->setEnabled(controls.rules->count() > 0);
}

// The counts as the module last published them: reading them never waits for a busy module, so the timer cannot
// hold the window back.
void TFaultDialog::RefreshCounts() {
    const TFaultPlan& plan = bench.Faults(index);
    // This is the seed in force, which can differ from the one being typed in the box until it is
    // applied.
    const QString seed = plan.rules.empty() ? TFaultDialog::tr("правил нет") : QString::number(plan.seed);
    controls.injected->setText(InjectedText(bench.LastState(index).counters) + TFaultDialog::tr(". Зерно в силе: ") +
                               seed + QStringLiteral("."));
}

void TFaultDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first tick comes a full interval later, so the counts are brought up to date at once.
    RefreshCounts();
    refresh->start();
}

void TFaultDialog::hideEvent(QHideEvent* event) {
    // Closing the dialog hides it without deleting it, so the ticks end here too.
    refresh->stop();
    QDialog::hideEvent(event);
}

TFaultDialog* FindFaultDialog(QWidget& window, int index) {
    // Looks at direct children only, which is how OpenFaultDialog attaches the window. The result
    // is null until the window has been made.
    return window.findChild<TFaultDialog*>(DialogName(index), Qt::FindDirectChildrenOnly);
}

TFaultDialog* OpenFaultDialog(QWidget& window, TBench& bench, int index) {
    TFaultDialog* dialog = FindFaultDialog(window, index);
    if (!dialog) {
        // The main window becomes the parent and so deletes the dialog. A closed dialog is found
        // again by name, with its composing row as the user left it.
        dialog = new TFaultDialog(bench, index, &window);
    }
    dialog->show();
    // For a window that is already open, show changes nothing; raising and activating bring it out
    // from behind others.
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
