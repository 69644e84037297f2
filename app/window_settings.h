#pragma once

struct TFormWidgets;

// The five values kept between runs: the port and the address of each module and the active method page.
// Restored once during start-up, after the port lists are filled; saved once when the window goes.
void RestoreSettings(const TFormWidgets& form);
void SaveSettings(const TFormWidgets& form);
