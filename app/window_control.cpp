/*
 * Turns bench operations into changes of the window's widgets and calls to its actions. Reading
 * goes from the two module panels and the active page into a view; writing sets the widgets first
 * and then runs the action, so that it finds the new values.
 */
#include "app/window_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "app/window_operations.h"

TWindowControl::TWindowControl(TWindowOperations& controlled)
    : TBenchControl(controlled.Bench()), form(controlled), title(controlled.Window().windowTitle()) {}

void TWindowControl::DescribeInputs(TBenchView& view) {
    // Index k pairs each panel with the view's ports and addresses, so the view may hold at most
    // two.
    const TFrame_Simulator* panels[] = {form.Widgets().Frame_Simulator_1, form.Widgets().Frame_Simulator_2};
    for (std::size_t k = 0; k < view.ports.size(); ++k) {
        view.ports[k] = panels[k]->PortText();
        view.addresses[k] = panels[k]->Address();
    }
    view.inputs = form.NetworkInputs(form.Widgets().PageParam->currentIndex());
}
TTextGrid* TWindowControl::GridAt(const TCellPlace& place) const {
    // Any grid number other than 0 means the second grid of the pair.
    if (place.method == TNetworkInputs::kLoadMethod) {
        return place.grid == 0 ? form.Widgets().GridU : form.Widgets().GridR;
    }
    return place.grid == 0 ? form.Widgets().GridU_1 : form.Widgets().GridI_1;
}

TApplyResult TWindowControl::DoSetNetwork(const TNetworkChange& change) {
    // The page comes first because ApplyActivePage computes by the active one; without a method
    // the current page stays.
    if (change.method) {
        form.Widgets().PageParam->setCurrentIndex(*change.method);
    }
    for (const auto& [cell, text] : change.cells) {
        const TCellPlace& place = PlaceOf(cell);
        GridAt(place)->SetCell(place.column, place.row, QString::fromStdString(text));
    }
    if (change.frequency_whole) {
        form.Widgets().EditF_1->setText(QString::fromStdString(*change.frequency_whole));
    }
    if (change.frequency_hundredths) {
        form.Widgets().EditF_2->setText(QString::fromStdString(*change.frequency_hundredths));
    }
    if (change.constant) {
        form.Widgets().EditConst->setText(QString::fromStdString(*change.constant));
    }
    if (change.no_phase_data) {
        form.Widgets().CheckPhPps->setChecked(*change.no_phase_data);
    }
    return form.ApplyActivePage();
}

void TWindowControl::DoArmEvent(const TEventRequest& event) {
    // The enum values serve as list indexes, so the entries must keep the enum's order.
    form.Widgets().ComboSagSwell->setCurrentIndex(static_cast<int>(event.kind));
    form.Widgets().ComboPhase->setCurrentIndex(static_cast<int>(event.phase));
    form.Widgets().EditSagSwell->setText(QString::fromStdString(event.duration));
    form.Widgets().EditExtremum->setText(QString::fromStdString(event.extremum));
    // The handler is called directly, past Qt's own block on clicking a disabled button, hence the
    // test; the fields are filled either way.
    if (form.Widgets().BtnSagSwell->isEnabled()) {
        form.BtnSagSwellClick();
    }
}

void TWindowControl::DoStart(TBench::TStartDone done) {
    form.StartModules(std::move(done));
}

void TWindowControl::DoStop() {
    form.BtnStopClick();
}

void TWindowControl::ShowStep(const std::string& text) {
    // Built from the title stored at construction, so successive steps replace each other instead
    // of piling up.
    form.Window().setWindowTitle(text.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(text));
}
