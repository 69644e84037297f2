#pragma once

#include <string>
#include <string_view>

#include "module/exchange_event.h"

// The texts the operator reads of a module's exchange: log lines and status values.

// The text of one event: "Receive: 01 00", "Send: 01 00 00 19 02 93 91", "break", "Timeout",
// "Неисправность: CRC искажена".
std::string ExchangeText(const TExchangeEvent& event);

// What a fault did, as the log and the monitor say it: "CRC искажена", "ответ задержан на 250 мс".
std::string FaultText(const TFaultNote& note);
// What the exchange log says after "Событие снято: ", in Russian: why a pending event was given up.
std::string EventDropText(TEventDrop reason);

// One exchange log line: "(hh:nn:ss.zzz) " and the event's text, the given time separator in place of the colons.
std::string ExchangeLogLine(const TExchangeEvent& event, std::string_view time_separator);

// A log line of any text: the text's leading and trailing blanks and control characters are cut.
std::string LogLine(TDateTime time, std::string_view time_separator, std::string_view text);

// The value of a status bit in the status list: "да" when set, "нет" when clear.
std::string StatusBitText(bool set);
