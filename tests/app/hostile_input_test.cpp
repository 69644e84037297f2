/*
 * Feeds awkward text to the window's inputs and checks the outcome of Apply, what the edits let
 * through, and where the address field ends up. Grid cells are set directly, while edits are typed
 * key by key so that their validators take part. The main test runs a table of cases, each in a
 * window of its own, and finishes a case by restoring the start-up inputs and computing again.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <functional>

#include "app/panel/frame_simulator.h"
#include "app/text_grid.h"
#include "window_fixture.h"

namespace {

// The texts are compared in full, so a division by zero among phasors is told apart from an
// ordinary floating point one.
const char* const kOverflow = "Floating point overflow";
const char* const kInvalid = "Invalid floating point operation";
const char* const kZeroDivide = "Floating point division by zero";
const char* const kPhasorDivide = "Division by zero";

// Types text as the operator does: each key goes through the field's validator and length limit.
void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The grids of the second page and the event edits are left as a case made them; going back to
// page 0 makes Apply compute from the values restored here.
void RestoreStartupInputs(TFormSimulator& w) {
    for (int row = 1; row <= 3; ++row) {
        w.Widgets().GridU->SetCell(1, row, "10000");
        w.Widgets().GridR->SetCell(1, row, "577");
        w.Widgets().GridR->SetCell(2, row, "0");
    }
    w.Widgets().GridU->SetCell(2, 1, "0");
    w.Widgets().GridU->SetCell(2, 2, "-120");
    w.Widgets().GridU->SetCell(2, 3, "120");
    w.Widgets().EditF_1->setText("50");
    w.Widgets().EditF_2->setText("00");
    w.Widgets().EditConst->setText("500");
    w.Widgets().PageParam->setCurrentIndex(0);
}

struct TFieldCase {
    const char* name;
    std::function<void(TFormSimulator&)> enter;
    const char* error; // "" when the field's default or the typed value computes without error
};

} // namespace

// Every input of the window with empty text, letters, huge, negative and fractional numbers: the field's
// default applies or the computation stops with its exact error, and the window stays usable afterwards.
TEST_F(TWindowTest, HostileOperatorInputGivesDefaultsOrExactErrors) {
    // The table is built before a window exists, so a case names its widget by a pointer to member
    // and finds it once a window is passed in. The lambdas keep the bare text pointer, which is
    // fine for string literals.
    const auto cell = [](TTextGrid* TFormWidgets::*grid, int column, int row, const char* text) {
        return [=](TFormSimulator& w) { (w.Widgets().*grid)->SetCell(column, row, QString::fromUtf8(text)); };
    };
    const auto typed = [](QLineEdit* TFormWidgets::*edit, const char* text) {
        return [=](TFormSimulator& w) { Type(w.Widgets().*edit, QString::fromUtf8(text)); };
    };
    const auto all_cells = [](TTextGrid* TFormWidgets::*grid, int column, const char* text) {
        return [=](TFormSimulator& w) {
            for (int row = 1; row <= 3; ++row) {
                (w.Widgets().*grid)->SetCell(column, row, QString::fromUtf8(text));
            }
        };
    };
    // The page is switched first, because the page shown decides the method, and the cell would
    // not take part in the computation otherwise.
    const auto current_page = [](TTextGrid* TFormWidgets::*grid, int row, const char* text) {
        return [=](TFormSimulator& w) {
            w.Widgets().PageParam->setCurrentIndex(1);
            (w.Widgets().*grid)->SetCell(1, row, QString::fromUtf8(text));
        };
    };
    // The size of a number decides the error. 1e400 is beyond a double, 1e308 fits but overflows
    // in the computation, and a voltage of 1e20 stops as an invalid operation. Refused keys matter
    // too: "ab" leaves the whole part of the frequency empty beside "00", which makes zero and a
    // division by zero, while "-5" leaves a 5 behind the 50 and computes.
    const TFieldCase cases[] = {
        {"voltage empty", cell(&TFormWidgets::GridU, 1, 1, ""), ""},
        {"voltage letters", cell(&TFormWidgets::GridU, 1, 1, "abc"), ""},
        {"voltage negative", cell(&TFormWidgets::GridU, 1, 1, "-10000"), ""},
        {"voltage fraction with comma", cell(&TFormWidgets::GridU, 1, 1, "9999,5"), ""},
        {"voltage 1e308", cell(&TFormWidgets::GridU, 1, 1, "1e308"), kOverflow},
        {"voltage 1e400", cell(&TFormWidgets::GridU, 1, 1, "1e400"), kOverflow},
        {"voltage 1e20", cell(&TFormWidgets::GridU, 1, 1, "1e20"), kInvalid},
        {"all voltages zero", all_cells(&TFormWidgets::GridU, 1, "0"), kInvalid},
        {"angle letters", cell(&TFormWidgets::GridU, 2, 3, "x"), ""},
        {"angle 1e300", cell(&TFormWidgets::GridU, 2, 2, "1e300"), ""},
        {"angle 1e308", cell(&TFormWidgets::GridU, 2, 2, "1e308"), kOverflow},
        {"impedance empty", cell(&TFormWidgets::GridR, 1, 2, ""), ""},
        {"impedance negative", cell(&TFormWidgets::GridR, 1, 2, "-577"), ""},
        {"impedance 1e308", cell(&TFormWidgets::GridR, 1, 2, "1e308"), kOverflow},
        {"all impedances zero", all_cells(&TFormWidgets::GridR, 1, "0"), kPhasorDivide},
        {"Uab letters", current_page(&TFormWidgets::GridU_1, 0, "abc"), ""},
        {"Uab 1e400", current_page(&TFormWidgets::GridU_1, 0, "1e400"), kOverflow},
        {"Ia zero and Ic zero",
         [](TFormSimulator& w) {
             w.Widgets().PageParam->setCurrentIndex(1);
             w.Widgets().GridI_1->SetCell(1, 0, "0");
             // Written with a comma, which has to read as zero just like the plain 0 above.
             w.Widgets().GridI_1->SetCell(1, 1, "0,0");
         },
         kInvalid},
        {"Ic fraction", current_page(&TFormWidgets::GridI_1, 1, "0.5"), ""},
        {"frequency letters refused", typed(&TFormWidgets::EditF_1, "ab"), kZeroDivide},
        {"frequency both empty", [](TFormSimulator& w) { w.Widgets().EditF_1->clear(), w.Widgets().EditF_2->clear(); },
         kZeroDivide},
        {"frequency minus refused", typed(&TFormWidgets::EditF_2, "-5"), ""},
        {"constant letters refused", typed(&TFormWidgets::EditConst, "abc"), ""},
        {"constant huge cut to four digits", typed(&TFormWidgets::EditConst, "99999999"), ""},
        {"event duration letters", typed(&TFormWidgets::EditSagSwell, "abc"), ""},
        {"event extremum huge", typed(&TFormWidgets::EditExtremum, "99999999999999999999"), ""},
    };
    for (const TFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFormSimulator& w = Open();
        c.enter(w);
        // Drops errors raised while the value was entered, so that the check sees just those of
        // Apply.
        errors.clear();
        w.Widgets().BtnSet->click();
        // Tests the first character: an empty text means that no error is expected. Otherwise the
        // list must hold exactly this one message.
        if (*c.error) {
            EXPECT_EQ(errors, QStringList({QString::fromUtf8(c.error)}));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
        // Usable afterwards: with the start-up inputs back, Apply computes again.
        RestoreStartupInputs(w);
        errors.clear();
        w.Widgets().BtnSet->click();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // Shows that the restored inputs were really computed: 10000 * 10000 / 577 is 173310.2,
        // shown without the fraction.
        EXPECT_EQ(CellText(w, 0, 0), "173310");
        Close();
    }
}

// Refused characters take up no length. In "a1b2c3" the 1 and 2 fill the two places and the 3 is
// lost; "1.5e3-9999" keeps 1, 5, 3 and the first 9. A leading zero stays, as "010" shows.
TEST_F(TWindowTest, TypedEditsKeepOnlyDigitsWithinTheirLength) {
    TFormSimulator& w = Open();
    Type(w.Widgets().EditF_1, "a1b2c3");
    EXPECT_EQ(w.Widgets().EditF_1->text(), "12");
    Type(w.Widgets().EditConst, "1.5e3-9999");
    EXPECT_EQ(w.Widgets().EditConst->text(), "1539");
    Type(w.Widgets().EditSagSwell, "-0x10");
    EXPECT_EQ(w.Widgets().EditSagSwell->text(), "010");
}

TEST_F(TWindowTest, AddressFieldRefusesLettersAndClampsOnLeaving) {
    TFormSimulator& w = Open();
    QSpinBox* address = w.Widgets().Frame_Simulator_1->SpinAddress;
    struct TCase {
        const char* typed;
        int value;
    };
    // The range runs from 1 to 16777215, which is 2^24 - 1. Zero and an empty field end at 1, and
    // so does "-5", not at 5, whereas the dot in "12.5" is dropped and leaves 125. The cases share
    // one window, so each starts from the value before it.
    for (const TCase& c : {TCase{"abc", 1}, TCase{"99999999", 16777215}, TCase{"0", 1}, TCase{"-5", 1},
                           TCase{"12.5", 125}, TCase{"", 1}}) {
        address->setFocus();
        address->selectAll();
        QTest::keyClick(address, Qt::Key_Delete);
        QTest::keyClicks(address, c.typed);
        w.Widgets().Frame_Simulator_2->SpinAddress->setFocus(); // leaving the field
        address->clearFocus();
        // Makes the spin box read its text even if the change of focus was not delivered, as can
        // happen in a window that is not active.
        address->interpretText();
        EXPECT_EQ(address->value(), c.value) << c.typed;
    }
}
