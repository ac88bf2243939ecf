#pragma once
// An image list and the tool button that shows one of its pictures by index.
#include <QIcon>
#include <QObject>
#include <QToolButton>
#include <QVector>

class TImageList : public QObject
{
    Q_OBJECT
public:
    explicit TImageList(QObject* owner = nullptr) : QObject(owner) {}
    void Add(const QIcon& icon) { FIcons.append({icon, QString()}); }
    // A picture file, read when its icon is first asked for: a drawing read at start-up for every
    // entry would cost more than the few that are shown then.
    void Add(const QString& fileName) { FIcons.append({QIcon(), fileName}); }
    int Count() const { return int(FIcons.size()); }
    QIcon Icon(int index) const
    {
        if (index < 0 || index >= FIcons.size()) return QIcon();
        Entry& e = FIcons[index];
        if (!e.FileName.isEmpty()) {
            e.Icon = QIcon(e.FileName);
            e.FileName.clear();
        }
        return e.Icon;
    }

private:
    struct Entry
    {
        QIcon Icon;
        QString FileName;
    };
    mutable QVector<Entry> FIcons;
};

// Shown with its picture alone, the button names itself to assistive technology by its tooltip,
// the text a user finds on it; Qt would name it by the text it does not show (an action's internal
// caption) or by nothing.
class TSpeedButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
public:
    explicit TSpeedButton(QWidget* parent = nullptr) : QToolButton(parent) {}
    void SetImages(TImageList* images)
    {
        FImages = images;
        SetImageIndex(FImageIndex);
    }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index)
    {
        FImageIndex = index;
        setIcon(FImages ? FImages->Icon(index) : QIcon());
    }

protected:
    bool event(QEvent* event) override;

private:
    void nameAfterToolTip();

    TImageList* FImages = nullptr;
    int FImageIndex = -1;
    QString FToolTipName; // the name last taken from the tooltip; a name set by hand stays
};
