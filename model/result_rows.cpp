/*
 * Turns a result code into its Russian table caption with a stateless switch; a code without a row
 * yields the "(?) - " text instead of an error.
 */
#include "model/result_rows.h"

std::string GetElectroParam(std::uint8_t b) {
    switch (b) {
    case 0:
        return "Активная мощность, Вт";
    case 1:
        return "Реактивная мощность, Вар";
    case 2:
        return "Полная мощность, ВА";
    case 4:
        return "Линейное напряжение, В";
    case 5:
        return "Ток, А";
    case 6:
        return "Частота, Гц";
    case 7:
        return "Cos(Ф)";
    case 8:
        return "Tg(Ф)";
    default:
        return "(?) - ";
    }
}
