#pragma once
// The two photo actions: take a photo with the camera, or pick one from the pictures folder. Either
// can be linked to a button; the picture arrives later through OnDidFinishTaking, scaled down to fit
// MaxWidth x MaxHeight. Cancelling delivers nothing.
#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QPointer>

class QWidget;

class TCustomTakePhotoAction : public QAction
{
    Q_OBJECT
public:
    explicit TCustomTakePhotoAction(QObject* parent = nullptr);

    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int value) { FMaxWidth = value; }
    int MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int value) { FMaxHeight = value; }
    // The desktop has no crop-and-move editor; the setting is kept so forms can carry it.
    bool Editable() const { return FEditable; }
    void SetEditable(bool value) { FEditable = value; }
    // A photo taken with the camera also goes into the photo library (a picked one is there already).
    bool NeedSaveToAlbum() const { return FNeedSaveToAlbum; }
    void SetNeedSaveToAlbum(bool value) { FNeedSaveToAlbum = value; }

    // Hands a picture on as if the user had just taken or picked it: scaled, then OnDidFinishTaking.
    // A null picture delivers nothing.
    void Deliver(const QImage& image);

    // The picture shrunk to fit maxWidth x maxHeight with its proportions kept, never enlarged; a limit
    // of 0 or less leaves that side free.
    static QImage FitImage(const QImage& image, int maxWidth, int maxHeight);

Q_SIGNALS:
    void OnDidFinishTaking(const QImage& image);

protected:
    virtual void Execute() = 0;
    virtual bool SavesToAlbum() const { return false; }
    // The window that dialogs of this action belong to, found through the action's owners.
    QWidget* OwnerWindow() const;

private:
    int FMaxWidth = 1024;
    int FMaxHeight = 1024;
    bool FEditable = false;
    bool FNeedSaveToAlbum = false;
};

// Opens a capture window with the camera's live picture, Take Photo and Cancel; without a camera the
// window says so.
class TTakePhotoFromCameraAction : public TCustomTakePhotoAction
{
    Q_OBJECT
public:
    explicit TTakePhotoFromCameraAction(QObject* parent = nullptr);
    ~TTakePhotoFromCameraAction() override;

    // The capture window once the action has run (null before).
    QWidget* CaptureWindow() const;

protected:
    void Execute() override;
    bool SavesToAlbum() const override { return true; }

private:
    QPointer<QWidget> FWindow;
};

// Opens a file picker on the user's pictures folder; it does not block.
class TTakePhotoFromLibraryAction : public TCustomTakePhotoAction
{
    Q_OBJECT
public:
    explicit TTakePhotoFromLibraryAction(QObject* parent = nullptr);
    ~TTakePhotoFromLibraryAction() override;

    // The open picker, or null.
    QFileDialog* PickerDialog() const { return FDialog; }

    // Reads a picked file at the size it is delivered at and delivers it; a file that is not a readable
    // picture, or one too large to decode, raises EFileError.
    void DeliverFile(const QString& path);

protected:
    void Execute() override;

private:
    QPointer<QFileDialog> FDialog;
};
