#pragma once

#include <QWidget>

#include <string>

#include "model/method_result.h"
#include "model/phasor.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TFrame_Simulator;
class TTextGrid;

// The program's only window: two module panels, the inputs of the two network computation methods,
// the run controls, the parameter log, the results table and the network event controls.
class TFormSimulator : public QWidget {
    Q_OBJECT
public:
    explicit TFormSimulator(QWidget* parent = nullptr);
    ~TFormSimulator() override;

    // Bands, top to bottom.
    QFrame* PanelFrame = nullptr;
    QFrame* PanelParam = nullptr;
    QFrame* PanelTuning = nullptr;
    QFrame* PanelControl = nullptr;
    QPlainTextEdit* MemoParam = nullptr;
    QTableWidget* ListElectro = nullptr;
    QFrame* PanelSagSwell = nullptr;

    TFrame_Simulator* Frame_Simulator_1 = nullptr;
    TFrame_Simulator* Frame_Simulator_2 = nullptr;
    QPushButton* BtnHelp = nullptr;

    QTabWidget* PageParam = nullptr;
    QWidget* TabLoading = nullptr;
    QWidget* TabCurrent = nullptr;
    TTextGrid* GridU = nullptr;
    TTextGrid* GridR = nullptr;
    TTextGrid* GridU_1 = nullptr;
    TTextGrid* GridI_1 = nullptr;
    QLineEdit* EditF_1 = nullptr;
    QLineEdit* EditF_2 = nullptr;
    QLineEdit* EditConst = nullptr;

    QCheckBox* CheckPhPps = nullptr;

    QPushButton* BtnStart = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnSet = nullptr;

    QComboBox* ComboSagSwell = nullptr;
    QComboBox* ComboPhase = nullptr;
    QLineEdit* EditSagSwell = nullptr;
    QLineEdit* EditExtremum = nullptr;
    QPushButton* BtnSagSwell = nullptr;

    QString HelpFile() const { return help_file; }

    void BtnSetClick();
    void BtnStartClick();
    void BtnStopClick();
    void BtnHelpClick();
    void BtnSagSwellClick();
    void EditSagSwellChange();
    void CheckSagSwell();

    void MethodLoading();
    void MethodCurrent();
    void SetParam(const std::string& phase, double p, double q, const Phasor& u, const Phasor& i,
                  TFrame_Simulator& Frame_Simulator);

private:
    void BuildBands();
    void BuildPanelFrame();
    void BuildPanelParam();
    void BuildTabLoading();
    void BuildTabCurrent();
    void BuildPanelTuning();
    void BuildPanelControl();
    void BuildMemoParam();
    void BuildListElectro();
    void BuildPanelSagSwell();
    void SetFocusOrder();
    void ConnectHandlers();

    void FormCreate();
    void FormDestroy();
    void FillInputGrids();
    void BuildResultRows();

    std::string DecimalSeparator() const;
    std::string FrequencyText() const;
    void ShowMethodResult(const TMethodResult& result);
    void HandOverToModules(const TMethodResult& result);

    QString help_file;
};
