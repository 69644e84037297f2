#include "app/window_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/form_simulator.h"
#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"

TWindowControl::TWindowControl(TFormSimulator& controlled)
    : TBenchControl(controlled.Bench()), form(controlled), title(controlled.windowTitle()) {}

void TWindowControl::DescribeInputs(TBenchView& view) {
    const TFrame_Simulator* panels[] = {form.Frame_Simulator_1, form.Frame_Simulator_2};
    for (std::size_t k = 0; k < view.ports.size(); ++k) {
        view.ports[k] = panels[k]->PortText();
        view.addresses[k] = panels[k]->Address();
    }
    view.inputs = form.NetworkInputs(form.PageParam->currentIndex());
}
TTextGrid* TWindowControl::GridAt(const TCellPlace& place) const {
    if (place.method == TNetworkInputs::kLoadMethod) {
        return place.grid == 0 ? form.GridU : form.GridR;
    }
    return place.grid == 0 ? form.GridU_1 : form.GridI_1;
}

TApplyResult TWindowControl::DoSetNetwork(const TNetworkChange& change) {
    if (change.method) {
        form.PageParam->setCurrentIndex(*change.method);
    }
    for (const auto& [cell, text] : change.cells) {
        const TCellPlace& place = PlaceOf(cell);
        GridAt(place)->SetCell(place.column, place.row, QString::fromStdString(text));
    }
    if (change.frequency_whole) {
        form.EditF_1->setText(QString::fromStdString(*change.frequency_whole));
    }
    if (change.frequency_hundredths) {
        form.EditF_2->setText(QString::fromStdString(*change.frequency_hundredths));
    }
    if (change.constant) {
        form.EditConst->setText(QString::fromStdString(*change.constant));
    }
    if (change.no_phase_data) {
        form.CheckPhPps->setChecked(*change.no_phase_data);
    }
    return form.ApplyActivePage();
}

void TWindowControl::DoArmEvent(const TEventRequest& event) {
    form.ComboSagSwell->setCurrentIndex(static_cast<int>(event.kind));
    form.ComboPhase->setCurrentIndex(static_cast<int>(event.phase));
    form.EditSagSwell->setText(QString::fromStdString(event.duration));
    form.EditExtremum->setText(QString::fromStdString(event.extremum));
    if (form.BtnSagSwell->isEnabled()) {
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
    form.setWindowTitle(text.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(text));
}
