/*
 * Builds a text prompt, opens it without waiting and reports its answer through a callback. One
 * prompt uses a QInputDialog; several use a form of line edits from formDialog. Either branch
 * leaves a values closure that reads the answers, and the finished handler turns the dialog's
 * result into mrOk or mrCancel and passes it, with those answers, to the close procedure.
 */
#include "ui/DialogService.h"

#include "Application.h"
#include "SysUtils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Several prompts: a small form with one line edit each.
QDialog* formDialog(const QStringList& prompts, const QStringList& defaults, QWidget* parent,
                    QList<QPointer<QLineEdit>>& edits)
{
    auto* dialog = new QDialog(parent);
    auto* form = new QFormLayout;
    for (int i = 0; i < prompts.size(); ++i) {
        // defaults.value(i) gives an empty string past the end: three prompts with one default
        // leave the last two edits empty.
        auto* edit = new QLineEdit(defaults.value(i), dialog);
        edit->setObjectName(QStringLiteral("edValue%1").arg(i));
        form->addRow(prompts[i], edit);
        // Held as QPointer so the values closure reads an empty string, not a dangling pointer,
        // for an edit already gone.
        edits << edit;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    return dialog;
}
} // namespace

QDialog* InputQuery(const QString& caption, const QStringList& prompts, const QStringList& defaults,
                    TInputCloseProc closeProc, QWidget* parent)
{
    // Checked before anything is created, so the throw leaves no dialog behind.
    if (prompts.isEmpty()) throw Exception(QStringLiteral("The input query has no prompt."));
    if (!parent) parent = QApplication::activeWindow();

    QDialog* dialog;
    std::function<QStringList()> values;
    if (prompts.size() == 1) {
        auto* input = new QInputDialog(parent);
        input->setInputMode(QInputDialog::TextInput);
        input->setLabelText(prompts.first());
        input->setTextValue(defaults.value(0));
        dialog = input;
        values = [input] { return QStringList{input->textValue()}; };
    } else {
        QList<QPointer<QLineEdit>> edits;
        dialog = formDialog(prompts, defaults, parent, edits);
        values = [edits] {
            QStringList result;
            for (const QPointer<QLineEdit>& edit : edits)
                result << (edit ? edit->text() : QString());
            return result;
        };
    }
    dialog->setObjectName(QStringLiteral("InputQuery"));
    dialog->setWindowTitle(caption);
    // The dialog deletes itself after closing, so the returned pointer is only good until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes once, after the dialog has hidden itself.
    QObject::connect(dialog, &QDialog::finished, dialog, [closeProc, values](int result) {
        const int modalResult = result == QDialog::Accepted ? mrOk : mrCancel;
        const QStringList answer = values();
        if (closeProc) Guarded([&] { closeProc(modalResult, answer); });
    });
    dialog->open();
    return dialog;
}
