// Any bytes as a geocoding reply: read without a crash, and only results located on the globe become
// items.
#include "net/Geocoding.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGeocodingRequest request;
    ReadGeocodingReply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), request);
    if (!request.Items.isEmpty() && request.Status != QLatin1String("OK")) std::abort();
    for (const TGeocodingItem& item : request.Items)
        if (!item.Coordinate.IsOnGlobe()) std::abort();
    return 0;
}
