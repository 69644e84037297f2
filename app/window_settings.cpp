#include "app/window_settings.h"

#include <QSpinBox>
#include <QTabWidget>

#include "app/form_widgets.h"
#include "app/panel/frame_simulator.h"
#include "station/bench_settings.h"

namespace {

void RestoreModule(TFrame_Simulator& module, const std::optional<QString>& port, const std::optional<int>& address) {
    if (port) {
        module.RestorePort(*port);
    }
    if (address) {
        module.SpinAddress->setValue(*address); // the spin box clamps it to its range
    }
}

} // namespace

void RestoreSettings(const TFormWidgets& form) {
    const TBenchSettings settings = LoadBenchSettings();
    RestoreModule(*form.Frame_Simulator_1, settings.port_1, settings.address_1);
    RestoreModule(*form.Frame_Simulator_2, settings.port_2, settings.address_2);
    if (settings.method) {
        form.PageParam->setCurrentIndex(*settings.method);
    }
}

void SaveSettings(const TFormWidgets& form) {
    // The port is remembered whenever one is chosen or typed, the first entry of the list included.
    TBenchSettings settings;
    settings.port_1 = form.Frame_Simulator_1->PortText();
    settings.port_2 = form.Frame_Simulator_2->PortText();
    settings.address_1 = form.Frame_Simulator_1->SpinAddress->value();
    settings.address_2 = form.Frame_Simulator_2->SpinAddress->value();
    settings.method = form.PageParam->currentIndex();
    SaveBenchSettings(settings);
}
