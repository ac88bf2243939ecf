/*
 * Holds process-wide orientation state: the allowed set, a replaceable screen service, subscribers
 * to orientation changes, and a record of interface-orientation requests. The allowed set starts
 * as Portrait only. The service defaults to one that reads the primary screen. Subscribing starts
 * watching every screen's orientationChanged signal, once. Sending removes subscribers whose
 * context object is gone, then calls the rest.
 */
#include "device/ScreenOrientation.h"

#include "Application.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <vector>

namespace {
TScreenOrientations allowed{TScreenOrientation::Portrait};
int requests = 0;
qint64 lastRequest = 0;

class QtScreenService : public TScreenService
{
public:
    TScreenOrientation GetScreenOrientation() const override
    {
        return ScreenOrientationOf(QGuiApplication::primaryScreen());
    }
};

struct Service
{
    // True selects the Qt service; false selects own, which may be null.
    bool platform = true;
    std::unique_ptr<TScreenService> own;
    QtScreenService qt;
};
Service& service()
{
    static Service s;
    return s;
}

struct Subscription
{
    QPointer<QObject> context;
    TOrientationChangedHandler handler;
};
std::vector<Subscription>& subscriptions()
{
    static std::vector<Subscription> list;
    return list;
}

// Every screen's turns reach the subscribers, screens added later included.
void watchScreens()
{
    static bool watching = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Needs a QGuiApplication. A subscription made before one exists leaves screens unwatched, and
    // watching stays false, so a later subscription tries again.
    if (watching || !app) return;
    watching = true;
    const auto watch = [app](QScreen* screen) {
        QObject::connect(screen, &QScreen::orientationChanged, app, [] { SendOrientationChangedMessage(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // Screens attached later are watched too.
    QObject::connect(app, &QGuiApplication::screenAdded, app, watch);
}
} // namespace

TScreenOrientations AllowedOrientations()
{
    return allowed;
}

void SetAllowedOrientations(const TScreenOrientations& orientations)
{
    allowed = orientations;
}

TScreenService* ScreenService()
{
    Service& s = service();
    // Null when a null replacement was installed.
    return s.platform ? &s.qt : s.own.get();
}

void SetScreenService(std::unique_ptr<TScreenService> replacement)
{
    Service& s = service();
    s.platform = false;
    s.own = std::move(replacement);
}

void UsePlatformScreenService()
{
    Service& s = service();
    s.platform = true;
    s.own.reset();
}

TScreenOrientation ScreenOrientationOf(const QScreen* screen)
{
    // No screen, as in a headless run, counts as Portrait.
    if (!screen) return TScreenOrientation::Portrait;
    switch (screen->orientation()) {
    case Qt::LandscapeOrientation:
        return TScreenOrientation::Landscape;
    case Qt::InvertedPortraitOrientation:
        return TScreenOrientation::InvertedPortrait;
    case Qt::InvertedLandscapeOrientation:
        return TScreenOrientation::InvertedLandscape;
    // Covers PrimaryOrientation and PortraitOrientation.
    default:
        return TScreenOrientation::Portrait;
    }
}

void SubscribeToOrientationChanged(QObject* context, TOrientationChangedHandler handler)
{
    watchScreens();
    subscriptions().push_back({context, std::move(handler)});
}

void SendOrientationChangedMessage()
{
    auto& list = subscriptions();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Subscription& s) { return !s.context; }),
               list.end());
    const std::vector<Subscription> now = list; // a handler may subscribe
    for (const Subscription& s : now)
        if (s.context) Guarded([&s] { s.handler(nullptr, TOrientationChangedMessage{}); });
}

void RequestInterfaceOrientation(qint64 toOrientation)
{
    ++requests;
    lastRequest = toOrientation;
}

int InterfaceOrientationRequests()
{
    return requests;
}

qint64 LastInterfaceOrientationRequest()
{
    return lastRequest;
}
