<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>ModelTexts</name>
    <message>
        <source>сумма</source>
        <translation>total</translation>
    </message>
    <message>
        <source>фаза A (AB)</source>
        <translation>phase A (AB)</translation>
    </message>
    <message>
        <source>фаза C (BC)</source>
        <translation>phase C (BC)</translation>
    </message>
    <message>
        <source>фаза B (CA)</source>
        <translation>phase B (CA)</translation>
    </message>
    <message>
        <source>Активная мощность, Вт</source>
        <translation>Active power, W</translation>
    </message>
    <message>
        <source>Реактивная мощность, Вар</source>
        <translation>Reactive power, var</translation>
    </message>
    <message>
        <source>Полная мощность, ВА</source>
        <translation>Apparent power, VA</translation>
    </message>
    <message>
        <source>Линейное напряжение, В</source>
        <translation>Line voltage, V</translation>
    </message>
    <message>
        <source>Ток, А</source>
        <translation>Current, A</translation>
    </message>
    <message>
        <source>Частота, Гц</source>
        <translation>Frequency, Hz</translation>
    </message>
    <message>
        <source>Cos(Ф)</source>
        <translation>Cos(φ)</translation>
    </message>
    <message>
        <source>Tg(Ф)</source>
        <translation>Tan(φ)</translation>
    </message>
    <message>
        <source>Отключение</source>
        <translation>Outage</translation>
    </message>
    <message>
        <source>Провал</source>
        <translation>Sag</translation>
    </message>
    <message>
        <source>Перенапряжение</source>
        <translation>Overvoltage</translation>
    </message>
    <message>
        <source>Молчание</source>
        <translation>Silence</translation>
    </message>
    <message>
        <source>Перезапуск</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Запрос не услышан</source>
        <translation>Request not heard</translation>
    </message>
    <message>
        <source>Ответ потерян</source>
        <translation>Reply lost</translation>
    </message>
    <message>
        <source>Чужой адрес</source>
        <translation>Wrong address</translation>
    </message>
    <message>
        <source>Чужой код функции</source>
        <translation>Wrong function code</translation>
    </message>
    <message>
        <source>Неверная CRC</source>
        <translation>Bad CRC</translation>
    </message>
    <message>
        <source>Ответ обрезан</source>
        <translation>Reply cut short</translation>
    </message>
    <message>
        <source>Шум</source>
        <translation>Noise</translation>
    </message>
    <message>
        <source>Ответ в две части</source>
        <translation>Reply in two parts</translation>
    </message>
    <message>
        <source>Задержка</source>
        <translation>Delay</translation>
    </message>
    <message>
        <source>да</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>no</translation>
    </message>
    <message>
        <source>фаза</source>
        <translation>phase</translation>
    </message>
    <message>
        <source>значение</source>
        <translation>value</translation>
    </message>
    <message>
        <source>угол</source>
        <translation>angle</translation>
    </message>
    <message>
        <source>угол UabUbc</source>
        <translation>angle UabUbc</translation>
    </message>
    <message>
        <source>угол IсIа</source>
        <translation>angle IcIa</translation>
    </message>
    <message>
        <source>угол IaUab</source>
        <translation>angle IaUab</translation>
    </message>
</context>
<context>
    <name>TEnergyPage</name>
    <message>
        <source>A, имп.</source>
        <translation>A, pulses</translation>
    </message>
    <message>
        <source>R, имп.</source>
        <translation>R, pulses</translation>
    </message>
    <message>
        <source>кВт·ч</source>
        <translation>kWh</translation>
    </message>
    <message>
        <source>квар·ч</source>
        <translation>kvarh</translation>
    </message>
    <message>
        <source>Модуль 1</source>
        <translation>Module 1</translation>
    </message>
    <message>
        <source>Модуль 2</source>
        <translation>Module 2</translation>
    </message>
    <message>
        <source>Сумма</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>С</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>Постоянная</source>
        <translation>Constant</translation>
    </message>
    <message>
        <source>Модуль 1: A</source>
        <translation>Module 1: A</translation>
    </message>
    <message>
        <source>Модуль 1: R</source>
        <translation>Module 1: R</translation>
    </message>
    <message>
        <source>Модуль 2: A</source>
        <translation>Module 2: A</translation>
    </message>
    <message>
        <source>Модуль 2: R</source>
        <translation>Module 2: R</translation>
    </message>
    <message>
        <source>Импульсы, переданные модулями с момента пуска. Энергия строки = импульсы / постоянная, действовавшая при их передаче; итог складывает строки. Доставлено: в ответах, ушедших в линию целыми; потеряно: в ответах, которые неисправность потеряла, исказила, обрезала или задержала и не отправила.</source>
        <translation>Pulses the modules have sent since the start. A row&apos;s energy = pulses / the constant in force when they were sent; the total adds up the rows. Delivered: in replies that left on the line whole; lost: in replies a fault dropped, changed, cut or held back and never sent.</translation>
    </message>
    <message>
        <source>Доставлено A / R, имп.</source>
        <translation>Delivered A / R, pulses</translation>
    </message>
    <message>
        <source>Потеряно A / R, имп.</source>
        <translation>Lost A / R, pulses</translation>
    </message>
    <message>
        <source>Постоянная счётчика по времени:</source>
        <translation>Meter constant over time:</translation>
    </message>
    <message>
        <source>С момента пуска; постоянная сейчас: %1 имп./кВт·ч (квар·ч)</source>
        <translation>Since the start; constant now: %1 pulses/kWh (kvarh)</translation>
    </message>
</context>
<context>
    <name>TExchangePage</name>
    <message>
        <source>Модуль %1</source>
        <translation>Module %1</translation>
    </message>
    <message>
        <source>Ответов: короткие %1, полные %2, с событием %3; break: %4; байт принято %5, передано %6; импульсы A %7, R %8; не записано ответов: %9.
Без ответа: чужой адрес %10, код функции %11, байт длины %12, CRC %13, несколько запросов %14, тайм-аут %15.</source>
        <translation>Replies: short %1, full %2, with an event %3; break: %4; bytes received %5, sent %6; pulses A %7, R %8; replies not written: %9.
No reply: wrong address %10, function code %11, length byte %12, CRC %13, several requests %14, timeout %15.</translation>
    </message>
    <message>
        <source>
Неисправности: %1.</source>
        <translation>
Faults: %1.</translation>
    </message>
</context>
<context>
    <name>TExchangeTable</name>
    <message>
        <source>полный (break)</source>
        <translation>full (break)</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Время устройства</source>
        <translation>Device time</translation>
    </message>
    <message>
        <source>Ответ</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>P, Вт</source>
        <translation>P, W</translation>
    </message>
    <message>
        <source>Q, вар</source>
        <translation>Q, var</translation>
    </message>
    <message>
        <source>U, В</source>
        <translation>U, V</translation>
    </message>
    <message>
        <source>I, А</source>
        <translation>I, A</translation>
    </message>
    <message>
        <source>F, Гц</source>
        <translation>F, Hz</translation>
    </message>
    <message>
        <source>Имп. A</source>
        <translation>Pulses A</translation>
    </message>
    <message>
        <source>Имп. R</source>
        <translation>Pulses R</translation>
    </message>
    <message>
        <source>Событие, причина</source>
        <translation>Event, reason</translation>
    </message>
    <message>
        <source>короткий</source>
        <translation>short</translation>
    </message>
    <message>
        <source>полный</source>
        <translation>full</translation>
    </message>
    <message>
        <source>неисправность</source>
        <translation>fault</translation>
    </message>
    <message>
        <source>нет ответа</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>слово %1</source>
        <translation>word %1</translation>
    </message>
    <message>
        <source>%1 %2, %3 пер., %4 В, %5</source>
        <translation>%1 %2, %3 periods, %4 V, %5</translation>
    </message>
    <message>
        <source>нет данных</source>
        <translation>no data</translation>
    </message>
</context>
<context>
    <name>TFaultDialog</name>
    <message>
        <source>Внесено неисправностей: %1</source>
        <translation>Faults injected: %1</translation>
    </message>
    <message>
        <source>Неисправности модуля %1</source>
        <translation>Faults of module %1</translation>
    </message>
    <message>
        <source>Новое правило</source>
        <translation>New rule</translation>
    </message>
    <message>
        <source>Правила модуля:</source>
        <translation>Rules of the module:</translation>
    </message>
    <message>
        <source>Неисправность:</source>
        <translation>Fault:</translation>
    </message>
    <message>
        <source> мс</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>задержка</source>
        <translation>delay</translation>
    </message>
    <message>
        <source>+ до</source>
        <translation>+ up to</translation>
    </message>
    <message>
        <source> байт</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>половина</source>
        <translation>half</translation>
    </message>
    <message>
        <source>пауза</source>
        <translation>pause</translation>
    </message>
    <message>
        <source>первая часть</source>
        <translation>first part</translation>
    </message>
    <message>
        <source>оставить</source>
        <translation>keep</translation>
    </message>
    <message>
        <source>после ответа</source>
        <translation>after the reply</translation>
    </message>
    <message>
        <source>перед ответом</source>
        <translation>before the reply</translation>
    </message>
    <message>
        <source>добавить</source>
        <translation>add</translation>
    </message>
    <message>
        <source> с</source>
        <translation> s</translation>
    </message>
    <message>
        <source>молчать</source>
        <translation>stay silent</translation>
    </message>
    <message>
        <source>каждый N-й</source>
        <translation>every N-th</translation>
    </message>
    <message>
        <source>следующие K</source>
        <translation>next K</translation>
    </message>
    <message>
        <source>с вероятностью p</source>
        <translation>with probability p</translation>
    </message>
    <message>
        <source>все</source>
        <translation>all</translation>
    </message>
    <message>
        <source>короткие</source>
        <translation>short</translation>
    </message>
    <message>
        <source>полные</source>
        <translation>full</translation>
    </message>
    <message>
        <source>Какие запросы:</source>
        <translation>Which requests:</translation>
    </message>
    <message>
        <source>ответы:</source>
        <translation>replies:</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Убрать все</source>
        <translation>Remove all</translation>
    </message>
    <message>
        <source>Целое число от 0 до %1</source>
        <translation>A whole number from 0 to %1</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Зерно случайных выборов:</source>
        <translation>Seed of random choices:</translation>
    </message>
    <message>
        <source>Зерно должно быть целым числом от 0 до %1.</source>
        <translation>The seed must be a whole number from 0 to %1.</translation>
    </message>
    <message>
        <source>Правила модуля %1 не приняты: %2</source>
        <translation>The rules of module %1 were not accepted: %2</translation>
    </message>
    <message>
        <source>правил нет</source>
        <translation>no rules</translation>
    </message>
    <message>
        <source>. Зерно в силе: </source>
        <translation>. Seed in force: </translation>
    </message>
</context>
<context>
    <name>TFormSimulator</name>
    <message>
        <source>Имитатор Тальвен</source>
        <translation>Talven Simulator</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Частота:</source>
        <translation>Frequency:</translation>
    </message>
    <message>
        <source>Постоянная:</source>
        <translation>Constant:</translation>
    </message>
    <message>
        <source>Метод нагрузки</source>
        <translation>Load method</translation>
    </message>
    <message>
        <source>Линейные напряжения:</source>
        <translation>Line voltages:</translation>
    </message>
    <message>
        <source>Нагрузки:</source>
        <translation>Loads:</translation>
    </message>
    <message>
        <source>Метод токов</source>
        <translation>Current method</translation>
    </message>
    <message>
        <source>Токи:</source>
        <translation>Currents:</translation>
    </message>
    <message>
        <source>Нет данных Ph_PPS</source>
        <translation>No Ph_PPS data</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Показатель</source>
        <translation>Quantity</translation>
    </message>
    <message>
        <source>Длительность (пер.):</source>
        <translation>Duration (periods):</translation>
    </message>
    <message>
        <source>Экстремум (В):</source>
        <translation>Extremum (V):</translation>
    </message>
    <message>
        <source>Сымитировать событие</source>
        <translation>Simulate event</translation>
    </message>
    <message>
        <source>Не удалось открыть справку: %1</source>
        <translation>Could not open the help: %1</translation>
    </message>
    <message>
        <source>Монитор стенда…</source>
        <translation>Bench monitor…</translation>
    </message>
    <message>
        <source>Записывать журналы обмена в папку…</source>
        <translation>Write exchange logs to a folder…</translation>
    </message>
    <message>
        <source>Не записывать журналы обмена на диск</source>
        <translation>Stop writing exchange logs to disk</translation>
    </message>
    <message>
        <source>Неисправности…</source>
        <translation>Faults…</translation>
    </message>
    <message>
        <source>Папка для журналов обмена</source>
        <translation>Folder for exchange logs</translation>
    </message>
</context>
<context>
    <name>TFrame_Simulator</name>
    <message>
        <source>статус GPS</source>
        <translation>GPS status</translation>
    </message>
    <message>
        <source>статус RTC</source>
        <translation>RTC status</translation>
    </message>
    <message>
        <source>время</source>
        <translation>time</translation>
    </message>
    <message>
        <source>Com-порт:</source>
        <translation>COM port:</translation>
    </message>
    <message>
        <source>Номер:</source>
        <translation>Address:</translation>
    </message>
</context>
<context>
    <name>TMonitorWindow</name>
    <message>
        <source>Монитор стенда — Имитатор Тальвен</source>
        <translation>Bench monitor — Talven Simulator</translation>
    </message>
    <message>
        <source>Диаграмма</source>
        <translation>Diagram</translation>
    </message>
    <message>
        <source>Обмен</source>
        <translation>Exchange</translation>
    </message>
    <message>
        <source>Энергия</source>
        <translation>Energy</translation>
    </message>
    <message>
        <source>Сохранить PNG…</source>
        <translation>Save PNG…</translation>
    </message>
    <message>
        <source>Сохранить SVG…</source>
        <translation>Save SVG…</translation>
    </message>
    <message>
        <source>Сохранить диаграмму</source>
        <translation>Save the diagram</translation>
    </message>
</context>
<context>
    <name>TPhasorDiagram</name>
    <message>
        <source>А</source>
        <comment>amperes</comment>
        <translation>A</translation>
    </message>
    <message>
        <source>В</source>
        <comment>volts</comment>
        <translation>V</translation>
    </message>
    <message>
        <source>━ линейные напряжения</source>
        <translation>━ line voltages</translation>
    </message>
    <message>
        <source>╌ фазные напряжения</source>
        <translation>╌ phase voltages</translation>
    </message>
    <message>
        <source>─·─ токи</source>
        <translation>─·─ currents</translation>
    </message>
    <message>
        <source>опорный вектор (0°): %1</source>
        <translation>reference vector (0°): %1</translation>
    </message>
    <message>
        <source>Внешняя окружность: %1 В</source>
        <translation>Outer circle: %1 V</translation>
    </message>
    <message>
        <source>Внутренняя окружность: %1 А</source>
        <translation>Inner circle: %1 A</translation>
    </message>
    <message>
        <source>Модуль %1 (%2, %3): φ%1 = %4°, P = %5 Вт, Q = %6 вар</source>
        <translation>Module %1 (%2, %3): φ%1 = %4°, P = %5 W, Q = %6 var</translation>
    </message>
    <message>
        <source>Сумма: P = %1 Вт, Q = %2 вар</source>
        <translation>Total: P = %1 W, Q = %2 var</translation>
    </message>
    <message>
        <source>Нет успешного вычисления</source>
        <translation>No successful computation</translation>
    </message>
    <message>
        <source>Не удалось записать файл %1</source>
        <translation>Could not write the file %1</translation>
    </message>
    <message>
        <source>Векторная диаграмма</source>
        <translation>Phasor diagram</translation>
    </message>
</context>
</TS>
