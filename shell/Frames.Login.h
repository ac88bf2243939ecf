#pragma once
#include "ui_Frames.Login.h"

#include <QFrame>
#include <QMutex>
#include <functional>

class QKeyEvent;
class QSvgRenderer;

// Asks for the user name and password and signs in against the application server.
class TLoginFrame : public QFrame, public Ui::TLoginFrame
{
    Q_OBJECT
public:
    explicit TLoginFrame(QWidget* parent = nullptr);

    // Run on the main thread after a successful sign-in; the main form sets it on every show.
    std::function<void()> OnClick() const { return FOnClick; }
    void SetOnClick(std::function<void()> value) { FOnClick = std::move(value); }
    QString SessionToken() const;

    void btnLoginClick(QObject* Sender);
    void edUsernameKeyDown(QObject* Sender, int& Key);
    void edPasswordKeyDown(QObject* Sender, int& Key);
    void LogoImageClick(QObject* Sender);
    void btnConfigClick(QObject* Sender);
    void LoginActionExecute(QObject* Sender);
    bool ValidLogin(const QString& UserName, const QString& Password);
    void DelayedSetFocus(QWidget* Control);
    void HideKeyboard();
    bool RequestTouchID();
    void TouchIDReply(bool ASuccess, const QString& AError);

    // Says, once for this frame, that the password is not remembered (no working credential store),
    // then runs then: at once when it was said before, else when the user has answered.
    void TellPasswordNotKept(std::function<void()> then = {});
    static const QString PasswordNotKeptText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LoginTaskBody();
    void InvalidLoginProc(const QString& message);
    void LoginSuccessProc();
    void Completed(const std::function<void()>& done);
    void LoginErrorProc(const QString& message);
    void SetSessionToken(const QString& value);

    std::function<void()> FOnClick;
    bool FToldPasswordNotKept = false;
    QSvgRenderer* FBackground = nullptr; // read at the first paint
    // Written by the sign-in task, read on the main thread.
    mutable QMutex FTokenLock;
    QString FSessionToken;
};
