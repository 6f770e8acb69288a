/*
 * Turns an error code and the place it happened into the message shown to the user, and shows it
 * in an exclamation message box through the host. A few codes get a longer explanation followed by
 * a fixed support sentence.
 */
#include "app/report_error.h"

#include "app/module_records.h"

#include "app/text_format.h"

namespace app {

namespace {

// Appended after each longer explanation; the short messages at the end of ErrorText go without
// it.
constexpr std::string_view kSupportPointer =
    "For more help, see the support page on Veltrac Engineering's website.";

} // namespace

std::string ErrorText(int32_t code, std::string_view context) {
    const std::string c(context);
    switch (code) {
    case 10046:
    case 10047:
        return Format("Error %d in %s\n\nThis is a Winsock error that indicates that you attempted "
                      "to use a protocol family or address family that wasn't installed.\n\n",
                      code, c.c_str()) +
               std::string(kSupportPointer);
    case 10051:
    case 10065:
        // The fourth check item is left open, and the appended support sentence completes it.
        return Format("Error %d in %s\n\nThis is a Winsock error that indicates an inability to "
                      "reach a device. It generally means that the network stack was unable to "
                      "find a routing pathway to the specified address.\n\nSome things to "
                      "check:\n1) Is your TCP/IP netmask set correctly?\n2) Is your TCP/IP "
                      "gateway set correctly?\n3) Is the selected protocol (IP/IPX) installed "
                      "but disabled?\n4) ",
                      code, c.c_str()) +
               std::string(kSupportPointer);
    case 10061:
        return Format("Error %d in %s\n\nThis is a Winsock error that indicates that the device "
                      "you attempted to connect to refused the connection. This is likely due "
                      "to a firewall that has blocked you.\n\n\n",
                      code, c.c_str()) +
               std::string(kSupportPointer);
    // Printed in hex like the generic fallback, but with its own explanation and without the
    // support sentence.
    case kReadBackDiffers:
        return Format("Error 0x%04X in %s!\n\nThe module holds other bytes than were written.",
                      code, c.c_str());
    default:
        break;
    }
    // Any other code from 10000 to 11099 is labelled a Winsock error and printed in decimal. Every
    // remaining code is printed as four or more hex digits.
    if (code >= 10000 && code <= 11099) return Format("Winsock error %d in %s!", code, c.c_str());
    return Format("Error 0x%04X in %s!", code, c.c_str());
}

// Returns the code unchanged, so a caller can report an error and pass it on in one statement.
int32_t ReportError(Host& host, int32_t code, std::string_view context) {
    host.MessageBox(ErrorText(code, context), kErrorCaption, Buttons::Ok, Icon::Exclamation);
    return code;
}

} // namespace app
