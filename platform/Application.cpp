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
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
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

TRepaintPacer::TRepaintPacer(QWidget* panel) : FPanel(panel)
{
    FLast.start();
    if (FPanel && FPanel->updatesEnabled()) {
        FPanel->setUpdatesEnabled(false);
        FHeld = true;
    }
}

TRepaintPacer::~TRepaintPacer()
{
    release();
}

void TRepaintPacer::release()
{
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(true); // which asks for a repaint of its own
    FHeld = false;
}

void TRepaintPacer::Repaint(bool last)
{
    if (last) {
        release();
        if (FPanel) FPanel->update();
        return;
    }
    if (FLast.elapsed() < IntervalMs) return;
    FLast.restart();
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(true);
    if (FPanel) FPanel->repaint();
    ProcessMessages();
    if (FHeld && FPanel) FPanel->setUpdatesEnabled(false);
}
