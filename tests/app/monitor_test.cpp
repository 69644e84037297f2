/*
 * Tests the monitor's vector diagram from the bare geometry up to the window that shows it. The
 * helpers turn short lists of texts into computed networks, and the layout and look tests pass the
 * resulting phasors and modules straight to the drawing code, with no main window. The TEST_F
 * tests open the simulator form through the fixture, act on its widgets and read the outcome from
 * the monitor, the fixture's error list or the settings file. Placement is checked first as plain
 * rectangle arithmetic and then once more on real window frames.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

#include "app/monitor/diagram_layout.h"
#include "app/monitor/monitor_window.h"
#include "app/monitor/phasor_diagram.h"
#include "app/monitor_entries.h"
#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "model/current_method.h"
#include "model/load_method.h"
#include "tests/support/event_pump.h"
#include "window_fixture.h"

namespace {

const QSizeF kArea(600, 500);

// Builds the two grids of texts the load method takes: a list of headings, then the magnitudes,
// then the angles, each led by its label. Each vector needs at least three entries, in the order
// AB, BC, CA for voltages and A, B, C for impedances, because they are indexed without a check.
TMethodResult Load(std::vector<std::string> magnitudes, std::vector<std::string> angles,
                   std::vector<std::string> impedances, std::vector<std::string> impedance_angles) {
    const TGridTexts u = {{"фаза", "AB", "BC", "CA"},
                          {"значение", magnitudes[0], magnitudes[1], magnitudes[2]},
                          {"угол", angles[0], angles[1], angles[2]}};
    const TGridTexts r = {{"фаза", "A", "B", "C"},
                          {"значение", impedances[0], impedances[1], impedances[2]},
                          {"угол", impedance_angles[0], impedance_angles[1], impedance_angles[2]}};
    return ComputeLoadMethod(u, r, "50.00", ".");
}

// The order of the texts carries the meaning: voltages are Uab, Ubc and the angle between them,
// currents are Ia, Ic, their angle and the angle between Ia and Uab. So {"10", "10", "120", "-30"}
// means 10 for both currents, 120° between them and Ia at -30° to Uab.
TMethodResult Current(std::vector<std::string> voltages, std::vector<std::string> currents) {
    const TGridTexts u1 = {{"Uab", "Ubc", "угол UabUbc"}, {voltages[0], voltages[1], voltages[2]}};
    const TGridTexts i1 = {{"Ia", "Ic", "угол IсIа", "угол IaUab"},
                           {currents[0], currents[1], currents[2], currents[3]}};
    return ComputeCurrentMethod(u1, i1, "50.00", ".");
}

// The result lies within -180 to 180, so two nearly equal directions can come out almost 360
// apart; compare such values through AngleDifference, not by subtraction.
double Degrees(const Phasor& value) {
    return std::atan2(PhasorIm(value), PhasorRe(value)) * 180 / std::numbers::pi;
}

// The remainder is taken to the nearest multiple of 360, which leaves 0 to 180 once the sign is
// dropped. For 179 and -179 the difference 358 becomes -2, and the result is 2.
double AngleDifference(double a, double b) {
    return std::abs(std::remainder(a - b, 360.0));
}

// Emits the signal itself instead of sending a mouse event, then looks for the menu its handler
// left open; a handler that blocked until the menu closed would leave nothing to find. The first
// visible menu wins, so a caller must close one menu before it opens the next. Returns null when
// no menu is visible.
QMenu* OpenContextMenu(QWidget* widget, QPoint at = QPoint(10, 10)) {
    emit widget->customContextMenuRequested(at);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

QStringList ActionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        texts << action->text();
    }
    return texts;
}

} // namespace

// The diagram is checked in its scene, not in pixels: every vector it draws points where its phasor points and
// is as long as its scale makes it.
TEST(PhasorDiagramLayout, VectorsFollowThePhasorsOnTheirOwnScales) {
    struct Case {
        const char* name;
        TMethodResult result;
    };
    // Besides the start-up values, the cases take unequal magnitudes, angles that are not
    // multiples of 30, a capacitive impedance (-45°), the opposite phase order, and currents
    // 100000 times smaller than the voltages, which a scale shared by both kinds would shrink to
    // nothing.
    const Case cases[] = {
        {"load method at start-up",
         Load({"10000", "10000", "10000"}, {"0", "-120", "120"}, {"577", "577", "577"}, {"0", "0", "0"})},
        {"current method at start-up", Current({"10000", "10000", "-120"}, {"10", "10", "120", "-30"})},
        {"inductive unbalanced load",
         Load({"380", "400", "390"}, {"0", "-118", "121"}, {"10", "20", "40"}, {"60", "30", "-45"})},
        {"reversed B phase", Current({"10000", "10000", "120"}, {"5", "10", "-120", "150"})},
        {"currents of tiny size", Current({"100", "100", "-120"}, {"0.001", "0.002", "120", "0"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.result.error, "");
        const TDiagramLayout layout = LayOutDiagram(c.result.phasors, c.result.modules, kArea);
        // The loop below pairs arrow k with phasor k, so the layout has to keep both the number
        // and the order of the phasors.
        ASSERT_EQ(layout.arrows.size(), c.result.phasors.size());
        double longest_voltage = 0, longest_current = 0;
        for (std::size_t k = 0; k < layout.arrows.size(); ++k) {
            const TNamedPhasor& phasor = c.result.phasors[k];
            const TDiagramArrow& arrow = layout.arrows[k];
            const QPointF vector = arrow.tip - layout.centre;
            const double length = std::hypot(vector.x(), vector.y());
            const bool current = phasor.kind == TPhasorKind::Current;
            const double per_pixel = current ? layout.amperes_per_pixel : layout.volts_per_pixel;
            EXPECT_EQ(arrow.name.toStdString(), phasor.name);
            EXPECT_NEAR(length, PhasorAbs(phasor.value) / per_pixel, 1e-6) << phasor.name;
            const double drawn = std::atan2(-vector.y(), vector.x()) * 180 / std::numbers::pi; // screen y grows down
            // This angle is recovered from coordinates, hence a wider tolerance than for the
            // stored one below. A tip 10 pixels above the centre has y = -10, and negating it
            // gives atan2(10, 0), which is 90°.
            EXPECT_LT(AngleDifference(drawn, Degrees(phasor.value)), 1e-6) << phasor.name;
            EXPECT_LT(AngleDifference(arrow.degrees, Degrees(phasor.value)), 1e-9) << phasor.name;
            (current ? longest_current : longest_voltage) =
                std::max(current ? longest_current : longest_voltage, length);
        }
        // The longest vector of each kind has to reach exactly the radius of its kind: that is
        // what fixes the two scales.
        EXPECT_NEAR(longest_voltage, layout.voltage_radius, 1e-6);
        EXPECT_NEAR(longest_current, layout.current_radius, 1e-6);
        // The voltage circle must fit the shorter side: with a 600 by 500 area its radius is at
        // most 250.
        EXPECT_LE(layout.voltage_radius * 2, std::min(kArea.width(), kArea.height()));

        ASSERT_EQ(layout.elements.size(), 2u);
        const TModuleValues* modules[] = {&c.result.modules[0], &c.result.modules[1]};
        for (std::size_t k = 0; k < 2; ++k) {
            const TDiagramElement& element = layout.elements[k];
            EXPECT_LT(AngleDifference(element.angle_degrees, Degrees(modules[k]->u) - Degrees(modules[k]->i)), 1e-9);
            // AngleDifference ignores whole turns, so the range needs checks of its own. With u at
            // 150° and i at -150° the plain difference of 300 would pass the comparison above, but
            // only -60 is in range.
            EXPECT_GT(element.angle_degrees, -180);
            EXPECT_LE(element.angle_degrees, 180);
            // The angle between them is the one of the element's powers: tan φ = Q / P.
            EXPECT_LT(AngleDifference(element.angle_degrees,
                                      std::atan2(modules[k]->q, modules[k]->p) * 180 / std::numbers::pi),
                      1e-6);
        }
        EXPECT_DOUBLE_EQ(layout.total_p, c.result.modules[0].p + c.result.modules[1].p);
        EXPECT_DOUBLE_EQ(layout.total_q, c.result.modules[0].q + c.result.modules[1].q);
    }
}

// Every vector stays visible, Ia along Ua included: a colour of its own each, drawn on the picture; the legend
// names only the kinds drawn and the vector at 0°.
TEST(PhasorDiagramLook, EachVectorItsOwnColourAndTheLegendTellsWhatIsDrawn) {
    struct Case {
        const char* name;
        TMethodResult result;
        bool phase_voltages;
        const char* reference; // the vector at 0°
    };
    const Case cases[] = {
        {"load method at start-up",
         Load({"10000", "10000", "10000"}, {"0", "-120", "120"}, {"577", "577", "577"}, {"0", "0", "0"}), true, "Ua"},
        {"current method at start-up", Current({"10000", "10000", "-120"}, {"10", "10", "120", "-30"}), false, "Uab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.result.error, "");
        const TDiagramLayout layout = LayOutDiagram(c.result.phasors, c.result.modules, kArea);
        const QStringList legend = DiagramLegend(layout);
        // The checks below read the third line, so a shorter legend has to stop the test here.
        ASSERT_GE(legend.size(), 3);
        EXPECT_TRUE(legend[2].contains(QStringLiteral("линейные напряжения")));
        // Comparing with the flag also checks absence: the current method must not mention phase
        // voltages.
        EXPECT_EQ(legend[2].contains(QStringLiteral("фазные напряжения")), c.phase_voltages) << legend[2].toStdString();
        EXPECT_TRUE(legend[2].contains(QStringLiteral("токи")));
        EXPECT_TRUE(legend[2].contains(QStringLiteral("опорный вектор (0°): %1").arg(c.reference)))
            << legend[2].toStdString();

        TPhasorDiagram diagram;
        diagram.ShowNetwork(c.result.phasors, c.result.modules);
        QImage image(QSize(640, 640), QImage::Format_ARGB32);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            diagram.Paint(painter, image.size());
        }
        // Colours must differ before pixels are counted; otherwise one vector's pixels could stand
        // in for another's that is covered.
        QSet<QRgb> colours;
        for (const TNamedPhasor& phasor : c.result.phasors) {
            const QRgb colour = VectorColour(QString::fromStdString(phasor.name)).rgb();
            EXPECT_FALSE(colours.contains(colour)) << phasor.name << " shares its colour";
            colours.insert(colour);
        }
        for (const TNamedPhasor& phasor : c.result.phasors) {
            const QRgb colour = VectorColour(QString::fromStdString(phasor.name)).rgb();
            int seen = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Only an exact, opaque match counts, so edge pixels blended with the
                    // background or with another vector add nothing.
                    seen += image.pixel(x, y) == colour ? 1 : 0;
                }
            }
            EXPECT_GT(seen, 20) << phasor.name << " is hidden";
        }
    }
}

TEST_F(TWindowTest, MonitorDrawsEachSuccessfulApplyAndKeepsItWhenOneFails) {
    TFormSimulator& w = Open();
    TPhasorDiagram* diagram = w.Monitor()->Diagram();
    ASSERT_EQ(diagram->Phasors().size(), 10u) << "the start-up Apply of the load method, phase voltages included";
    // Exact equality is meant: the diagram shows the bench's own result.
    EXPECT_EQ(diagram->Phasors()[0].value, w.Bench().LastResult().phasors[0].value);

    w.Widgets().PageParam->setCurrentIndex(1);
    w.Widgets().BtnSet->click();
    ASSERT_EQ(diagram->Phasors().size(), 7u) << "the current method has no phase voltages";
    const Phasor ia = diagram->Phasors()[4].value;

    w.Widgets().EditF_1->setText("0");
    w.Widgets().EditF_2->setText("00");
    // Changes an input along with the frequency, so that a picture redrawn from the refused values
    // would show a different Ia; with the old value the last check could not tell.
    w.Widgets().GridI_1->SetCell(1, 3, "150");
    w.Widgets().BtnSet->click(); // a frequency of zero stops the encoding
    // Makes sure that this Apply did fail, without which an unchanged picture would prove nothing.
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(diagram->Phasors()[4].value, ia) << "a failed Apply keeps the last picture";
}

TEST_F(TWindowTest, MonitorOpensByItsKeyAndFromTheContextMenus) {
    TFormSimulator& w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.Monitor()->isVisible());
    QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(w.Monitor()->isVisible());
    // Hidden again so that the next check can only pass through the menu entry.
    w.Monitor()->hide();

    QMenu* results_menu = OpenContextMenu(w.Widgets().ListElectro);
    ASSERT_NE(results_menu, nullptr);
    ASSERT_EQ(ActionTexts(*results_menu), QStringList{QStringLiteral("Монитор стенда…")});
    results_menu->actions().first()->trigger();
    EXPECT_TRUE(w.Monitor()->isVisible());
    // Triggering an action from code does not close its menu, and OpenContextMenu would find this
    // one again.
    results_menu->close();

    for (TFrame_Simulator* panel : {w.Widgets().Frame_Simulator_1, w.Widgets().Frame_Simulator_2}) {
        QMenu* log_menu = OpenContextMenu(panel->MemoProtocol);
        ASSERT_NE(log_menu, nullptr);
        const QStringList texts = ActionTexts(*log_menu);
        EXPECT_TRUE(texts.contains(QStringLiteral("Монитор стенда…")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Записывать журналы обмена в папку…")));
        EXPECT_GT(texts.size(), 4) << "the box keeps its own entries (copy, select all)";
        log_menu->close();
    }

    QTemporaryDir folder;
    ASSERT_TRUE(w.Bench().SetLogFolder(folder.path()).Ok());
    // Opened anew, because the entry is expected to follow the bench's state: with a log folder
    // set it offers to stop, and names the folder.
    QMenu* log_menu = OpenContextMenu(w.Widgets().Frame_Simulator_1->MemoProtocol);
    ASSERT_NE(log_menu, nullptr);
    EXPECT_TRUE(ActionTexts(*log_menu).contains(
        QStringLiteral("Не записывать журналы обмена на диск (%1)").arg(folder.path())));
    log_menu->close();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST(MonitorPlace, BesideTheMainWindowRightThenLeftThenWhereItFitsBest) {
    const QRect screen(0, 0, 1920, 1040);
    struct TCase {
        const char* what;
        QRect main_frame;
        QSize size;
        QPoint corner;
    };
    // On the right, x is the main frame's left plus its width: 100 + 700 = 800. In the second case
    // 820 + 1100 = 1920 still fits. On the left, x is the frame's left minus the monitor's width:
    // 1000 - 900 = 100. When neither side has room, the roomier one is taken and the window is
    // pushed back on screen: 1920 - 1000 = 920, or -100 raised to 0. A window too tall moves up:
    // 1040 - 760 = 280. One wider than the screen starts at its left edge.
    for (const TCase& c : {
             TCase{"fits on the right", QRect(100, 50, 700, 740), QSize(900, 760), QPoint(800, 50)},
             TCase{"right edge exactly at the screen's", QRect(120, 50, 700, 740), QSize(1100, 760), QPoint(820, 50)},
             TCase{"only the left has room", QRect(1000, 50, 700, 740), QSize(900, 760), QPoint(100, 50)},
             TCase{"neither side: the right has more room", QRect(300, 50, 700, 740), QSize(1000, 760),
                   QPoint(920, 50)},
             TCase{"neither side: the left has more room", QRect(900, 50, 700, 740), QSize(1000, 760), QPoint(0, 50)},
             TCase{"too tall below the main window's top", QRect(100, 500, 700, 500), QSize(900, 760),
                   QPoint(800, 280)},
             TCase{"wider than the screen", QRect(100, 50, 700, 740), QSize(2500, 760), QPoint(0, 50)},
         }) {
        EXPECT_EQ(PlaceBeside(c.main_frame, c.size, screen), c.corner) << c.what;
    }
    // Everything is in desktop coordinates, so the limits come from the screen's own origin: 2020
    // + 700 = 2720, and 2720 + 900 = 3620 stays below the right edge at 3840.
    EXPECT_EQ(PlaceBeside(QRect(2020, 100, 700, 700), QSize(900, 760), QRect(1920, 0, 1920, 1080)), QPoint(2720, 100))
        << "a second screen's own area";
}

TEST_F(TWindowTest, MonitorOpensTheFirstTimeBesideTheMainWindow) {
    TFormSimulator& w = Open();
    w.move(10, 20);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.Monitor()->setMinimumSize(1, 1); // small enough to fit right of the main window on the test screen
    w.Monitor()->resize(80, 60);
    w.Monitor()->Open();
    // Frame sizes are dependable only once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.Monitor()));
    // QRect::right() is left + width - 1, so the first free column is one further.
    EXPECT_EQ(w.Monitor()->frameGeometry().topLeft(), QPoint(w.frameGeometry().right() + 1, w.frameGeometry().top()));
}

TEST_F(TWindowTest, MonitorKeepsItsSizeAndPlaceBetweenRuns) {
    TFormSimulator& w = Open();
    w.Monitor()->Open();
    w.Monitor()->resize(777, 555);
    // Lets the pending resize events through before closing stores the geometry.
    QApplication::processEvents();
    Close();
    EXPECT_FALSE(ReadSettingsFile()[TMonitorWindow::kGeometryKey].isEmpty());

    TFormSimulator& again = Open();
    EXPECT_FALSE(again.Monitor()->isVisible()) << "the monitor opens only when asked";
    again.Monitor()->Open();
    EXPECT_EQ(again.Monitor()->size(), QSize(777, 555));
    // The window's own values stay (Wine's machine has no port for Port_1 to name: its addresses then).
#ifdef Q_OS_WIN
    EXPECT_EQ(ReadSettingsFile().at("Address_1").isEmpty(), false) << "the window's own values stay";
#else
    EXPECT_EQ(ReadSettingsFile().at("Port_1").isEmpty(), false) << "the window's own values stay";
#endif
}

TEST_F(TWindowTest, DiagramExportsAsPngAndSvg) {
    TFormSimulator& w = Open();
    QTemporaryDir folder;
    QString error;
    const QString png = folder.filePath("diagram.png");
    const QString svg = folder.filePath("diagram.svg");
    ASSERT_TRUE(w.Monitor()->Diagram()->ExportPng(png, &error)) << error.toStdString();
    QImage image(png);
    EXPECT_GE(image.width(), 320);
    // All vectors start at the centre, so a white pixel there would mean an empty picture.
    EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white)) << "vectors at the centre";
    // The SVG export where the build has Qt Svg (not the Windows build's Qt).
#ifdef TALVEN_HAVE_SVG
    ASSERT_TRUE(w.Monitor()->Diagram()->ExportSvg(svg, &error)) << error.toStdString();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("Uab")) << "labels are text in the SVG";
#else
    static_cast<void>(svg);
#endif

    // These folders do not exist, so the file cannot be created; the message has to name the path
    // that failed.
    const QString unwritable = folder.filePath("no/such/folder/diagram.png");
    EXPECT_FALSE(w.Monitor()->Diagram()->ExportPng(unwritable, &error));
    EXPECT_TRUE(error.contains(unwritable)) << error.toStdString();
}
