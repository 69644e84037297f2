#pragma once

#include <string>

#include <QString>

// The sentence of a TError is UTF-8. The sentences about control bodies and scenario files quote the JSON texts they
// were given, and a JSON text may hold one half of a surrogate pair on its own, which UTF-8 cannot carry. Such a half
// is kept as the three bytes its code would take (as WTF-8 keeps it), so that the sentence turns back into the very
// text it was made from, and the control interface escapes it in its answer as before.
std::string ToWtf8(const QString& text);
QString FromWtf8(const std::string& text);
