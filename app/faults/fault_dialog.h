#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <vector>

#include "module/fault_rules.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class TBench;

// The controls of the fault window, for the code that drives it without a mouse (tests).
struct TFaultDialogControls {
    QListWidget* rules = nullptr;

    QComboBox* kind = nullptr;            // the kinds in the order of kFaultKinds
    QStackedWidget* parameters = nullptr; // one page per kind, empty for the kinds without parameters
    QSpinBox* delay_msecs = nullptr;
    QSpinBox* jitter_msecs = nullptr;
    QSpinBox* gap_msecs = nullptr;
    QSpinBox* split_bytes = nullptr; // 0: half the reply
    QSpinBox* kept_bytes = nullptr;
    QSpinBox* noise_bytes = nullptr;
    QComboBox* noise_place = nullptr; // the values of TNoisePlace
    QDoubleSpinBox* silent_seconds = nullptr;

    QComboBox* selector = nullptr; // the values of TFaultSelector
    QSpinBox* count = nullptr;
    QDoubleSpinBox* probability = nullptr;
    QComboBox* replies = nullptr; // the values of TFaultReplies

    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* clear = nullptr;

    QLineEdit* seed = nullptr;
    QPushButton* apply_seed = nullptr;
    QLabel* injected = nullptr;
};

// One module's fault rules, beside the main window and without holding it: the rules in force, a row to compose
// one more, the seed, and the faults injected so far by kind. Every change goes to the bench at once; a plan the
// bench refuses is reported and changes nothing. The window follows the bench: rules set from anywhere else (the
// control interface, a scenario) show here as soon as they are set.
class TFaultDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kRefreshMsecs = 500; // the injected counts, while the window is shown

    TFaultDialog(TBench& fault_bench, int module_index, QWidget* parent = nullptr);

    int Index() const { return index; }
    const TFaultDialogControls& Controls() const { return controls; }
    // The rule the composing row describes.
    TFaultRule ComposedRule() const;
    // The seed shown, when it is a whole number from 0 to TBench::kMaxFaultSeed.
    std::optional<std::uint64_t> ShownSeed() const;
    void RefreshCounts();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildKindRow();
    QWidget* BuildSelectorRow();
    QWidget* BuildButtonRow();
    QWidget* BuildSeedRow();
    QWidget* BuildDelayPage();
    QWidget* BuildSplitPage();
    QWidget* BuildTruncatePage();
    QWidget* BuildNoisePage();
    QWidget* BuildSilentPage();
    void ShowKindParameters();
    void ShowSelectorValue();
    void FillParameters(TFaultRule& rule) const;

    void AddRule();
    void RemoveRule();
    void ApplySeed();
    // Sets the module's rules with the seed shown; false (and reported) when the seed or the plan is refused.
    bool ApplyRules(std::vector<TFaultRule> rules);
    void FaultsChanged(int changed);
    void ShowRules();

    TBench& bench;
    const int index;
    TFaultDialogControls controls;
    QTimer* refresh = nullptr;
};

// The module's fault window (index 0 or 1), made on first use as a child of the main window; shown, raised and
// activated. Asked again, it is the same window.
TFaultDialog* OpenFaultDialog(QWidget& window, TBench& bench, int index);
// The module's fault window when it has been made.
TFaultDialog* FindFaultDialog(QWidget& window, int index);
