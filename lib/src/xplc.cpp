// PC-based controller module: starting a program.
#include "request.h"

namespace {

using namespace nli;

// The request area holds the two command bytes, the 64-byte name at offset 2 and the arguments
// with their terminator from offset 66.
constexpr uint16_t kRequestArea = 500; // payload room, zeroed before use
constexpr uint16_t kNameAt = 2;
constexpr uint16_t kArgumentsAt = 66;
constexpr uint16_t kResponseRoom = 200;
constexpr uint8_t kRunProgram[2] = {0x34, 0xCB};

// 66 + XPLC_MAX_PROGRAM_ARGUMENTS + 1 must equal 500, so the longest arguments with their zero
// byte end exactly at the area's end.
static_assert(kArgumentsAt + XPLC_MAX_PROGRAM_ARGUMENTS + 1 == kRequestArea,
              "arguments and their terminator fill the request area");
static_assert(kNameAt + XPLC_MAX_PROGRAM_NAME == kArgumentsAt, "name field is 64 bytes");

bool isBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

extern "C" {

NLI_API int32_t XPLCRunProgram(NLIDevice* device, const char* commandLine) {
    // A null or blank command line gives -1 rather than an NLIE code, and it is checked before the
    // device.
    if (commandLine == nullptr) return -1;
    const char* p = commandLine;
    while (*p == ' ')
        ++p;
    if (*p == '\0') return -1; // empty or only spaces: there is no program to run
    if (device == nullptr || device->headerLength > NLI_ADDRESSED_HEADER_LENGTH)
        return NLIE_INVALID_DEVICE;

    const char* name = p;
    // Only a space ends the name; "  run  -x 5" gives the name "run" (3 bytes) and the arguments
    // "-x 5" (4 bytes).
    while (*p != '\0' && *p != ' ')
        ++p;
    size_t nameLength = static_cast<size_t>(p - name);
    while (isBreak(*p))
        ++p;
    const char* arguments = p;
    size_t argumentsLength = std::strlen(arguments);
    // Cutting either would start a different program or pass different arguments.
    if (nameLength > XPLC_MAX_PROGRAM_NAME || argumentsLength > XPLC_MAX_PROGRAM_ARGUMENTS)
        return NLIE_DATA_TOO_LARGE;

    RequestBuffer<NLI_ADDRESSED_HEADER_LENGTH + kRequestArea> request(device);
    request.append(kRunProgram, sizeof kRunProgram);
    request.append(name, static_cast<uint16_t>(nameLength));
    // The buffer starts zeroed, so moving the length past the name field leaves a shorter name
    // padded with zeros.
    request.length = static_cast<uint16_t>(device->headerLength + kArgumentsAt); // name zero-padded
    // The +1 sends the terminating zero byte, so empty arguments still arrive as one zero byte.
    request.append(arguments, static_cast<uint16_t>(argumentsLength + 1));

    uint8_t response[kResponseRoom];
    uint16_t received = 0;
    int32_t result =
        sendRequest(device, request, response, kResponseRoom, received, kStatusDataOffset);
    if (failed(result)) return result;
    return statusResult(answerStatus(response));
}

} // extern "C"
