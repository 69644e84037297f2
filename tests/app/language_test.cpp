#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <functional>
#include <map>
#include <set>

#include "app/faults/fault_dialog.h"
#include "app/language.h"
#include "app/model_texts.h"
#include "app/monitor/monitor_window.h"
#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "base/message_language.h"
#include "model/result_rows.h"
#include "module/event_kind.h"
#include "module/fault_kind.h"
#include "station/bench.h"
#include "window_fixture.h"

namespace {

// Every test leaves the application Russian again, whatever it asserted on the way.
class TLanguageTest : public TWindowTest {
protected:
    // The window is closed first, so none built in the test's language is still open when the
    // language changes; the base fixture's own clean-up runs last.
    void TearDown() override {
        Close();
        InstallLanguage(TWindowLanguage::Russian);
        TWindowTest::TearDown();
    }
};

// One letter from U+0400 to U+04FF is enough for true. Greek lies outside that range, so "Tan(φ)"
// counts as English. The pattern is static and so is built once, at the first call.
bool HasCyrillic(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return text.contains(cyrillic);
}

// The captions come in tab order, so a comparison with a list checks the order of the pages as
// well as their wording.
QStringList TabTexts(const QTabWidget* tabs) {
    QStringList texts;
    for (int k = 0; k < tabs->count(); ++k) {
        texts << tabs->tabText(k);
    }
    return texts;
}

QStringList ComboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int k = 0; k < combo->count(); ++k) {
        texts << combo->itemText(k);
    }
    return texts;
}

// Reads the horizontal headers in their display role, from the model and not the view, so a hidden
// column would be listed too.
QStringList HeaderTexts(const QAbstractItemModel* model) {
    QStringList texts;
    for (int k = 0; k < model->columnCount(); ++k) {
        texts << model->headerData(k, Qt::Horizontal).toString();
    }
    return texts;
}

// The texts a window shows of its own: titles, captions, tool tips, tabs, list entries and table headers. Left
// out are the contents the model writes (the parameter log, the input grids' cells) and the module logs.
QStringList ShownTexts(const QWidget& window) {
    QStringList texts{window.windowTitle()};
    // findChildren searches the whole tree below the window, not only its direct children, so
    // nested pages and panels are covered.
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (qobject_cast<const TTextGrid*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)) {
            continue;
        }
        // The tool tip is taken for each widget that gets here, whatever its class; the chain
        // below then adds the texts particular to one class.
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
            texts << box->title();
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(widget)) {
            texts << TabTexts(tabs);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
            // An editable combo adds only its tool tip: its entries are not collected.
            if (!combo->isEditable()) {
                texts << ComboTexts(combo);
            }
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
            // The special value text is what a spin box shows in place of its lowest number. It is
            // empty when none is set, and then drops out at the end.
            texts << spin->specialValueText();
        } else if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
            for (int k = 0; k < list->count(); ++k) {
                texts << list->item(k)->text();
            }
        }
        // This stands outside the chain above because a QTableWidget is also a QTableView: such a
        // table passes both this check and the next, giving its headers here and its row captions
        // there. A view may have no model yet, hence the second condition.
        if (const auto* table = qobject_cast<const QTableView*>(widget); table && table->model()) {
            texts << HeaderTexts(table->model());
        }
        if (const auto* table = qobject_cast<const QTableWidget*>(widget)) {
            for (int row = 0; row < table->rowCount(); ++row) {
                // item() returns null for a cell that was never given an item.
                if (const QTableWidgetItem* item = table->item(row, 0)) {
                    texts << item->text(); // the row captions; the other cells hold numbers
                }
            }
        }
    }
    // Widgets without a tool tip or caption leave empty strings behind; without this they would
    // fill the list and say nothing.
    texts.removeAll(QString());
    return texts;
}

// The entries of a module log box's context menu.
QStringList LogMenuTexts(TFrame_Simulator& panel) {
    // Emitting the signal stands in for a right click. The handler has to show its menu without
    // blocking, as the search below runs only after the emit returns.
    emit panel.MemoProtocol->customContextMenuRequested(QPoint(10, 10));
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
            for (const QAction* action : menu->actions()) {
                texts << action->text();
            }
            // Closed at once, so that a later call does not find this menu still visible and add
            // its entries to those of the next one.
            menu->close();
        }
    }
    return texts;
}

// Where every widget of the window stands, by its place in the window's tree.
std::map<QString, QRect> Geometries(const QWidget& window, bool labels) {
    // The key is the path of child numbers and class names: a label that is the second widget in
    // the window's first QWidget gets "/0QWidget/1QLabel". Two windows compare only if they create
    // their widgets in the same order. With labels true the map holds labels alone, with false
    // everything but labels and tab bars.
    std::map<QString, QRect> places;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const QWidget&, const QString&)> walk = [&](const QWidget& parent, const QString& path) {
        int k = 0;
        for (QObject* child : parent.children()) {
            // Only embedded widgets advance the number, so layouts and other plain objects among
            // the children do not shift it. Dialogs parented to the window are windows themselves
            // and are left out with all they contain.
            if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
                const QString place =
                    path + QLatin1Char('/') + QString::number(k++) + QLatin1String(widget->metaObject()->className());
                // A tab bar is as wide as its captions, in every language; it is checked on its own.
                if ((qobject_cast<QLabel*>(widget) != nullptr) == labels && !qobject_cast<QTabBar*>(widget)) {
                    places[place] = widget->geometry();
                }
                // The descent lies outside the filter: a widget that is not recorded still has its
                // children visited.
                walk(*widget, place);
            }
        }
    };
    walk(window, QString());
    return places;
}

// The pairs of sibling widgets whose places overlap, one of them a label.
std::set<std::pair<const QWidget*, const QWidget*>> LabelOverlaps(const QWidget& window) {
    std::set<std::pair<const QWidget*, const QWidget*>> overlaps;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        // A label without text covers nothing a user can read. The window comparison skips labels
        // in child dialogs, and also guarantees a parent widget for the loop below.
        if (label->text().isEmpty() || label->window() != &window) {
            continue;
        }
        for (const QObject* sibling : label->parentWidget()->children()) {
            const auto* widget = qobject_cast<const QWidget*>(sibling);
            // Geometries are relative to the parent, so only siblings can be compared directly.
            // Two labels that overlap each other enter the set twice, once in each order.
            if (widget && widget != label && !widget->isWindow() && widget->geometry().intersects(label->geometry())) {
                overlaps.insert({label, widget});
            }
        }
    }
    return overlaps;
}

// An overlap counted by the places of the two widgets in their parent, so that two windows compare.
std::set<std::pair<int, int>> OverlapPlaces(const QWidget& window) {
    std::set<std::pair<int, int>> places;
    for (const auto& [label, widget] : LabelOverlaps(window)) {
        // The indexes count all child objects of the parent, layouts included, unlike the numbers
        // in Geometries. Pointers would differ between two windows; these indexes stay equal while
        // both build their children in the same order.
        const QObjectList& siblings = label->parentWidget()->children();
        places.insert({static_cast<int>(siblings.indexOf(label)), static_cast<int>(siblings.indexOf(widget))});
    }
    return places;
}

} // namespace

TEST_F(TLanguageTest, EnglishShowsTheWindowsInEnglish) {
    // The language comes before Open because the widgets get their texts while they are built; an
    // assertion is used since everything after it would fail for the same reason.
    ASSERT_TRUE(InstallLanguage(TWindowLanguage::English));
    EXPECT_EQ(MessageLanguage(), TMessageLanguage::English) << "port and profile messages follow the window";
    TFormSimulator& w = Open();
    const TFormWidgets& ui = w.Widgets();

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Talven Simulator"));
    EXPECT_EQ(TabTexts(ui.PageParam), QStringList({"Load method", "Current method"}));
    EXPECT_EQ(ui.BtnStart->text(), QStringLiteral("Start"));
    EXPECT_EQ(ui.BtnStop->text(), QStringLiteral("Stop"));
    EXPECT_EQ(ui.BtnSet->text(), QStringLiteral("Apply"));
    EXPECT_EQ(ui.BtnSagSwell->text(), QStringLiteral("Simulate event"));
    EXPECT_EQ(ui.BtnHelp->toolTip(), QStringLiteral("Help"));
    EXPECT_EQ(ui.CheckPhPps->text(), QStringLiteral("No Ph_PPS data"));
    EXPECT_EQ(ComboTexts(ui.ComboSagSwell), QStringList({"Outage", "Sag", "Overvoltage"}));
    EXPECT_EQ(HeaderTexts(ui.ListElectro->model()),
              QStringList({"Quantity", "total", "phase A (AB)", "phase C (BC)", "phase B (CA)"}));
    EXPECT_EQ(ui.ListElectro->item(0, 0)->text(), QStringLiteral("Active power, W"));
    EXPECT_EQ(ui.ListElectro->item(7, 0)->text(), QStringLiteral("Tan(φ)"));
    // The grids' captions show in English; the computation and the control still get them as the bench gave them.
    EXPECT_EQ(ui.GridU->item(0, 1)->text(), QStringLiteral("value"));
    EXPECT_EQ(ui.GridI_1->item(2, 0)->text(), QStringLiteral("angle IcIa"));
    // Texts() is indexed by column and then row, item() by row and then column. So [1][0] here is
    // the same cell as item(0, 1) above: the stored text stays "значение" while the cell shows
    // "value".
    EXPECT_EQ(ui.GridU->Texts()[1][0], "значение");
    // The window writes its start-up numbers with the locale's decimal separator, so the expected
    // grid has to be built with the same one.
    EXPECT_EQ(ui.GridU->Texts(), StartUpInputs(QLocale().decimalPoint().toStdString()).grid_u);
    EXPECT_EQ(CellText(w, 0, 0), QStringLiteral("173310"));

    EXPECT_EQ(ui.Frame_Simulator_1->Label1->text(), QStringLiteral("COM port:"));
    EXPECT_EQ(ui.Frame_Simulator_2->Label2->text(), QStringLiteral("Address:"));
    EXPECT_EQ(ui.Frame_Simulator_1->ListTime->item(0, 0)->text(), QStringLiteral("GPS status"));
    // The filter keeps the entries with an ellipsis, so the text box's own entries in the same
    // menu do not enter the comparison.
    EXPECT_EQ(LogMenuTexts(*ui.Frame_Simulator_1).filter(QStringLiteral("…")),
              QStringList({"Bench monitor…", "Faults…", "Write exchange logs to a folder…"}));

    TMonitorWindow& monitor = *w.Monitor();
    EXPECT_EQ(monitor.windowTitle(), QStringLiteral("Bench monitor — Talven Simulator"));
    EXPECT_EQ(TabTexts(monitor.findChild<QTabWidget*>()), QStringList({"Diagram", "Exchange", "Energy"}));
    // Only the first five headers are compared; the sweep at the end of the test covers the
    // remaining ones.
    EXPECT_EQ(HeaderTexts(monitor.findChild<QTableView*>(QStringLiteral("ExchangeTable_1"))->model()).mid(0, 5),
              QStringList({"Time", "GPS", "RTC", "Device time", "Reply"}));
    EXPECT_TRUE(
        monitor.findChild<QLabel*>(QStringLiteral("ExchangeCounters_1"))->text().startsWith("Replies: short 0"));

    // The module index starts at zero while the title counts from one: index 0 opens "Faults of
    // module 1".
    TFaultDialog& faults = *OpenFaultDialog(w, w.Bench(), 0);
    EXPECT_EQ(faults.windowTitle(), QStringLiteral("Faults of module 1"));
    EXPECT_TRUE(ComboTexts(faults.findChild<QComboBox*>()).contains(QStringLiteral("Reply lost")));
    EXPECT_TRUE(faults.findChild<QLabel*>() != nullptr);

    // Nothing of the windows' own stays Russian.
    for (const QWidget* window : {static_cast<const QWidget*>(&w), static_cast<const QWidget*>(&monitor),
                                  static_cast<const QWidget*>(&faults)}) {
        // This catches texts that no expectation above names. The message joins all the leftovers,
        // so one run shows everything still to be translated in that window.
        const QStringList russian =
            ShownTexts(*window).filter(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
        EXPECT_TRUE(russian.isEmpty()) << window->objectName().toStdString() << ": "
                                       << russian.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(TLanguageTest, RussianIsTheDefaultAndComesBack) {
    // English first, then back: the default as a fresh start has it.
    ASSERT_TRUE(InstallLanguage(TWindowLanguage::English));
    // Going through English first proves that installing Russian undoes the earlier choice, which
    // a test starting in Russian could not show.
    ASSERT_TRUE(InstallLanguage(TWindowLanguage::Russian));
    EXPECT_EQ(MessageLanguage(), TMessageLanguage::Russian);
    TFormSimulator& w = Open();
    const TFormWidgets& ui = w.Widgets();

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Имитатор Тальвен"));
    EXPECT_EQ(TabTexts(ui.PageParam), QStringList({"Метод нагрузки", "Метод токов"}));
    EXPECT_EQ(ui.BtnStart->text(), QStringLiteral("Старт"));
    EXPECT_EQ(ui.BtnSet->text(), QStringLiteral("Применить"));
    EXPECT_EQ(ui.BtnHelp->toolTip(), QStringLiteral("Справка"));
    EXPECT_EQ(ComboTexts(ui.ComboSagSwell), QStringList({"Отключение", "Провал", "Перенапряжение"}));
    EXPECT_EQ(HeaderTexts(ui.ListElectro->model()),
              QStringList({"Показатель", "сумма", "фаза A (AB)", "фаза C (BC)", "фаза B (CA)"}));
    EXPECT_EQ(ui.ListElectro->item(0, 0)->text(), QStringLiteral("Активная мощность, Вт"));
    EXPECT_EQ(ui.Frame_Simulator_1->Label1->text(), QStringLiteral("Com-порт:"));
    EXPECT_EQ(ui.Frame_Simulator_1->ListTime->item(0, 0)->text(), QStringLiteral("статус GPS"));
    EXPECT_EQ(LogMenuTexts(*ui.Frame_Simulator_1).filter(QStringLiteral("…")),
              QStringList({"Монитор стенда…", "Неисправности…", "Записывать журналы обмена в папку…"}));
    EXPECT_EQ(w.Monitor()->windowTitle(), QStringLiteral("Монитор стенда — Имитатор Тальвен"));
    EXPECT_EQ(TabTexts(w.Monitor()->findChild<QTabWidget*>()), QStringList({"Диаграмма", "Обмен", "Энергия"}));
    EXPECT_EQ(OpenFaultDialog(w, w.Bench(), 1)->windowTitle(), QStringLiteral("Неисправности модуля 2"));
}

// The names made below the window are all in its translation: a renamed one would show in Russian in English.
TEST_F(TLanguageTest, EveryNameOfTheModelHasAnEnglishName) {
    // The names are gathered as the model gives them and translated only at the end. A new result
    // column, row code, event kind or fault kind in these tables is therefore checked without a
    // change here.
    std::vector<std::string> names(std::begin(kResultColumnCaptions), std::end(kResultColumnCaptions));
    for (std::uint8_t code : kResultRowCodes) {
        names.push_back(GetElectroParam(code));
    }
    for (const TEventKindNames& kind : kEventKinds) {
        names.emplace_back(kind.operator_name);
    }
    for (const TFaultKindNames& kind : kFaultKinds) {
        names.emplace_back(kind.operator_name);
    }
    // The decimal separator does not matter here, because cells holding numbers are dropped below.
    const TNetworkInputs inputs = StartUpInputs(".");
    for (const TGridTexts* grid : {&inputs.grid_u, &inputs.grid_r, &inputs.grid_u1, &inputs.grid_i1}) {
        for (const std::vector<std::string>& column : *grid) {
            for (const std::string& cell : column) {
                // Cells such as "AB" or a number read the same in both languages and would fail
                // the inequality below if they were kept.
                if (HasCyrillic(QString::fromStdString(cell))) {
                    names.push_back(cell); // a caption: the numbers are no words
                }
            }
        }
    }
    ASSERT_TRUE(InstallLanguage(TWindowLanguage::English));
    for (const std::string& name : names) {
        const QString english = ModelText(name);
        // The two checks catch different slips: a name that comes back unchanged has no
        // translation, and one that changed but still holds Cyrillic is translated only in part.
        EXPECT_NE(english, QString::fromStdString(name)) << name;
        EXPECT_FALSE(HasCyrillic(english)) << name;
    }
}

// English labels take the Russian ones' places: every other control stands where it stood, no label is cut
// and no label covers a control it did not cover in Russian.
TEST_F(TLanguageTest, EnglishLabelsFitTheMainWindowsLayout) {
#ifdef Q_OS_WIN
    // The table headers of the Windows build's offscreen platform (fonts from QT_QPA_FONTDIR only) are 3 pixels lower
    // with English captions than with Russian ones; Linux's are the same height. Not yet known whether the fonts
    // Wine's run offers or the Windows font fallback causes it.
    GTEST_SKIP() << "table header heights differ between the captions' scripts on the Windows offscreen platform";
#endif
    TFormSimulator& russian = Open();
    russian.show();
    const std::map<QString, QRect> controls = Geometries(russian, false);
    const std::set<std::pair<int, int>> russian_overlaps = OverlapPlaces(russian);
    Close();

    ASSERT_TRUE(InstallLanguage(TWindowLanguage::English));
    TFormSimulator& english = Open();
    english.show();
    const std::map<QString, QRect> english_controls = Geometries(english, false);
    ASSERT_EQ(english_controls.size(), controls.size());
    for (const auto& [place, geometry] : english_controls) {
        EXPECT_EQ(geometry, controls.at(place)) << place.toStdString();
    }
    const QTabWidget* pages = english.Widgets().PageParam;
    EXPECT_LE(pages->tabBar()->sizeHint().width(), pages->width()) << "every method's tab shows whole";
    for (const QLabel* label : english.findChildren<QLabel*>()) {
        if (label->window() != &english) {
            continue; // the monitor's and the fault windows' layouts size their labels
        }
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_GE(label->x(), 0) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width()) << label->text().toStdString();
    }
    for (const QAbstractButton* button : english.findChildren<QAbstractButton*>()) {
        if (button->window() == &english && !button->text().isEmpty()) {
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        }
    }
    for (const auto& overlap : OverlapPlaces(english)) {
        EXPECT_TRUE(russian_overlaps.contains(overlap)) << "a label covers child " << overlap.second;
    }
}

// Language=en in the settings chooses English; the window keeps the value as it found it and adds none.
TEST_F(TLanguageTest, TheSettingsChooseTheLanguageAndKeepIt) {
    // The test writes the file and asks SettingsLanguage, but does not install the language
    // itself. Open and Close then give the window its chance to rewrite the settings.
    WriteSettings({{QStringLiteral("Language"), QStringLiteral("en")}});
    EXPECT_EQ(SettingsLanguage(), TWindowLanguage::English);
    Open();
    Close();
    EXPECT_EQ(ReadSettingsFile()[QStringLiteral("Language")], QStringLiteral("en"));

    WriteSettings({{QStringLiteral("Language"), QStringLiteral("de")}});
    // The empty result differs from Russian: it says that the settings make no choice, and leaves
    // the default to the caller.
    EXPECT_EQ(SettingsLanguage(), std::nullopt) << "an unknown language is no choice";

    // A file that holds other values but no language shows that a run of the window does not add
    // the key by itself.
    WriteSettings({{QStringLiteral("Port_1"), QStringLiteral("/dev/ttyS0")}});
    EXPECT_EQ(SettingsLanguage(), std::nullopt);
    Open();
    Close();
    EXPECT_FALSE(ReadSettingsFile().contains(QStringLiteral("Language")));
}
