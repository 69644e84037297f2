#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>
#include <string_view>

// Names the window shows that are made below it, in the model, the modules and the bench (the result table's
// captions, the network event and fault kinds, the status bits, the input grids' captions): Russian there, translated
// here like the window's own texts. The list names them for lupdate; a name not in the translation is shown as it is.
inline constexpr const char* kModelTextsContext = "ModelTexts";
inline constexpr const char* kModelTexts[] = {
    // model/result_rows: the results table's columns and rows
    QT_TRANSLATE_NOOP("ModelTexts", "сумма"),
    QT_TRANSLATE_NOOP("ModelTexts", "фаза A (AB)"),
    QT_TRANSLATE_NOOP("ModelTexts", "фаза C (BC)"),
    QT_TRANSLATE_NOOP("ModelTexts", "фаза B (CA)"),
    QT_TRANSLATE_NOOP("ModelTexts", "Активная мощность, Вт"),
    QT_TRANSLATE_NOOP("ModelTexts", "Реактивная мощность, Вар"),
    QT_TRANSLATE_NOOP("ModelTexts", "Полная мощность, ВА"),
    QT_TRANSLATE_NOOP("ModelTexts", "Линейное напряжение, В"),
    QT_TRANSLATE_NOOP("ModelTexts", "Ток, А"),
    QT_TRANSLATE_NOOP("ModelTexts", "Частота, Гц"),
    QT_TRANSLATE_NOOP("ModelTexts", "Cos(Ф)"),
    QT_TRANSLATE_NOOP("ModelTexts", "Tg(Ф)"),
    // module/event_kind: the network events
    QT_TRANSLATE_NOOP("ModelTexts", "Отключение"),
    QT_TRANSLATE_NOOP("ModelTexts", "Провал"),
    QT_TRANSLATE_NOOP("ModelTexts", "Перенапряжение"),
    // module/fault_kind: the faults a module can be given
    QT_TRANSLATE_NOOP("ModelTexts", "Молчание"),
    QT_TRANSLATE_NOOP("ModelTexts", "Перезапуск"),
    QT_TRANSLATE_NOOP("ModelTexts", "Запрос не услышан"),
    QT_TRANSLATE_NOOP("ModelTexts", "Ответ потерян"),
    QT_TRANSLATE_NOOP("ModelTexts", "Чужой адрес"),
    QT_TRANSLATE_NOOP("ModelTexts", "Чужой код функции"),
    QT_TRANSLATE_NOOP("ModelTexts", "Неверная CRC"),
    QT_TRANSLATE_NOOP("ModelTexts", "Ответ обрезан"),
    QT_TRANSLATE_NOOP("ModelTexts", "Шум"),
    QT_TRANSLATE_NOOP("ModelTexts", "Ответ в две части"),
    QT_TRANSLATE_NOOP("ModelTexts", "Задержка"),
    // station/bench: the captions of the input grids
    QT_TRANSLATE_NOOP("ModelTexts", "фаза"),
    QT_TRANSLATE_NOOP("ModelTexts", "значение"),
    QT_TRANSLATE_NOOP("ModelTexts", "угол"),
    QT_TRANSLATE_NOOP("ModelTexts", "угол UabUbc"),
    QT_TRANSLATE_NOOP("ModelTexts", "угол IсIа"),
    QT_TRANSLATE_NOOP("ModelTexts", "угол IaUab"),
    // module/exchange_text: a status bit of a request
    QT_TRANSLATE_NOOP("ModelTexts", "да"),
    QT_TRANSLATE_NOOP("ModelTexts", "нет"),
};

// The name in the window's language.
inline QString ModelText(std::string_view utf8) {
    return QCoreApplication::translate(kModelTextsContext, std::string(utf8).c_str());
}
