#pragma once
// The numbers of the main form's message dialog by name, and the table of the answers to its
// questions. The values are those the dialog has always used; the answers of its OK, Yes and No
// buttons are the modal results mrOk, mrYes and mrNo.
#include "ui/DialogService.h"

#include <QPointer>
#include <functional>
#include <map>

// The DialogType of ShowMessageDlg: the buttons shown and the title. Scoped, so that a dialog type and
// a message type cannot change places unnoticed. Any other value (TDialogType(5)) shows a working
// notice, as Working does.
enum class TDialogType : int {
    Confirmation = 0, // Yes, No
    Information = 1,  // OK
    Working = 2,      // no button: its caller takes it away
    Severity = 3,     // High, Med, Low
};
// The names the units call them by.
constexpr TDialogType dtConfirmation = TDialogType::Confirmation;
constexpr TDialogType dtInformation = TDialogType::Information;
constexpr TDialogType dtWorking = TDialogType::Working;
constexpr TDialogType dtSeverity = TDialogType::Severity;

// The answers of the severity choice, stored as they are in the checklist's SEVERITY. High shares its
// number with mrOk; the message type tells them apart.
enum TSeverityAnswer : int {
    mrSeverityHigh = 1,
    mrSeverityMed = 2,
    mrSeverityLow = 3,
};

// Message types: what the answer to a dialog leads to. Each one with a follow-up belongs to the unit
// that asks its questions, which registers the answer when it is created (TMsgHandlers). Other values
// (TMsgType(50)) are types of their own that nobody answers until registered.
enum class TMsgType : int {
    None = 0,               // informs only
    SendToServer = 2,       // capture frame: send the pictures and the checklist
    ResetCapture = 3,       // capture frame: after sending or saving, and discarding the pictures
    LogOut = 9,             // main form: sign out
    SameMileage = 13,       // capture frame: the mileage equals the previous one
    TrussInspection = 14,   // capture frame: did the truss pass its inspection
    FailureSeverity = 15,   // capture frame: how severe the inspection failure is
    DoorShopConfirm = 16,   // door shop: the comments question (which brings its answer), the start and end
                            // of operations (recorded only)
    ShippingTagsError = 17, // door shop: recorded only
    PrintShippingTags = 18, // door shop: recorded only
};
// The names the units call them by.
constexpr TMsgType mtNone = TMsgType::None;
constexpr TMsgType mtSendToServer = TMsgType::SendToServer;
constexpr TMsgType mtResetCapture = TMsgType::ResetCapture;
constexpr TMsgType mtLogOut = TMsgType::LogOut;
constexpr TMsgType mtSameMileage = TMsgType::SameMileage;
constexpr TMsgType mtTrussInspection = TMsgType::TrussInspection;
constexpr TMsgType mtFailureSeverity = TMsgType::FailureSeverity;
constexpr TMsgType mtDoorShopConfirm = TMsgType::DoorShopConfirm;
constexpr TMsgType mtShippingTagsError = TMsgType::ShippingTagsError;
constexpr TMsgType mtPrintShippingTags = TMsgType::PrintShippingTags;

using TMsgHandler = std::function<void(int answer)>;

// Which unit answers which message type. A type has one handler: registering one that is taken is
// refused, so a mistyped type shows at once instead of answering another unit's question. An owner's
// handlers go with it.
class TMsgHandlers
{
public:
    // Throws Exception when msgType already has a handler whose owner lives.
    void Register(TMsgType msgType, QObject* owner, TMsgHandler handler);
    // Runs the handler of msgType with the answer; false when there is none.
    bool Dispatch(TMsgType msgType, int answer) const;

private:
    struct TEntry
    {
        QPointer<QObject> owner;
        TMsgHandler handler;
    };
    std::map<TMsgType, TEntry> FEntries;
};
