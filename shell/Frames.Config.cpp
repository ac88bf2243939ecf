/*
 * Drives the server settings screen: the host and port edits, the company and filter radio groups,
 * the testing and site-hazard boxes and the refresh-rate spin box. Typing or clearing an edit
 * re-runs SetConfigurationBtns, which enables Save and Cancel only when host or port differ from
 * the Global values; the other controls enable both buttons outright through chkTestingClick.
 * Saving validates the screen, updates the Global settings and triggers the main window's
 * ConfigSaveAction. Only when the main window then reports the host connected does saving write
 * the Data section of the ini file. Cancel and log-out only trigger the main window's actions.
 */
#include "Frames.Config.h"

#include "Application.h"
#include "BrindleClient.h"
#include "Global.h"
#include "SysUtils.h"
#include "data/IniFiles.h"

#include <QButtonGroup>

TConfigFrame::TConfigFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
    // The company and the filter are separate choices.
    auto* company = new QButtonGroup(this);
    // Each group is exclusive by default, so checking one company unchecks the other without
    // touching the filter pair.
    company->addButton(rbCorrow);
    company->addButton(rbPalmora);
    auto* filter = new QButtonGroup(this);
    filter->addButton(rbCostCenter);
    filter->addButton(rbShift);

    // Radio buttons are not QCheckBox, so in chkTestingClick they only enable Save and Cancel;
    // just a check box whose Tag is 1 also updates the shared site-hazard flag.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbCorrow, rbPalmora, chkTesting,
                                                                      chkSiteHazard, rbCostCenter, rbShift})
        connectGuarded(b, &QAbstractButton::clicked, this, [this, b] { chkTestingClick(b); });
    // valueChanged also fires when code sets the value, which enables the buttons too.
    connectGuarded(spinRefreshRate, &QDoubleSpinBox::valueChanged, this,
                   [this] { chkTestingClick(spinRefreshRate); });
    connectGuarded(edIPAddress, &QLineEdit::textEdited, this, [this] { edIPAddressTyping(edIPAddress); });
    connectGuarded(edPortNumber, &QLineEdit::textEdited, this, [this] { edIPAddressTyping(edPortNumber); });
    connectGuarded(ClearEditButton1, &QToolButton::clicked, this,
                   [this] { ClearEditButton1Click(ClearEditButton1); });
    connectGuarded(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(btnSave); });
    connectGuarded(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(btnCancel); });
    connectGuarded(btnTabConfigurationPrev, &QToolButton::clicked, this,
                   [this] { btnCancelClick(btnTabConfigurationPrev); });
    connectGuarded(btnLogOut, &QPushButton::clicked, this, [this] { btnLogOutClick(btnLogOut); });
}

void TConfigFrame::SelectCompany(bool corrow, bool palmora)
{
    // An exclusive group cannot be emptied, so it is opened for the moment of the change.
    QButtonGroup* group = rbCorrow->group();
    group->setExclusive(false);
    rbCorrow->setChecked(corrow);
    rbPalmora->setChecked(palmora);
    group->setExclusive(true);
}

void TConfigFrame::SetConfigurationBtns()
{
    // Unchanged host and port leave nothing to save; the port is converted only when that is asked.
    const bool unchanged = !edIPAddress->text().isEmpty() && !edPortNumber->text().isEmpty() &&
                           edIPAddress->text() == Global::IPAddress &&
                           StrToInt(edPortNumber->text()) == Global::PortNumber;
    // Example: host text equal to Global::IPAddress, port "8080" and Global::PortNumber 8080
    // disable both buttons; an empty edit or any difference enables them.
    btnSave->setEnabled(!unchanged);
    btnCancel->setEnabled(btnSave->isEnabled());
    // These controls are hidden every time the buttons are set, yet btnSaveClick still reads the
    // refresh rate and filter from them.
    for (QWidget* w : std::initializer_list<QWidget*>{spinRefreshRate, lbRefreshRate, lbRefreshMinutes,
                                                      lbFilter, rbCostCenter, rbShift})
        w->setVisible(false);
    lbSiteHazard->setVisible(true);
    chkSiteHazard->setVisible(true);
    chkSiteHazard->setChecked(frmBrindleClient->SiteHazardInfo());
}

void TConfigFrame::chkTestingClick(QObject* Sender)
{
    auto* box = qobject_cast<QCheckBox*>(Sender);
    // The box has already changed state when the click arrives, so its state is the new one.
    if (box && box->property("Tag").toInt() == 1) frmBrindleClient->SetSiteHazardInfo(box->isChecked());
    btnSave->setEnabled(true);
    btnCancel->setEnabled(true);
}

void TConfigFrame::edIPAddressTyping(QObject*)
{
    SetConfigurationBtns();
}

void TConfigFrame::ClearEditButton1Click(QObject* Sender)
{
    // The button's Tag picks the edit: non-zero clears the port, zero clears the host.
    if (Sender->property("Tag").toInt() != 0)
        edPortNumber->clear();
    else
        edIPAddress->clear();
    SetConfigurationBtns();
}

bool TConfigFrame::VerifyMandatoryDetail()
{
    const auto fail = [](const QString& message, QWidget* focus) {
        frmBrindleClient->ShowMessageDlg(message, dtInformation, mtNone);
        focus->setFocus();
        return false;
    };
    // Checks run in order and stop at the first gap, so only one dialog shows and focus lands on
    // that control.
    if (edIPAddress->text().isEmpty())
        return fail(QStringLiteral("Host IP Address is Required!"), edIPAddress);
    if (edPortNumber->text().isEmpty()) return fail(QStringLiteral("Host Port# is Required!"), edPortNumber);
    if (!rbCorrow->isChecked() && !rbPalmora->isChecked())
        return fail(QStringLiteral("Company is Required!"), rbCorrow);
    return true;
}

void TConfigFrame::btnSaveClick(QObject*)
{
    if (!VerifyMandatoryDetail()) return;
    // The Global settings change before the host is tried and stay changed whether or not it
    // answers.
    Global::Testing = chkTesting->isChecked();
    Global::Database = Global::CompanyDatabase(
        rbCorrow->isChecked() ? Global::TCompany::Corrow : Global::TCompany::Palmora, Global::Testing);
    Global::IPAddress = edIPAddress->text();
    Global::PortNumber = StrToInt(edPortNumber->text());
    frmBrindleClient->ConfigSaveAction->trigger();
    // The file changes only once the new host has answered.
    if (!frmBrindleClient->HostConnected()) return;
    TIniFile ini(ConfigIniPath());
    const QString data = QStringLiteral("Data");
    ini.WriteString(data, QStringLiteral("IPAddress"), Global::IPAddress);
    ini.WriteString(data, QStringLiteral("PortNumber"), QString::number(Global::PortNumber));
    ini.WriteBool(data, QStringLiteral("SiteHazardInfo"), frmBrindleClient->SiteHazardInfo());
    ini.WriteString(data, QStringLiteral("Database"), Global::Database);
    ini.WriteBool(data, QStringLiteral("Testing"), chkTesting->isChecked());
    // The spin value is truncated, so 2.7 is stored as 2.
    frmBrindleClient->SetRefreshRate(int(spinRefreshRate->value()));
    ini.WriteString(data, QStringLiteral("RefreshRate"), QString::number(frmBrindleClient->RefreshRate()));
    // Shift is stored as 1 and cost center as 0.
    frmBrindleClient->SetFilterParam(rbShift->isChecked() ? 1 : 0);
    ini.WriteInteger(data, QStringLiteral("FilterParam"), frmBrindleClient->FilterParam());
    ini.Release();
}

void TConfigFrame::btnCancelClick(QObject*)
{
    frmBrindleClient->ConfigCancelAction->trigger();
}

void TConfigFrame::btnLogOutClick(QObject*)
{
    frmBrindleClient->LogoutAction->trigger();
}
