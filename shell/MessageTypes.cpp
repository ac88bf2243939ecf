#include "MessageTypes.h"

#include "SysUtils.h"

void TMsgHandlers::Register(TMsgType msgType, QObject* owner, TMsgHandler handler)
{
    const auto taken = FEntries.find(msgType);
    if (taken != FEntries.end() && taken->second.owner)
        throw Exception(
            QStringLiteral("Message type %1 already has a handler").arg(static_cast<int>(msgType)));
    FEntries[msgType] = TEntry{owner, std::move(handler)};
}

bool TMsgHandlers::Dispatch(TMsgType msgType, int answer) const
{
    const auto entry = FEntries.find(msgType);
    if (entry == FEntries.end() || !entry->second.owner || !entry->second.handler) return false;
    // A copy: the handler may raise the next dialog, or its owner may go, while it runs.
    const TMsgHandler handler = entry->second.handler;
    handler(answer);
    return true;
}
