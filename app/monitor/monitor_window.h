#pragma once

#include <QWidget>

#include "station/bench.h"

class QPoint;
class QPushButton;
class QRect;
class QSize;
class QTabWidget;
class QTimer;
class TEnergyPage;
class TExchangePage;
class TPhasorDiagram;

// The top-left corner of a window of frame size `size` opened for the first time beside the main window's frame
// `main_frame` on a screen whose free area is `screen`: to the right of the main window when it fits there, otherwise
// to its left, otherwise on the side with more room, moved onto the screen as far as it goes. Level with the main
// window's top, unless that runs off the screen.
QPoint PlaceBeside(const QRect& main_frame, const QSize& size, const QRect& screen);

// A window of its own beside the main window: the phasor diagram of the last successful computation, both
// modules' exchanges decoded, and the energy they have reported. It follows the bench from the moment it is made,
// shown or not; its size and position are kept in the settings.
class TMonitorWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRefreshMsecs = 100; // the pages are brought up to date at most ten times a second
    static inline const QString kGeometryKey = QStringLiteral("MonitorGeometry");

    explicit TMonitorWindow(QWidget* parent = nullptr);

    // A successful Apply: its phasors and the meter constant; a failed one keeps the last picture.
    void ShowApplied(const TApplyResult& result);
    void TakeReport(int module, const THostReport& report);
    // Shows the window (where it was last time, the first time beside the main window) and brings it to the front.
    void Open();

    TPhasorDiagram* Diagram() const { return diagram; }
    TExchangePage* Exchange() const { return exchange; }
    TEnergyPage* Energy() const { return energy; }
    QTabWidget* Pages() const { return pages; }
    void RefreshNow();
    // Keeps the size and position in the settings when the window is shown (the main window calls it as it goes).
    void KeepGeometry();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildDiagramPage();
    void ExportDiagram(bool svg);
    void RestoreGeometry();
    void PlaceBesideMainWindow();
    void SaveGeometry();

    QTabWidget* pages = nullptr;
    TPhasorDiagram* diagram = nullptr;
    TExchangePage* exchange = nullptr;
    TEnergyPage* energy = nullptr;
    QTimer* refresh = nullptr;
    bool geometry_restored = false;
};
