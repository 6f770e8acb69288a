// Base definition and I/O data requests of a base controller.
//
// The base definition travels as an opaque byte stream (data from answer offset 9); the I/O
// image as status word + data (offset 11). Every length taken from an answer is bounded by the
// bytes actually received and every copy by the caller's capacity.
#include "request.h"

namespace nli {
namespace {

constexpr uint16_t kBaseDefRoom = 1000;
constexpr uint16_t kInitRoom = 600;
constexpr uint16_t kWriteBaseDefRoom = 600;
constexpr uint16_t kIORoom = 1200;

constexpr uint8_t kFnWriteIO = 0x06;
constexpr uint8_t kFnReadIO = 0x07;
constexpr uint8_t kFnReadBaseDef = 0x08;
constexpr uint8_t kFnWriteBaseDef = 0x0F;
constexpr uint8_t kFnRescanBase = 0x18;
constexpr uint8_t kFnWriteIONoRead = 0x30;

// A device that can carry a request: the header must fit before the payload.
bool usable(const NLIDevice* device) {
    return device && device->headerLength <= NLI_ADDRESSED_HEADER_LENGTH;
}

// The marker is looked for only in a buffer that has room for a byte.
bool extendedRequested(const void* buffer, const uint16_t* size) {
    return buffer && size && *size != 0 &&
           *static_cast<const uint8_t*>(buffer) == NLI_EXTENDED_FORM;
}

// A read needs somewhere to put its size, and a buffer whenever the size promises room.
bool readArgsValid(const void* buffer, const uint16_t* size) {
    return size && (buffer || *size == 0);
}

// The copy rule, where a null buffer or size counts as capacity 0. Returns true when data was cut.
bool copyAnswer(const uint8_t* answer, uint16_t received, uint16_t offset, void* buffer,
                uint16_t* size) {
    uint16_t capacity = (buffer && size) ? *size : 0;
    return copyOut(answer, received, offset, buffer, capacity, size);
}

void clearSize(uint16_t* size) {
    if (size) *size = 0;
}

// Base definition reads: data shape, wait, no retry reporting.
int32_t readStream(NLIDevice* device, const uint8_t* payload, uint16_t payloadLength, uint16_t room,
                   void* buffer, uint16_t* size) {
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    if (!readArgsValid(buffer, size)) return NLIE_INVALID_REQUEST;
    RequestBuffer<NLI_ADDRESSED_HEADER_LENGTH + 8> request(device);
    request.append(payload, payloadLength);
    uint8_t response[kBaseDefRoom];
    uint16_t received = 0;
    int32_t rc = sendRequest(device, request, response, room, received, kDataOffset);
    if (!delivered(rc)) {
        if (answerShapeFailure(rc)) clearSize(size);
        return rc;
    }
    if (copyAnswer(response, received, kDataOffset, buffer, size)) return NLIE_BUFFER_TOO_SMALL;
    return rc;
}

// I/O data exchange: status shape, retry reporting on, waits only while noWaitIO is 0.
// copy: whether the answer's data goes to buffer/size; a given size is cleared on an empty answer.
int32_t exchangeIO(NLIDevice* device, uint8_t function, const uint8_t* extra, size_t extraLength,
                   bool copy, void* buffer, uint16_t* size) {
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    size_t total = device->headerLength + 1 + extraLength;
    if (total > kIORoom) return NLIE_DATA_TOO_LARGE;
    if (!extra && extraLength) return NLIE_INVALID_REQUEST;
    RequestBuffer<kIORoom> request(device);
    request.put(function).append(extra, static_cast<uint16_t>(extraLength));
    uint8_t response[kIORoom];
    uint16_t received = 0;
    int32_t rc = sendRequest(device, request, response, kIORoom, received, kStatusDataOffset,
                             device->noWaitIO == 0 ? 1 : 0, 1);
    if (!delivered(rc)) {
        if (answerShapeFailure(rc)) clearSize(size);
        return rc;
    }
    bool cut = false;
    if (copy) cut = copyAnswer(response, received, kStatusDataOffset, buffer, size);
    uint16_t status = answerStatus(response);
    if (status != 0) return statusResult(status) | 0x8000;
    return cut ? NLIE_BUFFER_TOO_SMALL : rc;
}

} // namespace
} // namespace nli

using namespace nli;

extern "C" {

NLI_API int32_t NLIReadBaseDef(NLIDevice* device, void* buffer, uint16_t* size) {
    uint8_t payload[2] = {kFnReadBaseDef, NLI_EXTENDED_FORM};
    return readStream(device, payload, extendedRequested(buffer, size) ? 2 : 1, kBaseDefRoom,
                      buffer, size);
}

NLI_API int32_t NLIRescanBase(NLIDevice* device, uint32_t selector, void* buffer, uint16_t* size) {
    uint8_t payload[5] = {kFnRescanBase};
    putU32(payload + 1, selector);
    return readStream(device, payload, sizeof payload, kBaseDefRoom, buffer, size);
}

NLI_API int32_t NLIInitBaseDef(NLIDevice* device, void* buffer, uint16_t* size) {
    uint8_t payload[1] = {kFnRescanBase};
    return readStream(device, payload, sizeof payload, kInitRoom, buffer, size);
}

NLI_API int32_t NLIWriteBaseDef(NLIDevice* device, const void* stream, uint16_t length,
                                void* response, uint16_t* size) {
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    size_t total = device->headerLength + 4u + length;
    if (total > kWriteBaseDefRoom) return NLIE_DATA_TOO_LARGE;
    if (!stream && length) return NLIE_INVALID_REQUEST;
    RequestBuffer<kWriteBaseDefRoom> request(device);
    request.put(kFnWriteBaseDef).put(0x00).put16(length).append(stream, length);
    uint8_t answer[kWriteBaseDefRoom];
    uint16_t received = 0;
    int32_t rc = sendForCompletion(device, request, answer, kWriteBaseDefRoom, received,
                                   kStatusDataOffset, 0);
    bool copy = response && size;
    if (!delivered(rc)) {
        if (answerShapeFailure(rc) && copy) *size = 0;
        return rc;
    }
    uint16_t status = answerStatus(answer);
    if (status != 0) return refusalResult(status);
    if (!copy) return rc;
    if (copyAnswer(answer, received, kStatusDataOffset, response, size))
        return NLIE_BUFFER_TOO_SMALL;
    return rc;
}

NLI_API int32_t NLIReadIO(NLIDevice* device, void* buffer, uint16_t* size) {
    if (!device) return NLIE_INVALID_DEVICE;
    if (!readArgsValid(buffer, size)) return NLIE_INVALID_REQUEST;
    uint8_t marker = NLI_EXTENDED_FORM;
    bool extended = extendedRequested(buffer, size);
    return exchangeIO(device, kFnReadIO, &marker, extended ? 1 : 0, true, buffer, size);
}

NLI_API int32_t NLIWriteIO(NLIDevice* device, const void* outputs, uint16_t length, void* input,
                           uint16_t* size) {
    return exchangeIO(device, kFnWriteIO, static_cast<const uint8_t*>(outputs), length,
                      input && size, input, size);
}

NLI_API int32_t NLIWriteIONoRead(NLIDevice* device, const void* outputs, uint16_t length) {
    return exchangeIO(device, kFnWriteIONoRead, static_cast<const uint8_t*>(outputs), length, false,
                      nullptr, nullptr);
}

} // extern "C"
