#include "benchmarks/operator_load.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>

#include <time.h>

#include "app/error_box.h"
#include "app/form_simulator.h"
#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"

namespace {

std::int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ThreadCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// Closes the modal box that is open, from inside its own event loop.
void CloseOpenBox() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->done(QMessageBox::Ok);
        return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            box->done(QMessageBox::Ok);
        }
    }
}

} // namespace

TOperatorLoad::TOperatorLoad(TFormSimulator& window) : form(window) {
    timer.setInterval(kTickMsecs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { Tick(); });
    int column = 0;
    int row = 0;
    const TTextGrid* grid = VoltageGrid(column, row);
    first_value = grid->Cell(column, row);
    second_value = QString::number(first_value.toInt() + 100);
}

// The line voltage AB: on the load method's page the value column of GridU, on the current method's the value
// column of GridU_1.
TTextGrid* TOperatorLoad::VoltageGrid(int& column, int& row) const {
    column = 1;
    if (form.Widgets().PageParam->currentIndex() == 1) {
        row = 0;
        return form.Widgets().GridU_1;
    }
    row = 1;
    return form.Widgets().GridU;
}

void TOperatorLoad::SetVoltage(bool second) {
    int column = 0;
    int row = 0;
    VoltageGrid(column, row)->SetCell(column, row, second ? second_value : first_value);
}

void TOperatorLoad::Apply() {
    form.Widgets().BtnSet->click();
}

void TOperatorLoad::Start() {
    QMetaObject::invokeMethod(
        &timer,
        [this] {
            started_nanos = SteadyNanos();
            started_cpu = ThreadCpuSeconds();
            timer.start();
        },
        Qt::QueuedConnection);
}

void TOperatorLoad::Stop() {
    QMetaObject::invokeMethod(
        &timer,
        [this] {
            timer.stop();
            figures.seconds = static_cast<double>(SteadyNanos() - started_nanos) / 1e9;
            figures.ui_cpu_seconds = ThreadCpuSeconds() - started_cpu;
        },
        Qt::QueuedConnection);
}

void TOperatorLoad::Tick() {
    if (box_open) {
        return; // the tick came inside the error box's loop: the box is modal
    }
    ++figures.ticks;
    if (figures.ticks == kBoxTick) {
        ShowErrorBoxForASecond();
        return;
    }
    const std::int64_t start = SteadyNanos();

    const bool second = figures.ticks % 2 == 1;
    SetVoltage(second);
    Apply();
    if (!form.Bench().LastResult().error.empty() || form.Bench().LastResult().modules.empty()) {
        ++figures.apply_failures;
    }

    // Turning to the box gives it the whole log (its event filter sees the focus coming in); called as well,
    // since an offscreen window that is not active delivers no focus event.
    TFrame_Simulator* panel = form.Widgets().Frame_Simulator_1;
    QPlainTextEdit* box = panel->MemoProtocol;
    box->setFocus(Qt::MouseFocusReason);
    panel->ShowWholeProtocol();
    const int lines = box->document()->blockCount();
    if (lines > static_cast<int>(TFrame_Simulator::kProtocolTailLines)) {
        ++figures.whole_log_shows;
    }
    figures.most_lines = std::max(figures.most_lines, lines);
    // Look back through it: the top, the middle and the end of the log in turn, each painted at once.
    QScrollBar* bar = box->verticalScrollBar();
    const int positions[] = {bar->minimum(), (bar->minimum() + bar->maximum()) / 2, bar->maximum()};
    bar->setValue(positions[figures.ticks % 3]);
    box->repaint();
    // Turned away: the next report puts the box back to the newest lines, and the next tick turns to it again.
    box->clearFocus();

    figures.tick_msecs.push_back(static_cast<double>(SteadyNanos() - start) / 1e6);
}

void TOperatorLoad::ShowErrorBoxForASecond() {
    box_open = true;
    QTimer::singleShot(kBoxMsecs, &timer, [] { CloseOpenBox(); });
    box_opened = SteadyNanos();
    ShowErrorBox(&form, QStringLiteral("reply_benchmark: an error box left open for one second while the master polls "
                                       "module 1"));
    box_closed = SteadyNanos();
    box_open = false;
    box_done = true;
}
