// Setup data: the module's keyed store of settings, one item per u16 code. Reads answer with a
// status word and the item's bytes; writes and deletes acknowledge at once and complete when the
// module has written its flash (two responses).
#include "request.h"

using namespace nli;

namespace {

constexpr uint16_t kStatusRoom = 600; // also the largest request: header + 4 + item data
constexpr uint16_t kWriteRoom = 200;
constexpr uint16_t kSmallRequest = NLI_ADDRESSED_HEADER_LENGTH + 8;
constexpr uint16_t kEnumCountOffset = 11;
constexpr uint16_t kEnumCodesOffset = 13;

constexpr uint8_t kFnEnumSetup = 0x0A;
constexpr uint8_t kFnReadSetup = 0x0B;
constexpr uint8_t kFnWriteSetup = 0x0C;
constexpr uint8_t kFnDeleteSetup = 0x0D;

// Write shape: only the status word of the completion matters.
template <size_t Room> int32_t sendTwoResponses(NLIDevice* device, RequestBuffer<Room>& request) {
    uint8_t answer[kWriteRoom];
    uint16_t received = 0;
    int32_t rc =
        sendForCompletion(device, request, answer, sizeof answer, received, kStatusDataOffset);
    if (failed(rc)) return rc;
    uint16_t status = answerStatus(answer);
    return status != 0 ? statusResult(status) : rc;
}

// Read shape: the answer holds at least its status word, read with a little extra time.
template <size_t Room>
int32_t sendForStatusAnswer(NLIDevice* device, RequestBuffer<Room>& request, uint8_t* answer,
                            uint16_t room, uint16_t& received) {
    ExtraTimeout extra(device, kAttemptExtraMs);
    return sendRequest(device, request, answer, room, received, kStatusDataOffset);
}

} // namespace

extern "C" {

NLI_API int32_t NLIReadSetupData(NLIDevice* device, uint16_t item, void* buffer, uint16_t* size) {
    if (!device) return NLIE_INVALID_DEVICE;
    if (!size || (!buffer && *size != 0)) return NLIE_INVALID_REQUEST;
    RequestBuffer<kSmallRequest> request(device);
    request.put(kFnReadSetup);
    request.put(0x00);
    request.put16(item);

    uint8_t answer[kStatusRoom];
    uint16_t received = 0;
    int32_t rc = sendForStatusAnswer(device, request, answer, sizeof answer, received);
    if (!delivered(rc)) {
        if (answerShapeFailure(rc)) *size = 0;
        return rc;
    }
    uint16_t status = answerStatus(answer);
    bool cut = copyOut(answer, received, kStatusDataOffset, buffer, *size, size);
    if (status != 0) return statusResult(status);
    return cut ? NLIE_BUFFER_TOO_SMALL : rc;
}

NLI_API int32_t NLIWriteSetupData(NLIDevice* device, uint16_t item, const void* data,
                                  uint16_t length) {
    if (!device) return NLIE_INVALID_DEVICE;
    if (!data && length != 0) return NLIE_INVALID_REQUEST;
    if (static_cast<uint32_t>(device->headerLength) + length + 4 > kStatusRoom)
        return NLIE_DATA_TOO_LARGE;
    RequestBuffer<kStatusRoom> request(device);
    request.put(kFnWriteSetup);
    request.put(0x00);
    request.put16(item);
    request.append(data, length);
    return sendTwoResponses(device, request);
}

NLI_API int32_t NLIDeleteSetupData(NLIDevice* device, uint16_t item) {
    if (!device) return NLIE_INVALID_DEVICE;
    RequestBuffer<kSmallRequest> request(device);
    request.put(kFnDeleteSetup);
    request.put(0x00);
    request.put16(item);
    return sendTwoResponses(device, request);
}

NLI_API int32_t NLIEnumSetupData(NLIDevice* device, uint16_t* items, uint16_t* count) {
    if (!device) return NLIE_INVALID_DEVICE;
    if (!count || (!items && *count != 0)) return NLIE_INVALID_REQUEST;
    RequestBuffer<kSmallRequest> request(device);
    request.put(kFnEnumSetup);

    uint8_t answer[kStatusRoom];
    uint16_t received = 0;
    int32_t rc = sendForStatusAnswer(device, request, answer, sizeof answer, received);
    if (!delivered(rc)) {
        if (answerShapeFailure(rc)) *count = 0;
        return rc;
    }
    uint16_t status = answerStatus(answer);
    // The count the module states, bounded by the codes it actually sent.
    uint16_t stated = 0;
    uint16_t sent = 0;
    if (received >= kEnumCodesOffset) {
        stated = getU16(answer + kEnumCountOffset);
        sent = static_cast<uint16_t>((received - kEnumCodesOffset) / 2);
    }
    bool shortAnswer = stated > sent;
    uint16_t n = shortAnswer ? sent : stated;
    // A cut answer is short because it was cut, not because the module miscounted.
    if (rc == NLIE_BUFFER_TOO_SMALL) shortAnswer = false;
    bool cut = n > *count;
    if (cut) n = *count;
    for (uint16_t k = 0; k < n; ++k)
        items[k] = getU16(answer + kEnumCodesOffset + 2 * k);
    *count = n;
    if (status != 0) return statusResult(status);
    // A good answer too short for its count field says nothing about the items.
    if (shortAnswer || received < kEnumCodesOffset) return NLIE_INVALID_RESPONSE;
    return cut ? NLIE_BUFFER_TOO_SMALL : rc;
}

} // extern "C"
