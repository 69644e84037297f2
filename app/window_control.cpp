#include "app/window_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/form_simulator.h"
#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"

TWindowControl::TWindowControl(TFormSimulator& controlled) : form(controlled), title(controlled.windowTitle()) {}

TBenchView TWindowControl::View() {
    TBenchView view;
    view.running = Running();
    const TFrame_Simulator* panels[] = {form.Frame_Simulator_1, form.Frame_Simulator_2};
    for (std::size_t k = 0; k < view.ports.size(); ++k) {
        view.ports[k] = panels[k]->PortText();
        view.addresses[k] = panels[k]->Address();
        view.modules[k] = form.Bench().ModuleState(static_cast<int>(k));
    }
    view.inputs = form.NetworkInputs(form.PageParam->currentIndex());
    view.last_result = form.Bench().LastResult();
    return view;
}

TTextGrid* TWindowControl::GridAt(const TCellPlace& place) const {
    if (place.method == TNetworkInputs::kLoadMethod) {
        return place.grid == 0 ? form.GridU : form.GridR;
    }
    return place.grid == 0 ? form.GridU_1 : form.GridI_1;
}

TApplyResult TWindowControl::SetNetwork(const TNetworkChange& change) {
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

void TWindowControl::ArmEvent(const TEventRequest& event) {
    // A refused event leaves the event controls as they were: the rule is checked before anything is written.
    if (!EventButtonEnabled(Running(), event.duration, event.extremum)) {
        throw TControlRefusal(Running()
                                  ? "The event needs a duration of at least 1 period and an extremum of at least 0 V."
                                  : "An event can be armed only while the modules run.");
    }
    form.ComboSagSwell->setCurrentIndex(static_cast<int>(event.kind));
    form.ComboPhase->setCurrentIndex(static_cast<int>(event.phase));
    form.EditSagSwell->setText(QString::fromStdString(event.duration));
    form.EditExtremum->setText(QString::fromStdString(event.extremum));
    if (form.BtnSagSwell->isEnabled()) {
        form.BtnSagSwellClick();
    }
}

void TWindowControl::Start() {
    if (Running()) {
        throw TControlRefusal("The modules are running already.");
    }
    form.BtnStartClick();
}

void TWindowControl::Stop() {
    if (!Running()) {
        throw TControlRefusal("The modules are not running.");
    }
    form.BtnStopClick();
}

void TWindowControl::ShowStep(const std::string& text) {
    form.setWindowTitle(text.empty() ? title : title + QStringLiteral(" — ") + QString::fromStdString(text));
}

TBench& TWindowControl::Bench() {
    return form.Bench();
}

bool TWindowControl::Running() const {
    return form.BtnStop->isEnabled(); // the window keeps no run flag of its own
}
