// Serial pass-through (function 0x23): write to and read from a module's serial ports, query and
// flush their queues, read and change their setup. The plain sub-functions (0x01..0x08) use the
// module's default port; the Ex forms (bit 0x80) carry the port, counted from 1, as port - 1.
//
// Answers carry a status word at offset 9; counts at offset 11 are bounded by the bytes the
// module actually sent and by the caller's buffer.
#include "request.h"

namespace nli {
namespace {

constexpr uint8_t kFnComm = 0x23;
constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kRead = 0x02;
constexpr uint8_t kRXAvailable = 0x03;
constexpr uint8_t kFlushRX = 0x04;
constexpr uint8_t kSetup = 0x05;
constexpr uint8_t kTXLeft = 0x06;
constexpr uint8_t kReadSetup = 0x07;
constexpr uint8_t kAccess = 0x08;
constexpr uint8_t kFlushTX = 0x09;
constexpr uint8_t kEx = 0x80;

constexpr uint16_t kRoom = 200;
constexpr uint16_t kAccessRoom = 1500;

constexpr size_t kCountOffset = 11;
constexpr size_t kBytesOffset = 13;

using Request = RequestBuffer<kAccessRoom>;

// Request prefix: 0x23, the sub-function and, for the Ex forms, the port byte. port 0 means the
// default port (plain sub-function); 1..255 the Ex form for that port.
Request prefixed(const NLIDevice* device, uint8_t sub, int port) {
    Request request(device);
    request.put(kFnComm);
    if (port > 0)
        request.put(static_cast<uint8_t>(sub | kEx)).put(static_cast<uint8_t>(port - 1));
    else
        request.put(sub);
    return request;
}

// The caller's Ex port number: counted from 1, so 0 names no port.
constexpr int kNoPort = -1;
int exPort(uint8_t port) {
    return port == 0 ? kNoPort : port;
}

bool usable(const NLIDevice* device) {
    return device && device->headerLength <= NLI_ADDRESSED_HEADER_LENGTH;
}

// The answer's status word, or the error for an answer that has none.
int32_t statusOf(int32_t rc, const uint8_t* response) {
    if (failed(rc)) return rc;
    return statusResult(answerStatus(response));
}

// A sub-function without arguments; the answer is checked to hold its status word.
int32_t ask(NLIDevice* device, int port, uint8_t sub, uint8_t (&response)[kRoom],
            uint16_t& received) {
    if (port == kNoPort) return NLIE_INVALID_REQUEST;
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    Request request = prefixed(device, sub, port);
    return sendRequest(device, request, response, kRoom, received, kCountOffset);
}

int32_t simple(NLIDevice* device, int port, uint8_t sub) {
    uint8_t response[kRoom];
    uint16_t received = 0;
    return statusOf(ask(device, port, sub, response, received), response);
}

int32_t writeComm(NLIDevice* device, int port, uint16_t length, const void* data) {
    if (port == kNoPort) return NLIE_INVALID_REQUEST;
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    Request request = prefixed(device, kWrite, port);
    if (request.length + 2u + length > kRoom) return NLIE_DATA_TOO_LARGE;
    if (!data && length) return NLIE_INVALID_REQUEST;
    request.put16(length).append(data, length);
    uint8_t response[kRoom];
    uint16_t received = 0;
    int32_t rc = sendRequest(device, request, response, kRoom, received, kCountOffset);
    return statusOf(rc, response);
}

// Copies the answer's counted bytes to buffer: the count the module states, bounded by what it
// sent and by wanted. Returns the number copied, or -1 when the answer has no count field.
int copyCounted(const uint8_t* response, uint16_t received, uint16_t wanted, void* buffer) {
    if (received < kBytesOffset) return -1;
    size_t count = getU16(response + kCountOffset);
    if (count > wanted) count = wanted;
    if (count > received - kBytesOffset) count = received - kBytesOffset;
    if (count) std::memcpy(buffer, response + kBytesOffset, count);
    return static_cast<int>(count);
}

int32_t readComm(NLIDevice* device, int port, uint16_t* size, void* buffer) {
    if (port == kNoPort || !size || (!buffer && *size)) return NLIE_INVALID_REQUEST;
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    uint16_t wanted = *size;
    Request request = prefixed(device, kRead, port);
    request.put16(wanted);
    uint8_t response[kRoom];
    uint16_t received = 0;
    int32_t rc = sendRequest(device, request, response, kRoom, received, kCountOffset);
    if (!delivered(rc)) {
        if (answerShapeFailure(rc)) *size = 0;
        return rc;
    }
    int32_t status = statusResult(answerStatus(response));
    int copied = copyCounted(response, received, wanted, buffer);
    *size = static_cast<uint16_t>(copied < 0 ? 0 : copied);
    if (status != 0) return status;
    return copied < 0 ? NLIE_INVALID_RESPONSE : rc; // a good answer without its count
}

// Answers whose one field is a u16 at offset 11 (bytes waiting, transmit space).
int32_t queryWord(NLIDevice* device, int port, uint8_t sub, uint16_t* value) {
    uint8_t response[kRoom];
    uint16_t received = 0;
    int32_t rc = ask(device, port, sub, response, received);
    int32_t status = statusOf(rc, response);
    if (failed(rc)) return status;
    // The word did not come: no result may read as success.
    if (received < kBytesOffset)
        return status != 0 && status != NLIE_RETRIES_OCCURRED ? status : NLIE_INVALID_RESPONSE;
    if (value) *value = getU16(response + kCountOffset);
    return status;
}

int32_t setupPort(NLIDevice* device, int port, const void* setup, uint8_t store) {
    if (port == kNoPort || !setup) return NLIE_INVALID_REQUEST;
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    Request request = prefixed(device, kSetup, port);
    request.put(store).put(0x00).append(setup, NLI_SERIAL_SETUP_SIZE);
    uint8_t response[kRoom];
    uint16_t received = 0;
    int32_t rc;
    if (store) {
        // Storing writes the module's flash: the completion comes later, and each attempt gets
        // a little longer. The time-out is put back as it was, whatever happens.
        rc = sendForCompletion(device, request, response, kRoom, received, kCountOffset);
    } else {
        rc = sendRequest(device, request, response, kRoom, received, kCountOffset);
    }
    return statusOf(rc, response);
}

int32_t readSetup(NLIDevice* device, int port, void* setup) {
    if (port == kNoPort || !setup) return NLIE_INVALID_REQUEST;
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    Request request = prefixed(device, kReadSetup, port);
    request.put16(0x0000);
    uint8_t response[kRoom];
    uint16_t received = 0;
    // The record comes without a status word; an answer that does not hold all of it (an error
    // answer, for one) leaves the caller's record as it was.
    int32_t rc = sendRequest(device, request, response, kRoom, received,
                             kDataOffset + NLI_SERIAL_SETUP_SIZE);
    if (!delivered(rc)) return rc;
    std::memcpy(setup, response + kDataOffset, NLI_SERIAL_SETUP_SIZE); // whole, even if cut after
    return 0;
}

} // namespace
} // namespace nli

using namespace nli;

extern "C" {

NLI_API int32_t NLIWriteComm(NLIDevice* device, uint16_t length, const void* data) {
    return writeComm(device, 0, length, data);
}

NLI_API int32_t NLIReadComm(NLIDevice* device, uint16_t* size, void* buffer) {
    return readComm(device, 0, size, buffer);
}

NLI_API int32_t NLIGetRXAvailable(NLIDevice* device, uint16_t* available) {
    return queryWord(device, 0, kRXAvailable, available);
}

NLI_API int32_t NLIFlushRXQueue(NLIDevice* device) {
    return simple(device, 0, kFlushRX);
}

NLI_API int32_t NLISetupSerialPort(NLIDevice* device, const void* setup, uint8_t store) {
    return setupPort(device, 0, setup, store);
}

NLI_API int32_t NLIGetTXLeft(NLIDevice* device, uint16_t* space) {
    return queryWord(device, 0, kTXLeft, space);
}

NLI_API int32_t NLIReadSerialPortSetup(NLIDevice* device, void* setup) {
    return readSetup(device, 0, setup);
}

NLI_API int32_t NLIAccessComm(NLIDevice* device, uint16_t length, const void* data, uint16_t* size,
                              void* reply) {
    if (!usable(device)) return NLIE_INVALID_DEVICE;
    if (device->headerLength + 4u + length > kAccessRoom) return NLIE_DATA_TOO_LARGE;
    if (!data && length) return NLIE_INVALID_REQUEST;
    Request request = prefixed(device, kAccess, 0);
    request.put16(length).append(data, length);
    uint8_t response[kAccessRoom];
    uint16_t received = 0;
    int32_t rc = sendRequest(device, request, response, kAccessRoom, received, kCountOffset);
    if (!delivered(rc)) return rc;
    int32_t status = statusResult(answerStatus(response));
    int32_t result = status != 0 ? status : rc;
    if (!size || !reply) return result;
    if (received < kBytesOffset) {
        *size = 0;
        return status != 0 ? status : NLIE_INVALID_RESPONSE;
    }
    size_t count = getU16(response + kCountOffset);
    if (count > received - kBytesOffset) count = received - kBytesOffset; // what really came
    if (count > *size) {
        result = NLIE_BUFFER_TOO_SMALL; // size keeps the capacity, the buffer is filled
    } else {
        *size = static_cast<uint16_t>(count);
    }
    if (*size) std::memcpy(reply, response + kBytesOffset, *size);
    return result;
}

NLI_API int32_t NLIWriteCommEx(NLIDevice* device, uint8_t port, uint16_t length, const void* data) {
    return writeComm(device, exPort(port), length, data);
}

NLI_API int32_t NLIReadCommEx(NLIDevice* device, uint8_t port, uint16_t* size, void* buffer) {
    return readComm(device, exPort(port), size, buffer);
}

NLI_API int32_t NLIGetRXAvailableEx(NLIDevice* device, uint8_t port, uint16_t* available) {
    return queryWord(device, exPort(port), kRXAvailable, available);
}

NLI_API int32_t NLIFlushRXQueueEx(NLIDevice* device, uint8_t port) {
    return simple(device, exPort(port), kFlushRX);
}

NLI_API int32_t NLISetupSerialPortEx(NLIDevice* device, uint8_t port, const void* setup,
                                     uint8_t store) {
    return setupPort(device, exPort(port), setup, store);
}

NLI_API int32_t NLIGetTXLeftEx(NLIDevice* device, uint8_t port, uint16_t* space) {
    return queryWord(device, exPort(port), kTXLeft, space);
}

NLI_API int32_t NLIReadSerialPortSetupEx(NLIDevice* device, uint8_t port, void* setup) {
    return readSetup(device, exPort(port), setup);
}

NLI_API int32_t NLIFlushTXQueueEx(NLIDevice* device, uint8_t port) {
    return simple(device, exPort(port), kFlushTX);
}

} // extern "C"
