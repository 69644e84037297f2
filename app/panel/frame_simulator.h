#pragma once

#include <deque>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QFrame>
#include <QLocale>
#include <QStringList>

#include "module/module_engine.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QTimer;
class TSerialComm;

// One emulated measuring module on the window: its serial port, address, status list and exchange log. The
// module's logic lives in TModuleEngine; the panel gives it the port, the time-out timer, the clocks, the log and
// the status list, and forwards the events of the event loop to it, each through the error guard.
class TFrame_Simulator : public QFrame, public TModuleHooks {
    Q_OBJECT

public:
    static constexpr int kPanelWidth = 346;
    static constexpr int kPanelHeight = 181;
    static constexpr int kTimeoutMsecs = 500;
    static constexpr int kRetryWaitMsecs = 2000;
    // The exchange log keeps its newest lines only, so that a run of days does not use up memory.
    static constexpr int kProtocolLineLimit = 10000;
    // The log and the status list are repainted at most this often: a master polling back to back would otherwise
    // spend the UI thread on painting between its requests.
    static constexpr int kDisplayRefreshMsecs = 40;
    // While no one looks back through the log, MemoProtocol's document holds only its newest lines, enough to fill
    // the box; the whole log goes in as soon as the operator turns to the box (click, wheel, keyboard focus).
    static constexpr int kProtocolTailLines = 64;

    explicit TFrame_Simulator(QWidget* parent = nullptr);
    ~TFrame_Simulator() override;

    // Child controls, by the names the window and its tests use.
    QLabel* Label1 = nullptr;
    QComboBox* ComboPort = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* SpinAddress = nullptr;
    QTableWidget* ListTime = nullptr;
    QPlainTextEdit* MemoProtocol = nullptr;
    TSerialComm* Comm1 = nullptr;
    QTimer* TimerOut = nullptr;

    // Once, at window creation: empty log, the three status rows with empty values, the first port chosen
    // when none is.
    void Init();
    // Resets the exchange, empties log and status values and opens the port named by ComboPort (bare names under
    // /dev on Linux, "COM%d" on Windows). A failed opening is retried once after Close and 2000 ms; when that
    // fails too, the port's error is thrown. Gives true whenever it returns.
    bool Start();
    // Switches the time-out off and closes the port; buffer, flag, status and log stay as they are.
    void Stop();

    void SetPrefix(const ByteString& new_prefix);
    void SetMiddlefix(const ByteString& new_middlefix);
    void SetSuffix(const ByteString& new_suffix);
    void SetTm(double new_tma, double new_tmr);

    TModuleEngine& Engine() { return engine; }
    const TModuleEngine& Engine() const { return engine; }

    // The module address in SpinAddress, also while the operator is typing it.
    int Address() const;
    // The lines of the exchange log, including those not yet shown.
    QStringList ProtocolLines();
    // Shows the log lines that are waiting.
    void FlushProtocol();
    // Puts the whole log, not only its newest lines, into MemoProtocol.
    void ShowWholeProtocol();

    // Event handlers: received bytes, a break on the line, the assembly time-out.
    void Comm1RxChar();
    void Comm1Break();
    void TimerOutTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // TModuleHooks
    void WriteText(const ByteString& frame) override;
    void SwitchTimeout(bool on) override;
    TDateTime LocalNow() override;
    std::int64_t MonotonicMsecs() override;
    void AddProtocolLine(const std::string& line) override;
    void ShowStatus(int row, const std::string& value) override;
    std::string DeviceTimeText(TDateTime device_time) override;

    void BuildControls();
    void PlaceBottomControls();
    void ClearProtocol();
    void ApplyLocale();
    void Comm1ErrorOccurred(const QString& text);
    void ScheduleRefresh();
    void RefreshDisplay();

    TModuleEngine engine;
    // The local time of the current second of the system clock: a time zone lookup once a second, not per line.
    std::int64_t clock_second = -1;
    TDateTimeParts clock_parts;
    // The last device time shown and its text in the locale it was made for.
    QLocale device_time_locale;
    std::optional<TDateTime> device_time_value;
    std::string device_time_text;
    std::string status_shown[3]; // the values in the status list
    QString parsed_address_text; // the text of SpinAddress that the engine's address was last taken from
    bool address_text_parsed = false;
    // The exchange log, its newest kProtocolLineLimit lines, kept as made (UTF-8): only the lines that go into the
    // box are converted.
    std::deque<std::string> protocol_lines;
    std::size_t unshown_lines = 0; // how many of the newest lines are not yet in MemoProtocol
    bool protocol_whole = false;   // MemoProtocol holds the whole log, not only its newest lines
    bool status_changed = false;   // status values set but not yet repainted
    QTimer* display_refresh = nullptr;
    QElapsedTimer since_refresh; // since the display was last refreshed
};

// The locale's time separator: the character between hours and minutes in its long time format.
std::string LocaleTimeSeparator(const QLocale& locale);
// The device time of a status row: the locale's short date, a blank and its long time (without a time zone).
QString LocaleDateTimeText(const QLocale& locale, TDateTime value);
