#pragma once
// Location and orientation sensors. The desktop has neither; the objects keep their switch so that
// the code that turns them on and off runs as on a device. Nothing reads a position from them.
#include <QObject>

class TSensor : public QObject
{
    Q_OBJECT
public:
    explicit TSensor(QObject* owner = nullptr) : QObject(owner) {}
    bool Active() const { return FActive; }
    void SetActive(bool value)
    {
        if (value == FActive) return;
        FActive = value;
        ++FSwitchCount;
    }
    int SwitchCount() const { return FSwitchCount; }

private:
    bool FActive = false;
    int FSwitchCount = 0;
};

class TLocationSensor : public TSensor
{
    Q_OBJECT
public:
    using TSensor::TSensor;
};

class TOrientationSensor : public TSensor
{
    Q_OBJECT
public:
    using TSensor::TSensor;
};
