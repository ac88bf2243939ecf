#pragma once
#include "ui_Frames.Config.h"

#include <QFrame>
#include <functional>

// Server host and port, the company database, and the site-hazard option.
class TConfigFrame : public QFrame, public Ui::TConfigFrame
{
    Q_OBJECT
public:
    explicit TConfigFrame(QWidget* parent = nullptr);

    void SetConfigurationBtns();
    bool VerifyMandatoryDetail();
    void chkTestingClick(QObject* Sender);
    void edIPAddressTyping(QObject* Sender);
    void ClearEditButton1Click(QObject* Sender);
    void btnSaveClick(QObject* Sender);
    void btnCancelClick(QObject* Sender);
    void btnLogOutClick(QObject* Sender);

    // Selects one company radio button, or neither (a first start matches no alias).
    void SelectCompany(bool corrow, bool palmora);

    // Declared by the frame's design but used by nothing.
    QString MessageText() const { return QString(); }
    void SetMessageText(const QString&) {}
    std::function<void()> OnClick;
    int ButtonPressed = 0;
};
