#include "app/panel/frame_simulator.h"

#include <algorithm>
#include <iterator>

#include <QAccessible>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QTimer>

#include "app/panel/address_spin_box.h"
#include "app/panel/error_guard.h"
#include "platform/clock.h"
#include "platform/port_names.h"
#include "platform/serial_comm.h"

namespace {

const QColor kCream(255, 251, 240);
constexpr int kListTimeHeight = 65;
constexpr int kMemoProtocolHeight = 63;
constexpr int kListTimeColumnWidth = 160;
constexpr int kListTimeRowHeight = 19;

const char* const kStatusCaptions[] = {"статус GPS", "статус RTC", "время"};

// The long time format without its time zone: the device time is the master's clock, which has none.
QString TimeFormatWithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (!quoted && c == QLatin1Char('t')) {
            continue;
        }
        result += c;
    }
    return result.simplified();
}

} // namespace

std::string LocaleTimeSeparator(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    bool quoted = false;
    bool after_hours = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            after_hours = true;
        } else if (after_hours) {
            if (c.isLetter() || c.isSpace()) {
                break;
            }
            return QString(c).toStdString();
        }
    }
    return ":";
}

QString LocaleDateTimeText(const QLocale& locale, TDateTime value) {
    const TDateTimeParts parts = DecodeDateTime(value);
    const QDate date(parts.year, parts.month, parts.day);
    const QTime time(parts.hour, parts.minute, parts.second, parts.msec);
    return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

TFrame_Simulator::TFrame_Simulator(QWidget* parent) : QFrame(parent), engine(*this) {
    BuildControls();
    ApplyLocale();
}

TFrame_Simulator::~TFrame_Simulator() {
    Comm1->disconnect(this);
    Comm1->Close();
}

void TFrame_Simulator::BuildControls() {
    QFont panel_font(QStringLiteral("Arial"));
    panel_font.setPixelSize(13);
    setFont(panel_font);
    resize(kPanelWidth, kPanelHeight);

    Label1 = new QLabel(QStringLiteral("Com-порт:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 3);

    ComboPort = new QComboBox(this);
    ComboPort->setObjectName(QStringLiteral("ComboPort"));
#ifndef Q_OS_WIN
    // Bench users name pseudo-terminals and symbolic links that no port list knows.
    ComboPort->setEditable(true);
    ComboPort->setInsertPolicy(QComboBox::NoInsert);
#endif
    ComboPort->setGeometry(16, 23, 86, ComboPort->sizeHint().height());

    Label2 = new QLabel(QStringLiteral("Номер:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(176, 3);

    SpinAddress = new TAddressSpinBox(this);
    SpinAddress->setObjectName(QStringLiteral("SpinAddress"));
    SpinAddress->setGeometry(176, 21, 97, 26);

    ListTime = new QTableWidget(0, 2, this);
    ListTime->setObjectName(QStringLiteral("ListTime"));
    ListTime->horizontalHeader()->hide();
    ListTime->verticalHeader()->hide();
    ListTime->verticalHeader()->setMinimumSectionSize(1);
    ListTime->verticalHeader()->setDefaultSectionSize(kListTimeRowHeight);
    ListTime->setColumnWidth(0, kListTimeColumnWidth);
    ListTime->setColumnWidth(1, kListTimeColumnWidth);
    ListTime->setShowGrid(true);
    ListTime->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListTime->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListTime->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette list_palette = ListTime->palette();
    list_palette.setColor(QPalette::Base, kCream);
    ListTime->setPalette(list_palette);

    MemoProtocol = new QPlainTextEdit(this);
    MemoProtocol->setObjectName(QStringLiteral("MemoProtocol"));
    MemoProtocol->setReadOnly(true);
    MemoProtocol->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoProtocol->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoProtocol->setMaximumBlockCount(kProtocolLineLimit);
    MemoProtocol->installEventFilter(this);
    MemoProtocol->viewport()->installEventFilter(this);
    QPalette memo_palette = MemoProtocol->palette();
    memo_palette.setColor(QPalette::Base, memo_palette.color(QPalette::Window));
    MemoProtocol->setPalette(memo_palette);

    PlaceBottomControls();

    Comm1 = new TSerialComm(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    connect(Comm1, &TSerialComm::RxChar, this, [this] { RunGuarded(this, [this] { Comm1RxChar(); }); });
    connect(Comm1, &TSerialComm::BreakDetected, this, [this] { RunGuarded(this, [this] { Comm1Break(); }); });
    connect(Comm1, &TSerialComm::ErrorOccurred, this,
            [this](const QString& text) { RunGuarded(this, [this, text] { Comm1ErrorOccurred(text); }); });

    TimerOut = new QTimer(this);
    TimerOut->setObjectName(QStringLiteral("TimerOut"));
    TimerOut->setInterval(kTimeoutMsecs);
    TimerOut->setTimerType(Qt::PreciseTimer);
    connect(TimerOut, &QTimer::timeout, this, [this] { RunGuarded(this, [this] { TimerOutTimer(); }); });

    // Log lines and status values are shown after the reply has gone out, never ahead of it, and under a steady
    // stream of requests at most once per refresh interval.
    display_refresh = new QTimer(this);
    display_refresh->setSingleShot(true);
    connect(display_refresh, &QTimer::timeout, this, &TFrame_Simulator::RefreshDisplay);
}

void TFrame_Simulator::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceBottomControls();
}

void TFrame_Simulator::PlaceBottomControls() {
    const QRect area = contentsRect();
    const int memo_top = area.bottom() + 1 - kMemoProtocolHeight;
    MemoProtocol->setGeometry(area.left(), memo_top, area.width(), kMemoProtocolHeight);
    ListTime->setGeometry(area.left(), memo_top - kListTimeHeight, area.width(), kListTimeHeight);
}

void TFrame_Simulator::ApplyLocale() {
    engine.SetTimeSeparator(LocaleTimeSeparator(QLocale()));
}

void TFrame_Simulator::Init() {
    ApplyLocale();
    ClearProtocol();
    ListTime->setRowCount(0);
    engine.Init();
    for (const char* caption : kStatusCaptions) {
        const int row = ListTime->rowCount();
        ListTime->insertRow(row);
        ListTime->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(caption)));
        ListTime->setItem(row, 1, new QTableWidgetItem(QString()));
        status_shown[row].clear();
    }
    const bool port_chosen = ComboPort->currentIndex() >= 0 || !ComboPort->currentText().isEmpty();
    if (!port_chosen && ComboPort->count() > 0) {
        ComboPort->setCurrentIndex(0);
    }
}

bool TFrame_Simulator::Start() {
    ApplyLocale();
    engine.ResetExchange();
    ClearProtocol();
    Comm1->SetDevice(QString::fromStdString(PortDeviceName(ComboPort->currentText().toStdString())));
    try {
        Comm1->Open();
    } catch (const TSerialError&) {
        // A port that was just released by another program may need a moment; one more attempt.
        Comm1->Close();
        QThread::msleep(kRetryWaitMsecs);
        Comm1->Open();
    }
    engine.SetAddress(static_cast<std::uint32_t>(Address()));
    engine.StartPulses();
    return true;
}

void TFrame_Simulator::Stop() {
    engine.Stop();
    Comm1->Close();
}

void TFrame_Simulator::SetPrefix(const ByteString& new_prefix) {
    engine.SetPrefix(new_prefix);
}
void TFrame_Simulator::SetMiddlefix(const ByteString& new_middlefix) {
    engine.SetMiddlefix(new_middlefix);
}
void TFrame_Simulator::SetSuffix(const ByteString& new_suffix) {
    engine.SetSuffix(new_suffix);
}
void TFrame_Simulator::SetTm(double new_tma, double new_tmr) {
    engine.SetTm(new_tma, new_tmr);
}

int TFrame_Simulator::Address() const {
    return TAddressSpinBox::AddressOfText(SpinAddress->text());
}

void TFrame_Simulator::Comm1RxChar() {
    const ByteString chunk = Comm1->ReadText();
    if (chunk.empty()) {
        return;
    }
    // The field is read at every chunk, as the operator may be typing in it; its text is parsed only when changed.
    const QString address_text = SpinAddress->text();
    if (!address_text_parsed || address_text != parsed_address_text) {
        parsed_address_text = address_text;
        address_text_parsed = true;
        engine.SetAddress(static_cast<std::uint32_t>(TAddressSpinBox::AddressOfText(address_text)));
    }
    engine.ReceiveChunk(chunk);
}

void TFrame_Simulator::Comm1Break() {
    engine.Break();
}

void TFrame_Simulator::TimerOutTimer() {
    engine.Timeout();
}

void TFrame_Simulator::Comm1ErrorOccurred(const QString& text) {
    engine.Stop(); // the port is closed: nothing more will arrive to complete a request
    throw TSerialError(text.toStdString());
}

void TFrame_Simulator::ClearProtocol() {
    protocol_lines.clear();
    unshown_lines = 0;
    MemoProtocol->clear();
}

void TFrame_Simulator::ScheduleRefresh() {
    if (display_refresh->isActive()) {
        return;
    }
    const qint64 waited = since_refresh.isValid() ? since_refresh.elapsed() : kDisplayRefreshMsecs;
    display_refresh->start(static_cast<int>(std::max<qint64>(0, kDisplayRefreshMsecs - waited)));
}

void TFrame_Simulator::RefreshDisplay() {
    display_refresh->stop();
    since_refresh.start();
    FlushProtocol();
    if (status_changed) {
        status_changed = false;
        ListTime->viewport()->update();
    }
}

void TFrame_Simulator::FlushProtocol() {
    if (unshown_lines == 0) {
        return;
    }
    if (!protocol_whole && QAccessible::isActive()) {
        ShowWholeProtocol(); // assistive tools read the box's document, not the screen
        return;
    }
    if (protocol_whole && !MemoProtocol->hasFocus() && !MemoProtocol->underMouse() &&
        !MemoProtocol->textCursor().hasSelection() && !QAccessible::isActive()) {
        protocol_whole = false; // the operator has turned away: the box needs the newest lines only
    }
    const std::size_t keep = protocol_whole ? kProtocolLineLimit : kProtocolTailLines;
    const std::size_t fresh = std::min(unshown_lines, keep);
    unshown_lines = 0;
    QStringList added;
    added.reserve(static_cast<qsizetype>(fresh));
    for (auto line = protocol_lines.end() - static_cast<std::ptrdiff_t>(fresh); line != protocol_lines.end(); ++line) {
        added.append(QString::fromStdString(*line));
    }
    // Make room for the new lines first. The document's own bound would remove the oldest lines one cursor step
    // at a time, laying out each of them on the way; one selection inside an edit block lays out none.
    QTextDocument* document = MemoProtocol->document();
    const std::size_t present = document->isEmpty() ? 0 : static_cast<std::size_t>(document->blockCount());
    if (present + fresh > keep) {
        const std::size_t excess = present + fresh - keep;
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        const int end = excess >= present ? document->characterCount() - 1
                                          : document->findBlockByNumber(static_cast<int>(excess)).position();
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
    MemoProtocol->appendPlainText(added.join(QLatin1Char('\n')));
    MemoProtocol->verticalScrollBar()->setValue(MemoProtocol->verticalScrollBar()->maximum());
}

void TFrame_Simulator::ShowWholeProtocol() {
    if (protocol_whole) {
        return;
    }
    protocol_whole = true;
    unshown_lines = 0;
    MemoProtocol->setPlainText(ProtocolLines().join(QLatin1Char('\n')));
    MemoProtocol->verticalScrollBar()->setValue(MemoProtocol->verticalScrollBar()->maximum());
}

bool TFrame_Simulator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoProtocol || watched == MemoProtocol->viewport()) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
            ShowWholeProtocol(); // before the box handles the event, so that it acts on the whole log
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

QStringList TFrame_Simulator::ProtocolLines() {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(protocol_lines.size()));
    for (const std::string& line : protocol_lines) {
        lines.append(QString::fromStdString(line));
    }
    return lines;
}

void TFrame_Simulator::WriteText(const ByteString& frame) {
    Comm1->WriteText(frame);
}

void TFrame_Simulator::SwitchTimeout(bool on) {
    if (!on) {
        TimerOut->stop();
    } else if (!TimerOut->isActive()) {
        TimerOut->start(); // a running time-out keeps its first deadline
    }
}

TDateTime TFrame_Simulator::LocalNow() {
    // Offsets from UTC are whole seconds, so one lookup gives the local time of every millisecond of a second.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = msecs / 1000;
    if (second != clock_second) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second, Qt::LocalTime);
        const QDate date = local.date();
        const QTime time = local.time();
        clock_parts =
            TDateTimeParts{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0};
        clock_second = second;
    }
    TDateTimeParts parts = clock_parts;
    parts.msec = static_cast<int>(msecs - second * 1000);
    return EncodeDateTime(parts);
}

std::int64_t TFrame_Simulator::MonotonicMsecs() {
    return ::MonotonicMsecs();
}

void TFrame_Simulator::AddProtocolLine(const std::string& line) {
    protocol_lines.push_back(line);
    if (protocol_lines.size() > kProtocolLineLimit) {
        protocol_lines.pop_front();
    }
    unshown_lines = std::min(unshown_lines + 1, protocol_lines.size());
    ScheduleRefresh();
}

void TFrame_Simulator::ShowStatus(int row, const std::string& value) {
    if (row < 0 || row >= ListTime->rowCount() || row >= static_cast<int>(std::size(status_shown))) {
        return;
    }
    if (status_shown[row] == value) {
        return; // most requests repeat the values shown
    }
    status_shown[row] = value;
    {
        // The value is in the list at once; the list is repainted with the next display refresh.
        const QSignalBlocker quiet(ListTime->model());
        ListTime->item(row, 1)->setText(QString::fromStdString(value));
    }
    status_changed = true;
    ScheduleRefresh();
}

std::string TFrame_Simulator::DeviceTimeText(TDateTime device_time) {
    // The master's clock counts seconds: requests within one second show the same text.
    const QLocale locale;
    if (device_time != device_time_value || locale != device_time_locale) {
        device_time_text = LocaleDateTimeText(locale, device_time).toStdString();
        device_time_value = device_time;
        device_time_locale = locale;
    }
    return device_time_text;
}
