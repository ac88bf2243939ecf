/*
 * Boots, drives and tears down the program's main form for application tests. BootForm and
 * BootSignedIn build a fresh form over reset globals and data modules made once, DestroyForm
 * deletes it, and the dialog helpers act on its wait frame. Every wait runs the event loop in 20
 * ms slices until its condition holds or a deadline passes, then returns without saying which, so
 * callers check the outcome themselves.
 */
#include "AppFixture.h"

#include "BrindleClient.h"
#include "CaptureClientdm.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "device/CredentialStore.h"

#include <QElapsedTimer>
#include <QPushButton>

int RunAppTests(QObject* testObject, int argc, char** argv)
{
    // No test reaches the user's keychain: the process-wide credential store is a memory one before
    // anything runs.
    return RunTests(
        testObject, argc, argv, [] { Fixture::UseMemoryCredentialStore(); },
        [] {
            Fixture::WaitForSignInIdle();
            Fixture::DestroyForm();
        });
}

namespace Fixture {
void EnsureDataModules()
{
    // Parented to the application object and made only when missing, so every later boot reuses
    // the same modules.
    if (!dmSecurityClient) dmSecurityClient = new TdmSecurityClient(QCoreApplication::instance());
    if (!dmCaptureClient) dmCaptureClient = new TdmCaptureClient(QCoreApplication::instance());
}

TfrmBrindleClient* BootForm()
{
    // Any earlier form goes first, and globals are reset before the new form is built so that it
    // reads them fresh.
    DestroyForm();
    Global::ResetGlobals();
    EnsureDataModules();
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->show();
    return frmBrindleClient;
}

TMemoryCredentialStore* UseMemoryCredentialStore()
{
    auto store = std::make_unique<TMemoryCredentialStore>();
    TMemoryCredentialStore* memoryStore = store.get();
    SetCredentialStore(std::move(store));
    return memoryStore;
}

void WaitForSignInIdle()
{
    if (!dmSecurityClient) return;
    QElapsedTimer t;
    t.start();
    // The wait lasts while BackendAuth's tag is nonzero, for at most 30 s, and then returns
    // whether or not it cleared.
    while (dmSecurityClient->BackendAuth->Tag() != 0 && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void DestroyForm()
{
    WaitForSignInIdle();
    delete frmBrindleClient;
    frmBrindleClient = nullptr;
}

QString DialogText()
{
    auto* wait = frmBrindleClient ? frmBrindleClient->WaitFrame() : nullptr;
    return wait && wait->IsVisible() ? wait->Frame()->MessageLabel->text() : QString();
}

bool AnswerDialog(const char* button)
{
    auto* wait = frmBrindleClient ? frmBrindleClient->WaitFrame() : nullptr;
    if (!wait || !wait->IsVisible()) return false;
    auto* pressed = wait->Frame()->findChild<QPushButton*>(QLatin1String(button));
    if (!pressed || !pressed->isVisible()) return false;
    int dispatched = 0;
    // True only when exactly one result was dispatched before WaitMs ran out; the connection is
    // dropped afterwards because the lambda holds a reference to this frame's local.
    const auto watch = QObject::connect(frmBrindleClient, &TfrmBrindleClient::MsgResultDispatched,
                                        [&dispatched] { ++dispatched; });
    QTest::mouseClick(pressed, Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (dispatched == 0 && t.elapsed() < WaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(watch);
    return dispatched == 1;
}

TfrmBrindleClient* BootSignedIn(const QString& extraDataLines)
{
    WriteServerConfig(QStringLiteral("Username=demo\n") + extraDataLines);
    CredentialStore().WritePassword(QStringLiteral("demo"), QStringLiteral("demo"));
    TfrmBrindleClient* form = BootForm();
    QElapsedTimer t;
    t.start();
    // The form is returned even if the capture frame never showed, so the caller must check it.
    while (!(form->BrindleFrame() && form->BrindleFrame()->IsVisible()) && t.elapsed() < WaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return form;
}
} // namespace Fixture
