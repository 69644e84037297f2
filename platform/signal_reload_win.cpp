#include "platform/signal_reload.h"

// Windows has no signal that asks a program to read its configuration again: the object never reports one.
TSignalReload::TSignalReload(QObject* parent) : QObject(parent) {}

TSignalReload::~TSignalReload() = default;

void TSignalReload::ReadSignal() {}
