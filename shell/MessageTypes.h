#pragma once
// The numbers of the main form's message dialog by name, and the table of the answers to its
// questions. The values are those the dialog has always used; the answers of its OK, Yes and No
// buttons are the modal results mrOk, mrYes and mrNo.
#include "ui/DialogService.h"

#include <QPointer>
#include <functional>
#include <map>

// The DialogType of ShowMessageDlg: the buttons shown and the title. Any other value shows a working
// notice, as dtWorking does.
enum TDialogType : int {
    dtConfirmation = 0, // Yes, No
    dtInformation = 1,  // OK
    dtWorking = 2,      // no button: its caller takes it away
    dtSeverity = 3,     // High, Med, Low
};

// The answers of the severity choice, stored as they are in the checklist's SEVERITY. High shares its
// number with mrOk; the message type tells them apart.
enum TSeverityAnswer : int {
    mrSeverityHigh = 1,
    mrSeverityMed = 2,
    mrSeverityLow = 3,
};

// Message types: what the answer to a dialog leads to. Each one with a follow-up belongs to the unit
// that asks its questions, which registers the answer when it is created (TMsgHandlers).
enum TMsgType : int {
    mtNone = 0,               // informs only
    mtSendToServer = 2,       // capture frame: send the pictures and the checklist
    mtResetCapture = 3,       // capture frame: after sending or saving, and discarding the pictures
    mtLogOut = 9,             // main form: sign out
    mtSameMileage = 13,       // capture frame: the mileage equals the previous one
    mtTrussInspection = 14,   // capture frame: did the truss pass its inspection
    mtFailureSeverity = 15,   // capture frame: how severe the inspection failure is
    mtDoorShopConfirm = 16,   // door shop: the comments question (which brings its answer), the start and end
                              // of operations (recorded only)
    mtShippingTagsError = 17, // door shop: recorded only
    mtPrintShippingTags = 18, // door shop: recorded only
};

using TMsgHandler = std::function<void(int answer)>;

// Which unit answers which message type. A type has one handler: registering one that is taken is
// refused, so a mistyped number shows at once instead of answering another unit's question. An
// owner's handlers go with it.
class TMsgHandlers
{
public:
    // Throws Exception when msgType already has a handler whose owner lives.
    void Register(int msgType, QObject* owner, TMsgHandler handler);
    // Runs the handler of msgType with the answer; false when there is none.
    bool Dispatch(int msgType, int answer) const;

private:
    struct TEntry
    {
        QPointer<QObject> owner;
        TMsgHandler handler;
    };
    std::map<int, TEntry> FEntries;
};
