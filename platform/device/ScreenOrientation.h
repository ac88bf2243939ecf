#pragma once
// Screen orientation: the current orientation of the screen, the set of orientations the application
// allows, and the message that the orientation has changed.
//
// The allowed set is held here; a desktop window turns with nothing, so nothing else reads it. The
// phone's interface-orientation calls (status bar orientation, swapping the root view controller so
// that the system asks for the allowed set again) have no counterpart on a desktop: they are
// recorded and do nothing.
#include <QObject>
#include <functional>
#include <memory>

class QScreen;

enum class TScreenOrientation { Portrait = 0, Landscape = 1, InvertedPortrait = 2, InvertedLandscape = 3 };

// A set of orientations, one bit per value.
class TScreenOrientations
{
public:
    TScreenOrientations() = default;
    TScreenOrientations(std::initializer_list<TScreenOrientation> list)
    {
        for (TScreenOrientation o : list)
            FBits |= bit(o);
    }
    bool Contains(TScreenOrientation o) const { return FBits & bit(o); }
    bool IsEmpty() const { return FBits == 0; }
    bool operator==(const TScreenOrientations& other) const { return FBits == other.FBits; }
    bool operator!=(const TScreenOrientations& other) const { return FBits != other.FBits; }

private:
    static unsigned bit(TScreenOrientation o) { return 1u << unsigned(o); }
    unsigned FBits = 0;
};

// The application's allowed orientations (Application.FormFactor.Orientations).
TScreenOrientations AllowedOrientations();
void SetAllowedOrientations(const TScreenOrientations& orientations);

// The screen service: the current orientation of the screen.
class TScreenService
{
public:
    virtual ~TScreenService() = default;
    virtual TScreenOrientation GetScreenOrientation() const = 0;
};
// The platform's screen service; null where there is none. Tests put one of their own in place
// (null included); SetScreenService with no argument brings the platform's back.
TScreenService* ScreenService();
void SetScreenService(std::unique_ptr<TScreenService> service);
void UsePlatformScreenService();
// Qt's screen orientation in these terms.
TScreenOrientation ScreenOrientationOf(const QScreen* screen);

// The orientation-changed message, sent when the screen has turned; subscribers get it on the main
// thread. A subscription ends with its context object.
struct TOrientationChangedMessage
{
};
using TOrientationChangedHandler = std::function<void(QObject* Sender, const TOrientationChangedMessage& M)>;
void SubscribeToOrientationChanged(QObject* context, TOrientationChangedHandler handler);
// What the platform does when a screen turns (tests send it themselves).
void SendOrientationChangedMessage();

// The phone's interface-orientation request: recorded only.
void RequestInterfaceOrientation(qint64 toOrientation);
int InterfaceOrientationRequests();
qint64 LastInterfaceOrientationRequest();
