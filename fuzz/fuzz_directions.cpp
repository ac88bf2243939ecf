// Any bytes as a directions reply, and as an encoded route line: read without a crash; routes only
// for "OK" and only on the globe, and a line that cannot be decoded leaves nothing behind.
#include "net/Directions.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const TDirectionsReply reply = ReadDirectionsReply(body);
    if (!reply.Items.isEmpty() && reply.Status != QLatin1String("OK")) std::abort();
    for (const TDirectionsItem& item : reply.Items)
        for (const TMapCoordinate& c : item.Coordinates)
            if (!c.IsOnGlobe()) std::abort();
    QList<TMapCoordinate> line{{1, 1}};
    if (!DecodePolyline(body, line) && !line.isEmpty()) std::abort();
    return 0;
}
