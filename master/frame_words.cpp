#include "master/frame_words.h"

#include <algorithm>
#include <string_view>

#include "base/time_text.h"
#include "module/event_kind.h"

QString FixedText(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Only the plus is added by hand, zero included; a negative number brings its own sign.
QString SignedText(std::int64_t value) {
    return (value < 0 ? QString() : QStringLiteral("+")) + QString::number(value);
}

QString AngleText(const std::optional<double>& degrees) {
    return degrees ? FixedText(*degrees, 2) : QStringLiteral("—");
}

QString PhaseText(const std::optional<double>& degrees, const std::vector<double>& readings) {
    if (readings.empty()) {
        return AngleText(degrees);
    }
    QStringList texts;
    for (const double reading : readings) {
        texts.append(AngleText(reading));
    }
    return texts.join(QStringLiteral(" or "));
}

QString PowerFactorText(const std::optional<double>& power_factor) {
    return power_factor ? FixedText(*power_factor, 3) : QStringLiteral("—");
}

QString DateTimeText(TDateTime value, bool msecs) {
    return QString::fromStdString(PlainDateTimeText(value, msecs));
}

QString EventPhaseText(const std::optional<TEventPhase>& phase) {
    if (!phase) {
        return QStringLiteral("unknown");
    }
    return *phase == TEventPhase::AB ? QStringLiteral("AB") : QStringLiteral("BC");
}

QString EventKindText(const std::optional<TEventKind>& kind) {
    if (!kind) {
        return QStringLiteral("unknown");
    }
    const std::string_view word = EventKindNames(*kind).word;
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

int EnergyDecimals(std::int64_t constant) {
    int decimals = 0;
    // Counts the powers of ten below the constant: for 500 these are 1, 10 and 100, so 3; for
    // 10000 the loop stops at equality, so 4. A constant of 1 or less counts none and is raised to
    // 1 at the end.
    for (std::int64_t power = 1; power < constant; power *= 10) {
        ++decimals;
    }
    return std::max(decimals, 1);
}

QStringList AlignedTable(const QStringList& header, const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QString& title : header) {
        widths.append(title.size());
    }
    for (const QStringList& row : rows) {
        // The header fixes the number of columns: cells beyond it neither widen anything nor get
        // printed.
        for (qsizetype k = 0; k < row.size() && k < widths.size(); ++k) {
            widths[k] = std::max(widths[k], row[k].size());
        }
    }
    const auto line = [&widths](const QStringList& cells) {
        QStringList aligned;
        for (qsizetype k = 0; k < widths.size(); ++k) {
            // A row shorter than the header is filled up with blank cells, which keeps the columns
            // in line.
            aligned.append((k < cells.size() ? cells[k] : QString()).rightJustified(widths[k]));
        }
        return aligned.join(QStringLiteral("  "));
    };
    QStringList lines{line(header)};
    for (const QStringList& row : rows) {
        lines.append(line(row));
    }
    return lines;
}
