#pragma once
// The drawer: a panel that slides in from the left over its parent, opened by a master button,
// with a shade over the rest of the form that closes it when tapped.
#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QPropertyAnimation;

class TMultiView : public QFrame
{
    Q_OBJECT
public:
    explicit TMultiView(QWidget* parent = nullptr);

    void SetMasterButton(QAbstractButton* button);
    QAbstractButton* MasterButton() const { return FMasterButton; }
    int DrawerWidth = 500;
    // A drag that starts this close to the parent's left edge pulls the drawer open.
    int TouchAreaWidth = 15;
    int DurationMs = 200;

    void ShowMaster();
    void HideMaster();
    bool IsShowed() const { return FShowed; }

Q_SIGNALS:
    void OnStartShowing();
    void OnStartHiding();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int drawerWidth() const;
    void place();

    QPointer<QAbstractButton> FMasterButton;
    QWidget* FShade = nullptr;
    QPropertyAnimation* FSlide = nullptr;
    bool FShowed = false;
    int FEdgeDragStart = -1;
};
