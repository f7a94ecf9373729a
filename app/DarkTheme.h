#pragma once

#include <QPalette>
#include <QString>

// The program's dark look: the "fusion" style, a dark palette and a tooltip
// style sheet.
[[nodiscard]] QPalette darkPalette();
[[nodiscard]] QString darkStyleSheet();

// Sets the style and palette through the application's static calls; it may
// run before the application object exists. The style sheet needs the
// application object and is applied by applyDarkStyleSheet().
void applyDarkTheme();
void applyDarkStyleSheet();

// Switches the running program between the dark look and a light one (the
// same style with its standard light palette and no style sheet), the name
// lists' rows included. The caller recolours the rows that exist.
void switchTheme(bool dark);
