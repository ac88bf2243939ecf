#include "Application.h"

#include "SysUtils.h"

#include <QMessageBox>

namespace {
QPointer<QMessageBox> lastBox;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

void TApplication::HandleCurrentException()
{
    try {
        throw;
    } catch (const Exception& e) {
        ShowMessage(e.Message());
    } catch (const std::exception& e) {
        ShowMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown error"));
    }
}

void TApplication::ShowMessage(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->open();
    lastBox = box;
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) Q_EMIT app->MessageShown(text);
}

QPointer<QMessageBox> TApplication::LastMessageBox()
{
    return lastBox;
}

void Guarded(const std::function<void()>& proc)
{
    try {
        proc();
    } catch (...) {
        TApplication::HandleCurrentException();
    }
}

void ShowMessage(const QString& text)
{
    TApplication::ShowMessage(text);
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TRepaintPacer::Repaint(QWidget* widget, bool last)
{
    if (!last && FLast.isValid() && FLast.elapsed() < IntervalMs) return;
    FLast.restart();
    if (widget) widget->repaint();
    ProcessMessages();
}
