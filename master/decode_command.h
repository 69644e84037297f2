#pragma once

#include <cstdio>

#include <QString>
#include <QStringList>

// One frame typed or pasted, described in words, or the reason it could not be decoded.
struct TFrameDescription {
    QStringList lines;
    bool decoded = false;
};

TFrameDescription DescribeFrameText(const QString& text);

// talven_master decode: describes each text on out; without texts, each non-blank line of input as it comes. Gives
// 0 when every frame was decoded, 1 otherwise.
int RunDecode(const QStringList& texts, std::FILE* in, std::FILE* out);
