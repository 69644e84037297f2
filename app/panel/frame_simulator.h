#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include "station/module_outbox.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

// One emulated measuring module on the window: its port choice, address, status list and exchange log. The module
// itself runs on a thread of its own; the panel shows what it reports through its outbox and hands it the address
// the operator types.
class TFrame_Simulator : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 346;
    static constexpr int kPanelHeight = 181;
    // The panel keeps the newest lines of the exchange log, as the host does.
    static constexpr std::size_t kProtocolLineLimit = TModuleOutbox::kLogLineLimit;
    // While no one looks back through the log, MemoProtocol's document holds only its newest lines, enough to fill
    // the box; the whole log goes in as soon as the operator turns to the box (click, wheel, keyboard focus).
    static constexpr std::size_t kProtocolTailLines = 64;

    explicit TFrame_Simulator(QWidget* parent = nullptr);

    // Child controls, by the names the window and its tests use.
    QLabel* Label1 = nullptr;
    QComboBox* ComboPort = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* SpinAddress = nullptr;
    QTableWidget* ListTime = nullptr;
    QPlainTextEdit* MemoProtocol = nullptr;

    // Where the address the operator types goes.
    using TAddressSink = std::function<void(std::uint32_t address)>;

    // Shows the module of the given outbox from now on and keeps it at the address in SpinAddress.
    void ShowModule(TModuleOutbox* outbox, TAddressSink address_sink);

    // Once, at window creation: empty log, the three status rows with empty values, the first port chosen when
    // none is.
    void Init();

    // The device that the chosen or typed port opens (bare names under /dev on Linux, "COM%d" on Windows).
    QString PortDevice() const;
    // The port as the operator chose or typed it.
    QString PortText() const;
    // Chooses the entry equal to a saved port, letter case ignored; none when no entry is equal. A saved device
    // path that the system does not list but that exists (a pseudo-terminal, a symlink) is added and chosen.
    void RestorePort(const QString& saved);
    // The module address in SpinAddress, also while the operator is typing it.
    std::uint32_t Address() const;

    // The lines of the exchange log as shown so far, including those not yet in the box.
    QStringList ProtocolLines() const;
    // Puts the whole log, not only its newest lines, into MemoProtocol.
    void ShowWholeProtocol();

signals:
    // Each report of the host, after the panel has shown it; other views of the module follow it here.
    void Reported(const THostReport& report);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void PlaceBottomControls();
    void ShowReports();
    void ShowReport(const THostReport& report);
    void ShowStatus(const TStatusTexts& status);
    void ClearProtocol();
    void FlushProtocol();
    void HandAddressToModule();

    QPointer<TModuleOutbox> outbox;
    TAddressSink hand_address;
    std::deque<std::string> protocol_lines; // the newest kProtocolLineLimit lines, kept as made (UTF-8)
    std::size_t unshown_lines = 0;          // how many of the newest lines are not yet in MemoProtocol
    bool protocol_whole = false;            // MemoProtocol holds the whole log, not only its newest lines
};
