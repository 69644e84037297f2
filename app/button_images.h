#pragma once

#include <QIcon>

// The 16 x 16 button pictures: a white symbol on an amber square.
enum class TButtonImage { Play, Pause, Check, Question };

QIcon MakeButtonImage(TButtonImage image);
