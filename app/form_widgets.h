#pragma once

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;
class TFrame_Simulator;
class TTextGrid;

// The main window's controls by their names: what the window's helpers (settings, menus, the control through the
// window) and the window's tests reach, without the window itself.
struct TFormWidgets {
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
};
