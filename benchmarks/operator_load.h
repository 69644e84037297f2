#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <QString>
#include <QTimer>

class TFormSimulator;
class TTextGrid;

// An operator at work on a shown window while a master polls its module 1. Every tick (100 ms) on the window's
// thread: a voltage of the active grid goes to the other of two values and Apply runs as the button runs it
// (computation, the parameter log, the results table, both modules handed their new values); the operator turns
// to the exchange log box of module 1, which takes the whole log (up to 10 000 lines), moves its scroll bar
// and repaints it, then turns away, so that the next report puts the box back to its newest lines. Once per run,
// at the 20th tick, the window's own error box (a modal QMessageBox::critical with its nested event loop) stays
// open for one second; the operator can't work the window meanwhile, so the ticks pause.
class TOperatorLoad {
public:
    static constexpr int kTickMsecs = 100;
    static constexpr int kBoxTick = 20;
    static constexpr int kBoxMsecs = 1000;

    explicit TOperatorLoad(TFormSimulator& form);
    TOperatorLoad(const TOperatorLoad&) = delete;
    TOperatorLoad& operator=(const TOperatorLoad&) = delete;

    // The voltage cell of the active grid at its first (the start-up) or its second value, and Apply by a click
    // on the window's button. On the window's thread.
    void SetVoltage(bool second);
    void Apply();

    // From any thread: the ticks start and stop on the window's thread.
    void Start();
    void Stop();

    // Whether the error box has been open and closed again; from any thread.
    bool BoxDone() const { return box_done.load(); }
    // When the error box opened and closed, in nanoseconds of the steady clock.
    std::int64_t BoxOpenedNanos() const { return box_opened.load(); }
    std::int64_t BoxClosedNanos() const { return box_closed.load(); }

    struct TFigures {
        int ticks = 0;
        std::vector<double> tick_msecs; // wall time of each tick but the error box's
        int whole_log_shows = 0;        // ticks at which the box held more than its newest lines
        int most_lines = 0;             // the most lines the box held
        int apply_failures = 0;         // Applies that did not leave the grid's value in the modules
        double ui_cpu_seconds = 0;      // CPU time of the window's thread between Start and Stop
        double seconds = 0;             // wall time between Start and Stop
    };
    // After Stop, on the window's thread.
    const TFigures& Figures() const { return figures; }

private:
    void Tick();
    void ShowErrorBoxForASecond();
    TTextGrid* VoltageGrid(int& column, int& row) const;

    TFormSimulator& form;
    QTimer timer;
    QString first_value, second_value;
    bool box_open = false;
    std::atomic<bool> box_done{false};
    std::atomic<std::int64_t> box_opened{0};
    std::atomic<std::int64_t> box_closed{0};
    std::int64_t started_nanos = 0;
    double started_cpu = 0;
    TFigures figures;
};
