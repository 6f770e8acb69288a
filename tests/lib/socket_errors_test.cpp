// labels: unit
// Socket errors as WinSock numbers, the ones that tell a protocol is not installed among them;
// errors without a WinSock counterpart pass through.
#include "nliwire/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SocketErrorNumbers, AsWinSockNumbersThem) {
    struct Case {
        int error;
        int32_t number;
    };
    const Case cases[] = {
        // The five a missing protocol gives.
        {EPROTOTYPE, 10041},
        {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044},
        {EAFNOSUPPORT, 10047},
        {ENETDOWN, 10050},
        // Others the texts explain.
        {EPFNOSUPPORT, 10046},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},
        {EAGAIN, 10035},
        {EACCES, 10013},
        {EPERM, 10013},
        {ENOMEM, 10055},
        // No WinSock counterpart: passed through.
        {ENOENT, ENOENT},
        {EIO, EIO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nli::SocketErrorNumber(c.error), c.number) << "errno " << c.error;
}

} // namespace
