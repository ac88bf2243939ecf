#pragma once
// Biometric check of the device owner. A desktop offers none: the context answers that it cannot
// evaluate, so callers fall back to the password.
#include <QString>
#include <functional>

class TLAContext
{
public:
    enum Policy { DeviceOwnerAuthenticationWithBiometrics = 1 };
    using TReply = std::function<void(bool success, const QString& error)>;

    bool CanEvaluatePolicy(Policy policy, QString* error = nullptr) const;
    // The reply arrives on another thread, as it would from the system.
    void EvaluatePolicy(Policy policy, const QString& reason, TReply reply);
};
