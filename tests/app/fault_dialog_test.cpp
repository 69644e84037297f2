/*
 * Drives the modules' fault windows through their controls and compares three things: the plan the
 * bench holds, a plan built by hand, and the rule texts listed in the window. Plans travel both
 * ways, composed in the window and sent to the bench, or set on the bench and followed by the
 * window. The modules are not started here, so rules are set but no reply is spoilt. Refused plans
 * are seen through the fixture's list of errors, which grows until a test clears it.
 */
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <utility>
#include <vector>

#include "app/faults/fault_dialog.h"
#include "app/panel/frame_simulator.h"
#include "module/fault_rule_text.h"
#include "window_fixture.h"

namespace {

const QString kFaultEntry = QStringLiteral("Неисправности…");

// Emits the signal a right click would cause, then looks for the menu among the visible top-level
// windows, as the signal returns nothing. This relies on the handler showing the menu without
// blocking: with a blocking exec() the emit would not return until the menu closed. Null means
// that no menu came up.
QMenu* OpenContextMenu(QWidget* widget) {
    emit widget->customContextMenuRequested(QPoint(10, 10));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// Opens the module's fault window through its log box's context menu, as the operator does.
TFaultDialog* OpenThroughMenu(TFormSimulator& w, int index) {
    TFrame_Simulator* panels[] = {w.Widgets().Frame_Simulator_1, w.Widgets().Frame_Simulator_2};
    QMenu* menu = OpenContextMenu(panels[index]->MemoProtocol);
    if (!menu) {
        return nullptr;
    }
    QAction* entry = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == kFaultEntry) {
            entry = action;
        }
    }
    // Without the entry nothing is triggered, but the menu is still closed, and the result is
    // whatever fault window exists already, or null.
    if (entry) {
        entry->trigger();
    }
    // A menu left open could be picked up by the next OpenContextMenu in place of the new one.
    menu->close();
    return FindFaultDialog(w, index);
}

// Every widget inside the main window (not the windows it owns), with its name and where it sits in the window.
std::vector<std::pair<QString, QRect>> ControlGeometry(QWidget& window) {
    std::vector<std::pair<QString, QRect>> places;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        // findChildren also descends into owned dialogs. Without this check an opened fault window
        // would lengthen the list, and the comparison of before and after would fail though no
        // control had moved.
        if (child->window() == &window) {
            // Positions are taken relative to the main window, not the parent, so a widget counts
            // as moved also when just its container shifted.
            places.emplace_back(child->objectName(), QRect(child->mapTo(&window, QPoint(0, 0)), child->size()));
        }
    }
    return places;
}

QStringList ListTexts(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) {
        texts << list.item(row)->text();
    }
    return texts;
}

// Makes the expected list from the plan, so the comparisons check which rules are listed and in
// what order. The wording itself is checked against a literal in
// FaultWindowShowsRulesSetElsewhere.
QStringList RuleTexts(const TFaultPlan& plan) {
    QStringList texts;
    for (const TFaultRule& rule : plan.rules) {
        texts << QString::fromStdString(FaultRuleText(rule));
    }
    return texts;
}

// Uses the enum values as combo indexes, so the combo boxes must list their entries in the order
// of the enums. Parameters keep the values they had, and the bench gets nothing until a button is
// clicked.
void Compose(const TFaultDialogControls& c, TFaultKind kind, TFaultSelector selector, TFaultReplies replies) {
    c.kind->setCurrentIndex(static_cast<int>(kind));
    c.selector->setCurrentIndex(static_cast<int>(selector));
    c.replies->setCurrentIndex(static_cast<int>(replies));
}

// Fields not given here keep the defaults of TFaultRule. Comparing whole rules therefore also
// shows that a parameter left in the controls by another kind does not slip into a rule.
TFaultRule Rule(TFaultKind kind, TFaultSelector selector, std::uint32_t count, TFaultReplies replies) {
    TFaultRule rule;
    rule.kind = kind;
    rule.selector = selector;
    rule.count = count;
    rule.replies = replies;
    return rule;
}

} // namespace

TEST_F(TWindowTest, FaultEntryOpensOneNonModalWindowPerModuleAndMovesNoControl) {
    TFormSimulator& w = Open();
    w.show();
    // The geometry is read after the window is exposed, since showing it can still lay out the
    // controls and would look like a move.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const std::vector<std::pair<QString, QRect>> before = ControlGeometry(w);
    // Guards the comparison at the end: two nearly empty lists would be equal and prove nothing.
    ASSERT_GT(before.size(), 50u);
    const QSize window_size = w.size();

    TFaultDialog* second = OpenThroughMenu(w, 1);
    ASSERT_NE(second, nullptr) << "module 2's log box menu has the fault entry";
    EXPECT_EQ(second->Index(), 1);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Неисправности модуля 2"));
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->isWindow());
    EXPECT_FALSE(second->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays usable";
    EXPECT_EQ(FindFaultDialog(w, 0), nullptr) << "module 1's window is made only when asked for";

    second->hide();
    EXPECT_EQ(OpenThroughMenu(w, 1), second) << "asked again, the same window comes back";
    EXPECT_TRUE(second->isVisible());
    TFaultDialog* first = OpenThroughMenu(w, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Неисправности модуля 1"));
    // Two windows after three requests: the repeated one for module 2 made no new window.
    EXPECT_EQ(w.findChildren<TFaultDialog*>().size(), 2);

    // Lets pending layout events run first, so that a shift caused by the new windows would be in
    // place when the positions are read.
    QApplication::processEvents();
    EXPECT_EQ(ControlGeometry(w), before) << "no control of the main window moves";
    EXPECT_EQ(w.size(), window_size);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Each kind with its own parameters, each selector and each reply choice, composed in the controls: the bench
// holds exactly the rules composed, with the seed shown, and the list reads them back.
TEST_F(TWindowTest, FaultWindowSetsTheComposedRulesOnItsModule) {
    TFormSimulator& w = Open();
    TFaultDialog* dialog = OpenFaultDialog(w, w.Bench(), 1);
    const TFaultDialogControls& c = dialog->Controls();
    EXPECT_EQ(c.seed->text(), QString::number(w.Bench().FaultSeed())) << "an empty plan shows the bench's seed";
    // The largest value of 32 bits, which a signed conversion on the way to the bench would not
    // carry.
    c.seed->setText(QStringLiteral("4294967295"));

    TFaultPlan expected{4294967295, {}};
    Compose(c, TFaultKind::Crc, TFaultSelector::Every, TFaultReplies::Full);
    c.count->setValue(10);
    // isVisibleTo asks whether the control would show if the dialog did, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_FALSE(c.delay_msecs->isVisibleTo(dialog)) << "a kind without parameters shows none";
    EXPECT_FALSE(c.probability->isVisibleTo(dialog));
    c.add->click();
    expected.rules.push_back(Rule(TFaultKind::Crc, TFaultSelector::Every, 10, TFaultReplies::Full));

    Compose(c, TFaultKind::Delay, TFaultSelector::Probability, TFaultReplies::Both);
    EXPECT_TRUE(c.delay_msecs->isVisibleTo(dialog));
    EXPECT_TRUE(c.probability->isVisibleTo(dialog));
    EXPECT_FALSE(c.count->isVisibleTo(dialog));
    c.delay_msecs->setValue(200);
    c.jitter_msecs->setValue(50);
    c.probability->setValue(0.25);
    c.add->click();
    // The count control is hidden now and still holds 10 from the first rule; the expected rule
    // has 1, so a hidden value must not be taken over.
    TFaultRule delay = Rule(TFaultKind::Delay, TFaultSelector::Probability, 1, TFaultReplies::Both);
    delay.delay_msecs = 200;
    delay.jitter_msecs = 50;
    delay.probability = 0.25;
    expected.rules.push_back(delay);

    Compose(c, TFaultKind::Truncate, TFaultSelector::Next, TFaultReplies::Short);
    c.count->setValue(3);
    c.kept_bytes->setValue(7);
    c.add->click();
    TFaultRule truncate = Rule(TFaultKind::Truncate, TFaultSelector::Next, 3, TFaultReplies::Short);
    truncate.bytes = 7;
    expected.rules.push_back(truncate);

    Compose(c, TFaultKind::Split, TFaultSelector::Every, TFaultReplies::Both);
    c.count->setValue(1);
    c.gap_msecs->setValue(120);
    // Zero is shown as a word instead of a number, and the expected rule below leaves its bytes at
    // the default.
    c.split_bytes->setValue(0);
    EXPECT_EQ(c.split_bytes->text(), QStringLiteral("половина"));
    c.add->click();
    TFaultRule split = Rule(TFaultKind::Split, TFaultSelector::Every, 1, TFaultReplies::Both);
    split.gap_msecs = 120;
    expected.rules.push_back(split);

    // The count is not set here or for the silent rule below: both rely on the 1 entered for the
    // split rule.
    Compose(c, TFaultKind::Noise, TFaultSelector::Every, TFaultReplies::Both);
    c.noise_bytes->setValue(4);
    c.noise_place->setCurrentIndex(static_cast<int>(TNoisePlace::Before));
    c.add->click();
    TFaultRule noise = Rule(TFaultKind::Noise, TFaultSelector::Every, 1, TFaultReplies::Both);
    noise.bytes = 4;
    noise.place = TNoisePlace::Before;
    expected.rules.push_back(noise);

    Compose(c, TFaultKind::Silent, TFaultSelector::Every, TFaultReplies::Both);
    // Entered in seconds and kept in milliseconds: 1.5 becomes 1500.
    c.silent_seconds->setValue(1.5);
    c.add->click();
    TFaultRule silent = Rule(TFaultKind::Silent, TFaultSelector::Every, 1, TFaultReplies::Both);
    silent.silent_msecs = 1500;
    expected.rules.push_back(silent);

    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(w.Bench().Faults(1), expected);
    EXPECT_TRUE(w.Bench().Faults(0).rules.empty()) << "module 1 keeps its own rules";
    EXPECT_EQ(ListTexts(*c.rules), RuleTexts(expected));
    EXPECT_TRUE(c.injected->text().endsWith(QStringLiteral("Зерно в силе: 4294967295.")))
        << c.injected->text().toStdString();

    // Row 1 is the delay rule, the second one added. The list follows the order of the plan, so
    // the same index is erased from the expected rules.
    c.rules->setCurrentRow(1);
    c.remove->click();
    expected.rules.erase(expected.rules.begin() + 1);
    EXPECT_EQ(w.Bench().Faults(1), expected) << "the selected rule, and only it, is removed";
    EXPECT_EQ(ListTexts(*c.rules), RuleTexts(expected));

    // Earlier the seed went along with an added rule. Here no rule changes, so the five that
    // remain must come through with 17 as their seed.
    c.seed->setText(QStringLiteral("17"));
    c.apply_seed->click();
    expected.seed = 17;
    EXPECT_EQ(w.Bench().Faults(1), expected) << "the seed applies to the rules in force";

    c.clear->click();
    // Clearing drops the rules but not the seed: the empty plan still has 17.
    EXPECT_EQ(w.Bench().Faults(1), (TFaultPlan{17, {}}));
    EXPECT_EQ(c.rules->count(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Provokes two refusals, one rule too many and a seed one above 32 bits. Each must add one error
// and leave the plan in force as it was.
TEST_F(TWindowTest, FaultWindowReportsARefusedPlanAndChangesNothing) {
    TFormSimulator& w = Open();
    TFaultDialog* dialog = OpenFaultDialog(w, w.Bench(), 0);
    const TFaultDialogControls& c = dialog->Controls();
    c.seed->setText(QStringLiteral("5"));
    Compose(c, TFaultKind::Drop, TFaultSelector::Every, TFaultReplies::Both);
    c.count->setValue(2);
    // The same rule is added again and again, as duplicates are allowed; the plan ends exactly at
    // the limit, still without an error.
    for (std::size_t k = 0; k < fault_limits::kMaxRules; ++k) {
        c.add->click();
    }
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const TFaultPlan full = w.Bench().Faults(0);
    ASSERT_EQ(full.rules.size(), fault_limits::kMaxRules);

    c.add->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Правила модуля 1 не приняты: rules: ")))
        << errors[0].toStdString();
    EXPECT_EQ(w.Bench().Faults(0), full);
    EXPECT_EQ(c.rules->count(), static_cast<int>(fault_limits::kMaxRules));

    // A removal sends the seed in the edit along with the rules, so an invalid seed blocks it too:
    // the selected rule stays.
    c.seed->setText(QStringLiteral("4294967296"));
    c.rules->setCurrentRow(0);
    c.remove->click();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[1], QStringLiteral("Зерно должно быть целым числом от 0 до 4294967295."));
    EXPECT_EQ(w.Bench().Faults(0), full) << "a seed out of range sets nothing";
}

// Rules set from outside the window (the control interface, a scenario) go through the bench, which tells the
// window; the other module's rules leave it alone.
TEST_F(TWindowTest, FaultWindowShowsRulesSetElsewhere) {
    TFormSimulator& w = Open();
    TFaultDialog* dialog = OpenThroughMenu(w, 1);
    ASSERT_NE(dialog, nullptr);
    const TFaultDialogControls& c = dialog->Controls();
    EXPECT_EQ(c.rules->count(), 0);

    TFaultRule delay = Rule(TFaultKind::Delay, TFaultSelector::Every, 3, TFaultReplies::Short);
    delay.delay_msecs = 150;
    const TFaultPlan plan{42, {Rule(TFaultKind::Crc, TFaultSelector::Next, 2, TFaultReplies::Both), delay}};
    // No events are processed between this call and the checks, so the window has to be up to date
    // when SetFaults returns.
    ASSERT_TRUE(w.Bench().SetFaults(1, plan).Ok());
    EXPECT_EQ(ListTexts(*c.rules), RuleTexts(plan));
    // The count of 3 is worded as every 3rd reply, and the choice of short replies is appended
    // after a comma.
    EXPECT_EQ(ListTexts(*c.rules)[1], QStringLiteral("Задержка 150 мс: каждый 3-й ответ, только короткие"));
    EXPECT_EQ(c.seed->text(), QStringLiteral("42"));
    EXPECT_TRUE(c.injected->text().endsWith(QStringLiteral("Зерно в силе: 42."))) << c.injected->text().toStdString();

    // The empty braces stand for the reply choice whose value is 0. The seed 9 differs from 42, so
    // a mix-up of the modules would show in the seed as well as in the list.
    ASSERT_TRUE(w.Bench().SetFaults(0, TFaultPlan{9, {Rule(TFaultKind::Drop, TFaultSelector::Every, 1, {})}}).Ok());
    EXPECT_EQ(ListTexts(*c.rules), RuleTexts(plan)) << "module 1's rules are not module 2's";
    EXPECT_EQ(c.seed->text(), QStringLiteral("42"));

    // With an empty plan there is nothing to clear, so the button is disabled, and the text says
    // that there are no rules instead of naming a seed.
    ASSERT_TRUE(w.Bench().SetFaults(1, TFaultPlan{}).Ok());
    EXPECT_EQ(c.rules->count(), 0);
    EXPECT_FALSE(c.clear->isEnabled());
    EXPECT_TRUE(c.injected->text().endsWith(QStringLiteral("Зерно в силе: правил нет.")))
        << c.injected->text().toStdString();
}
