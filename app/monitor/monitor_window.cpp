/*
 * Puts the diagram, exchange and energy pages into one tabbed window and passes the bench's
 * results on to them. Reports reach the exchange and energy pages even while the window is hidden,
 * but a timer refreshes those pages only while it is visible. The diagram changes only with a
 * successful computation. Open restores the saved geometry before showing the window, and hiding
 * writes it back; geometry_restored ties the two together, as nothing is saved before a restore
 * has been tried.
 */
#include "app/monitor/monitor_window.h"

#include <algorithm>

#include <QByteArray>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/monitor/energy_page.h"
#include "app/monitor/exchange_page.h"
#include "app/monitor/phasor_diagram.h"
#include "platform/clock.h"
#include "platform/desktop/settings_store.h"
#include "platform/error_guard.h"

QPoint PlaceBeside(const QRect& main_frame, const QSize& size, const QRect& screen) {
    // Left plus width is the first column past the edge; QRect::right() would be one less.
    const int screen_end = screen.left() + screen.width();
    const int right = main_frame.left() + main_frame.width();
    const int left = main_frame.left() - size.width();
    int x = 0;
    if (right + size.width() <= screen_end) {
        x = right;
    } else if (left >= screen.left()) {
        x = left;
    } else {
        const bool more_room_right = screen_end - right >= main_frame.left() - screen.left();
        // On a screen from 0 to 1920, a main frame from 100 to 1100 and a window 900 wide fit on
        // neither side. There are 820 pixels free on the right and 100 on the left, so x =
        // min(1100, 1920 - 900) = 1020 and the windows overlap by 80.
        x = more_room_right ? std::min(right, std::max(screen.left(), screen_end - size.width()))
                            : std::max(screen.left(), left);
    }
    // The screen's top is applied last, so a window taller than the screen loses its bottom and
    // not its title bar.
    const int y = std::max(screen.top(), std::min(main_frame.top(), screen.top() + screen.height() - size.height()));
    return {x, y};
}

// Qt::Window makes this a separate window although it has a parent; the parent is still needed to
// find the main window when placing this one.
TMonitorWindow::TMonitorWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(tr("Монитор стенда — Имитатор Тальвен"));
    pages = new QTabWidget(this);
    pages->addTab(BuildDiagramPage(), tr("Диаграмма"));
    exchange = new TExchangePage(pages);
    pages->addTab(exchange, tr("Обмен"));
    energy = new TEnergyPage(pages);
    pages->addTab(energy, tr("Энергия"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    resize(900, 760);

    refresh = new QTimer(this);
    refresh->setInterval(kRefreshMsecs);
    connect(refresh, &QTimer::timeout, this, &TMonitorWindow::RefreshNow);
    refresh->start();
}

QWidget* TMonitorWindow::BuildDiagramPage() {
    auto* page = new QWidget(this);
    diagram = new TPhasorDiagram(page);
    auto* png = new QPushButton(tr("Сохранить PNG…"), page);
    png->setObjectName(QStringLiteral("BtnExportPng"));
    connect(png, &QPushButton::clicked, this, [this] { ExportDiagram(false); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(png);
#ifdef TALVEN_HAVE_SVG
    auto* svg = new QPushButton(tr("Сохранить SVG…"), page);
    svg->setObjectName(QStringLiteral("BtnExportSvg"));
    connect(svg, &QPushButton::clicked, this, [this] { ExportDiagram(true); });
    buttons->addWidget(svg);
#endif
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(diagram, 1);
    layout->addLayout(buttons);
    return page;
}

void TMonitorWindow::ShowApplied(const TApplyResult& result) {
    // A result without phasors counts as a failed one, so the meter constant stays as it was too.
    if (!result.error.empty() || result.phasors.empty()) {
        return;
    }
    diagram->ShowNetwork(result.phasors, result.modules);
    energy->SetConstant(LocalNow(), result.meter_constant);
}

void TMonitorWindow::TakeReport(int module, const THostReport& report) {
    exchange->TakeReport(module, report);
    // The time is taken on arrival, since the refresh that shows the report may come much later.
    energy->TakeReport(module, report, LocalNow());
}

void TMonitorWindow::RefreshNow() {
    if (!isVisible()) {
        return; // the pages catch up when the window is shown
    }
    exchange->Refresh();
    energy->Refresh();
}

void TMonitorWindow::Open() {
    // The geometry is set before show() so that the window appears in its place; RefreshNow comes
    // after it, because it does nothing for a hidden window.
    RestoreGeometry();
    show();
    raise();
    activateWindow();
    RefreshNow();
}

void TMonitorWindow::ExportDiagram(bool svg) {
    const QString filter = svg ? QStringLiteral("SVG (*.svg)") : QStringLiteral("PNG (*.png)");
    const QString path = QFileDialog::getSaveFileName(this, tr("Сохранить диаграмму"), QString(), filter);
    // The dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QString error;
#ifdef TALVEN_HAVE_SVG
    const bool saved = svg ? diagram->ExportSvg(path, &error) : diagram->ExportPng(path, &error);
#else
    const bool saved = diagram->ExportPng(path, &error);
#endif
    if (!saved) {
        ReportError(this, error);
    }
}

void TMonitorWindow::RestoreGeometry() {
    if (geometry_restored) {
        return;
    }
    // Set before the attempt, whatever its outcome: later openings leave the window where the user
    // put it, and SaveGeometry may write from now on.
    geometry_restored = true;
    TSettingsStore store;
    if (store.OpenExisting()) {
        if (const auto saved = store.ReadString(kGeometryKey)) {
            // The setting holds saveGeometry() as Base64 text. A missing setting or one Qt rejects
            // leads to the first-time placement below.
            if (restoreGeometry(QByteArray::fromBase64(saved->toLatin1()))) {
                return;
            }
        }
    }
    PlaceBesideMainWindow();
}

void TMonitorWindow::PlaceBesideMainWindow() {
    const QWidget* main_window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main_window == nullptr || main_window->screen() == nullptr) {
        return;
    }
    // The frame is not known before the window is first shown: it is taken as wide as the main window's.
    const QSize frame_margins = main_window->frameGeometry().size() - main_window->geometry().size();
    const QPoint corner =
        PlaceBeside(main_window->frameGeometry(), size() + frame_margins, main_window->screen()->availableGeometry());
    move(corner);
}

void TMonitorWindow::KeepGeometry() {
    // A window already hidden was saved by hideEvent.
    if (isVisible()) {
        SaveGeometry();
    }
}

void TMonitorWindow::SaveGeometry() {
    // A window that was never opened still has its default geometry, which must not replace the
    // stored one.
    if (!geometry_restored) {
        return;
    }
    TSettingsStore store;
    if (!store.OpenExisting()) {
        return;
    }
    RunGuarded(this, [&] { store.WriteString(kGeometryKey, QString::fromLatin1(saveGeometry().toBase64())); });
}

void TMonitorWindow::hideEvent(QHideEvent* event) {
    SaveGeometry();
    QWidget::hideEvent(event);
}
