/*
 * Reports biometry as unavailable: the check answers false with a reason, and evaluation replies
 * failure from a pool thread.
 */
#include "device/LocalAuthentication.h"

#include <QtConcurrent>

bool TLAContext::CanEvaluatePolicy(Policy, QString* error) const
{
    if (error) *error = QStringLiteral("Biometry is not available on this device.");
    return false;
}

void TLAContext::EvaluatePolicy(Policy, const QString&, TReply reply)
{
    // An empty reply is dropped here, so no task is queued for it.
    if (!reply) return;
    (void)QtConcurrent::run(
        [reply] { reply(false, QStringLiteral("Biometry is not available on this device.")); });
}
