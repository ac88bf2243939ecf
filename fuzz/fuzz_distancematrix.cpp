// Any bytes as a distance-matrix reply: read, or refused with the reader's own exception.
#include "SysUtils.h"
#include "net/DistanceMatrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double distance = -1, duration = -1;
    try {
        ReadDistanceMatrixReply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), distance,
                                duration);
    } catch (const Exception&) {
    }
    return 0;
}
