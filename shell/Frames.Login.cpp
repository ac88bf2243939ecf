#include "Frames.Login.h"

#include "Application.h"
#include "BrindleClient.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "Threading.h"
#include "data/IniFiles.h"
#include "device/CredentialStore.h"
#include "device/LocalAuthentication.h"
#include "device/VirtualKeyboard.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>
#include <QtConcurrent>

namespace {
// What a failed login tells the user. Only a refusal is about the password: a user told that it is
// wrong when the server could not be reached, or has locked the name out for a while, types it again
// and again, and locks themselves out.
QString loginFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EEMSHTTPError& e) {
        if (e.Code() == 429)
            return QStringLiteral("Too Many Sign-In Attempts - Please Try Again In A Minute.");
        if (e.Code() >= 500) return QStringLiteral("The Server Could Not Sign You In: ") + e.Message();
    } catch (const ENetHTTPClientException& e) {
        return QStringLiteral("The Server Could Not Be Reached: ") + e.Message();
    } catch (...) {
    }
    return QStringLiteral("Invalid Login Credentials");
}
} // namespace

const QString TLoginFrame::PasswordNotKeptText = QStringLiteral(
    "This Computer Cannot Remember Your Password (No Working Keychain) - Please Type It Each Time.");

TLoginFrame::TLoginFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
    LogoImage->setPixmap(QIcon(QStringLiteral(":/images/01-logo-corrow.svg")).pixmap(64, 64));
    auto* opacity = new QGraphicsOpacityEffect(LogoImage);
    opacity->setOpacity(0.75);
    LogoImage->setGraphicsEffect(opacity);
    btnConfig->setIcon(QIcon(QStringLiteral(":/images/02-cog.svg")));
    // The icons are buttons to assistive technology: each says what its edit is for.
    edUsername->addAction(QIcon(QStringLiteral(":/images/login/account.svg")), QLineEdit::LeadingPosition)
        ->setText(edUsername->placeholderText());
    edPassword->addAction(QIcon(QStringLiteral(":/images/login/lock.svg")), QLineEdit::LeadingPosition)
        ->setText(edPassword->placeholderText());

    LogoImage->installEventFilter(this);
    edUsername->installEventFilter(this);
    edPassword->installEventFilter(this);
    connectGuarded(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(btnLogin); });
    connectGuarded(btnConfig, &QToolButton::clicked, this, [this] { btnConfigClick(btnConfig); });
    connectGuarded(LoginAction, &QAction::triggered, this, [this] { LoginActionExecute(LoginAction); });
}

// The background picture, stretched over the frame and drawn straight at the frame's size: as a
// style sheet's border image it was first rendered at its full 1200 x 1200 and then scaled at every
// paint, which held up the frame's first appearance at start-up by more than the rest of the window.
void TLoginFrame::paintEvent(QPaintEvent* event)
{
    if (!FBackground) FBackground = new QSvgRenderer(QStringLiteral(":/images/login/background.svg"), this);
    QPainter painter(this);
    FBackground->render(&painter, QRectF(rect()));
    painter.end();
    QFrame::paintEvent(event);
}

bool TLoginFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LogoImage && event->type() == QEvent::MouseButtonRelease) {
        LogoImageClick(LogoImage);
        return true;
    }
    if ((watched == edUsername || watched == edPassword) && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        // Return and the keypad's Enter are both the Enter key of a phone keyboard.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            key = 13;
            if (watched == edUsername)
                edUsernameKeyDown(watched, key);
            else
                edPasswordKeyDown(watched, key);
        }
    }
    return QFrame::eventFilter(watched, event);
}

QString TLoginFrame::SessionToken() const
{
    QMutexLocker lock(&FTokenLock);
    return FSessionToken;
}

void TLoginFrame::SetSessionToken(const QString& value)
{
    QMutexLocker lock(&FTokenLock);
    FSessionToken = value;
}

void TLoginFrame::btnLoginClick(QObject*)
{
    if (edUsername->text().isEmpty()) {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("** Username is Required!"), dtInformation, mtNone);
        return;
    }
    if (edPassword->text().isEmpty()) {
        frmBrindleClient->ShowMessageDlg(QStringLiteral("** Password is Required!"), dtInformation, mtNone);
        return;
    }
    LoginAction->trigger();
}

void TLoginFrame::edUsernameKeyDown(QObject*, int& Key)
{
    if (Key == 13) DelayedSetFocus(edPassword);
}

void TLoginFrame::edPasswordKeyDown(QObject*, int& Key)
{
    if (Key == 13) {
        HideKeyboard();
        btnLoginClick(edPassword);
    }
}

void TLoginFrame::LogoImageClick(QObject*)
{
    ShowMessage(frmBrindleClient->AboutText());
}

void TLoginFrame::btnConfigClick(QObject*)
{
    frmBrindleClient->ConfigAction->trigger();
}

void TLoginFrame::LoginActionExecute(QObject*)
{
    ValidLogin(edUsername->text(), edPassword->text());
}

void TLoginFrame::DelayedSetFocus(QWidget* Control)
{
    // The focus moves once the key event that asked for it is over.
    QPointer<QWidget> target(Control);
    QThread* thread = QThread::create([target] {
        Synchronize([target] {
            if (target) target->setFocus();
        });
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TLoginFrame::HideKeyboard()
{
    HideVirtualKeyboard();
}

bool TLoginFrame::ValidLogin(const QString& UserName, const QString& Password)
{
    if (!Global::ConnectFuture.isValid() || !Global::ConnectFuture.result()) {
        // No message: a fresh probe, so that the next attempt sees a server that came back.
        frmBrindleClient->DetectInternetAsync();
        return false;
    }
    TdmSecurityClient* sec = dmSecurityClient;
    // Host and port change together: a sign-in still running on its worker reads both or neither.
    TEMSProviderSettings server = sec->EMSProvider->Settings();
    server.URLHost = Global::IPAddress;
    server.URLPort = Global::PortNumber;
    sec->EMSProvider->SetSettings(server);
    if (edUsername->text().isEmpty() || edPassword->text().isEmpty() || sec->BackendAuth->Tag() != 0)
        return false;
    sec->BackendAuth->SetTag(1);
    SetSessionToken(QString());
    sec->BackendAuth->SetUserName(UserName);
    sec->BackendAuth->SetPassword(Password);
    (void)QtConcurrent::run([this] { LoginTaskBody(); });
    return !SessionToken().isEmpty();
}

void TLoginFrame::LoginTaskBody()
{
    TBackendAuth* auth = dmSecurityClient->BackendAuth;
    try {
        bool refused = false;
        try {
            auth->Login();
        } catch (...) {
            refused = true;
            const QString message = loginFailureText(std::current_exception());
            Synchronize([this, message] { InvalidLoginProc(message); });
        }
        if (auth->LoggedIn()) SetSessionToken(auth->LoggedInToken());
        if (!SessionToken().isEmpty()) {
            auth->SetAuthentication(TBackendAuthentication::Session);
            Synchronize([this] { LoginSuccessProc(); });
        } else {
            auth->SetAuthentication(TBackendAuthentication::Default);
            // An answer without a session is a refusal too; silence would leave the user guessing.
            if (!refused)
                Synchronize([this] { InvalidLoginProc(QStringLiteral("Invalid Login Credentials")); });
        }
    } catch (...) {
        // Nothing may escape a pool thread; the procedures above report their own failures.
    }
    auth->SetTag(0);
}

void TLoginFrame::InvalidLoginProc(const QString& message)
{
    frmBrindleClient->ShowMessageDlg(message, dtInformation, mtNone);
}

void TLoginFrame::TellPasswordNotKept(std::function<void()> then)
{
    if (FToldPasswordNotKept) {
        if (then) then();
        return;
    }
    FToldPasswordNotKept = true;
    frmBrindleClient->ShowMessageDlg(PasswordNotKeptText, dtInformation, mtNone, [then](int) {
        if (then) then();
    });
}

void TLoginFrame::LoginSuccessProc()
{
    try {
        TdmSecurityClient* sec = dmSecurityClient;
        sec->FDTASecurity->SetDatSTableName(QStringLiteral("qrySecurity"));
        sec->EMSFDClientSecurity->SetResource(QStringLiteral("Security/Login"));
        sec->EMSFDClientSecurity->AddParameter(QStringLiteral("Database"), Global::Database);
        sec->EMSFDClientSecurity->AddParameter(QStringLiteral("USERNAME"), sec->BackendAuth->UserName());
        sec->EMSFDClientSecurity->AddParameter(QStringLiteral("PASSWORD"), sec->BackendAuth->Password());
        // Closed first: an answer without the user's table must not leave an earlier user's row (or
        // none at all) to be taken for this one.
        sec->FDMTSecurity->Close();
        sec->EMSFDClientSecurity->GetData();
        if (!sec->FDMTSecurity->Active())
            throw Exception(QStringLiteral("The server's answer holds no table qrySecurity"));
        if (FOnClick) {
            bool kept = true;
            {
                TIniFile ini(ConfigIniPath());
                ini.WriteString(QStringLiteral("Data"), QStringLiteral("Username"),
                                sec->BackendAuth->UserName());
                // The password goes to the system's credential store, never into the file.
                ini.WriteString(QStringLiteral("Data"), QStringLiteral("Password"), QString());
                kept = StoreSignInPassword(sec->BackendAuth->UserName(), sec->BackendAuth->Password());
                ini.Release();
            }
            const auto done = FOnClick;
            if (kept) {
                done();
            } else {
                // Told here, before the screen goes; the sign-in goes on once the user has read it,
                // unless another one has started meanwhile.
                const QString token = SessionToken();
                TellPasswordNotKept([this, done, token] {
                    if (SessionToken() == token) Completed(done);
                });
            }
        }
    } catch (const Exception& e) {
        LoginErrorProc(e.Message());
    } catch (const std::exception& e) {
        LoginErrorProc(QString::fromLocal8Bit(e.what()));
    }
}

void TLoginFrame::Completed(const std::function<void()>& done)
{
    try {
        done();
    } catch (const Exception& e) {
        LoginErrorProc(e.Message());
    } catch (const std::exception& e) {
        LoginErrorProc(QString::fromLocal8Bit(e.what()));
    }
}

void TLoginFrame::LoginErrorProc(const QString& message)
{
    frmBrindleClient->ShowMessageDlg(QStringLiteral("Error: ") + message +
                                         QStringLiteral("; Invalid Login Credentials!"),
                                     dtInformation, mtNone);
}

bool TLoginFrame::RequestTouchID()
{
    TLAContext context;
    if (!context.CanEvaluatePolicy(TLAContext::DeviceOwnerAuthenticationWithBiometrics)) return false;
    QPointer<TLoginFrame> self(this);
    context.EvaluatePolicy(TLAContext::DeviceOwnerAuthenticationWithBiometrics,
                           QStringLiteral("Press Cancel To Enter Password."),
                           [self](bool success, const QString& error) {
                               if (self) self->TouchIDReply(success, error);
                           });
    return true;
}

void TLoginFrame::TouchIDReply(bool ASuccess, const QString& AError)
{
    Synchronize([this, ASuccess, AError] {
        // TouchIDReplySync: a failed or cancelled check falls back to the password sign-in.
        const bool LSuccess = AError.isEmpty() && ASuccess;
        if (!LSuccess) LoginAction->trigger();
    });
}
