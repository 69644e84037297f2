#include "app/panel/frame_simulator.h"

#include <algorithm>

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/panel/address_spin_box.h"
#include "platform/error_guard.h"
#include "platform/line_address.h"
#include "platform/port_names.h"

namespace {

const QColor kCream(255, 251, 240);
constexpr int kListTimeHeight = 65;
constexpr int kMemoProtocolHeight = 63;
constexpr int kListTimeColumnWidth = 160;
// Three status rows of 19 pixels take 57 of the list's 65.
constexpr int kListTimeRowHeight = 19;

// The order is that of TStatusTexts: ShowStatus writes the text of index n into row n.
const char* const kStatusCaptions[] = {QT_TRANSLATE_NOOP("TFrame_Simulator", "статус GPS"),
                                       QT_TRANSLATE_NOOP("TFrame_Simulator", "статус RTC"),
                                       QT_TRANSLATE_NOOP("TFrame_Simulator", "время")};

} // namespace

TFrame_Simulator::TFrame_Simulator(QWidget* parent) : QFrame(parent) {
    BuildControls();
}

void TFrame_Simulator::BuildControls() {
    QFont panel_font(QStringLiteral("Arial"));
    panel_font.setPixelSize(13);
    setFont(panel_font);
    // The panel is still hidden here, so Qt holds the resize event back until it is shown;
    // resizeEvent thus does not meet controls that are not yet made.
    resize(kPanelWidth, kPanelHeight);

    Label1 = new QLabel(tr("Com-порт:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 3);

    ComboPort = new QComboBox(this);
    ComboPort->setObjectName(QStringLiteral("ComboPort"));
#ifndef Q_OS_WIN
    // Bench users name pseudo-terminals and symbolic links that no port list knows.
    ComboPort->setEditable(true);
    // A typed name stays in the edit field and is not added to the list on Enter.
    ComboPort->setInsertPolicy(QComboBox::NoInsert);
#endif
    ComboPort->setGeometry(16, 23, 86, ComboPort->sizeHint().height());

    Label2 = new QLabel(tr("Номер:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(176, 3);

    SpinAddress = new TAddressSpinBox(this);
    SpinAddress->setObjectName(QStringLiteral("SpinAddress"));
    SpinAddress->setGeometry(176, 21, 97, 26);
    // Every edit of the field counts, also a text the spin box does not take as a value yet.
    connect(SpinAddress->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &TFrame_Simulator::HandAddressToModule);

    ListTime = new QTableWidget(0, 2, this);
    ListTime->setObjectName(QStringLiteral("ListTime"));
    ListTime->horizontalHeader()->hide();
    ListTime->verticalHeader()->hide();
    // Without this, a style's larger minimum could override the row height set next.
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
    // The hidden bar still holds the scroll position; FlushProtocol and ShowWholeProtocol move the
    // view through it.
    MemoProtocol->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoProtocol->setMaximumBlockCount(static_cast<int>(kProtocolLineLimit));
    // Both objects need the filter: focus and keys arrive at the box, mouse and wheel events at
    // its viewport.
    MemoProtocol->installEventFilter(this);
    MemoProtocol->viewport()->installEventFilter(this);
    QPalette memo_palette = MemoProtocol->palette();
    memo_palette.setColor(QPalette::Base, memo_palette.color(QPalette::Window));
    MemoProtocol->setPalette(memo_palette);

    PlaceBottomControls();
}

void TFrame_Simulator::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    PlaceBottomControls();
}

void TFrame_Simulator::PlaceBottomControls() {
    const QRect area = contentsRect();
    // QRect::bottom() is the last row inside the area, hence the + 1. For an area of 181 pixels
    // from 0 it is 180: the log starts at 118 and the list at 53.
    const int memo_top = area.bottom() + 1 - kMemoProtocolHeight;
    MemoProtocol->setGeometry(area.left(), memo_top, area.width(), kMemoProtocolHeight);
    ListTime->setGeometry(area.left(), memo_top - kListTimeHeight, area.width(), kListTimeHeight);
}

// The given outbox must not be null. The former one, if it still exists, is disconnected first, so
// that two modules never report into one panel.
void TFrame_Simulator::ShowModule(TModuleOutbox* shown, TAddressSink address_sink) {
    if (outbox) {
        outbox->disconnect(this);
    }
    outbox = shown;
    hand_address = std::move(address_sink);
    connect(outbox, &TModuleOutbox::ReportsWaiting, this, &TFrame_Simulator::ShowReports);
    // textChanged fires only at the next edit, so the new module gets the present address here.
    HandAddressToModule();
}

void TFrame_Simulator::HandAddressToModule() {
    // The module reads the address at every chunk; the operator may be typing it while requests come in.
    if (hand_address) {
        hand_address(Address());
    }
}

void TFrame_Simulator::Init() {
    ClearProtocol();
    // Dropping the old rows keeps a repeated call from doubling them.
    ListTime->setRowCount(0);
    for (const char* caption : kStatusCaptions) {
        const int row = ListTime->rowCount();
        ListTime->insertRow(row);
        ListTime->setItem(row, 0, new QTableWidgetItem(tr(caption)));
        ListTime->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    // An editable box can hold typed text with no entry selected; such a port counts as chosen and
    // is kept.
    const bool port_chosen = ComboPort->currentIndex() >= 0 || !ComboPort->currentText().isEmpty();
    if (!port_chosen && ComboPort->count() > 0) {
        ComboPort->setCurrentIndex(0);
    }
}

QString TFrame_Simulator::PortDevice() const {
    return QString::fromStdString(PortDeviceName(ComboPort->currentText().toStdString()));
}

QString TFrame_Simulator::PortText() const {
    return ComboPort->currentText();
}

void TFrame_Simulator::RestorePort(const QString& saved) {
    for (int k = 0; k < ComboPort->count(); ++k) {
        if (ComboPort->itemText(k).compare(saved, Qt::CaseInsensitive) == 0) {
            ComboPort->setCurrentIndex(k);
            return;
        }
    }
    if (PtyEntryOf(saved.toStdString()) || IsNetworkEntry(saved.toStdString())) {
        // A pseudo-terminal the bench makes at Start, or a network address: not in the system's list, and nothing to
        // find on the disk.
        ComboPort->addItem(saved);
        ComboPort->setItemData(ComboPort->count() - 1, saved, Qt::ToolTipRole);
        ComboPort->setCurrentIndex(ComboPort->count() - 1);
        return;
    }
#ifndef Q_OS_WIN
    if (saved.startsWith(QLatin1Char('/')) && QFileInfo::exists(saved)) {
        ComboPort->addItem(saved);
        ComboPort->setItemData(ComboPort->count() - 1, saved, Qt::ToolTipRole); // the full path, as the list's own
        ComboPort->setCurrentIndex(ComboPort->count() - 1);
        return;
    }
#endif
    ComboPort->setCurrentIndex(-1);
}

// Reads the text and not value(), which does not follow text still out of range. An empty field
// gives 1, and 20000000 gives 16777215.
std::uint32_t TFrame_Simulator::Address() const {
    return static_cast<std::uint32_t>(TAddressSpinBox::AddressOfText(SpinAddress->text()));
}

// ---------------------------------------------------------------------------------------------------------------
// What the host reports

void TFrame_Simulator::ShowReports() {
    if (!outbox) {
        return;
    }
    // Every report is shown before an error box opens: the box's own event loop may bring newer reports, which
    // must come after these.
    QStringList errors;
    for (const THostReport& report : outbox->TakeReports()) {
        ShowReport(report);
        if (report.error) {
            errors << QString::fromStdString(*report.error);
        }
    }
    for (const QString& error : errors) {
        ReportError(this, error);
    }
}

// A reset is applied first, so that the lines in the same report survive it. A report without a
// status leaves the former texts in place.
void TFrame_Simulator::ShowReport(const THostReport& report) {
    if (report.reset) {
        ClearProtocol();
    }
    for (const std::string& line : report.lines) {
        protocol_lines.push_back(line);
        if (protocol_lines.size() > kProtocolLineLimit) {
            protocol_lines.pop_front();
        }
    }
    // Lines that have already dropped out of protocol_lines can no longer be shown, so the count
    // is capped at its size; FlushProtocol steps back from the end by this count.
    unshown_lines = std::min(unshown_lines + report.lines.size(), protocol_lines.size());
    if (report.status) {
        ShowStatus(*report.status);
    }
    FlushProtocol();
    emit Reported(report);
}

void TFrame_Simulator::ShowStatus(const TStatusTexts& status) {
    for (int row = 0; row < ListTime->rowCount() && row < static_cast<int>(status.size()); ++row) {
        QTableWidgetItem* item = ListTime->item(row, 1);
        const QString value = QString::fromStdString(status[static_cast<std::size_t>(row)]);
        // Setting an equal text again would only cause needless change signals and repaints.
        if (item != nullptr && item->text() != value) {
            item->setText(value);
        }
    }
}

void TFrame_Simulator::ClearProtocol() {
    protocol_lines.clear();
    unshown_lines = 0;
    MemoProtocol->clear();
}

// Adds the unshown lines and trims the box to its present bound. With a bound of 64, 60 lines
// present and 10 fresh ones, the excess is 6: the first 6 go and 64 remain. With 100 unshown lines
// only the newest 64 are added; the other 36 stay in protocol_lines.
void TFrame_Simulator::FlushProtocol() {
    if (unshown_lines == 0) {
        return;
    }
    if (!protocol_whole && QAccessible::isActive()) {
        ShowWholeProtocol(); // assistive tools read the box's document, not the screen
        return;
    }
    // Going back to the tail needs no rebuild: the smaller bound makes the trimming below remove
    // the surplus.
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
    // An empty document still counts one block, which must not pass for a line.
    const std::size_t present = document->isEmpty() ? 0 : static_cast<std::size_t>(document->blockCount());
    if (present + fresh > keep) {
        const std::size_t excess = present + fresh - keep;
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        // characterCount() includes the final paragraph separator, which cannot be selected, hence
        // the - 1. Otherwise the selection ends where the first kept line begins, so the line
        // breaks before it go too.
        const int end = excess >= present ? document->characterCount() - 1
                                          : document->findBlockByNumber(static_cast<int>(excess)).position();
        // A new cursor stands at position 0, so keeping the anchor selects from the start of the
        // document.
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
    MemoProtocol->appendPlainText(added.join(QLatin1Char('\n')));
    MemoProtocol->verticalScrollBar()->setValue(MemoProtocol->verticalScrollBar()->maximum());
}

void TFrame_Simulator::ShowWholeProtocol() {
    // Runs on each click, key or wheel step in the box; refilling it every time would lose the
    // operator's selection and position.
    if (protocol_whole) {
        return;
    }
    protocol_whole = true;
    // The refill takes all of protocol_lines, the unshown ones included; a count left standing
    // would make FlushProtocol add them twice.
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
    // The event is passed on and not consumed, so the box still scrolls, selects and opens its
    // menu.
    return QFrame::eventFilter(watched, event);
}

QStringList TFrame_Simulator::ProtocolLines() const {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(protocol_lines.size()));
    for (const std::string& line : protocol_lines) {
        lines.append(QString::fromStdString(line));
    }
    return lines;
}
