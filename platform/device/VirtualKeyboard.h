#pragma once
// The on-screen keyboard, where the platform has one.
void HideVirtualKeyboard();
