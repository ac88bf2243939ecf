#pragma once
// True when the interface is dark. Qt 6.4 has no colour-scheme query, so the palette decides:
// dark when the window colour is darker than the window text colour.
bool IsDarkMode();
