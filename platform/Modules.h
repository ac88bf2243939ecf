#pragma once
// Parts of the platform that sit on very large libraries (the browser engine, the PDF renderer) are
// built as modules of their own and loaded on first use: linked into the program, their libraries
// would be mapped and relocated at every start, which takes longer than the rest of the start-up.
#include <QFunctionPointer>

// The function symbol of the module named module ("BrindleWebView" ...), loading the module once.
// Raises Exception with the loader's reason when the module or the function cannot be found.
QFunctionPointer ModuleFunction(const char* module, const char* symbol);
