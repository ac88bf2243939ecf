#pragma once
// The asynchronous input query: the prompt shows and the call returns at once; the close procedure
// gets the answer later, on the main thread.
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Modal results, numbered as the old platform numbered them. Close procedures get mrOk or mrCancel;
// the main form's message dialog answers mrOk, mrYes or mrNo.
const int mrNone = 0;
const int mrOk = 1;
const int mrCancel = 2;
const int mrYes = 6;
const int mrNo = 7;

using TInputCloseProc = std::function<void(int modalResult, const QStringList& values)>;

// One line edit per prompt, filled with the matching default (missing defaults are empty). OK passes
// mrOk, Cancel, Escape or closing the window mrCancel, each with the values as they stand. The close
// procedure runs once, after the prompt has gone, and an exception it raises is shown. The prompt is a
// top-level dialog named "InputQuery" that blocks input to the other windows; the result is that
// dialog. At least one prompt is required (Exception otherwise).
QDialog* InputQuery(const QString& caption, const QStringList& prompts, const QStringList& defaults,
                    TInputCloseProc closeProc, QWidget* parent = nullptr);
