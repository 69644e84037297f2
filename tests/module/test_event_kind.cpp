/*
 * Walks the table of event kinds beside a local list of what it should hold, comparing order,
 * operator text and word, then builds a record for each kind and reads back the bits it sets.
 */
#include <gtest/gtest.h>

#include <string>

#include "module/event_kind.h"
#include "module/event_record.h"

TEST(EventKinds, EachKindHasItsNamesItsWordAndItsBit) {
    struct Case {
        TEventKind kind;
        const char* operator_name;
        const char* word;
        std::uint16_t word_for_ab; // the event word with phase AB
    };
    const Case cases[] = {
        {TEventKind::Outage, "Отключение", "outage", 0x09},
        {TEventKind::Sag, "Провал", "sag", 0x11},
        {TEventKind::Overvoltage, "Перенапряжение", "overvoltage", 0x21},
    };
    // Stops here on a size mismatch, since the loop indexes kEventKinds by the position in cases.
    ASSERT_EQ(kEventKinds.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kEventKinds[k].kind, c.kind) << "the window's list keeps this order";
        EXPECT_EQ(EventKindNames(c.kind).operator_name, c.operator_name);
        EXPECT_EQ(EventKindNames(c.kind).word, c.word);
        // AB gives 0x01 and the kind its own higher bit, so an outage reads 0x08 + 0x01 = 0x09.
        const ByteString record = MakeEventRecord(TEventPhase::AB, c.kind, 1, 0);
        EXPECT_EQ(BinToInt(record.substr(0, 2)), c.word_for_ab);
    }
}
