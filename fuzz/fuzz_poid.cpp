// Any bytes as the company web service's purchase-order reply: every body is found, not found or
// refused with a reason.
#include "net/POIDReply.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPOIDReply reply = ReadPOIDReply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if ((reply.Result == TPOIDReply::Invalid) == reply.Error.isEmpty()) std::abort();
    return 0;
}
