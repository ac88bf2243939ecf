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
    void Add(const QIcon& icon) { FIcons.append(icon); }
    int Count() const { return int(FIcons.size()); }
    QIcon Icon(int index) const { return index >= 0 && index < FIcons.size() ? FIcons.at(index) : QIcon(); }

private:
    QVector<QIcon> FIcons;
};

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

private:
    TImageList* FImages = nullptr;
    int FImageIndex = -1;
};
